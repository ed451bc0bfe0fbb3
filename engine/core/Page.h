#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/PageAttributes.h"
#include "engine/core/PdfObject.h"

class Catalog;
class OutputDevice;
using AbortCheckFunction = int (*)(void* data);

// One leaf of the page tree with its attributes.
class Page {
public:
    // Takes the attributes over.
    Page(CrossReferenceTable* xref, int32_t number, Dictionary* pageDictionary, PageAttributes* attributes);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // False when Annots or Contents was neither null, an array nor a reference (that entry then reads
    // as null).
    bool isOk() const { return ok; }
    int32_t number() const { return pageNumber; }
    const PageAttributes* attributes() const { return attrs.get(); }
    const PageBox& mediaBox() const { return attrs->mediaBox(); }
    const PageBox& cropBox() const { return attrs->cropBox(); }
    int32_t rotate() const { return attrs->rotate(); }
    PdfObject* resources() { return attrs->resources(); }
    // Unresolved: an array, a reference or a null object.
    PdfObject* annots() { return &annotsObject; }
    PdfObject* contents() { return &contentsObject; }
    CrossReferenceTable* xref() const { return table; }

    // The whole page: displaySlice without a slice.
    void display(OutputDevice* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, bool printing,
                 Catalog* catalog, AbortCheckFunction abortCheck = nullptr, void* abortCheckData = nullptr);
    // Runs the page's contents and draws its annotations. The slice is in device pixels; a negative width or
    // height means the whole page.
    void displaySlice(OutputDevice* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                      int sliceX, int sliceY, int sliceW, int sliceH, bool printing, Catalog* catalog,
                      AbortCheckFunction abortCheck = nullptr, void* abortCheckData = nullptr);

private:
    CrossReferenceTable* table;
    int32_t pageNumber;
    std::unique_ptr<PageAttributes> attrs;
    PdfObject annotsObject;
    PdfObject contentsObject;
    bool ok = true;
};
