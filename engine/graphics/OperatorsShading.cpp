// Shading fills: each smooth shading is approximated by flat-coloured pieces filled on the device.
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/Shading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Subdivision stops when neighbouring colours differ by at most 1/256 of full scale.
constexpr ColorComponent colorDelta = 256;
// Each level cuts a rectangle into four, so one shading yields at most 4^6 = 4096 filled pieces.
constexpr int maxFunctionShadingDepth = 6;
constexpr int maxTriangleDepth = 6;
// A patch mesh with many patches starts at a depth above 0, which leaves fewer levels before this
// limit.
constexpr int maxPatchDepth = 6;
// Size of the index grid over the painted part of the axis: index i stands for i/256 of the way
// from tMin to tMax. As a power of two, it can be halved down to single steps without rounding.
constexpr int axialSplits = 256;
constexpr int radialSplits = 256;
constexpr int radialMaxSegments = 200;

// A difference of exactly colorDelta still counts as close. The subtraction runs in 64 bits so
// that components of opposite sign cannot overflow.
bool isClose(const Color* a, const Color* b, int nComps) {
    for (int i = 0; i < nComps; ++i)
        if (std::llabs((int64_t)a->c[i] - b->c[i]) > colorDelta) return false;
    return true;
}

// Per component over the first nComps; the rest stay as they are in result.
void average(const Color* a, const Color* b, int nComps, Color* result) {
    // Each component is read before it is written, so result may be the same object as a or b; the
    // axial and radial loops rely on this when they average into ca.
    for (int i = 0; i < nComps; ++i) result->c[i] = (ColorComponent)(((int64_t)a->c[i] + b->c[i]) / 2);
}

// Clears the components past nComps, so a colour built here never carries indeterminate values
// when it is copied whole or passed to fillPiece.
Color averageZeroed(const Color* a, const Color* b, int nComps) {
    Color r = {};
    average(a, b, nComps, &r);
    return r;
}

} // namespace

// Fills the path that the caller has just built and then empties it. Without the clearing, the
// next piece would be added to this one and fill it again in its own colour. The state's fill
// colour remains that of the last piece.
void ContentInterpreter::fillPiece(const Color* color) {
    state->setFillColor(color);
    out->updateFillColor(state);
    out->fillPath(state);
    state->clearPath();
}

//------------------------------------------------------------------------ function-based

void ContentInterpreter::shadeFunction(const FunctionShading* shading) {
    // A device that handles shadings itself gets the first try. If it returns false, the shading
    // is still painted, piece by piece, by the code below.
    if (out->paintsShadings() && out->fillFunctionShading(state, shading)) return;
    double x0, x1, y0, y1;
    shading->getDomain(&x0, &x1, &y0, &y1);
    // Corner order used through the whole recursion: c0 at (x0, y0), c1 at (x0, y1), c2 at (x1,
    // y0), c3 at (x1, y1).
    Color c0, c1, c2, c3;
    shading->getColor(x0, y0, &c0);
    shading->getColor(x0, y1, &c1);
    shading->getColor(x1, y0, &c2);
    shading->getColor(x1, y1, &c3);
    shadeFunctionRect(shading, x0, y0, x1, y1, &c0, &c1, &c2, &c3, 0);
}

// Works in the domain of the function; the matrix is applied only when a piece is filled. The
// corner colours come from the caller, so each level samples only the new points.
void ContentInterpreter::shadeFunctionRect(const FunctionShading* shading, double x0, double y0, double x1,
                                           double y1, const Color* c0, const Color* c1, const Color* c2,
                                           const Color* c3, int depth) {
    int nComps = shading->getColorSpace()->componentCount();
    bool flat = isClose(c0, c1, nComps) && isClose(c1, c2, nComps) && isClose(c2, c3, nComps) &&
                isClose(c3, c0, nComps);
    double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    // The whole domain is split at least once even if its corners match, because a function can
    // have equal corners and still vary in between. At the depth limit the piece is filled however
    // much its corners differ.
    if ((flat && depth > 0) || depth == maxFunctionShadingDepth) {
        Color color;
        // The function is sampled at the centre instead of averaging the corners, which also suits
        // functions that are not linear.
        shading->getColor(xm, ym, &color);
        const double* m = shading->getMatrix();
        // Maps domain coordinates to the shading's target space with the usual six-number affine
        // matrix. All four corners are mapped, so a rotated or skewed rectangle comes out as the
        // right parallelogram.
        auto tx = [m](double x, double y) { return m[0] * x + m[2] * y + m[4]; };
        auto ty = [m](double x, double y) { return m[1] * x + m[3] * y + m[5]; };
        state->moveTo(tx(x0, y0), ty(x0, y0));
        state->lineTo(tx(x1, y0), ty(x1, y0));
        state->lineTo(tx(x1, y1), ty(x1, y1));
        state->lineTo(tx(x0, y1), ty(x0, y1));
        state->closePath();
        fillPiece(&color);
        return;
    }
    // Four edge midpoints and the centre. Together with the corners they supply all sixteen corner
    // colours of the four children, so nothing is evaluated twice at this level.
    Color cl, cr, cb, ct, cm;
    shading->getColor(x0, ym, &cl);
    shading->getColor(x1, ym, &cr);
    shading->getColor(xm, y0, &cb);
    shading->getColor(xm, y1, &ct);
    shading->getColor(xm, ym, &cm);
    // The colours must follow the c0..c3 corner order. For this child (x0, y1) is the left
    // midpoint, hence cl in second place, and (x1, y0) is the bottom midpoint, hence cb in third.
    shadeFunctionRect(shading, x0, y0, xm, ym, c0, &cl, &cb, &cm, depth + 1);
    shadeFunctionRect(shading, x0, ym, xm, y1, &cl, c1, &cm, &ct, depth + 1);
    shadeFunctionRect(shading, xm, y0, x1, ym, &cb, &cm, c2, &cr, depth + 1);
    shadeFunctionRect(shading, xm, ym, x1, y1, &cm, &ct, &cr, c3, depth + 1);
}

//------------------------------------------------------------------------ axial

void ContentInterpreter::shadeAxial(const AxialShading* shading) {
    if (out->paintsShadings() && out->fillAxialShading(state, shading)) return;
    int nComps = shading->getColorSpace()->componentCount();
    double xMin, yMin, xMax, yMax;
    state->userClipBox(&xMin, &yMin, &xMax, &yMax);
    double x0, y0, x1, y1;
    shading->getCoords(&x0, &y0, &x1, &y1);
    double dx = x1 - x0, dy = y1 - y0;
    // An axis this short in both directions has no usable direction, and dividing by its squared
    // length could divide by zero. The ranges then stay 0 and every strip collapses onto the start
    // point.
    bool dxSmall = std::fabs(dx) < 0.01, dySmall = std::fabs(dy) < 0.01;
    double t0 = shading->getDomain0(), t1 = shading->getDomain1();

    double tMin = 0, tMax = 0;
    if (!(dxSmall && dySmall)) {
        double mul = 1 / (dx * dx + dy * dy);
        double cx[4] = {xMin, xMin, xMax, xMax}, cy[4] = {yMin, yMax, yMin, yMax};
        for (int i = 0; i < 4; ++i) {
            // Projects a box corner onto the axis: 0 is the start point and 1 the end point. For
            // an axis from (0, 0) to (100, 0) and a box with x from -50 to 200, tMin becomes -0.5
            // and tMax 2.
            double t = ((cx[i] - x0) * dx + (cy[i] - y0) * dy) * mul;
            if (i == 0 || t < tMin) tMin = t;
            if (i == 0 || t > tMax) tMax = t;
        }
        // Without an extension the strips stop at that end of the axis. In the example above,
        // extending only at the end gives the range 0 to 2.
        if (tMin < 0 && !shading->getExtend0()) tMin = 0;
        if (tMax > 1 && !shading->getExtend1()) tMax = 1;
    }
    // Positions before or after the axis take the colour of the nearer end, which is what an
    // extension shows. Clamping s rather than the result also works when t0 is greater than t1.
    auto input = [t0, t1](double s) { return s < 0 ? t0 : s > 1 ? t1 : t0 + (t1 - t0) * s; };
    // Every edge spans the clip box across the axis, so that the strips between them cover the whole box
    // (edges cut to the box would leave its corners out). The offsets along (-dy, dx) of the box corners
    // are the same from every point of the axis.
    double sMin = 0, sMax = 0;
    if (!(dxSmall && dySmall)) {
        double mul = 1 / (dx * dx + dy * dy);
        double cx[4] = {xMin, xMin, xMax, xMax}, cy[4] = {yMin, yMax, yMin, yMax};
        for (int i = 0; i < 4; ++i) {
            // Offset of a box corner across the axis, in units of the axis length. For the axis
            // (0, 0) to (100, 0) and a box with y from -20 to 50 the range is -0.2 to 0.5, and
            // edge(0) then runs from (0, -20) to (0, 50).
            double o = (-(cx[i] - x0) * dy + (cy[i] - y0) * dx) * mul;
            if (i == 0 || o < sMin) sMin = o;
            if (i == 0 || o > sMax) sMax = o;
        }
    }
    auto edge = [&](double s, double* ex, double* ey, double* fx, double* fy) {
        double px = x0 + s * dx, py = y0 + s * dy;
        *ex = px - sMin * dy;
        *ey = py + sMin * dx;
        *fx = px - sMax * dy;
        *fy = py + sMax * dx;
    };

    // ta holds the axis position of each index in use, and next links an index to the following
    // one in use. Entries are filled only as intervals are split; the others are indeterminate and
    // must not be read.
    double ta[axialSplits + 1];
    int next[axialSplits + 1];
    ta[0] = tMin;
    ta[axialSplits / 2] = (tMin + tMax) / 2;
    ta[axialSplits] = tMax;
    // The list starts as 0, 128, 256. The forced middle point keeps a shading with equal end
    // colours but a different middle from being painted as one flat strip.
    next[0] = axialSplits / 2;
    next[axialSplits / 2] = axialSplits;

    Color ca = {}, cb = {};
    shading->getColor(input(ta[0]), &ca);
    cb = ca;
    double ex0, ey0, fx0, fy0;
    edge(ta[0], &ex0, &ey0, &fx0, &fy0);
    int i = 0;
    while (i < axialSplits) {
        int j = next[i];
        // Halves the interval after i until its colours are close or it is one step wide. If 0 to
        // 128 differs too much, 64 is inserted: next[0] becomes 64 and next[64] becomes 128, so
        // the right half is waiting when i reaches 64.
        while (j > i + 1) {
            shading->getColor(input(ta[j]), &cb);
            if (isClose(&cb, &ca, nComps)) break;
            int k = (i + j) / 2;
            ta[k] = (ta[i] + ta[j]) / 2;
            next[i] = k;
            next[k] = j;
            j = k;
        }
        average(&ca, &cb, nComps, &ca);
        double ex1, ey1, fx1, fy1;
        edge(ta[j], &ex1, &ey1, &fx1, &fy1);
        state->moveTo(ex0, ey0);
        state->lineTo(fx0, fy0);
        state->lineTo(fx1, fy1);
        state->lineTo(ex1, ey1);
        state->closePath();
        fillPiece(&ca);
        // The next strip starts on exactly the edge where this one ended, so no gap can open
        // between them.
        ex0 = ex1;
        ey0 = ey1;
        fx0 = fx1;
        fy0 = fy1;
        ca = cb;
        i = j;
    }
}

//------------------------------------------------------------------------ radial

void ContentInterpreter::shadeRadial(const RadialShading* shading) {
    if (out->paintsShadings() && out->fillRadialShading(state, shading)) return;
    int nComps = shading->getColorSpace()->componentCount();
    double x0, y0, r0, x1, y1, r1;
    shading->getCoords(&x0, &y0, &r0, &x1, &y1, &r1);
    double t0 = shading->getDomain0(), t1 = shading->getDomain1();
    bool extend0 = shading->getExtend0(), extend1 = shading->getExtend1();

    bool enclosed;
    double sz = 0, alpha = 0, theta = 0;
    if (x0 != x1 || y0 != y1) {
        if (r0 != r1) {
            // Position at which the interpolated radius reaches zero. With r0 = 10 and r1 = 20 it
            // is -1, one centre distance before the start circle.
            sz = -r0 / (r1 - r0);
            double zx = x0 + sz * (x1 - x0), zy = y0 + sz * (y1 - y0);
            // One circle inside the other (a start circle of radius 0 outside the end circle is a cone).
            enclosed = std::hypot(x1 - x0, y1 - y0) <= std::fabs(r1 - r0);
            double d2 = (x0 - zx) * (x0 - zx) + (y0 - zy) * (y0 - zy);
            // Half the opening angle of the cone that touches both circles. With radii 10 and 20
            // and centres 50 apart, the apex lies 50 before the start, so the angle is asin(10 /
            // 50), about 0.2 radians. The clamp keeps asin within its domain when one circle
            // encloses the other.
            alpha = d2 != 0 ? std::asin(std::min(1.0, std::max(-1.0, r0 / std::sqrt(d2)))) : 0;
            if (r0 > r1) alpha = -alpha;
            theta = enclosed ? 0 : std::atan2(y1 - y0, x1 - x0);
        } else {
            // Equal radii give a band with parallel sides, so there is no apex and alpha stays 0.
            enclosed = false;
            theta = std::atan2(y1 - y0, x1 - x0);
        }
    } else {
        enclosed = true;
    }

    double xMin, yMin, xMax, yMax;
    state->userClipBox(&xMin, &yMin, &xMax, &yMax);

    double sMin, sMax;
    if (enclosed) {
        sMin = 0;
        sMax = 1;
    } else {
        sMin = 1;
        sMax = 0;
        // Solves for the position at which one side of the moving circle meets a side of the clip
        // box. With x0 = 0, r0 = 10, x1 = 50, r1 = 20 and xMin = -50, the right side gives -60 /
        // 60 = -1. A zero denominator means that side does not move with s and sets no bound.
        auto consider = [&](double num, double den) {
            if (den == 0) return;
            double v = num / den;
            if (v < sMin)
                sMin = v;
            else if (v > sMax)
                sMax = v;
        };
        consider(xMin - (x0 + r0), (x1 + r1) - (x0 + r0));
        consider(xMax - (x0 - r0), (x1 - r1) - (x0 - r0));
        consider(yMin - (y0 + r0), (y1 + r1) - (y0 + r0));
        consider(yMax - (y0 - r0), (y1 - r1) - (y0 - r0));
        // Past the apex the interpolated radius would be negative, so the range ends there: above
        // when the circles shrink, below when they grow.
        if (r0 > r1 && sMax > sz) sMax = sz;
        if (r0 < r1 && sz > sMin) sMin = sz;
    }
    // This matters for the cone case only. Enclosed circles already run from 0 to 1, and their
    // extensions are filled after the loop.
    if (sMin < 0 && !extend0) sMin = 0;
    if (sMax > 1 && !extend1) sMax = 1;

    const double* ctm = state->getCTM();
    double scale = std::max(std::max(std::fabs(ctm[0]), std::fabs(ctm[1])), std::max(std::fabs(ctm[2]), std::fabs(ctm[3])));
    // The larger radius in device units, estimated from the largest matrix entry, decides how many
    // segments a circle needs.
    double r = scale * (r0 > r1 ? r0 : r1);
    int n = 3;
    if (r >= 1) {
        // Picks the count at which a chord strays about 0.1 device units from its arc: a radius of
        // 100 gives 70 segments.
        double segments = M_PI / std::acos(1 - 0.1 / r);
        // The negated test also sends a NaN to 3. For a huge radius acos returns 0 and the
        // quotient is infinite, so the upper limit has to be applied before the conversion to int.
        n = !(segments >= 3) ? 3 : segments > radialMaxSegments ? radialMaxSegments : (int)segments;
    }

    auto input = [t0, t1](double s) {
        double t = t0 + (t1 - t0) * s;
        if (t < t0) t = t0;
        if (t > t1) t = t1;
        return t;
    };
    auto circle = [&](double s, double* cx, double* cy, double* cr) {
        *cx = x0 + s * (x1 - x0);
        *cy = y0 + s * (y1 - y0);
        *cr = r0 + s * (r1 - r0);
    };

    int ia = 0, ib;
    double xa, ya, ra;
    circle(sMin, &xa, &ya, &ra);
    Color ca = {}, cb = {};
    shading->getColor(input(sMin), &ca);
    // Each pass paints the piece between grid indices ia and ib and then moves ia up to ib. The
    // loop ends after the piece that reaches sMax.
    do {
        ib = radialSplits;
        double sb = sMax;
        shading->getColor(input(sMax), &cb);
        while (ib - ia > 1) {
            // A step straight to the end is not accepted on matching colours alone, since the
            // middle could differ. A constant colour is therefore painted in nine pieces, ending
            // at 128, 192, 224 and so on up to 256.
            if (isClose(&cb, &ca, nComps) && ib < radialSplits) break;
            ib = (ib + ia) / 2;
            sb = sMin + ib * (1.0 / radialSplits) * (sMax - sMin);
            shading->getColor(input(sb), &cb);
        }
        double xb, yb, rb;
        circle(sb, &xb, &yb, &rb);
        average(&ca, &cb, nComps, &ca);
        // The second circle is traced in the opposite direction, so the smaller one is a hole
        // under both the nonzero and the even-odd rule, and only the ring between them is filled.
        if (enclosed) {
            state->moveTo(xa + ra, ya);
            for (int k = 1; k < n; ++k) {
                double a = 2 * M_PI * k / n;
                state->lineTo(xa + ra * std::cos(a), ya + ra * std::sin(a));
            }
            state->closePath();
            state->moveTo(xb + rb, yb);
            for (int k = 1; k < n; ++k) {
                double a = -2 * M_PI * k / n;
                state->lineTo(xb + rb * std::cos(a), yb + rb * std::sin(a));
            }
            state->closePath();
        } else {
            // Directions from the centres to the points where the two common tangents touch the
            // circles. They are the same for every circle of the family, so they serve both a and
            // b.
            double phi = theta + alpha + M_PI / 2, psi = theta - alpha - M_PI / 2;
            state->moveTo(xa + ra * std::cos(phi), ya + ra * std::sin(phi));
            // First outline: the far arc of circle b from phi to psi, then the near arc of circle
            // a back to phi. This is the outer hull of both circles.
            for (int k = 0; k < n; ++k) {
                double a = phi - (double)k / n * (2 * alpha + M_PI);
                state->lineTo(xb + rb * std::cos(a), yb + rb * std::sin(a));
            }
            for (int k = 0; k < n; ++k) {
                double a = psi + (double)k / n * (2 * alpha - M_PI);
                state->lineTo(xa + ra * std::cos(a), ya + ra * std::sin(a));
            }
            state->closePath();
            state->moveTo(xa + ra * std::cos(phi), ya + ra * std::sin(phi));
            // Second outline: the other two arcs. Where the circles overlap it runs around the
            // overlap against the direction of the hull, so the two cancel there and the overlap
            // is left out of this piece.
            for (int k = 0; k < n; ++k) {
                double a = phi + (double)k / n * (M_PI - 2 * alpha);
                state->lineTo(xb + rb * std::cos(a), yb + rb * std::sin(a));
            }
            for (int k = 0; k < n; ++k) {
                double a = psi + (double)k / n * (2 * alpha + M_PI);
                state->lineTo(xa + ra * std::cos(a), ya + ra * std::sin(a));
            }
            state->closePath();
        }
        fillPiece(&ca);
        ia = ib;
        xa = xb;
        ya = yb;
        ra = rb;
        ca = cb;
    } while (ib != radialSplits);

    // For a cone the extensions were already part of the range of s. Enclosed circles still need
    // the inside of the smaller circle and the area around the larger one.
    if (!enclosed) return;
    // Only adds a closed circle to the current path; the caller fills it. That allows the same
    // helper to cut the hole in the clip box below.
    auto disc = [&](double x, double y, double rr) {
        state->moveTo(x + rr, y);
        for (int k = 1; k < n; ++k) {
            double a = 2 * M_PI * k / n;
            state->lineTo(x + rr * std::cos(a), y + rr * std::sin(a));
        }
        state->closePath();
    };
    Color color = {};
    // The smaller circle is filled with the colour of its own end, and only if that end is
    // extended.
    if (extend0 && r0 <= r1) {
        shading->getColor(t0, &color);
        disc(x0, y0, r0);
        fillPiece(&color);
    } else if (extend1 && r0 > r1) {
        shading->getColor(t1, &color);
        disc(x1, y1, r1);
        fillPiece(&color);
    }
    bool outside = true;
    double ox = 0, oy = 0, orr = 0;
    if (extend0 && r1 < r0) {
        shading->getColor(t0, &color);
        ox = x0, oy = y0, orr = r0;
    } else if (extend1 && r0 < r1) {
        // Equal circles do not grow: nothing lies outside them.
        shading->getColor(t1, &color);
        ox = x1, oy = y1, orr = r1;
    } else {
        outside = false;
    }
    if (outside) {
        // The box is traced in the opposite direction to disc, so the larger circle becomes a hole
        // and the pieces painted inside it are not covered.
        state->moveTo(xMin, yMin);
        state->lineTo(xMin, yMax);
        state->lineTo(xMax, yMax);
        state->lineTo(xMax, yMin);
        state->closePath();
        disc(ox, oy, orr);
        fillPiece(&color);
    }
}

//------------------------------------------------------------------------ triangle meshes

void ContentInterpreter::shadeTriangleMesh(const TriangleMeshShading* shading) {
    if (out->paintsShadings() && out->fillTriangleMeshShading(state, shading)) return;
    int nComps = shading->getColorSpace()->componentCount();
    // The abort flag is checked between triangles, so a triangle already begun is still finished.
    for (int i = 0; i < shading->getTriangleCount() && !aborted; ++i) {
        double x0, y0, x1, y1, x2, y2;
        Color c0, c1, c2;
        shading->getTriangle(i, &x0, &y0, &c0, &x1, &y1, &c1, &x2, &y2, &c2);
        shadeTriangle(x0, y0, &c0, x1, y1, &c1, x2, y2, &c2, nComps, 0);
    }
}

void ContentInterpreter::shadeTriangle(double x0, double y0, const Color* c0, double x1, double y1, const Color* c1,
                                       double x2, double y2, const Color* c2, int nComps, int depth) {
    // Splitting at edge midpoints halves the colour differences at each level: a difference of
    // 16384 is down to 256, just close enough, after six levels. Steeper triangles are cut off at
    // the depth limit.
    if ((isClose(c0, c1, nComps) && isClose(c1, c2, nComps)) || depth == maxTriangleDepth) {
        state->moveTo(x0, y0);
        state->lineTo(x1, y1);
        state->lineTo(x2, y2);
        state->closePath();
        fillPiece(c0);
        return;
    }
    double x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2;
    double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    double x20 = (x0 + x2) / 2, y20 = (y0 + y2) / 2;
    // Colours vary linearly over a triangle, so the average of two corners is the colour at the
    // midpoint between them, up to integer rounding.
    Color c01 = averageZeroed(c0, c1, nComps);
    Color c12 = averageZeroed(c1, c2, nComps);
    Color c20 = averageZeroed(c0, c2, nComps);
    shadeTriangle(x0, y0, c0, x01, y01, &c01, x20, y20, &c20, nComps, depth + 1);
    shadeTriangle(x01, y01, &c01, x1, y1, c1, x12, y12, &c12, nComps, depth + 1);
    // The middle triangle, made of the three midpoints; the other three each keep one original
    // corner.
    shadeTriangle(x01, y01, &c01, x12, y12, &c12, x20, y20, &c20, nComps, depth + 1);
    shadeTriangle(x20, y20, &c20, x12, y12, &c12, x2, y2, c2, nComps, depth + 1);
}

//------------------------------------------------------------------------ patch meshes

void ContentInterpreter::shadePatchMesh(const PatchMeshShading* shading) {
    if (out->paintsShadings() && out->fillPatchMeshShading(state, shading)) return;
    int nComps = shading->getColorSpace()->componentCount();
    int count = shading->getPatchCount();
    // Large meshes start deeper to bound the work per patch: with 10 patches each may split into
    // 4^6 = 4096 pieces, with 200 into only 4^3 = 64.
    int depth = count > 128 ? 3 : count > 64 ? 2 : count > 16 ? 1 : 0;
    int nFuncs = shading->getFunctionCount();
    for (int i = 0; i < count && !aborted; ++i) {
        MeshPatch patch = shading->getPatch(i);
        // With functions, component 0 of a corner is a parameter and not yet a colour. It is
        // converted here, on a local copy of the patch, so the subdivision then interpolates real
        // colours.
        if (nFuncs > 0) {
            for (int a = 0; a < 2; ++a) {
                for (int b = 0; b < 2; ++b) {
                    double in[maxFunctionInputs] = {};
                    // Has to be read before the loop over maxColorComponents below overwrites
                    // component 0 with the result.
                    in[0] = componentToDouble(patch.color[a][b].c[0]);
                    double outs[maxFunctionOutputs] = {};
                    for (int f = 0; f < nFuncs && f < maxFunctionOutputs; ++f) {
                        double result[maxFunctionOutputs] = {};
                        shading->getFunction(f)->transform(in, result);
                        int n = shading->getFunction(f)->getOutputSize();
                        // Output k of function f goes to slot f + k. One function with three
                        // outputs and three functions with one output each thus both fill slots 0
                        // to 2. The bound drops whatever would fall outside the array.
                        for (int k = 0; k < n && f + k < maxFunctionOutputs; ++k) outs[f + k] = result[k];
                    }
                    for (int k = 0; k < maxColorComponents; ++k) patch.color[a][b].c[k] = doubleToComponent(outs[k]);
                }
            }
        }
        shadePatch(&patch, nComps, depth);
    }
}

namespace {

// Splits a cubic row q0..q3 at 1/2 into two halves.
void splitCubic(const double* q, double* first, double* second) {
    double q01 = (q[0] + q[1]) / 2, q12 = (q[1] + q[2]) / 2, q23 = (q[2] + q[3]) / 2;
    double l2 = (q01 + q12) / 2, r1 = (q12 + q23) / 2, m = (l2 + r1) / 2;
    first[0] = q[0];
    first[1] = q01;
    first[2] = l2;
    first[3] = m;
    second[0] = m;
    second[1] = r1;
    second[2] = q23;
    second[3] = q[3];
}

} // namespace

// Indices are [row][column]. The colour corners [0][0], [0][1], [1][0] and [1][1] belong to the
// control points [0][0], [0][3], [3][0] and [3][3].
void ContentInterpreter::shadePatch(const MeshPatch* p, int nComps, int depth) {
    const Color* c00 = &p->color[0][0];
    const Color* c01 = &p->color[0][1];
    const Color* c10 = &p->color[1][0];
    const Color* c11 = &p->color[1][1];
    bool flat = isClose(c00, c01, nComps) && isClose(c01, c11, nComps) && isClose(c11, c10, nComps) &&
                isClose(c10, c00, nComps);
    if (flat || depth == maxPatchDepth) {
        // Traces the boundary as four cubics, using the twelve outer control points. The four
        // inner points do not affect the outline, but they do shape the boundaries of the parts
        // when a patch is split.
        state->moveTo(p->x[0][0], p->y[0][0]);
        state->curveTo(p->x[0][1], p->y[0][1], p->x[0][2], p->y[0][2], p->x[0][3], p->y[0][3]);
        state->curveTo(p->x[1][3], p->y[1][3], p->x[2][3], p->y[2][3], p->x[3][3], p->y[3][3]);
        state->curveTo(p->x[3][2], p->y[3][2], p->x[3][1], p->y[3][1], p->x[3][0], p->y[3][0]);
        state->curveTo(p->x[2][0], p->y[2][0], p->x[1][0], p->y[1][0], p->x[0][0], p->y[0][0]);
        state->closePath();
        fillPiece(c00);
        return;
    }
    // Rows first: a left half (toward column 0) and a right half (toward column 3).
    MeshPatch left, right;
    for (int i = 0; i < 4; ++i) {
        // All four rows are split, inner ones included, so that each half is again a complete 4 by
        // 4 patch. x and y can be handled separately because the averaging works on each
        // coordinate alone.
        splitCubic(p->x[i], left.x[i], right.x[i]);
        splitCubic(p->y[i], left.y[i], right.y[i]);
    }
    // Then columns: a top half (toward row 0) and a bottom half (toward row 3).
    MeshPatch q00, q30, q03, q33;
    for (int j = 0; j < 4; ++j) {
        // A column is not contiguous in memory, so it is gathered into col for the split and the
        // two results are scattered back.
        double col[4], a[4], b[4];
        for (int i = 0; i < 4; ++i) col[i] = left.x[i][j];
        splitCubic(col, a, b);
        for (int i = 0; i < 4; ++i) q00.x[i][j] = a[i], q30.x[i][j] = b[i];
        for (int i = 0; i < 4; ++i) col[i] = left.y[i][j];
        splitCubic(col, a, b);
        for (int i = 0; i < 4; ++i) q00.y[i][j] = a[i], q30.y[i][j] = b[i];
        for (int i = 0; i < 4; ++i) col[i] = right.x[i][j];
        splitCubic(col, a, b);
        for (int i = 0; i < 4; ++i) q03.x[i][j] = a[i], q33.x[i][j] = b[i];
        for (int i = 0; i < 4; ++i) col[i] = right.y[i][j];
        splitCubic(col, a, b);
        for (int i = 0; i < 4; ++i) q03.y[i][j] = a[i], q33.y[i][j] = b[i];
    }
    Color top = averageZeroed(c00, c01, nComps);
    Color rightC = averageZeroed(c01, c11, nComps);
    Color bottom = averageZeroed(c10, c11, nComps);
    Color leftC = averageZeroed(c00, c10, nComps);
    // The mean of the left and right midpoints equals the mean of all four corners, apart from
    // rounding. Corners 0, 100, 100 and 200 give 50 and 150, and so 100.
    Color centre = averageZeroed(&leftC, &rightC, nComps);
    auto setColors = [](MeshPatch* q, const Color& a, const Color& b, const Color& c, const Color& d) {
        q->color[0][0] = a;
        q->color[0][1] = b;
        q->color[1][0] = c;
        q->color[1][1] = d;
    };
    // Neighbouring parts receive the same midpoint colours on their common edge, so the
    // interpolation stays continuous from one part to the next.
    setColors(&q00, *c00, top, leftC, centre);
    setColors(&q03, top, *c01, centre, rightC);
    setColors(&q30, leftC, centre, *c10, bottom);
    setColors(&q33, centre, rightC, bottom, *c11);
    shadePatch(&q00, nComps, depth + 1);
    shadePatch(&q30, nComps, depth + 1);
    shadePatch(&q03, nComps, depth + 1);
    shadePatch(&q33, nComps, depth + 1);
}
