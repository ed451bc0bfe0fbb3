#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"

// A page rectangle in user space (points), x1 <= x2 and y1 <= y2 once read.
struct PageBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The attributes of one node of the page tree with inheritance from its parent applied: media and crop
// box, rotation and resources are inherited; the other boxes and objects are the node's own.
class PageAttributes {
public:
    // parent may be null (the defaults then apply: a US Letter media box).
    PageAttributes(const PageAttributes* parent, Dictionary* node);
    ~PageAttributes();
    PageAttributes(const PageAttributes&) = delete;
    PageAttributes& operator=(const PageAttributes&) = delete;

    const PageBox& mediaBox() const { return media; }
    const PageBox& cropBox() const { return crop; }
    bool hasCropBox() const { return haveCropBox; }
    const PageBox& bleedBox() const { return bleed; }
    const PageBox& trimBox() const { return trim; }
    const PageBox& artBox() const { return art; }
    // Degrees, 0..359.
    int32_t rotate() const { return rotation; }
    // A dictionary object or a null object.
    PdfObject* resources() { return &resourcesObject; }
    const PdfObject* group() const { return &groupObject; }
    const PdfObject* metadata() const { return &metadataObject; }

private:
    PageBox media{0, 0, 612, 792};
    PageBox crop;
    bool haveCropBox = false;
    PageBox bleed, trim, art;
    int32_t rotation = 0;
    PdfObject lastModified, boxColorInfo, groupObject, metadataObject, pieceInfo, separationInfo;
    PdfObject resourcesObject;
};

// Reads an array of exactly four numbers into box (coordinates put in order); false leaves box as it was.
bool readBox(Dictionary* dictionary, const char* key, PageBox* box);
