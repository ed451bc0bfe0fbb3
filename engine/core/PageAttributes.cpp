/*
 * Works out the boxes, rotation and resources of one page tree node. The constructor starts from
 * the parent's values, lets readBox replace those the node states itself, then clips and
 * normalises the result. Parents must therefore be built before their children.
 */
#include "engine/core/PageAttributes.h"

#include <cmath>

#include "engine/core/Dictionary.h"
#include "engine/core/PdfArray.h"

namespace {

// Each edge is clamped by itself, which keeps x1 <= x2. A box wholly outside collapses to no
// width: 700..800 within 0..612 becomes 612..612.
void clipTo(PageBox* box, const PageBox& bounds) {
    auto clampValue = [](double v, double low, double high) { return v < low ? low : v > high ? high : v; };
    box->x1 = clampValue(box->x1, bounds.x1, bounds.x2);
    box->x2 = clampValue(box->x2, bounds.x1, bounds.x2);
    box->y1 = clampValue(box->y1, bounds.y1, bounds.y2);
    box->y2 = clampValue(box->y2, bounds.y1, bounds.y2);
}

} // namespace

bool readBox(Dictionary* dictionary, const char* key, PageBox* box) {
    PdfObject array;
    dictionary->lookup(key, &array);
    bool ok = array.isArray() && array.getArray()->length() == 4;
    // Values are gathered here first, so a bad element halfway leaves the caller's box untouched.
    double v[4] = {0, 0, 0, 0};
    for (int i = 0; ok && i < 4; ++i) {
        PdfObject element;
        array.getArray()->get(i, &element);
        ok = element.isNum() && std::isfinite(element.getNum());
        if (ok) v[i] = element.getNum();
        element.release();
    }
    array.release();
    if (!ok) return false;
    // The corners may come in either order: [612 792 0 0] gives 0,0 to 612,792.
    box->x1 = v[0] < v[2] ? v[0] : v[2];
    box->x2 = v[0] < v[2] ? v[2] : v[0];
    box->y1 = v[1] < v[3] ? v[1] : v[3];
    box->y2 = v[1] < v[3] ? v[3] : v[1];
    return true;
}

PageAttributes::PageAttributes(const PageAttributes* parent, Dictionary* node) {
    if (parent) {
        media = parent->media;
        crop = parent->crop;
        haveCropBox = parent->haveCropBox;
        rotation = parent->rotation;
        // Each node holds its own duplicate, because each destructor releases its own.
        parent->resourcesObject.duplicate(&resourcesObject);
    } else {
        resourcesObject.initNull();
    }

    readBox(node, "MediaBox", &media);
    if (readBox(node, "CropBox", &crop)) haveCropBox = true;
    // Without a crop box here or above, crop follows this node's media box, not the one the parent
    // had copied.
    if (!haveCropBox) crop = media;

    bleed = trim = art = crop;
    readBox(node, "BleedBox", &bleed);
    readBox(node, "TrimBox", &trim);
    readBox(node, "ArtBox", &art);
    clipTo(&crop, media);
    clipTo(&bleed, media);
    clipTo(&trim, media);
    clipTo(&art, media);

    PdfObject object;
    if (node->lookup("Rotate", &object)->isInt()) rotation = object.getInt();
    object.release();
    // The remainder keeps its sign in C++, hence the second step: -90 becomes 270, and 450 becomes
    // 90.
    rotation %= 360;
    if (rotation < 0) rotation += 360;

    node->lookup("LastModified", &lastModified);
    node->lookup("BoxColorInfo", &boxColorInfo);
    node->lookup("Group", &groupObject);
    node->lookup("Metadata", &metadataObject);
    node->lookup("PieceInfo", &pieceInfo);
    node->lookup("SeparationInfo", &separationInfo);

    if (node->lookup("Resources", &object)->isDictionary()) {
        resourcesObject.release();
        // Ownership moves with the assignment, so object is released only in the other branch,
        // where the inherited resources stay.
        resourcesObject = object;
    } else {
        object.release();
    }
}

PageAttributes::~PageAttributes() {
    lastModified.release();
    boxColorInfo.release();
    groupObject.release();
    metadataObject.release();
    pieceInfo.release();
    separationInfo.release();
    resourcesObject.release();
}
