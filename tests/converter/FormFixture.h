#pragma once

// A one-page document whose Annots and AcroForm are given as text, opened with its annotation list.

#include <memory>
#include <string>
#include <vector>

#include "converter/DocumentFixture.h"
#include "converter/RenderSession.h"
#include "engine/core/Annotation.h"
#include "engine/core/Catalog.h"

namespace fixture {

// Object 4 is the font /Helv of the form's resources: A and B are half an em wide, every other code 0.
constexpr const char* helvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [500 500] >>";
constexpr const char* defaultResources = "<< /Font << /Helv 4 0 R >> >>";

struct FormDocument {
    // objects: numbered from 10 on; annots: the page's Annots value; acroForm: the catalog's AcroForm value
    // (empty for none).
    FormDocument(const std::vector<PdfObjectText>& objects, const std::string& annots,
                 const std::string& acroForm, const std::string& pageExtra = "") {
        std::vector<PdfObjectText> all = {
            {1,
             "<< /Type /Catalog /Pages 2 0 R " + (acroForm.empty() ? "" : "/AcroForm " + acroForm) + " >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << >> /Annots " + annots +
                    " " + pageExtra + " >>"},
            {4, helvetica},
        };
        all.insert(all.end(), objects.begin(), objects.end());
        file = folder.write("form.pdf", parsetest::buildPdf(all, "/Root 1 0 R"));
        document = openDocument(file);
        if (document->isOk())
            list = std::make_unique<AnnotationList>(document->xref(), document->catalog(),
                                                    document->catalog()->page(0)->annots());
    }

    // Runs the field walk over the catalog's form.
    void generate() {
        PdfObject* form = document->catalog()->acroForm();
        if (form->isDictionary()) list->generateFieldAppearances(form->getDictionary());
    }

    // The generated content of annotation i, or "" when there is none.
    std::string text(int i = 0) const {
        if (!list || i >= list->count()) return "";
        const ByteString* t = list->at(i)->getAppearanceText();
        return t ? std::string(t->view()) : std::string();
    }

    // The fonts need the engine settings.
    RenderSession session;
    TempFolder folder;
    std::string file;
    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<AnnotationList> list;
};

// A form whose one field is also its widget: object 10, on the page.
inline FormDocument singleField(const std::string& entries, const std::string& formExtra = "") {
    return FormDocument({{10, "<< /Type /Annot /Subtype /Widget /F 4 " + entries + " >>"}}, "[10 0 R]",
                        "<< /Fields [10 0 R] /NeedAppearances true /DR " + std::string(defaultResources) +
                            " " + formExtra + " >>");
}

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace fixture
