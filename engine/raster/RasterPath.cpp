/*
 * Builds a path as parallel arrays of points and flags, where First and Last mark the ends of each
 * subpath. Drawing calls need a current point, which exists while currentSubpath is below count.
 * moveTo opens a subpath, lineTo and curveTo move the Last mark along, and close ends it, so a new
 * moveTo must follow.
 */
#include "engine/raster/RasterPath.h"

void RasterPath::grow(int32_t n) {
    if (int64_t(count) + n <= capacity) return;
    int64_t cap = capacity == 0 ? 32 : capacity;
    while (cap < int64_t(count) + n) cap *= 2;
    // Capacity doubles from 32, so 2^30 is the largest that passes; the 64-bit arithmetic keeps
    // the test itself from overflowing.
    if (cap > 0x7FFFFFFF) throw GMemException();
    points.resize(size_t(cap));
    flags.resize(size_t(cap));
    capacity = int32_t(cap);
}

void RasterPath::push(double x, double y, uint8_t f) {
    points[size_t(count)] = {x, y};
    flags[size_t(count)] = f;
    ++count;
}

int32_t RasterPath::moveTo(double x, double y) {
    // The open subpath still has only its starting point, so a second move is refused and the
    // first stays.
    if (currentSubpath == count - 1) return MoveAfterMove;
    grow(1);
    currentSubpath = count;
    push(x, y, First | Last);
    return Ok;
}

int32_t RasterPath::lineTo(double x, double y) {
    if (!hasCurrentPoint()) return NoCurrentPoint;
    grow(1);
    flags[size_t(count - 1)] &= uint8_t(~Last);
    push(x, y, Last);
    return Ok;
}

int32_t RasterPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!hasCurrentPoint()) return NoCurrentPoint;
    grow(3);
    flags[size_t(count - 1)] &= uint8_t(~Last);
    push(x1, y1, Curve);
    push(x2, y2, Curve);
    push(x3, y3, Last);
    return Ok;
}

int32_t RasterPath::close() {
    if (!hasCurrentPoint()) return NoCurrentPoint;
    const RasterPoint start = points[size_t(currentSubpath)];
    const RasterPoint last = points[size_t(count - 1)];
    // A lone point is repeated too, so a closed subpath has at least two points and its ends
    // coincide.
    if (currentSubpath == count - 1 || last.x != start.x || last.y != start.y) {
        grow(1);
        flags[size_t(count - 1)] &= uint8_t(~Last);
        push(start.x, start.y, Last);
    }
    flags[size_t(currentSubpath)] |= Closed;
    flags[size_t(count - 1)] |= Closed;
    currentSubpath = count;
    return Ok;
}

int32_t RasterPath::append(const RasterPath& other) {
    grow(other.count);
    int32_t old = count;
    for (int32_t i = 0; i < other.count; ++i) push(other.points[size_t(i)].x, other.points[size_t(i)].y,
                                                   other.flags[size_t(i)]);
    // The other path's open or closed state carries over, shifted by the old count. Its hints are
    // not copied.
    currentSubpath = other.currentSubpath + old;
    return other.count;
}

void RasterPath::addHint(int32_t ctrl0, int32_t ctrl1, int32_t first, int32_t last) {
    if (hintCount == hintCapacity) {
        int64_t cap = hintCapacity == 0 ? 8 : int64_t(hintCapacity) * 2;
        if (cap > 0x7FFFFFFF) throw GMemException();
        hints.resize(size_t(cap));
        hintCapacity = int32_t(cap);
    }
    hints[size_t(hintCount++)] = {ctrl0, ctrl1, first, last};
}

void RasterPath::offset(double dx, double dy) {
    for (int32_t i = 0; i < count; ++i) {
        points[size_t(i)].x += dx;
        points[size_t(i)].y += dy;
    }
}

bool RasterPath::getCurrentPoint(double* x, double* y) const {
    if (!hasCurrentPoint()) return false;
    *x = points[size_t(count - 1)].x;
    *y = points[size_t(count - 1)].y;
    return true;
}
