#include "engine/raster/ClipRegion.h"

#include <algorithm>

#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterState.h"

ClipRegion::ClipRegion(double x0, double y0, double x1, double y1, bool aa) : antialias(aa) {
    xMin = std::min(x0, x1);
    xMax = std::max(x0, x1);
    yMin = std::min(y0, y1);
    yMax = std::max(y0, y1);
    refresh();
}

void ClipRegion::refresh() {
    xMinI = rasterFloor(xMin);
    yMinI = rasterFloor(yMin);
    xMaxI = rasterFloor(xMax);
    yMaxI = rasterFloor(yMax);
}

int32_t ClipRegion::clipToRect(double x0, double y0, double x1, double y1) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x0 > xMin) xMin = x0;
    if (y0 > yMin) yMin = y0;
    if (x1 < xMax) xMax = x1;
    if (y1 < yMax) yMax = y1;
    refresh();
    return 0;
}

namespace {

bool isVertical(const EdgeSegment& s) {
    return (s.flags & (EdgeSegment::Vertical | EdgeSegment::Horizontal)) == EdgeSegment::Vertical;
}
bool isHorizontal(const EdgeSegment& s) {
    return (s.flags & (EdgeSegment::Vertical | EdgeSegment::Horizontal)) == EdgeSegment::Horizontal;
}

bool isAxisRectangle(const EdgeList& list) {
    if (list.count != 4) return false;
    const EdgeSegment* s = list.segments.data();
    for (int i = 0; i < 4; ++i) {
        const EdgeSegment &a = s[i], &b = s[(i + 1) % 4];
        if (a.x1 != b.x0 || a.y1 != b.y0) return false;
    }
    return (isVertical(s[0]) && isHorizontal(s[1]) && isVertical(s[2]) && isHorizontal(s[3])) ||
           (isHorizontal(s[0]) && isVertical(s[1]) && isHorizontal(s[2]) && isVertical(s[3]));
}

} // namespace

int32_t ClipRegion::clipToPath(const RasterPath& path, const RasterMatrix& matrix, double flatness,
                               bool evenOdd) {
    // Later fills never reach beyond the current box while this clip holds.
    EdgeList list;
    list.setVisibleBox(xMin, yMin, xMax, yMax);
    list.build(path, matrix, flatness, true);
    if (list.count == 0) {
        xMax = xMin - 1;
        yMax = yMin - 1;
        refresh();
        return 0;
    }
    if (isAxisRectangle(list)) {
        clipToRect(list.segments[0].x0, list.segments[0].y0, list.segments[2].x0, list.segments[2].y0);
        return 0;
    }
    if (antialias) list.scaleForAntialias();
    list.sort();
    paths.push_back(std::make_shared<ClipPath>(std::move(list), evenOdd));
    return 0;
}

bool ClipRegion::test(int32_t x, int32_t y) {
    if (x < xMinI || x > xMaxI || y < yMinI || y > yMaxI) return false;
    const int32_t s = antialias ? 4 : 1;
    for (const auto& p : paths)
        if (!p->scanner.test(s * x, s * y)) return false;
    return true;
}

int32_t ClipRegion::testRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    double dx0 = x0, dy0 = y0, dx1 = x1 + 1.0, dy1 = y1 + 1.0;
    if (dx1 <= xMin || dx0 > xMax || dy1 <= yMin || dy0 > yMax) return AllOutside;
    if (xMin <= dx0 && dx1 <= xMax && yMin <= dy0 && dy1 <= yMax && paths.empty()) return AllInside;
    return Partial;
}

int32_t ClipRegion::testSpan(int32_t x0, int32_t x1, int32_t y) {
    double dx0 = x0, dx1 = x1 + 1.0, dy0 = y, dy1 = y + 1.0;
    if (!(xMin < dx1 && dx0 <= xMax && yMin < dy1 && dy0 <= yMax)) return AllOutside;
    if (!(xMin <= dx0 && dx1 <= xMax && yMin <= dy0 && dy1 <= yMax)) return Partial;
    for (const auto& p : paths) {
        bool in = antialias ? p->scanner.testSpan(4 * x0, 4 * x1 + 3, 4 * y) : p->scanner.testSpan(x0, x1, y);
        if (!in) return Partial;
    }
    return AllInside;
}

void ClipRegion::clipAALine(PageBitmap* buffer, int32_t* x0, int32_t* x1, int32_t y) {
    const int32_t bits = buffer->width;
    int32_t left = rasterFloor(4 * xMin);
    int32_t from = std::max(4 * *x0, 0), to = std::min(left, bits) - 1;
    if (from <= to) {
        for (int32_t r = 0; r < 4; ++r) clearBitRange(buffer->rows + int64_t(r) * buffer->rowSize, from, to);
        *x0 = xMinI;
    }
    from = std::max(rasterFloor(4 * xMax) + 1, 0);
    to = std::min(4 * *x1 + 3, bits - 1);
    if (from <= to) {
        for (int32_t r = 0; r < 4; ++r) clearBitRange(buffer->rows + int64_t(r) * buffer->rowSize, from, to);
        *x1 = xMaxI;
    }
    for (const auto& p : paths) p->scanner.clipAALine(buffer, *x0, *x1, y);
}
