/*
 * Turns a path into painted strokes. stroke flattens the path, cuts it into dashes if a dash array
 * is set, and then either walks zero-width lines pixel by pixel or builds an outline of quads,
 * caps and joins and fills it. Flattening, dashing and outlining keep the path's own coordinates;
 * there the matrix only measures flatness and dash length, and it is applied when the edge list is
 * built. stroke reuses member buffers for its stages, while the make functions return new paths.
 */
#include <algorithm>
#include <cmath>

#include "engine/raster/EdgeList.h"
#include "engine/raster/Rasterizer.h"

namespace {

// Dashing beyond this many pieces strokes solid: the dashes could not be told apart anyway and the
// path would grow without bound.
constexpr double kMaxDashPieces = 1.0e6;
// A dash period shorter than this (in device pixels) strokes solid.
constexpr double kMinDashPeriod = 0.5;

// Sums segment lengths within each subpath; a First point is skipped because the point before it
// belongs to another subpath.
double pathLength(const RasterPath& p) {
    double total = 0;
    for (int32_t i = 1; i < p.count; ++i) {
        if (p.flags[size_t(i)] & RasterPath::First) continue;
        total += std::hypot(p.points[size_t(i)].x - p.points[size_t(i - 1)].x,
                            p.points[size_t(i)].y - p.points[size_t(i - 1)].y);
    }
    return total;
}

} // namespace

// Each stage writes to its own buffer, because flattenInto, dashInto and strokeOutlineInto clear
// their result before they read the input.
int32_t Rasterizer::stroke(const RasterPath& path) {
    if (path.count == 0) return rasterEmptyPath;
    flattenInto(path, state->matrix, state->flatness, strokeFlat);
    const RasterPath* p = &strokeFlat;
    if (state->lineDashCount > 0) {
        dashInto(strokeFlat, strokeDashed);
        p = &strokeDashed;
    }
    if (state->lineWidth == 0)
        strokeThin(*p);
    else
        strokeWide(*p);
    return rasterOk;
}

std::unique_ptr<RasterPath> Rasterizer::flattenPath(const RasterPath& path, const RasterMatrix& matrix,
                                                    double flatness) const {
    auto out = std::make_unique<RasterPath>();
    flattenInto(path, matrix, flatness, *out);
    return out;
}

// Copies lines and replaces curves by chords. A curve takes three points from i on, two controls
// and the end, and begins at the point before i.
void Rasterizer::flattenInto(const RasterPath& path, const RasterMatrix& matrix, double flatness,
                             RasterPath& result) const {
    result.clear();
    RasterPath* out = &result;
    const double flat2 = flatness * flatness;
    for (int32_t i = 0; i < path.count; ++i) {
        const uint8_t f = path.flags[size_t(i)];
        if (f & RasterPath::First) {
            out->moveTo(path.points[size_t(i)].x, path.points[size_t(i)].y);
            continue;
        }
        int32_t end = i;
        if ((f & RasterPath::Curve) && i + 2 < path.count) {
            flattenCurve(&path.points[size_t(i - 1)], matrix, flat2, *out);
            end = i + 2;
        } else {
            out->lineTo(path.points[size_t(i)].x, path.points[size_t(i)].y);
        }
        // For a curve the Closed flag is looked up on its end point, and setting i to end skips
        // the controls.
        if (path.flags[size_t(end)] & RasterPath::Closed) out->close();
        i = end;
    }
}

// Subdivides until both control points, mapped through m, lie within the flatness of the chord's
// midpoint. A straight curve of length L with controls at its thirds has them L / 6 from the
// midpoint, so flatness 1 accepts pieces up to 6 long. Only end points are emitted, since the
// caller has already output the start.
void Rasterizer::flattenCurve(const RasterPoint* p, const RasterMatrix& m, double flat2, RasterPath& out) {
    const double curve[8] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
    subdivideCubic(
        curve,
        [&](const double* c) {
            double mx, my, x1, y1, x2, y2;
            m.apply((c[0] + c[6]) * 0.5, (c[1] + c[7]) * 0.5, &mx, &my);
            m.apply(c[2], c[3], &x1, &y1);
            m.apply(c[4], c[5], &x2, &y2);
            double d1 = (x1 - mx) * (x1 - mx) + (y1 - my) * (y1 - my);
            double d2 = (x2 - mx) * (x2 - mx) + (y2 - my) * (y2 - my);
            return d1 <= flat2 && d2 <= flat2;
        },
        [&](const double* c, bool, bool) { out.lineTo(c[6], c[7]); });
}

std::unique_ptr<RasterPath> Rasterizer::makeDashedPath(const RasterPath& path) const {
    auto out = std::make_unique<RasterPath>();
    dashInto(path, *out);
    return out;
}

// Walks each subpath while using up dash elements: r is what remains of element index, on tells
// whether it is drawn, and newPiece asks for a moveTo before the next drawn line. Dashes are never
// closed, so both ends get caps even on a closed subpath.
void Rasterizer::dashInto(const RasterPath& path, RasterPath& result) const {
    result.clear();
    RasterPath* out = &result;
    const RasterVector<double>& d = state->lineDash;
    const int32_t n = int32_t(d.size());
    double total = 0;
    bool usable = n > 0;
    for (double v : d) {
        if (!(v >= 0) || !std::isfinite(v)) usable = false;
        total += v;
    }
    const RasterMatrix& m = state->matrix;
    // The root of the determinant is the mean device size of one path unit: a matrix scaling by 4
    // and 1 gives 2.
    const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    // A total of 0 must be refused: the loop below would use up no length and never end.
    if (usable && !(total > 0 && std::isfinite(total))) usable = false;
    if (usable && total * scale < kMinDashPeriod) usable = false;
    if (usable && pathLength(path) / total * n > kMaxDashPieces) usable = false;
    if (!usable) {
        // Stroke solid: the same lines without dashing.
        RasterPath* solid = out;
        for (int32_t i = 0; i < path.count; ++i) {
            const RasterPoint& pt = path.points[size_t(i)];
            if (path.flags[size_t(i)] & RasterPath::First)
                solid->moveTo(pt.x, pt.y);
            else
                solid->lineTo(pt.x, pt.y);
            // The First point of a closed subpath can carry Closed as well, so only a later point
            // may trigger close.
            if (!(path.flags[size_t(i)] & RasterPath::First) && (path.flags[size_t(i)] & RasterPath::Closed))
                solid->close();
        }
        return;
    }

    double phase = state->lineDashPhase;
    if (!std::isfinite(phase)) phase = 0;
    // Brings the phase into one period, negative ones too. For [3 5] and phase -2, floor(-0.25) is
    // -1, so the phase becomes 6; the loop then takes off 3 and stops at element 1, so a subpath
    // starts in a gap with 5 - 3 = 2 left.
    phase -= std::floor(phase / total) * total;
    int32_t startIndex = 0;
    bool startOn = true;
    while (startIndex < n && d[size_t(startIndex)] <= phase) {
        phase -= d[size_t(startIndex)];
        startOn = !startOn;
        ++startIndex;
    }
    if (startIndex == n) { // rounding left the phase at the full period
        startIndex = 0;
        startOn = n % 2 == 0 ? true : !startOn;
        phase = 0;
    }

    int32_t index = 0;
    bool on = true, newPiece = true;
    double r = 0;
    for (int32_t i = 0; i < path.count; ++i) {
        const uint8_t f = path.flags[size_t(i)];
        // Every subpath restarts the pattern at the same element, with the phase already taken off
        // its length.
        if (f & RasterPath::First) {
            index = startIndex;
            on = startOn;
            r = d[size_t(index)] - phase;
            newPiece = true;
            continue;
        }
        double ax = path.points[size_t(i - 1)].x, ay = path.points[size_t(i - 1)].y;
        const double bx = path.points[size_t(i)].x, by = path.points[size_t(i)].y;
        double len = std::hypot(bx - ax, by - ay);
        if (len == 0) continue;
        auto toggle = [&]() {
            on = !on;
            // With an odd count the elements swap roles on each round: [3] draws 3, then skips 3.
            index = index + 1 == n ? 0 : index + 1;
            r = d[size_t(index)];
            newPiece = true;
        };
        while (len > 0) {
            // The element ends inside this segment. With [3 2] on a length of 10 this draws 0 to 3
            // and 5 to 8; the last gap equals the remaining 2 and takes the other branch.
            if (r < len) {
                double qx = ax + (bx - ax) * r / len, qy = ay + (by - ay) * r / len;
                if (on) {
                    if (newPiece) out->moveTo(ax, ay);
                    out->lineTo(qx, qy);
                }
                len -= r;
                ax = qx;
                ay = qy;
                toggle();
            } else {
                if (on) {
                    if (newPiece) {
                        out->moveTo(ax, ay);
                        newPiece = false;
                    }
                    out->lineTo(bx, by);
                }
                r -= len;
                len = 0;
                // An element used up exactly at the corner is switched now, so the next segment
                // starts with the following one.
                if (r == 0) toggle();
            }
        }
    }
}

// Quads, caps and joins overlap but all wind the same way, so the nonzero rule merges them into
// one area.
void Rasterizer::strokeWide(const RasterPath& path) {
    strokeOutlineInto(path, strokeOutline);
    fillWithPattern(strokeOutline, false, state->strokePattern.get(), state->strokeAlpha);
}

// Unlike stroke it works in local paths. With flatten false nothing is dashed, and the points are
// joined by straight lines as given, curve controls included.
std::unique_ptr<RasterPath> Rasterizer::makeStrokePath(const RasterPath& given, bool flatten) const {
    auto out = std::make_unique<RasterPath>();
    if (!flatten) {
        strokeOutlineInto(given, *out);
        return out;
    }
    RasterPath flat;
    flattenInto(given, state->matrix, state->flatness, flat);
    if (state->lineDashCount > 0) {
        RasterPath dashed;
        dashInto(flat, dashed);
        strokeOutlineInto(dashed, *out);
    } else {
        strokeOutlineInto(flat, *out);
    }
    return out;
}

// Emits one closed quad per segment, with any caps built into it, and a separate closed piece for
// the join after it. The vector (a, b) is the unit direction times h, so (b, -a) and (-b, a) lead
// to the two long sides.
void Rasterizer::strokeOutlineInto(const RasterPath& path, RasterPath& result) const {
    result.clear();
    RasterPath* out = &result;
    const RasterPath* in = &path;
    if (in->count < 2) return;
    // K equals k times h, the control arm for a quarter circle of radius h in round joins.
    const double w = state->lineWidth, h = w / 2, k = 0.55228475, K = 0.276142375 * w;
    const int32_t cap = state->lineCap, join = state->lineJoin;
    const double limit = state->miterLimit;
    const bool hints = state->strokeAdjust != 0;
    const RasterPoint* pt = in->points.data();
    const uint8_t* fl = in->flags.data();

    auto direction = [&](int32_t from, double* dx, double* dy) {
        double ex = pt[from + 1].x - pt[from].x, ey = pt[from + 1].y - pt[from].y;
        double len = std::sqrt(ex * ex + ey * ey);
        // A zero-length segment gets a fixed direction so that caps can still be drawn: width 4
        // with round caps gives a circle of radius 2.
        if (len == 0) {
            *dx = 0;
            *dy = 1;
        } else {
            *dx = ex / len;
            *dy = ey / len;
        }
    };

    int32_t s = 0, j = 0;
    bool closed = false;
    // Output indices per segment of the current subpath, kept for the hints: S is the quad's first
    // point, R and L the starts of its long sides, E and J the point count before and after close.
    RasterVector<int32_t> R, L, S, E, J;
    for (int32_t i = 0; i + 1 < in->count; ++i) {
        if (fl[i] & RasterPath::First) {
            s = i;
            closed = fl[i] & RasterPath::Closed;
            j = 0;
            R.clear();
            L.clear();
            S.clear();
            E.clear();
            J.clear();
        }
        // No segment leads from a Last point to the next First. The reset above comes first, since
        // a one-point subpath is both.
        if (fl[i] & RasterPath::Last) continue;
        const RasterPoint p = pt[i], q = pt[i + 1];
        const bool qEnds = fl[i + 1] & RasterPath::Last;
        double dx, dy, nx, ny;
        direction(i, &dx, &dy);
        // The join needs the next segment's direction; at the end of a closed subpath that is the
        // first segment again.
        if (!qEnds)
            direction(i + 1, &nx, &ny);
        else if (s + 1 < in->count && !(fl[s] & RasterPath::Last))
            direction(s, &nx, &ny);
        else
            nx = 0, ny = 1;
        const double a = h * dx, b = h * dy;

        S.push_back(out->count);
        out->moveTo(p.x - b, p.y + a);
        if (i == s && !closed) {
            if (cap == 1) {
                out->curveTo(p.x - b - k * a, p.y + a - k * b, p.x - a - k * b, p.y - b + k * a, p.x - a, p.y - b);
                out->curveTo(p.x - a + k * b, p.y - b - k * a, p.x + b - k * a, p.y - a - k * b, p.x + b, p.y - a);
            } else if (cap == 2) {
                out->lineTo(p.x - a - b, p.y + a - b);
                out->lineTo(p.x + b - a, p.y - a - b);
                out->lineTo(p.x + b, p.y - a);
            } else {
                out->lineTo(p.x + b, p.y - a);
            }
        } else {
            out->lineTo(p.x + b, p.y - a);
        }
        R.push_back(out->count - 1);
        out->lineTo(q.x + b, q.y - a);
        if (qEnds && !closed) {
            if (cap == 1) {
                out->curveTo(q.x + b + k * a, q.y - a + k * b, q.x + a + k * b, q.y + b - k * a, q.x + a, q.y + b);
                out->curveTo(q.x + a - k * b, q.y + b + k * a, q.x - b + k * a, q.y + a + k * b, q.x - b, q.y + a);
            } else if (cap == 2) {
                out->lineTo(q.x + a + b, q.y + b - a);
                out->lineTo(q.x + a - b, q.y + a + b);
                out->lineTo(q.x - b, q.y + a);
            } else {
                out->lineTo(q.x - b, q.y + a);
            }
        } else {
            out->lineTo(q.x - b, q.y + a);
        }
        L.push_back(out->count - 1);
        E.push_back(out->count);
        out->close();
        J.push_back(out->count);

        if (!qEnds || closed) {
            const double c = dx * nx + dy * ny;
            double m2, f;
            // Near a full reversal 1 + c goes to 0; this value makes the ratio limit + 1, so the
            // miter test fails without dividing.
            if (-c > 0.99999) {
                m2 = (limit + 1) * (limit + 1);
                f = 0;
            } else {
                // m2 is the squared ratio of miter length to line width, and f the tangent of half
                // the turn. A right-angle turn has c = 0, so m2 = 2, f = 1 and the ratio is 1.414.
                // The max keeps a c rounded above 1 from putting a negative number under the root.
                m2 = std::max(2 / (1 + c), 1.0);
                f = std::sqrt(m2 - 1);
            }
            if (join == 1) {
                out->moveTo(q.x + h, q.y);
                out->curveTo(q.x + h, q.y + K, q.x + K, q.y + h, q.x, q.y + h);
                out->curveTo(q.x - K, q.y + h, q.x - h, q.y + K, q.x - h, q.y);
                out->curveTo(q.x - h, q.y - K, q.x - K, q.y - h, q.x, q.y - h);
                out->curveTo(q.x + K, q.y - h, q.x + h, q.y - K, q.x + h, q.y);
            } else {
                const bool miter = join == 0 && std::sqrt(m2) <= limit;
                out->moveTo(q.x, q.y);
                // The sign of the cross product picks the outer side of the turn. With h = 2 and
                // directions (1, 0) then (0, 1), the points from q are (0, -2), the miter tip (2,
                // -2) and (2, 0).
                if (dx * ny - dy * nx >= 0) {
                    out->lineTo(q.x + b, q.y - a);
                    if (miter) out->lineTo(q.x + b + a * f, q.y - a + b * f);
                    out->lineTo(q.x + h * ny, q.y - h * nx);
                } else {
                    out->lineTo(q.x - h * ny, q.y + h * nx);
                    if (miter) out->lineTo(q.x - b + a * f, q.y + a + b * f);
                    out->lineTo(q.x - b, q.y + a);
                }
            }
            out->close();
        }

        if (hints) {
            const size_t u = size_t(j);
            // Hints for segment j - 1 wait until segment j exists, because their ranges reach into
            // its points.
            if (j >= 1) {
                if (j == 1) {
                    out->addHint(R[0], L[0], S[0], R[1]);
                } else {
                    out->addHint(R[u - 1], L[u - 1], R[u - 2] + 1, L[u - 2]);
                    out->addHint(R[u - 1], L[u - 1], J[u - 2], R[u]);
                }
                out->addHint(R[u - 1], L[u - 1], E[u], E[u]);
            }
            // The last segment has no successor to trigger its hints, so they are added here; a
            // closed subpath also ties its last segment to its first.
            if (qEnds) {
                const int32_t last = out->count - 1;
                if (j >= 2) {
                    out->addHint(R[u], L[u], R[u - 1] + 1, L[u - 1]);
                    out->addHint(R[u], L[u], J[u - 1], last);
                } else {
                    out->addHint(R[u], L[u], S[0], last);
                }
                if (closed) {
                    out->addHint(R[u], L[u], S[0], R[0]);
                    out->addHint(R[u], L[u], E[0], E[0]);
                    out->addHint(R[0], L[0], R[u] + 1, L[u]);
                    out->addHint(R[0], L[0], J[u], last);
                }
            }
        }
        ++j;
    }
}

void Rasterizer::strokeThin(const RasterPath& path) {
    EdgeList& edges = thinEdges;
    const ClipRegion& box = state->clip;
    edges.setVisibleBox(box.xMin, box.yMin, box.xMax, box.yMax);
    edges.build(path, state->matrix, state->flatness, false);
    if (edges.count == 0) return;
    CompositePipe pipe;
    setupPipe(pipe, state->strokePattern.get(), state->strokeAlpha, false, 0, 0);
    for (int32_t i = 0; i < edges.count; ++i) thinSegment(pipe, edges.segments[size_t(i)]);
}

// clipResult holds for the whole segment, so the clip is asked per pixel only when it is Partial.
void Rasterizer::thinPixel(CompositePipe& pipe, int32_t x, int32_t y, int32_t clipResult) {
    if (clipResult == ClipRegion::AllOutside) return;
    if (clipResult == ClipRegion::Partial && !state->clip.test(x, y)) return;
    pipe.paintSpan(y, x, x);
    widenModified(x, y, x, y);
}

// A run of a thin line; the clip has been found partly covering the segment (or its row).
void Rasterizer::thinRun(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1) {
    if (x0 > x1) return;
    ClipRegion& clip = state->clip;
    if (referenceMode || clip.hasPaths()) {
        for (int32_t x = x0; x <= x1; ++x) thinPixel(pipe, x, y, ClipRegion::Partial);
        return;
    }
    // Without clip paths the per-pixel test is the integer rectangle.
    if (y < clip.yMinI || y > clip.yMaxI) return;
    x0 = std::max(x0, clip.xMinI);
    x1 = std::min(x1, clip.xMaxI);
    if (x0 > x1) return;
    pipe.paintSpan(y, x0, x1);
    widenModified(x0, y, x1, y);
}

void Rasterizer::thinSegment(CompositePipe& pipe, const EdgeSegment& seg) {
    ClipRegion& clip = state->clip;
    double sx0 = seg.x0, sy0 = seg.y0, sx1 = seg.x1, sy1 = seg.y1;
    // Cut the segment to the clip box (with a margin of two pixels, so the pixels chosen inside the
    // box stay those of the whole segment): a line reaching far off the page must not cost its length.
    {
        const double bx0 = clip.xMin - 2, by0 = clip.yMin - 2, bx1 = clip.xMax + 2, by1 = clip.yMax + 2;
        const double ddx = sx1 - sx0, ddy = sy1 - sy0;
        double t0 = 0, t1 = 1;
        bool visible = true;
        // Each call keeps the t with pp * t <= qq: a negative pp raises the entry t0, a positive
        // one lowers the exit t1. A line from x = -102 to 98 with the clip edge at 0 is cut at -2:
        // pp = -200, qq = -100, t0 = 0.5.
        auto edge = [&](double pp, double qq) {
            if (pp == 0) {
                if (qq < 0) visible = false;
                return;
            }
            double t = qq / pp;
            if (pp < 0) {
                if (t > t1) visible = false;
                else if (t > t0) t0 = t;
            } else {
                if (t < t0) visible = false;
                else if (t < t1) t1 = t;
            }
        };
        edge(-ddx, sx0 - bx0);
        edge(ddx, bx1 - sx0);
        edge(-ddy, sy0 - by0);
        edge(ddy, by1 - sy0);
        if (!visible) return;
        if (t0 > 0 || t1 < 1) {
            // Both ends are worked out before either is replaced, since both start from the uncut
            // sx0 and sy0.
            const double nx0 = sx0 + t0 * ddx, ny0 = sy0 + t0 * ddy;
            const double nx1 = sx0 + t1 * ddx, ny1 = sy0 + t1 * ddy;
            sx0 = nx0;
            sy0 = ny0;
            sx1 = nx1;
            sy1 = ny1;
        }
    }
    const double dxdy = seg.dxdy;
    // The line's x at height y, from the segment's own start so cutting does not move it.
    auto X = [&](int32_t y) { return rasterFloor(seg.x0 + (y - seg.y0) * dxdy); };
    int32_t x0 = rasterFloor(sx0), y0 = rasterFloor(sy0), x1 = rasterFloor(sx1), y1 = rasterFloor(sy1);

    if (y0 == y1) {
        if (x0 > x1) std::swap(x0, x1);
        int32_t t = clip.testSpan(x0, x1, y0);
        if (t == ClipRegion::AllOutside) return;
        if (t == ClipRegion::AllInside) {
            pipe.paintSpan(y0, x0, x1);
            widenModified(x0, y0, x1, y0);
        } else {
            thinRun(pipe, y0, x0, x1);
        }
        return;
    }
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int32_t clipResult = clip.testRect(std::min(x0, x1), y0, std::max(x0, x1), y1);
    if (clipResult == ClipRegion::AllOutside) return;
    // The line moves at most one column per row, so each row gets a single pixel; the end rows use
    // the end points themselves.
    if (std::fabs(dxdy) <= 1) {
        thinPixel(pipe, x0, y0, clipResult);
        for (int32_t y = y0 + 1; y < y1; ++y) thinPixel(pipe, X(y), y, clipResult);
        thinPixel(pipe, x1, y1, clipResult);
        return;
    }
    auto run = [&](int32_t y, int32_t a, int32_t b) {
        if (a > b) return;
        if (clipResult == ClipRegion::AllInside) {
            pipe.paintSpan(y, a, b);
            widenModified(a, y, b, y);
        } else {
            thinRun(pipe, y, a, b);
        }
    };
    // Each row stops just before the next row's start, so no pixel is painted twice. From (0, 0)
    // to (9, 3), X(y) is 3y and the rows get 0 to 2, 3 to 5, 6 to 8 and 9.
    if (x1 >= x0) {
        run(y0, x0, std::max(x0, X(y0 + 1) - 1));
        for (int32_t y = y0 + 1; y < y1; ++y) run(y, X(y), X(y + 1) - 1);
        run(y1, X(y1), std::max(x1, X(y1)));
    } else {
        // The same leftwards: from (9, 0) to (0, 3) the rows get 7 to 9, 4 to 6, 1 to 3 and 0.
        run(y0, std::min(x0, X(y0 + 1) + 1), x0);
        for (int32_t y = y0 + 1; y < y1; ++y) run(y, X(y + 1) + 1, X(y));
        run(y1, x1, std::max(x1, X(y1)));
    }
}
