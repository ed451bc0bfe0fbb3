#pragma once

#include <cmath>
#include <cstdint>

#include "engine/raster/RasterPath.h"
#include "engine/raster/RasterVector.h"

struct RasterMatrix;

struct EdgeSegment {
    enum : int32_t {
        First = 1,
        Last = 2,
        OpenStart = 4,
        OpenEnd = 8,
        Horizontal = 0x10,
        Vertical = 0x20,
        Flipped = 0x40,
    };
    double x0, y0, x1, y1;
    double dxdy, dydx;
    int32_t flags;

    double topY() const { return (flags & Flipped) ? y1 : y0; }
    double topX() const { return (flags & Flipped) ? x1 : x0; }
    double bottomY() const { return (flags & Flipped) ? y0 : y1; }
};

// Device coordinates are clamped to this before they become integers, so absurd paths cannot
// overflow the integer arithmetic (even at four times the device resolution).
constexpr double kRasterCoordLimit = 1.0e8;

inline int32_t rasterFloor(double v) {
    if (!(v > -kRasterCoordLimit)) return v != v ? 0 : -int32_t(kRasterCoordLimit);
    if (v >= kRasterCoordLimit) return int32_t(kRasterCoordLimit);
    // Truncate, then step down for negative fractions (no libm call on the hot path).
    const int32_t i = int32_t(v);
    return i - (v < double(i));
}

// The device-space line segments of a path.
class EdgeList {
public:
    EdgeList() = default;
    EdgeList(const RasterPath& path, const RasterMatrix& matrix, double flatness, bool closeSubpaths);
    // The same, reusing this list's storage.
    void build(const RasterPath& path, const RasterMatrix& matrix, double flatness, bool closeSubpaths);
    // Only pixels inside this device box will be painted: a curve piece wholly outside it becomes its
    // chord at once. Within the box nothing changes (piece and chord enclose only outside points), and
    // huge curves (a round join a million pixels wide) no longer cost a thousand segments each.
    void setVisibleBox(double x0, double y0, double x1, double y1) {
        visible = true;
        visX0 = x0 - kVisibleMargin;
        visY0 = y0 - kVisibleMargin;
        visX1 = x1 + kVisibleMargin;
        visY1 = y1 + kVisibleMargin;
    }

    void addSegment(double x0, double y0, double x1, double y1, bool first, bool last, bool openStart,
                    bool openEnd);
    // Flattens a device-space cubic into segments.
    void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                  double flatnessSquared, bool first, bool last, bool openStart, bool openEnd);
    void scaleForAntialias();
    void sort();

    RasterVector<EdgeSegment> segments;
    int32_t count = 0;
    // In sub-pixels (scaled for anti-aliasing): four to a device pixel each way.
    bool subpixel = false;

private:
    static constexpr double kVisibleMargin = 2.0;
    RasterVector<RasterPoint> devicePoints;
    // sort(): the keys and the segments in their new order (kept for the next path).
    struct SortKey {
        double y, x;
        int32_t index;
    };
    RasterVector<SortKey> sortKeys;
    RasterVector<EdgeSegment> sorted;
    bool visible = false;
    double visX0 = 0, visY0 = 0, visX1 = 0, visY1 = 0;
};

// Halves a cubic at its parameter midpoint; q[0..7] is the left half, q[6..13] the right half
// (points as x, y pairs, sharing the midpoint).
inline void splitCubic(const double* p, double* left, double* right) {
    double x01 = (p[0] + p[2]) * 0.5, y01 = (p[1] + p[3]) * 0.5;
    double x12 = (p[2] + p[4]) * 0.5, y12 = (p[3] + p[5]) * 0.5;
    double x23 = (p[4] + p[6]) * 0.5, y23 = (p[5] + p[7]) * 0.5;
    double x012 = (x01 + x12) * 0.5, y012 = (y01 + y12) * 0.5;
    double x123 = (x12 + x23) * 0.5, y123 = (y12 + y23) * 0.5;
    double xm = (x012 + x123) * 0.5, ym = (y012 + y123) * 0.5;
    double l[8] = {p[0], p[1], x01, y01, x012, y012, xm, ym};
    double r[8] = {xm, ym, x123, y123, x23, y23, p[6], p[7]};
    for (int i = 0; i < 8; ++i) {
        left[i] = l[i];
        right[i] = r[i];
    }
}

// Midpoint subdivision of a cubic into at most 1024 pieces (10 halvings), left to right. A piece is
// kept when it is at the finest level or both its controls lie within the flatness of the chord
// midpoint, as measured by near(piece). emit(piece, isFirst, isLast) gets each kept piece.
template <class Near, class Emit>
void subdivideCubic(const double* curve, Near near, Emit emit) {
    struct Piece {
        double p[8];
        int32_t span;
    };
    Piece stack[12];
    int top = 0;
    for (int i = 0; i < 8; ++i) stack[0].p[i] = curve[i];
    stack[0].span = 1024;
    bool first = true;
    int32_t done = 0;
    while (top >= 0) {
        Piece& pc = stack[top];
        if (pc.span == 1 || near(pc.p)) {
            done += pc.span;
            emit(pc.p, first, done == 1024);
            first = false;
            --top;
            continue;
        }
        Piece left, right;
        splitCubic(pc.p, left.p, right.p);
        left.span = right.span = pc.span / 2;
        stack[top] = right;
        stack[top + 1] = left;
        ++top;
    }
}
