#include "engine/core/Catalog.h"

#include <cmath>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"

namespace {
// Page arrays grow by this many slots when the tree holds more pages than its Count said.
constexpr int32_t pageGrowth = 32;
} // namespace

Catalog::Catalog(CrossReferenceTable* xref) : xref(xref) {
    PdfObject catalogObject;
    xref->loadCatalog(&catalogObject);
    if (!catalogObject.isDictionary()) {
        reportError(-1, "Catalog object is wrong type ({0:s})", catalogObject.kindName());
        catalogObject.release();
        ok = false;
        return;
    }
    Dictionary* catalog = catalogObject.getDictionary();

    PdfObject pagesObject;
    catalog->lookup("Pages", &pagesObject);
    if (!pagesObject.isDictionary()) {
        reportError(-1, "Top-level pages object is wrong type ({0:s})", pagesObject.kindName());
        pagesObject.release();
        catalogObject.release();
        ok = false;
        return;
    }

    // Count only sizes the first guess: a page takes at least one object, so more than the table
    // holds is a damaged or hostile number.
    int64_t count = 0;
    PdfObject countObject;
    pagesObject.getDictionary()->lookup("Count", &countObject);
    if (countObject.isInt()) {
        count = countObject.getInt();
    } else if (countObject.isReal() && std::isfinite(countObject.getReal())) {
        count = int64_t(std::fmax(std::fmin(countObject.getReal(), 2e9), -2e9));
    } else {
        reportError(-1, "Page count object is wrong type ({0:s})", countObject.kindName());
    }
    countObject.release();
    int32_t entries = xref->size();
    int32_t capacity = int32_t(count < 0 ? 0 : count > entries ? entries : count);
    pages.assign(size_t(capacity), nullptr);
    pageRefs.assign(size_t(capacity), Ref());

    std::vector<bool> visited(size_t(entries > 0 ? entries : 0), false);
    PdfObject pagesRef;
    catalog->lookupNoFetch("Pages", &pagesRef);
    if (pagesRef.isRef() && pagesRef.getRefNum() >= 0 && pagesRef.getRefNum() < entries)
        visited[size_t(pagesRef.getRefNum())] = true;
    pagesRef.release();

    int32_t read = readPageTree(pagesObject.getDictionary(), nullptr, 0, visited, 0);
    pagesObject.release();
    if (read < 0) {
        ok = false;
    } else {
        pageCount = read;
        if (pageCount != count) reportError(-1, "Page count ({0:d}) differs from the page tree ({1:d})", int(count), read);
    }

    catalog->lookup("Dests", &destsObject);
    PdfObject names;
    if (catalog->lookup("Names", &names)->isDictionary())
        names.getDictionary()->lookup("Dests", &nameTreeDestsObject);
    else
        nameTreeDestsObject.initNull();
    names.release();
    PdfObject uri;
    if (catalog->lookup("URI", &uri)->isDictionary()) {
        PdfObject baseObject;
        if (uri.getDictionary()->lookup("Base", &baseObject)->isString()) base.reset(new ByteString(*baseObject.getString()));
        baseObject.release();
    }
    uri.release();
    catalog->lookup("Metadata", &metadataObject);
    catalog->lookup("StructTreeRoot", &structTreeRootObject);
    catalog->lookup("Outlines", &outlinesObject);
    catalog->lookup("AcroForm", &acroFormObject);
    catalogObject.release();
}

Catalog::~Catalog() {
    for (Page* p : pages) delete p;
    destsObject.release();
    nameTreeDestsObject.release();
    metadataObject.release();
    structTreeRootObject.release();
    outlinesObject.release();
    acroFormObject.release();
}

void Catalog::storePage(int32_t index, Page* page, const PdfObject& kidRef) {
    if (size_t(index) >= pages.size()) {
        pages.resize(pages.size() + pageGrowth, nullptr);
        pageRefs.resize(pages.size(), Ref());
    }
    pages[size_t(index)] = page;
    if (kidRef.isRef()) pageRefs[size_t(index)] = Ref{kidRef.getRefNum(), kidRef.getRefGen()};
}

int32_t Catalog::readPageTree(Dictionary* node, const PageAttributes* parent, int32_t start,
                              std::vector<bool>& visited, int depth) {
    auto attributes = std::make_unique<PageAttributes>(parent, node);
    PdfObject kids;
    node->lookup("Kids", &kids);
    if (!kids.isArray()) {
        reportError(-1, "Kids object (page {0:d}) is wrong type ({1:s})", start + 1, kids.kindName());
        kids.release();
        return -1;
    }
    int32_t index = start;
    PdfArray* list = kids.getArray();
    for (int32_t i = 0; i < list->length(); ++i) {
        PdfObject kidRef, kid;
        list->getUnresolved(i, &kidRef);
        // Intermediate nodes are followed once, so that a loop ends. A page object named twice is a
        // page twice (as other readers take it), while the pages stay fewer than the objects, so that
        // a Kids array repeating one page cannot make millions of pages.
        bool seen = false;
        if (kidRef.isRef() && kidRef.getRefNum() >= 0 && size_t(kidRef.getRefNum()) < visited.size()) {
            seen = visited[size_t(kidRef.getRefNum())];
            visited[size_t(kidRef.getRefNum())] = true;
        }
        list->get(i, &kid);
        Dictionary* node = kid.isDictionary() ? kid.getDictionary() : nullptr;
        bool isPage = false;
        if (node) {
            PdfObject grandKids;
            bool hasKids = node->lookup("Kids", &grandKids)->isArray();
            grandKids.release();
            // A leaf without Type (or with another one) is a page too; a Pages node without Kids is not.
            isPage = node->isType("Page") || (!hasKids && !node->isType("Pages"));
        }
        if (!node) {
            reportError(-1, "Kid object (page {0:d}) is wrong type ({1:s})", index + 1, kid.kindName());
        } else if (isPage) {
            if (!node->isType("Page")) reportError(-1, "Page tree leaf (page {0:d}) has no Type", index + 1);
            if (seen) reportError(-1, "Page object (page {0:d}) is named more than once in the page tree", index + 1);
            if (seen && index >= int32_t(visited.size())) {
                reportError(-1, "Too many repeated pages in the page tree");
            } else {
                // A page with a bad Contents or Annots entry stays, blank, so that the others keep their numbers.
                auto* page = new Page(xref, index + 1, node, new PageAttributes(attributes.get(), node));
                storePage(index++, page, kidRef);
            }
        } else if (seen) {
            reportError(-1, "Loop in the page tree");
        } else if (depth + 1 >= maxTreeDepth) {
            reportError(-1, "Page tree is nested too deeply");
        } else {
            // A broken node is skipped; the pages around it stay.
            int32_t next = readPageTree(node, attributes.get(), index, visited, depth + 1);
            if (next >= 0) index = next;
        }
        kid.release();
        kidRef.release();
    }
    kids.release();
    return index;
}
