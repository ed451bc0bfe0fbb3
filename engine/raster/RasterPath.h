#pragma once

#include <cstdint>

#include "engine/raster/RasterVector.h"

struct RasterPoint {
    double x, y;
};

// Stroke-adjust hint: two control segments (k names the segment from point k to k + 1) and the range
// of points whose coordinates snap to them.
struct RasterHint {
    int32_t ctrl0, ctrl1, first, last;
};

// The rasterizer's own path, in the coordinates its matrix maps to device pixels.
class RasterPath {
public:
    enum : uint8_t { First = 1, Last = 2, Closed = 4, Curve = 8 };
    enum Result { Ok = 0, NoCurrentPoint = 1, MoveAfterMove = 3 };

    int32_t moveTo(double x, double y);
    int32_t lineTo(double x, double y);
    int32_t curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    int32_t close();
    int32_t append(const RasterPath& other);
    void addHint(int32_t ctrl0, int32_t ctrl1, int32_t first, int32_t last);
    void offset(double dx, double dy);
    bool getCurrentPoint(double* x, double* y) const;
    bool hasCurrentPoint() const { return currentSubpath < count; }
    // Empties the path and keeps its storage.
    void clear() {
        count = 0;
        currentSubpath = 0;
        hintCount = 0;
    }

    RasterVector<RasterPoint> points;
    RasterVector<uint8_t> flags;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t currentSubpath = 0;
    RasterVector<RasterHint> hints;
    int32_t hintCount = 0;
    int32_t hintCapacity = 0;

private:
    void grow(int32_t n);
    void push(double x, double y, uint8_t f);
};
