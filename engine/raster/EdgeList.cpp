/*
 * Turns a path into device-space line segments that carry slopes and orientation flags. build
 * transforms and clamps the points, snaps hinted ones, then walks the path flags and sends each
 * piece through addCurve or addSegment; curves end up in addSegment too. scaleForAntialias and
 * sort then rework the finished list. The vectors keep their size between paths, so count, not
 * segments.size(), tells how many entries are valid.
 */
#include "engine/raster/EdgeList.h"

#include <algorithm>

#include "engine/raster/RasterState.h"

namespace {

// Snaps the coordinates of a stroke outline to whole pixels so that parallel edges of equal width
// stay equally wide on screen.
void applyHints(const RasterPath& path, RasterVector<RasterPoint>& pts) {
    const int32_t n = path.count;
    // All hints are checked before the first point moves: one index out of range, or one pair of
    // segments that is neither vertical nor horizontal together, leaves the whole path unhinted.
    for (int32_t h = 0; h < path.hintCount; ++h) {
        const RasterHint& hint = path.hints[size_t(h)];
        for (int32_t k : {hint.ctrl0, hint.ctrl1})
            if (k < 0 || k + 1 >= n) return;
        const RasterPoint &a0 = pts[size_t(hint.ctrl0)], &a1 = pts[size_t(hint.ctrl0 + 1)];
        const RasterPoint &b0 = pts[size_t(hint.ctrl1)], &b1 = pts[size_t(hint.ctrl1 + 1)];
        if (!((a0.x == a1.x && b0.x == b1.x) || (a0.y == a1.y && b0.y == b1.y))) return;
    }
    for (int32_t h = 0; h < path.hintCount; ++h) {
        const RasterHint& hint = path.hints[size_t(h)];
        const RasterPoint &a0 = pts[size_t(hint.ctrl0)], &a1 = pts[size_t(hint.ctrl0 + 1)];
        const RasterPoint &b0 = pts[size_t(hint.ctrl1)], &b1 = pts[size_t(hint.ctrl1 + 1)];
        bool adjustX;
        double v0, v1;
        if (a0.x == a1.x && b0.x == b1.x) {
            adjustX = true;
            v0 = a0.x;
            v1 = b0.x;
        } else {
            adjustX = false;
            v0 = a0.y;
            v1 = b0.y;
        }
        // Edges at 10.3 and 12.6 are 2.3 apart, which rounds to 2, so loA is 10 and hiA 11.99.
        // Taking off 0.01 keeps the floor of hiA at 11, so the floors cover exactly two pixels, 10
        // and 11. A width that rounds to 0 becomes 1.
        double lo = std::min(v0, v1), hi = std::max(v0, v1);
        double w = std::floor(hi - lo + 0.5);
        if (w < 1) w = 1;
        double loA = std::floor(lo + 0.5);
        double hiA = loA + w - 0.01;
        double mid = (lo + hi) / 2, midA = (loA + hiA) / 2;
        int32_t first = std::max(hint.first, 0), last = std::min(hint.last, n - 1);
        // Only points within 0.01 of either edge or the centre line move. lo, mid and hi are
        // copies, so moving the hint's own points does not shift what the later ones are compared
        // with.
        for (int32_t i = first; i <= last; ++i) {
            double& v = adjustX ? pts[size_t(i)].x : pts[size_t(i)].y;
            if (lo - 0.01 < v && v < lo + 0.01)
                v = loA;
            else if (mid - 0.01 < v && v < mid + 0.01)
                v = midA;
            else if (hi - 0.01 < v && v < hi + 0.01)
                v = hiA;
        }
    }
}

} // namespace

EdgeList::EdgeList(const RasterPath& path, const RasterMatrix& m, double flatness, bool closeSubpaths) {
    build(path, m, flatness, closeSubpaths);
}

void EdgeList::build(const RasterPath& path, const RasterMatrix& m, double flatness, bool closeSubpaths) {
    count = 0;
    subpixel = false;
    const int32_t n = path.count;
    if (n == 0) return;
    if (devicePoints.size() < size_t(n)) devicePoints.resize(size_t(n));
    RasterVector<RasterPoint>& pts = devicePoints;
    for (int32_t i = 0; i < n; ++i) {
        RasterPoint& p = pts[size_t(i)];
        m.apply(path.points[size_t(i)].x, path.points[size_t(i)].y, &p.x, &p.y);
        // NaN would break the sort order; infinities become the coordinate limit.
        p.x = p.x != p.x ? 0 : std::clamp(p.x, -kRasterCoordLimit, kRasterCoordLimit);
        p.y = p.y != p.y ? 0 : std::clamp(p.y, -kRasterCoordLimit, kRasterCoordLimit);
    }
    if (path.hintCount > 0) applyHints(path, pts);

    const double flat2 = flatness * flatness;
    int32_t start = 0;
    bool closedSub = false;
    // Each point that is not First ends a piece begun at the point before it, so point 0 must
    // carry First. A curve takes points i to i + 2; when fewer remain, point i is joined by a
    // straight line.
    for (int32_t i = 0; i < n; ++i) {
        uint8_t f = path.flags[size_t(i)];
        if (f & RasterPath::First) {
            start = i;
            closedSub = f & RasterPath::Closed;
            continue;
        }
        int32_t prev = i - 1;
        uint8_t pf = path.flags[size_t(prev)];
        int32_t end = i;
        bool openStart = !closeSubpaths && (pf & RasterPath::First) && !closedSub;
        if ((f & RasterPath::Curve) && i + 2 < n) {
            end = i + 2;
            bool openEnd = !closeSubpaths && (path.flags[size_t(end)] & RasterPath::Last) && !closedSub;
            addCurve(pts[size_t(prev)].x, pts[size_t(prev)].y, pts[size_t(i)].x, pts[size_t(i)].y,
                     pts[size_t(i + 1)].x, pts[size_t(i + 1)].y, pts[size_t(end)].x, pts[size_t(end)].y,
                     flat2, pf & RasterPath::First, path.flags[size_t(end)] & RasterPath::Last, openStart,
                     openEnd);
            i = end;
        } else {
            bool openEnd = !closeSubpaths && (f & RasterPath::Last) && !closedSub;
            addSegment(pts[size_t(prev)].x, pts[size_t(prev)].y, pts[size_t(i)].x, pts[size_t(i)].y,
                       pf & RasterPath::First, f & RasterPath::Last, openStart, openEnd);
        }
        // The closing segment is added only when the end differs from the start: (0,0), (4,0),
        // (0,4) gives three segments, and repeating (0,0) as a fourth point still gives three.
        if (closeSubpaths && (path.flags[size_t(end)] & RasterPath::Last)) {
            const RasterPoint &e = pts[size_t(end)], &s = pts[size_t(start)];
            if (e.x != s.x || e.y != s.y) addSegment(e.x, e.y, s.x, s.y, false, true, false, false);
        }
    }
}

void EdgeList::addSegment(double x0, double y0, double x1, double y1, bool first, bool last,
                          bool openStart, bool openEnd) {
    if (count == int32_t(segments.size())) segments.resize(segments.empty() ? 32 : segments.size() * 2);
    EdgeSegment& s = segments[size_t(count++)];
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    s.flags = (first ? EdgeSegment::First : 0) | (last ? EdgeSegment::Last : 0) |
              (openStart ? EdgeSegment::OpenStart : 0) | (openEnd ? EdgeSegment::OpenEnd : 0);
    // Axis-parallel segments store zero slopes, which avoids dividing by zero; a single point
    // counts as both Horizontal and Vertical. For (0,0) to (4,2), dxdy is 2 and dydx 0.5.
    if (y0 == y1) {
        s.flags |= EdgeSegment::Horizontal;
        if (x0 == x1) s.flags |= EdgeSegment::Vertical;
        s.dxdy = s.dydx = 0;
    } else if (x0 == x1) {
        s.flags |= EdgeSegment::Vertical;
        s.dxdy = s.dydx = 0;
    } else {
        s.dxdy = (x1 - x0) / (y1 - y0);
        s.dydx = 1 / s.dxdy;
    }
    // The endpoints stay in path order and the flag lets topY and topX pick the upper one: (3,8)
    // to (5,2) is Flipped, with its top at (5,2).
    if (y1 < y0) s.flags |= EdgeSegment::Flipped;
}

void EdgeList::addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                        double y3, double flat2, bool first, bool last, bool openStart, bool openEnd) {
    const double curve[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    subdivideCubic(
        curve,
        [this, flat2](const double* p) {
            if (visible) {
                const double lx = std::min({p[0], p[2], p[4], p[6]}), hx = std::max({p[0], p[2], p[4], p[6]});
                const double ly = std::min({p[1], p[3], p[5], p[7]}), hy = std::max({p[1], p[3], p[5], p[7]});
                if (hx < visX0 || lx > visX1 || hy < visY0 || ly > visY1) return true;
            }
            // Distance is taken to the chord's midpoint, not to its line, so even a straight curve
            // is split. Controls evenly spaced on a chord of length 3 lie 0.5 from the midpoint; a
            // flatness of 0.1 then takes three halvings, giving eight pieces.
            double mx = (p[0] + p[6]) * 0.5, my = (p[1] + p[7]) * 0.5;
            double d1 = (p[2] - mx) * (p[2] - mx) + (p[3] - my) * (p[3] - my);
            double d2 = (p[4] - mx) * (p[4] - mx) + (p[5] - my) * (p[5] - my);
            return d1 <= flat2 && d2 <= flat2;
        },
        [&](const double* p, bool isFirst, bool isLast) {
            addSegment(p[0], p[1], p[6], p[7], isFirst && first, isLast && last, isFirst && openStart,
                       isLast && openEnd);
        });
}

// Both axes grow by the same factor, so slopes and flags stay valid. Call it once per build, since
// a second call would multiply the coordinates again.
void EdgeList::scaleForAntialias() {
    subpixel = true;
    for (int32_t i = 0; i < count; ++i) {
        EdgeSegment& s = segments[size_t(i)];
        s.x0 *= 4;
        s.y0 *= 4;
        s.x1 *= 4;
        s.y1 *= 4;
    }
}

void EdgeList::sort() {
    // By top, then by x at the top, ties in list order. Sorting small keys and moving each segment once
    // is cheaper than sorting the segments themselves.
    if (count < 2) return;
    if (sortKeys.size() < size_t(count)) sortKeys.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const EdgeSegment& s = segments[size_t(i)];
        sortKeys[size_t(i)] = {s.topY(), s.topX(), i};
    }
    std::stable_sort(sortKeys.begin(), sortKeys.begin() + count, [](const SortKey& a, const SortKey& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    // The swap makes this buffer the live list, so it must be no smaller than segments. References
    // into segments taken earlier do not follow the new order.
    if (sorted.size() < segments.size()) sorted.resize(segments.size());
    for (int32_t i = 0; i < count; ++i) sorted[size_t(i)] = segments[size_t(sortKeys[size_t(i)].index)];
    segments.swap(sorted);
}
