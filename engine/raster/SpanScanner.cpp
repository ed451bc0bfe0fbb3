#include "engine/raster/SpanScanner.h"

#include <algorithm>
#include <cstring>

void setBitRange(uint8_t* row, int32_t x0, int32_t x1) {
    if (x0 > x1) return;
    int32_t b0 = x0 >> 3, b1 = x1 >> 3;
    uint8_t m0 = uint8_t(0xFF >> (x0 & 7)), m1 = uint8_t(0xFF << (7 - (x1 & 7)));
    if (b0 == b1) {
        row[b0] |= uint8_t(m0 & m1);
        return;
    }
    row[b0] |= m0;
    if (b1 - b0 > 1) std::memset(row + b0 + 1, 0xFF, size_t(b1 - b0 - 1));
    row[b1] |= m1;
}

void clearBitRange(uint8_t* row, int32_t x0, int32_t x1) {
    if (x0 > x1) return;
    int32_t b0 = x0 >> 3, b1 = x1 >> 3;
    uint8_t m0 = uint8_t(0xFF >> (x0 & 7)), m1 = uint8_t(0xFF << (7 - (x1 & 7)));
    if (b0 == b1) {
        row[b0] &= uint8_t(~(m0 & m1));
        return;
    }
    row[b0] &= uint8_t(~m0);
    if (b1 - b0 > 1) std::memset(row + b0 + 1, 0, size_t(b1 - b0 - 1));
    row[b1] &= uint8_t(~m1);
}

void andBitRange(uint8_t* row, const uint8_t* mask, int32_t x0, int32_t x1) {
    if (x0 > x1) return;
    int32_t b0 = x0 >> 3, b1 = x1 >> 3;
    uint8_t m0 = uint8_t(0xFF >> (x0 & 7)), m1 = uint8_t(0xFF << (7 - (x1 & 7)));
    if (b0 == b1) {
        row[b0] &= uint8_t(mask[b0] | ~(m0 & m1));
        return;
    }
    row[b0] &= uint8_t(mask[b0] | ~m0);
    // The strip and the mask never overlap: the loop is free to go many bytes at a time.
    uint8_t* __restrict out = row + b0 + 1;
    const uint8_t* __restrict in = mask + b0 + 1;
    for (int32_t k = 0, n = b1 - b0 - 1; k < n; ++k) out[k] &= in[k];
    row[b1] &= uint8_t(mask[b1] | ~m1);
}

SpanScanner::SpanScanner(const EdgeList* list, bool eo) {
    intersections.resize(16);
    reset(list, eo);
}

void SpanScanner::reset(const EdgeList* list, bool eo) {
    edges = list;
    evenOdd = eo;
    subpixel = list->subpixel;
    activeValid = activeSorted = denseValid = false;
    activeRight.clear();
    activeRow = INT32_MIN;
    active.clear();
    nextIntersection = windCount = firstSegment = intersectionCount = 0;
    testPos = testWind = 0;
    testReach = testX = INT32_MIN;
    if (list->count == 0) {
        xMin = yMin = 1;
        xMax = yMax = 0;
    } else {
        double x0 = list->segments[0].x0, x1 = x0, y0 = list->segments[0].topY(), y1 = y0;
        for (int32_t i = 0; i < list->count; ++i) {
            const EdgeSegment& s = list->segments[size_t(i)];
            x0 = std::min({x0, s.x0, s.x1});
            x1 = std::max({x1, s.x0, s.x1});
            y1 = std::max(y1, s.bottomY());
        }
        xMin = rasterFloor(x0);
        yMin = rasterFloor(y0);
        xMax = std::max(xMin, lastCovered(x1, subpixel));
        yMax = std::max(yMin, lastCovered(y1, subpixel));
    }
    currentRow = yMin - 1;
}

namespace {

// A segment's columns in row [yy, yNext) and its winding contribution there. In a sub-pixel list a segment
// that ends on the top border of a device pixel's row (deviceBorder) covers none of it (x1 = x0 - 1).
inline int32_t crossRow(const EdgeSegment& s, double yy, double yNext, bool evenOdd, bool subpixel,
                        bool deviceBorder, int32_t* x0, int32_t* x1) {
    const double top = s.topY(), bottom = s.bottomY();
    if (s.flags & EdgeSegment::Horizontal) {
        *x0 = rasterFloor(std::min(s.x0, s.x1));
        *x1 = SpanScanner::lastCovered(std::max(s.x0, s.x1), subpixel);
    } else if (s.flags & EdgeSegment::Vertical) {
        *x0 = rasterFloor(s.x0);
        *x1 = SpanScanner::lastCovered(s.x0, subpixel);
    } else {
        double lo = std::min(s.x0, s.x1), hi = std::max(s.x0, s.x1);
        double xa = std::clamp(s.x0 + (yy - s.y0) * s.dxdy, lo, hi);
        double xb = std::clamp(s.x0 + (yNext - s.y0) * s.dxdy, lo, hi);
        *x0 = rasterFloor(std::min(xa, xb));
        *x1 = SpanScanner::lastCovered(std::max(xa, xb), subpixel);
    }
    if (deviceBorder && bottom <= yy) *x1 = *x0 - 1;
    if ((s.flags & EdgeSegment::Horizontal) || yy < top || yy >= bottom) return 0;
    if (evenOdd) return 1;
    return (s.flags & EdgeSegment::Flipped) ? 1 : -1;
}

// Past this many segments in a sub-row (and one per 16 columns) the row is swept column by column.
constexpr size_t kDenseSegments = 256;

} // namespace

void SpanScanner::updateActive(int32_t y) {
    const EdgeSegment* segs = edges->segments.data();
    const int32_t n = edges->count;
    const double yy = y, yNext = y + 1.0;
    if (denseValid) leaveDense();
    // Rows visited downwards only drop the segments that ended and take on those that start; any other
    // visit rebuilds the set from the top.
    if (y < activeRow || !activeValid) {
        active.clear();
        int32_t i = 0;
        for (; i < n && segs[i].topY() < yNext; ++i)
            if (segs[i].bottomY() >= yy) active.push_back(i);
        firstSegment = i;
        activeValid = true;
        activeSorted = false;
    } else if (y != activeRow) {
        size_t kept = 0;
        for (size_t k = 0; k < active.size(); ++k)
            if (segs[active[k]].bottomY() >= yy) active[kept++] = active[k];
        active.resize(kept);
        int32_t i = firstSegment;
        for (; i < n && segs[i].topY() < yNext; ++i)
            if (segs[i].bottomY() >= yy) active.push_back(i);
        firstSegment = i;
    }
    activeRow = y;
}

void SpanScanner::computeIntersections(int32_t y) {
    const EdgeSegment* segs = edges->segments.data();
    const double yy = y, yNext = y + 1.0;
    const bool deviceBorder = subpixel && (y & 3) == 0;
    const bool rebuilt = y < activeRow || !activeValid || !activeSorted;
    if (denseValid) leaveDense();
    const bool advance = !(y < activeRow || !activeValid) && y != activeRow;
    if (!advance) updateActive(y);
    const int32_t n = edges->count;
    // Room for the active set and the segments starting in this row.
    int32_t starting = 0;
    if (advance)
        while (firstSegment + starting < n && segs[firstSegment + starting].topY() < yNext) ++starting;
    if (intersections.size() < active.size() + size_t(starting))
        intersections.resize((active.size() + size_t(starting)) * 2);
    // Local pointer and count: stores into the list must not make the compiler reload the members.
    Intersection* out = intersections.data();
    int32_t found = 0;
    auto add = [&](int32_t idx) {
        int32_t ix0, ix1;
        const int32_t cnt = crossRow(segs[idx], yy, yNext, evenOdd, subpixel, deviceBorder, &ix0, &ix1);
        out[found++] = {ix0, ix1, cnt, idx};
    };
    if (advance) {
        // Drop the segments that ended and take on those that start, computing as we go.
        size_t kept = 0;
        const size_t count = active.size();
        int32_t* act = active.data();
        for (size_t k = 0; k < count; ++k) {
            const int32_t idx = act[k];
            if (segs[idx].bottomY() < yy) continue;
            act[kept++] = idx;
            add(idx);
        }
        active.resize(kept);
        const int32_t end = firstSegment + starting;
        for (int32_t i = firstSegment; i < end; ++i)
            if (segs[i].bottomY() >= yy) {
                active.push_back(i);
                add(i);
            }
        firstSegment = end;
        activeRow = y;
    } else {
        for (int32_t idx : active) add(idx);
    }
    intersectionCount = found;
    // Sorted by x0, ties in list order. The active set is kept in the last row's sorted order, so
    // from one row to the next an insertion sort has little to move.
    Intersection* in = intersections.data();
    auto before = [](const Intersection& a, const Intersection& b) {
        return a.x0 < b.x0 || (a.x0 == b.x0 && a.segment < b.segment);
    };
    if (found > 256 && rebuilt) {
        std::sort(in, in + found, before);
    } else {
        // Segments that cross each other a lot (a dense zig-zag) reorder much of the row: past a few
        // moves per entry the rest goes to a full sort (the order is total, so the result is the same).
        int64_t budget = 8 * int64_t(found) + 256;
        for (int32_t a = 1; a < found; ++a) {
            Intersection v = in[a];
            int32_t b = a - 1;
            while (b >= 0 && before(v, in[b])) {
                in[b + 1] = in[b];
                --b;
            }
            in[b + 1] = v;
            budget -= a - 1 - b;
            if (budget < 0) {
                std::sort(in, in + found, before);
                break;
            }
        }
    }
    for (int32_t k = 0; k < found; ++k) active[size_t(k)] = in[k].segment;
    activeSorted = true;
    currentRow = y;
    nextIntersection = 0;
    windCount = 0;
    testPos = testWind = 0;
    testReach = testX = INT32_MIN;
}

bool SpanScanner::getNextSpan(int32_t y, int32_t* x0, int32_t* x1) {
    if (y != currentRow) computeIntersections(y);
    if (nextIntersection >= intersectionCount) return false;
    const Intersection* in = intersections.data();
    int32_t i = nextIntersection;
    int32_t start = in[i].x0, end = in[i].x1;
    windCount += in[i].count;
    for (++i; i < intersectionCount && (in[i].x0 <= end || inside(windCount)); ++i) {
        if (in[i].x1 > end) end = in[i].x1;
        windCount += in[i].count;
    }
    nextIntersection = i;
    *x0 = start;
    *x1 = end;
    return true;
}

bool SpanScanner::test(int32_t x, int32_t y) {
    if (y != currentRow) computeIntersections(y);
    // Inside when an intersection starting at or left of x reaches x, or by the winding of them all.
    if (x < testX) {
        testPos = testWind = 0;
        testReach = INT32_MIN;
    }
    const Intersection* in = intersections.data();
    for (; testPos < intersectionCount && in[testPos].x0 <= x; ++testPos) {
        testWind += in[testPos].count;
        testReach = std::max(testReach, in[testPos].x1);
    }
    testX = x;
    return x <= testReach || inside(testWind);
}

bool SpanScanner::testSpan(int32_t x0, int32_t x1, int32_t y) {
    if (y != currentRow) computeIntersections(y);
    const Intersection* in = intersections.data();
    int32_t i = 0, wind = 0;
    while (i < intersectionCount && in[i].x1 < x0) wind += in[i++].count;
    int32_t covered = x0 - 1;
    while (covered < x1) {
        if (i >= intersectionCount) return false;
        if (in[i].x0 > covered + 1 && !inside(wind)) return false;
        if (in[i].x1 > covered) covered = in[i].x1;
        wind += in[i++].count;
    }
    return true;
}

void SpanScanner::renderAALine(PageBitmap* buffer, int32_t* x0, int32_t* x1, int32_t y, int32_t clearFrom,
                               int32_t clearTo) {
    const int32_t bits = buffer->width;
    const int32_t rowBytes = buffer->rowSize;
    if (clearTo < 0) clearTo = rowBytes;
    int32_t lo = bits, hi = -1;
    for (int32_t r = 0; r < 4; ++r) {
        uint8_t* row = buffer->rows + int64_t(r) * rowBytes;
        if (clearTo > clearFrom) std::memset(row + clearFrom, 0, size_t(clearTo - clearFrom));
        if (renderDenseRow(row, bits, 4 * y + r, &lo, &hi)) continue;
        computeIntersections(4 * y + r);
        int32_t s, e;
        while (getNextSpan(4 * y + r, &s, &e)) {
            // The strip holds exactly one device row: nothing may spill past its last sub-pixel.
            if (s < 0) s = 0;
            if (e > bits - 1) e = bits - 1;
            if (s > e) continue;
            setBitRange(row, s, e);
            lo = std::min(lo, s);
            hi = std::max(hi, e);
        }
    }
    if (hi < 0) {
        *x0 = bits / 4;
        *x1 = 0;
    } else {
        *x0 = lo / 4;
        *x1 = hi / 4;
    }
}

// The segments set aside while sweeping rejoin the active set (those that ended before its row dropped).
void SpanScanner::leaveDense() {
    const EdgeSegment* segs = edges->segments.data();
    const double yy = activeRow;
    for (int32_t idx : activeRight)
        if (segs[idx].bottomY() >= yy) active.push_back(idx);
    activeRight.clear();
    activeSorted = false;
    denseValid = false;
}

// The spans getNextSpan() would give are the columns covered by some intersection, or lying where the
// winding of the intersections starting at or left of them is inside, up to the rightmost covered
// column: that is what the sweep finds, so the bits are the same.
bool SpanScanner::renderDenseRow(uint8_t* row, int32_t bits, int32_t y, int32_t* lo, int32_t* hi) {
    if (bits <= 0) return false;
    if (y < activeRow || !activeValid || (denseValid && bits != denseBits)) updateActive(y);
    const size_t crossing = active.size() + activeRight.size();
    if (crossing < kDenseSegments || int64_t(crossing) * 16 < bits) return false;
    if (columnDeltas.size() < size_t(bits) + 1) {
        columnDeltas.assign(size_t(bits) + 1, ColumnDelta{0, 0});
        columnTouched.assign(size_t(bits) / 64 + 1, 0);
    }
    const EdgeSegment* segs = edges->segments.data();
    const int32_t n = edges->count;
    const double yy = y, yNext = y + 1.0;
    const bool deviceBorder = subpixel && (y & 3) == 0;
    ColumnDelta* delta = columnDeltas.data();
    uint64_t* touched = columnTouched.data();
    auto touch = [touched](int32_t c) { touched[c >> 6] |= uint64_t(1) << (c & 63); };
    int32_t reach = INT32_MIN;
    const double right = bits;

    // Sorts a segment into the right-hand set or makes its record; false for the right-hand set.
    auto enter = [&](int32_t idx, DenseEdge* e) {
        const EdgeSegment& seg = segs[idx];
        if (std::min(seg.x0, seg.x1) >= right) {
            activeRight.push_back(idx);
            rightBottom = std::max(rightBottom, seg.bottomY());
            return false;
        }
        e->top = seg.topY();
        e->bottom = seg.bottomY();
        e->x0 = seg.x0;
        e->y0 = seg.y0;
        e->dxdy = seg.dxdy;
        e->lo = std::min(seg.x0, seg.x1);
        e->hi = std::max(seg.x0, seg.x1);
        e->wind = (seg.flags & EdgeSegment::Horizontal) ? 0
                  : evenOdd                              ? 1
                  : (seg.flags & EdgeSegment::Flipped)   ? 1
                                                         : -1;
        if (e->hi < 0) {
            e->kind = DenseLeft;
        } else if (seg.flags & EdgeSegment::Horizontal) {
            e->kind = DenseHorizontal;
            e->fx0 = rasterFloor(e->lo);
            e->fx1 = lastCovered(e->hi, subpixel);
        } else if (seg.flags & EdgeSegment::Vertical) {
            e->kind = DenseVertical;
            e->fx0 = rasterFloor(seg.x0);
            e->fx1 = lastCovered(seg.x0, subpixel);
        } else {
            e->kind = DenseSloped;
        }
        return true;
    };
    // The same columns and winding as crossRow() gives.
    auto add = [&](const DenseEdge& e) {
        const bool counts = yy >= e.top && yy < e.bottom;
        int32_t ix0, ix1;
        if (e.kind == DenseSloped) {
            const double xa = std::clamp(e.x0 + (yy - e.y0) * e.dxdy, e.lo, e.hi);
            const double xb = std::clamp(e.x0 + (yNext - e.y0) * e.dxdy, e.lo, e.hi);
            ix0 = rasterFloor(std::min(xa, xb));
            ix1 = lastCovered(std::max(xa, xb), subpixel);
        } else if (e.kind == DenseLeft) {
            // Wholly left of the strip: only its winding counts.
            if (counts) {
                delta[0].wind += e.wind;
                touch(0);
            }
            reach = std::max(reach, -1);
            return;
        } else {
            ix0 = e.fx0;
            ix1 = e.fx1;
        }
        if (deviceBorder && e.bottom <= yy) ix1 = ix0 - 1;
        if (ix1 > reach) reach = ix1;
        if (ix0 >= bits) return;
        const int32_t a = std::max(ix0, 0);
        if (counts) delta[a].wind += e.wind;
        touch(a);
        if (ix1 >= a) {
            const int32_t end = std::min(ix1, bits - 1) + 1;
            ++delta[a].cover;
            --delta[end].cover;
            touch(end);
        }
    };

    if (!denseValid) {
        denseEdges.resize(active.size());
        rightBottom = -kRasterCoordLimit * 8;
        size_t kept = 0;
        for (size_t k = 0; k < active.size(); ++k) {
            const int32_t idx = active[k];
            if (enter(idx, &denseEdges[kept])) active[kept++] = idx;
        }
        active.resize(kept);
        denseEdges.resize(kept);
        denseValid = true;
        denseBits = bits;
    }
    // Drop the segments that ended and take on those that start, in the same pass.
    const bool advance = y != activeRow;
    DenseEdge* dense = denseEdges.data();
    const size_t count = active.size();
    size_t kept = 0;
    for (size_t k = 0; k < count; ++k) {
        if (advance && dense[k].bottom < yy) continue;
        if (kept != k) {
            dense[kept] = dense[k];
            active[kept] = active[k];
        }
        add(dense[kept++]);
    }
    active.resize(kept);
    denseEdges.resize(kept);
    if (advance) {
        int32_t i = firstSegment;
        for (; i < n && segs[i].topY() < yNext; ++i) {
            if (segs[i].bottomY() < yy) continue;
            DenseEdge e;
            if (!enter(i, &e)) continue;
            active.push_back(i);
            denseEdges.push_back(e);
            add(e);
        }
        firstSegment = i;
    }
    // A segment wholly right of the strip reaches past it.
    if (rightBottom >= yy) reach = bits;
    activeRow = y;
    activeSorted = false;
    currentRow = INT32_MIN; // no intersections kept for this row

    // Coverage and winding change only at touched columns: visit those, clearing them for the next row.
    const int32_t last = std::min(reach, bits - 1);
    int32_t cover = 0, w = 0, runStart = -1;
    auto endRun = [&](int32_t end) {
        setBitRange(row, runStart, end);
        *lo = std::min(*lo, runStart);
        *hi = std::max(*hi, end);
        runStart = -1;
    };
    const int32_t words = bits / 64 + 1;
    const bool eo = evenOdd; // a local: the stores below could otherwise alias it
    for (int32_t wi = 0; wi < words; ++wi) {
        uint64_t m = touched[wi];
        if (!m) continue;
        touched[wi] = 0;
        do {
            const int32_t c = wi * 64 + __builtin_ctzll(m);
            m &= m - 1;
            if (c <= last) {
                cover += delta[c].cover;
                w += delta[c].wind;
                const bool set = cover > 0 || (eo ? (w & 1) != 0 : w != 0);
                if (set && runStart < 0)
                    runStart = c;
                else if (!set && runStart >= 0)
                    endRun(c - 1);
            }
            delta[c] = {0, 0};
        } while (m);
    }
    if (runStart >= 0) endRun(last);
    return true;
}

void SpanScanner::clipAALine(PageBitmap* buffer, int32_t x0, int32_t x1, int32_t y) {
    clipAALine(buffer->rows, buffer->rowSize, buffer->width, x0, x1, y);
}

void SpanScanner::clipAALine(uint8_t* rows, int32_t rowSize, int32_t bits, int32_t x0, int32_t x1, int32_t y) {
    const int32_t from = std::max(4 * x0, 0), to = std::min(4 * x1 + 3, bits - 1);
    if (from > to) return;
    for (int32_t r = 0; r < 4; ++r) {
        uint8_t* row = rows + int64_t(r) * rowSize;
        computeIntersections(4 * y + r);
        int32_t next = from, s, e;
        while (next <= to && getNextSpan(4 * y + r, &s, &e)) {
            if (e < next) continue;
            if (s > next) clearBitRange(row, next, std::min(s - 1, to));
            next = e + 1;
        }
        if (next <= to) clearBitRange(row, next, to);
    }
}
