#pragma once

#include <cstdint>

#include "engine/core/Action.h"
#include "engine/core/PdfObject.h"
#include "engine/core/PointerList.h"

// One bookmark: its decoded title, its link and the (unresolved) references to its neighbours.
class OutlineItem {
public:
    OutlineItem(Dictionary* dictionary, CrossReferenceTable* table);
    ~OutlineItem();
    OutlineItem(const OutlineItem&) = delete;
    OutlineItem& operator=(const OutlineItem&) = delete;

    // Reads the children (First .. Last) once; a no-op when already read.
    void openChildren();
    // Deletes the child items.
    void closeChildren();

    const uint32_t* title() const { return titleText; }
    int32_t titleLength() const { return titleLen; }
    const Action* action() const { return link; }
    bool startsOpen() const { return open; }
    bool hasKids() const { return firstRef.isRef(); }
    PointerList* children() const { return kids; }
    const PdfObject& next() const { return nextRef; }

private:
    CrossReferenceTable* table;
    uint32_t* titleText = nullptr;
    int32_t titleLen = 0;
    Action* link = nullptr;
    PdfObject firstRef, lastRef, nextRef;
    bool open = false;
    PointerList* kids = nullptr;
};

// The top level of the document outline.
class Outline {
public:
    // outlineObject is the catalog's Outlines entry (resolved).
    Outline(PdfObject* outlineObject, CrossReferenceTable* table);
    ~Outline();
    Outline(const Outline&) = delete;
    Outline& operator=(const Outline&) = delete;

    // Null when the document has no outline dictionary.
    PointerList* items() const { return list; }

private:
    PointerList* list = nullptr;
};

// The items of the chain from first to last (following Next). Stops at a reference already visited.
PointerList* readOutlineItems(const PdfObject& first, const PdfObject& last, CrossReferenceTable* table);

// A text string's values: UTF-16BE after FE FF, else PDFDocEncoding. The caller frees *values with
// freeMemory.
void decodeTextString(const ByteString& text, uint32_t** values, int32_t* length);
