#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"

enum class DestinationKind : int32_t {
    XYZ = 0,
    Fit = 1,
    FitH = 2,
    FitV = 3,
    FitR = 4,
    FitB = 5,
    FitBH = 6,
    FitBV = 7,
};

// A page position read from a destination array: [page /Kind values...].
class Destination {
public:
    // Reads the array object; isOk() tells whether it is usable.
    explicit Destination(PdfObject* array);

    bool isOk() const { return ok; }
    DestinationKind kind() const { return destinationKind; }
    bool isPageReference() const { return pageIsReference; }
    // Counted from 1; only when the page is not a reference.
    int32_t pageNumber() const { return page; }
    int32_t pageRefNum() const { return pageRef.num; }
    int32_t pageRefGen() const { return pageRef.gen; }
    double left() const { return leftValue; }
    double bottom() const { return bottomValue; }
    double right() const { return rightValue; }
    double top() const { return topValue; }
    double zoom() const { return zoomValue; }
    bool changesLeft() const { return changeLeft; }
    bool changesTop() const { return changeTop; }
    bool changesZoom() const { return changeZoom; }

private:
    DestinationKind destinationKind = DestinationKind::XYZ;
    bool pageIsReference = false;
    int32_t page = 0;
    struct {
        int32_t num = 0;
        int32_t gen = 0;
    } pageRef;
    double leftValue = 0, bottomValue = 0, rightValue = 0, topValue = 0, zoomValue = 0;
    bool changeLeft = false, changeTop = false, changeZoom = false;
    bool ok = false;
};
