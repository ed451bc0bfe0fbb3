#include "engine/raster/ShadedTriangles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TriangleLayer::reset(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
    width = std::max(x1 - x0 + 1, 0);
    const size_t rows = size_t(std::max(y1 - y0 + 1, 0));
    rgb.assign(rows * size_t(width) * 3, 0);
    shape.assign(rows * size_t(width), 0);
    painted.assign(rows, 0);
}

namespace {

// The edge function A x + B y + C of the edge from p to q: positive on its left (for a counter-clockwise
// triangle, inside). Computed from the lower of the two end points whichever way the edge runs, so the
// triangle on the other side of a shared edge gets exactly the negated coefficients.
struct Edge {
    double a, b, c;
    bool takesTies; // a centre on the edge belongs to this side
};

Edge makeEdge(double px, double py, double qx, double qy) {
    const bool forward = px < qx || (px == qx && py < qy);
    const double ox = forward ? px : qx, oy = forward ? py : qy;
    const double dx = forward ? qx - px : px - qx, dy = forward ? qy - py : py - qy;
    Edge e{-dy, dx, dy * ox - dx * oy, false};
    if (!forward) e = {-e.a, -e.b, -e.c, false};
    e.takesTies = e.a > 0 || (e.a == 0 && e.b > 0);
    return e;
}

int32_t clampToInt(double v) {
    if (!(v > -2e9)) return -2000000000;
    if (v > 2e9) return 2000000000;
    return int32_t(v);
}

} // namespace

void TriangleLayer::fill(const double* xs, const double* ys, const double (*values)[3], const ColourRamp* ramp) {
    int order[3] = {0, 1, 2};
    const double area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (!(std::fabs(area) > 0) || !std::isfinite(area)) return;
    if (area < 0) std::swap(order[1], order[2]);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) x[k] = xs[order[k]], y[k] = ys[order[k]];
    const double area2 = std::fabs(area);
    // Edge i lies opposite corner i.
    Edge e[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        e[i] = makeEdge(x[j], y[j], x[k], y[k]);
    }
    const int channels = ramp ? 1 : 3;
    // Values change linearly: per column (dv) and at the origin of the device plane (v0).
    double dv[3] = {0, 0, 0}, dvy[3] = {0, 0, 0}, v0[3] = {0, 0, 0};
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 3; ++i) {
            const double v = values[order[i]][ch] / area2;
            dv[ch] += e[i].a * v;
            dvy[ch] += e[i].b * v;
            v0[ch] += e[i].c * v;
        }

    const double yMin = std::min({y[0], y[1], y[2]}), yMax = std::max({y[0], y[1], y[2]});
    const int32_t rowFrom = std::max(by0, clampToInt(std::floor(yMin - 0.5))),
                  rowTo = std::min(by1, clampToInt(std::ceil(yMax - 0.5)));
    for (int32_t row = rowFrom; row <= rowTo; ++row) {
        const double cy = row + 0.5;
        double lo = -1e18, hi = 1e18;
        bool empty = false;
        for (const Edge& ed : e) {
            const double r = ed.b * cy + ed.c;
            if (ed.a == 0) {
                if (!(r > 0 || (r == 0 && ed.takesTies))) empty = true;
                continue;
            }
            // The centre x + 0.5 against the crossing q: x + 0.5 >= q (ties taken) or > q, or below it.
            const double q = -r / ed.a - 0.5;
            if (ed.a > 0)
                lo = std::max(lo, ed.takesTies ? std::ceil(q) : std::floor(q) + 1);
            else
                hi = std::min(hi, ed.takesTies ? std::floor(q) : std::ceil(q) - 1);
        }
        if (empty) continue;
        const int32_t from = std::max(bx0, clampToInt(lo)), to = std::min(bx1, clampToInt(hi));
        if (from > to) continue;
        painted[size_t(row - by0)] = 1;
        const size_t base = size_t(row - by0) * size_t(width);
        uint8_t* s = &shape[base + size_t(from - bx0)];
        std::memset(s, 255, size_t(to - from + 1));
        uint8_t* out = &rgb[(base + size_t(from - bx0)) * 3];
        const double cx = from + 0.5;
        if (ramp) {
            double t = v0[0] + dv[0] * cx + dvy[0] * cy;
            for (int32_t col = from; col <= to; ++col, out += 3, t += dv[0]) ramp->at(t, out);
            continue;
        }
        double c[3];
        for (int ch = 0; ch < 3; ++ch) c[ch] = v0[ch] + dv[ch] * cx + dvy[ch] * cy;
        for (int32_t col = from; col <= to; ++col, out += 3) {
            for (int ch = 0; ch < 3; ++ch) {
                const double v = c[ch] + 0.5;
                out[ch] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int32_t(v));
                c[ch] += dv[ch];
            }
        }
    }
}
