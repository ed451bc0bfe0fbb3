/*
 * Narrows drawing to the intersection of one rectangle and a chain of paths, and answers whether
 * pixels, spans or boxes fall inside it. Narrowing changes the floating-point box, from which
 * refresh() derives the integer pixel bounds that the tests check first; paths that are not plain
 * rectangles go on the list at top. For anti-aliased fills clipAALine() clears bits in a strip of
 * four sub-rows per device row: first by the rectangle, then by the paths, either scanned directly
 * or through a cached mask row.
 */
#include "engine/raster/ClipRegion.h"

#include <algorithm>
#include <cstring>

#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterState.h"

ClipRegion::ClipRegion(double x0, double y0, double x1, double y1, bool aa) : antialias(aa) {
    xMin = std::min(x0, x1);
    xMax = std::max(x0, x1);
    yMin = std::min(y0, y1);
    yMax = std::max(y0, y1);
    refresh();
}

// The pixels the rectangle touches; anti-aliased, an edge on a pixel border leaves the pixel beyond it out
// (it has no area inside), as it does for fills.
void ClipRegion::refresh() {
    xMinI = rasterFloor(xMin);
    yMinI = rasterFloor(yMin);
    // A right edge at 10.0 gives last pixel 10 without anti-aliasing; with it the last covered
    // quarter column is 39, and 39 >> 2 is 9.
    xMaxI = antialias ? SpanScanner::lastCovered(4 * xMax, true) >> 2 : rasterFloor(xMax);
    yMaxI = antialias ? SpanScanner::lastCovered(4 * yMax, true) >> 2 : rasterFloor(yMax);
}

// The box can only shrink. The mask cache is left alone because its rows do not include the
// rectangle.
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
    // Both bits are compared, so a segment flagged vertical and horizontal at once counts as
    // neither.
    return (s.flags & (EdgeSegment::Vertical | EdgeSegment::Horizontal)) == EdgeSegment::Vertical;
}
bool isHorizontal(const EdgeSegment& s) {
    return (s.flags & (EdgeSegment::Vertical | EdgeSegment::Horizontal)) == EdgeSegment::Horizontal;
}

// Compares neighbours in list order, the fourth joining the first, so it has to run before the
// list is sorted.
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
        // An inverted box, such as xMin 0 with xMax -1, leaves no pixel for test() to accept.
        xMax = xMin - 1;
        yMax = yMin - 1;
        refresh();
        return 0;
    }
    if (isAxisRectangle(list)) {
        // The start points of segments 0 and 2 are opposite corners: for (0,0), (0,5), (8,5),
        // (8,0) they are (0,0) and (8,5). This comes before scaling, since clipToRect() takes
        // device pixels.
        clipToRect(list.segments[0].x0, list.segments[0].y0, list.segments[2].x0, list.segments[2].y0);
        return 0;
    }
    if (antialias) list.scaleForAntialias();
    list.sort();
    // The old top becomes the new path's below, so copies of this clip that hold the old top still
    // see their own shorter list.
    top = std::make_shared<ClipPath>(std::move(list), evenOdd, std::move(top));
    ++paths;
    maskCache.reset();
    return 0;
}

bool ClipRegion::test(int32_t x, int32_t y) {
    if (x < xMinI || x > xMaxI || y < yMinI || y > yMaxI) return false;
    // Paths of an anti-aliased clip are kept in quarter pixels: pixel (5, 2) is looked up at (20,
    // 8).
    const int32_t s = antialias ? 4 : 1;
    for (ClipPath* p = top.get(); p; p = p->below.get())
        if (!p->scanner.test(s * x, s * y)) return false;
    return true;
}

int32_t ClipRegion::testRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    if (x1 < xMinI || x0 > xMaxI || y1 < yMinI || y0 > yMaxI) return AllOutside;
    double dx0 = x0, dy0 = y0, dx1 = x1 + 1.0, dy1 = y1 + 1.0;
    // x1 is inclusive, so pixel 9 needs an xMax of at least 10. A single path rules out AllInside,
    // as paths are not examined here.
    if (xMin <= dx0 && dx1 <= xMax && yMin <= dy0 && dy1 <= yMax && !top) return AllInside;
    return Partial;
}

int32_t ClipRegion::testSpan(int32_t x0, int32_t x1, int32_t y) {
    if (x1 < xMinI || x0 > xMaxI || y < yMinI || y > yMaxI) return AllOutside;
    double dx0 = x0, dx1 = x1 + 1.0, dy0 = y, dy1 = y + 1.0;
    if (!(xMin <= dx0 && dx1 <= xMax && yMin <= dy0 && dy1 <= yMax)) return Partial;
    for (ClipPath* p = top.get(); p; p = p->below.get()) {
        bool in = antialias ? p->scanner.testSpan(4 * x0, 4 * x1 + 3, 4 * y) : p->scanner.testSpan(x0, x1, y);
        // Partial does not promise that some pixel of the span is left.
        if (!in) return Partial;
    }
    return AllInside;
}

void ClipRegion::clipAALine(PageBitmap* buffer, int32_t* x0, int32_t* x1, int32_t y) {
    const int32_t bits = buffer->width;
    clipRowsToRect(buffer->rows, buffer->rowSize, bits, x0, x1);
    if (!top) return;
    // A row is kept from its second use on: a fill that crosses each row once scans only its own columns.
    if (!maskCacheOn || bits <= 0 || !askedBefore(bits, y)) {
        for (ClipPath* p = top.get(); p; p = p->below.get()) p->scanner.clipAALine(buffer, *x0, *x1, y);
        return;
    }
    // Within the columns left, the bits the paths keep are those of the clip's own mask.
    const int32_t lo = std::max(4 * *x0, 0), hi = std::min(4 * *x1 + 3, bits - 1);
    // The rectangle may have moved the columns past each other or beyond the strip.
    if (lo > hi) return;
    int32_t first, last;
    const uint8_t* mask = maskRow(bits, y, &first, &last);
    const int32_t stride = maskCache->stride;
    // Outside first..last the mask is clear: plain clearing is cheaper than the AND.
    const int32_t a = std::max(lo, first), b = std::min(hi, last);
    for (int32_t r = 0; r < 4; ++r) {
        uint8_t* row = buffer->rows + int64_t(r) * buffer->rowSize;
        // True when the mask is empty or its set bits all lie outside the columns left.
        if (a > b) {
            clearBitRange(row, lo, hi);
            continue;
        }
        clearBitRange(row, lo, a - 1);
        andBitRange(row, mask + int64_t(r) * stride, a, b);
        clearBitRange(row, b + 1, hi);
    }
}

// Clears the bits left and right of the clip's rectangle, narrowing the columns to those left.
void ClipRegion::clipRowsToRect(uint8_t* rows, int32_t rowSize, int32_t bits, int32_t* x0, int32_t* x1) {
    int32_t left = rasterFloor(4 * xMin);
    // With xMin 2.5, left is 10: bits up to 9 are cleared and x0 becomes 2, whose bits 10 and 11
    // remain.
    int32_t from = std::max(4 * *x0, 0), to = std::min(left, bits) - 1;
    if (from <= to) {
        for (int32_t r = 0; r < 4; ++r) clearBitRange(rows + int64_t(r) * rowSize, from, to);
        *x0 = xMinI;
    }
    from = std::max(SpanScanner::lastCovered(4 * xMax, true) + 1, 0);
    to = std::min(4 * *x1 + 3, bits - 1);
    if (from <= to) {
        for (int32_t r = 0; r < 4; ++r) clearBitRange(rows + int64_t(r) * rowSize, from, to);
        *x1 = xMaxI;
    }
}

ClipRegion::MaskCache* ClipRegion::cacheFor(int32_t bits) {
    MaskCache* c = maskCache.get();
    // A mismatch makes a new cache instead of refilling the old one, which copies of this clip may
    // still use.
    if (!c || c->bits != bits || c->pathCount != size_t(paths) || c->lastPath != top.get()) {
        maskCache = std::make_shared<MaskCache>();
        c = maskCache.get();
        c->pathCount = size_t(paths);
        c->lastPath = top.get();
        c->bits = bits;
        c->stride = (bits + 7) / 8;
        constexpr int64_t kBudget = 4 << 20; // per clip: saved states may each hold one
        const int64_t rows = std::clamp<int64_t>(int64_t(yMaxI) - yMinI + 1, 1, 1 << 16);
        const int64_t slots = std::clamp<int64_t>(kBudget / (int64_t(c->stride) * 4), 16, rows);
        c->firstRow = yMinI;
        // INT32_MIN marks a slot that holds no row yet.
        c->row.assign(size_t(slots), INT32_MIN);
        c->asked.assign(size_t(slots), INT32_MIN);
        // The pointers start null; maskRow() allocates a slot's bytes on first use.
        c->data.resize(size_t(slots));
        c->first.resize(size_t(slots));
        c->last.resize(size_t(slots));
    }
    return c;
}

size_t ClipRegion::MaskCache::slotOf(int32_t y) const {
    const int64_t n = int64_t(row.size());
    const int64_t d = int64_t(y) - firstRow;
    // The remainder of a negative d is negative, hence the added n: with 16 slots, d = -3 gives
    // slot 13.
    return size_t(d >= 0 && d < n ? d : (d % n + n) % n);
}

bool ClipRegion::askedBefore(int32_t bits, int32_t y) {
    MaskCache* c = cacheFor(bits);
    const size_t slot = c->slotOf(y);
    if (c->row[slot] == y || c->asked[slot] == y) return true;
    // Rows sharing a slot overwrite each other's mark, so rows asked for in turn may keep being
    // scanned directly.
    c->asked[slot] = y;
    return false;
}

const uint8_t* ClipRegion::maskRow(int32_t bits, int32_t y, int32_t* first, int32_t* last) {
    MaskCache* c = cacheFor(bits);
    const size_t slot = c->slotOf(y);
    if (!c->data[slot]) c->data[slot].reset(new uint8_t[size_t(c->stride) * 4]);
    uint8_t* rows = c->data[slot].get();
    // The slot is empty or holds another row that maps to it, so it is refilled.
    if (c->row[slot] != y) {
        std::memset(rows, 0xFF, size_t(c->stride) * 4);
        // Starting from all ones, each path clears what it excludes. The full width is scanned,
        // because later fills may ask for other columns.
        for (ClipPath* p = top.get(); p; p = p->below.get())
            p->scanner.clipAALine(rows, c->stride, bits, 0, (bits - 1) / 4, y);
        // Bits past the last column were never cleared; they must not count as set.
        if (bits & 7)
            for (int32_t r = 0; r < 4; ++r) clearBitRange(rows + int64_t(r) * c->stride, bits, c->stride * 8 - 1);
        // Both bounds carry over between the four rows, so each row is searched only outside the
        // range already found.
        int32_t f = c->stride, l = -1; // bytes
        for (int32_t r = 0; r < 4; ++r) {
            const uint8_t* p = rows + int64_t(r) * c->stride;
            int32_t i = 0;
            while (i < f && p[i] == 0) ++i;
            f = std::min(f, i);
            int32_t j = c->stride - 1;
            while (j > l && p[j] == 0) --j;
            l = std::max(l, j);
        }
        // Whole bytes are enough: the mask's own zero bits inside them are kept by the AND.
        c->first[slot] = f * 8;
        // Bytes 2 to 5 give bits 16 to 47; an empty mask gives first = stride * 8 and last = -1.
        c->last[slot] = l * 8 + 7;
        // Set last, once the slot's bits and bounds belong to row y.
        c->row[slot] = y;
    }
    *first = c->first[slot];
    *last = c->last[slot];
    return rows;
}
