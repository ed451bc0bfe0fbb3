#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/Page.h"
#include "engine/core/PdfObject.h"

class CrossReferenceTable;

// The document catalog: the page tree read once into a list of pages, and the entries other parts
// read (named destinations, outline, interactive form).
class Catalog {
public:
    explicit Catalog(CrossReferenceTable* xref);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    bool isOk() const { return ok; }
    int32_t numPages() const { return pageCount; }
    // index 0 .. numPages() - 1.
    Page* page(int32_t index) const { return pages[size_t(index)]; }
    // (-1, -1) when the page was a direct dictionary in its Kids array.
    int32_t pageRefNum(int32_t index) const { return pageRefs[size_t(index)].num; }
    int32_t pageRefGen(int32_t index) const { return pageRefs[size_t(index)].gen; }

    PdfObject* outlines() { return &outlinesObject; }
    PdfObject* acroForm() { return &acroFormObject; }
    PdfObject* dests() { return &destsObject; }
    PdfObject* nameTreeDests() { return &nameTreeDestsObject; }
    PdfObject* metadata() { return &metadataObject; }
    PdfObject* structTreeRoot() { return &structTreeRootObject; }
    const ByteString* baseURI() const { return base.get(); }

    // Page-tree nodes nested deeper than this are skipped: real trees are a few levels deep, and each
    // level costs a stack frame.
    static constexpr int maxTreeDepth = 256;

private:
    struct Ref {
        int32_t num = -1;
        int32_t gen = -1;
    };
    // The next free page index, or -1 when the tree cannot be read.
    int32_t readPageTree(Dictionary* node, const PageAttributes* parent, int32_t start, std::vector<bool>& visited,
                         int depth);
    void storePage(int32_t index, Page* page, const PdfObject& kidRef);

    CrossReferenceTable* xref;
    std::vector<Page*> pages; // owned; slots at pageCount and beyond are null
    std::vector<Ref> pageRefs;
    int32_t pageCount = 0;
    PdfObject destsObject, nameTreeDestsObject;
    std::unique_ptr<ByteString> base;
    PdfObject metadataObject, structTreeRootObject, outlinesObject, acroFormObject;
    bool ok = true;
};
