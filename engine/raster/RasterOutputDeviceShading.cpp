// Raster output device: smooth shadings painted pixel by pixel inside the clip. Every pixel is painted once
// with the shading's colour at its centre, so extended areas reach the clip's corners and a transparent
// shading composites once.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/Shading.h"
#include "engine/raster/RasterOutputDevice.h"
#include "engine/raster/ShadedTriangles.h"

namespace {

// A ramp needs about a sample a device pixel along the shading; more buy nothing visible.
constexpr int32_t minRampSamples = 8;
constexpr int32_t maxRampSamples = 1024;

int32_t rampSamples(double devicePixels) {
    if (!(devicePixels > 0)) return minRampSamples;
    return int32_t(std::clamp(std::ceil(devicePixels) + 2, double(minRampSamples), double(maxRampSamples)));
}

// Length in device pixels of the user-space vector (dx, dy) under the matrix.
double deviceLength(const double* m, double dx, double dy) { return std::hypot(m[0] * dx + m[2] * dy, m[1] * dx + m[3] * dy); }

// Narrows the pixel box to the device box of the user-space box (x0, y0) - (x1, y1) under m.
void narrowToUserBox(const double* m, double x0, double y0, double x1, double y1, int32_t* box) {
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        const double dx = m[0] * xs[i] + m[2] * ys[i] + m[4], dy = m[1] * xs[i] + m[3] * ys[i] + m[5];
        lo[0] = std::min(lo[0], dx), hi[0] = std::max(hi[0], dx);
        lo[1] = std::min(lo[1], dy), hi[1] = std::max(hi[1], dy);
    }
    for (int k = 0; k < 2; ++k) {
        if (!(lo[k] >= -1e9 && hi[k] <= 1e9)) continue; // not finite or far off: the clip bounds it
        box[k] = std::max(box[k], int32_t(std::floor(lo[k])));
        box[k + 2] = std::min(box[k + 2], int32_t(std::floor(hi[k])));
    }
}

// Row by row over the pixel box: pixel(u, v, rgb) gets the shading-space point of each pixel centre and
// gives its colour, or false to leave the pixel unpainted.
template <class Pixel>
void paintShadingRows(Rasterizer* raster, double alpha, const int32_t* box, const double* toShading, Pixel pixel) {
    if (box[0] > box[2] || box[1] > box[3]) return;
    raster->beginColourRows(alpha);
    const int32_t w = box[2] - box[0] + 1;
    std::vector<uint8_t> colours(size_t(w) * 3), shapes(static_cast<size_t>(w));
    const double* m = toShading;
    for (int32_t y = box[1]; y <= box[3]; ++y) {
        const double cx = box[0] + 0.5, cy = y + 0.5;
        double u = m[0] * cx + m[2] * cy + m[4], v = m[1] * cx + m[3] * cy + m[5];
        bool any = false;
        for (int32_t i = 0; i < w; ++i, u += m[0], v += m[1]) {
            shapes[size_t(i)] = pixel(u, v, &colours[size_t(i) * 3]) ? 255 : 0;
            any |= shapes[size_t(i)] != 0;
        }
        if (any) raster->paintColourRow(y, box[0], box[2], colours.data(), shapes.data());
    }
}

} // namespace

void RasterOutputDevice::deviceColour(const ColorSpace* space, const Color* color, uint8_t* out) const {
    if (colorMode == ColorMode::Bilevel || colorMode == ColorMode::Gray8) {
        GrayColor gray;
        space->toGray(color, &gray);
        out[0] = out[1] = out[2] = componentToByte(reverseVideo ? invertClampComponent(gray) : gray);
        return;
    }
    RGBColor rgb;
    space->toRGB(color, &rgb);
    if (reverseVideo) rgb = {invertClampComponent(rgb.r), invertClampComponent(rgb.g), invertClampComponent(rgb.b)};
    out[0] = componentToByte(rgb.r);
    out[1] = componentToByte(rgb.g);
    out[2] = componentToByte(rgb.b);
}

bool RasterOutputDevice::shadingPixelBox(const Shading* shading, int32_t* box) const {
    if (shading->getColorSpace()->isNonMarking()) return false;
    return rasterizer->clipPixelBox(&box[0], &box[1], &box[2], &box[3]);
}

bool RasterOutputDevice::fillAxialShading(GraphicsState* state, const AxialShading* shading) {
    int32_t box[4];
    double inv[6];
    const double* ctm = state->getCTM();
    if (!shadingPixelBox(shading, box) || !invertMatrix(ctm, inv)) return true;
    double x0, y0, x1, y1;
    shading->getCoords(&x0, &y0, &x1, &y1);
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // An axis of no length has no direction to shade along.
    if (!(len2 > 0) || !std::isfinite(len2)) return true;
    const double t0 = shading->getDomain0(), t1 = shading->getDomain1();
    const bool extend0 = shading->getExtend0(), extend1 = shading->getExtend1();
    ColourRamp ramp;
    ramp.build(rampSamples(deviceLength(ctm, dx, dy)), [&](double s, uint8_t* out) {
        Color c;
        shading->getColor(t0 + (t1 - t0) * s, &c);
        deviceColour(shading->getColorSpace(), &c, out);
    });
    const double kx = dx / len2, ky = dy / len2;
    paintShadingRows(rasterizer.get(), rasterizer->getState()->fillAlpha, box, inv,
                     [&](double u, double v, uint8_t* out) {
                         const double s = (u - x0) * kx + (v - y0) * ky;
                         if ((s < 0 && !extend0) || (s > 1 && !extend1) || !(s == s)) return false;
                         ramp.at(s, out);
                         return true;
                     });
    return true;
}

bool RasterOutputDevice::fillRadialShading(GraphicsState* state, const RadialShading* shading) {
    int32_t box[4];
    double inv[6];
    const double* ctm = state->getCTM();
    if (!shadingPixelBox(shading, box) || !invertMatrix(ctm, inv)) return true;
    double x0, y0, r0, x1, y1, r1;
    shading->getCoords(&x0, &y0, &r0, &x1, &y1, &r1);
    const double t0 = shading->getDomain0(), t1 = shading->getDomain1();
    const bool extend0 = shading->getExtend0(), extend1 = shading->getExtend1();
    const double cdx = x1 - x0, cdy = y1 - y0, dr = r1 - r0;
    if (r0 < 0 || r1 < 0 || !std::isfinite(cdx + cdy + dr)) return true;

    // The circles of s in 0..1 lie inside the box of the two end circles. An extension toward a shrinking
    // radius ends at the point where it reaches 0; toward a growing or constant one it is unbounded.
    double bx0 = std::min(x0 - r0, x1 - r1), by0 = std::min(y0 - r0, y1 - r1);
    double bx1 = std::max(x0 + r0, x1 + r1), by1 = std::max(y0 + r0, y1 + r1);
    bool bounded = true;
    auto include = [&](double s) {
        const double px = x0 + s * cdx, py = y0 + s * cdy;
        bx0 = std::min(bx0, px), by0 = std::min(by0, py), bx1 = std::max(bx1, px), by1 = std::max(by1, py);
    };
    if (extend0) {
        if (dr > 0)
            include(-r0 / dr);
        else
            bounded = false;
    }
    if (extend1) {
        if (dr < 0)
            include(r0 / -dr);
        else
            bounded = false;
    }
    const bool sameCircle = cdx == 0 && cdy == 0 && dr == 0;
    if (bounded || sameCircle) narrowToUserBox(ctm, bx0, by0, bx1, by1, box);

    const double scale = std::max(deviceLength(ctm, 1, 0), deviceLength(ctm, 0, 1));
    ColourRamp ramp;
    ramp.build(rampSamples(deviceLength(ctm, cdx, cdy) + std::fabs(dr) * scale), [&](double s, uint8_t* out) {
        Color c;
        shading->getColor(t0 + (t1 - t0) * s, &c);
        deviceColour(shading->getColorSpace(), &c, out);
    });

    // Two equal circles: every circle of the range is that one. Extended at the start it is a disc of the
    // start colour, as the piecewise fill paints it.
    if (sameCircle) {
        if (!extend0) return true;
        uint8_t start[3];
        ramp.at(0, start);
        paintShadingRows(rasterizer.get(), rasterizer->getState()->fillAlpha, box, inv,
                         [&](double u, double v, uint8_t* out) {
                             if ((u - x0) * (u - x0) + (v - y0) * (v - y0) > r0 * r0) return false;
                             std::copy(start, start + 3, out);
                             return true;
                         });
        return true;
    }
    // A pixel takes the circle of the largest s through its centre among those of radius at least 0
    // and inside the (extended) range: |p - c(s)| = r(s) is a quadratic a s^2 - 2 b s + c = 0.
    const double a = cdx * cdx + cdy * cdy - dr * dr;
    const bool linear = std::fabs(a) <= 1e-12 * (cdx * cdx + cdy * cdy + dr * dr);
    auto accept = [&](double s) {
        return r0 + s * dr >= 0 && (s >= 0 || extend0) && (s <= 1 || extend1) && s == s;
    };
    paintShadingRows(rasterizer.get(), rasterizer->getState()->fillAlpha, box, inv,
                     [&](double u, double v, uint8_t* out) {
                         const double px = u - x0, py = v - y0;
                         const double b = px * cdx + py * cdy + r0 * dr, c = px * px + py * py - r0 * r0;
                         double s;
                         if (linear) {
                             if (b == 0) return false;
                             s = c / (2 * b);
                             if (!accept(s)) return false;
                         } else {
                             const double disc = b * b - a * c;
                             if (disc < 0) return false;
                             const double root = std::sqrt(disc);
                             double hi = (b + root) / a, lo = (b - root) / a;
                             if (hi < lo) std::swap(hi, lo);
                             if (accept(hi))
                                 s = hi;
                             else if (accept(lo))
                                 s = lo;
                             else
                                 return false;
                         }
                         ramp.at(s, out);
                         return true;
                     });
    return true;
}

bool RasterOutputDevice::fillFunctionShading(GraphicsState* state, const FunctionShading* shading) {
    int32_t box[4];
    double toDevice[6], inv[6];
    multiplyMatrix(shading->getMatrix(), state->getCTM(), toDevice);
    if (!shadingPixelBox(shading, box) || !invertMatrix(toDevice, inv)) return true;
    double x0, x1, y0, y1;
    shading->getDomain(&x0, &x1, &y0, &y1);
    narrowToUserBox(toDevice, x0, y0, x1, y1, box);
    if (box[0] > box[2] || box[1] > box[3]) return true;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const ColorSpace* space = shading->getColorSpace();
    auto colourAt = [&](int32_t x, int32_t y, uint8_t* out) {
        const double cx = x + 0.5, cy = y + 0.5;
        const double u = inv[0] * cx + inv[2] * cy + inv[4], v = inv[1] * cx + inv[3] * cy + inv[5];
        if (!(u >= x0 && u <= x1 && v >= y0 && v <= y1)) return false;
        Color c;
        shading->getColor(u, v, &c);
        deviceColour(space, &c, out);
        return true;
    };

    // The functions (often PostScript calculators) are evaluated on a lattice of blocks of blockPixels a side;
    // a block whose corners agree within a level or two is interpolated, any other pixel by pixel.
    constexpr int32_t blockPixels = 4;
    constexpr int closeLevels = 2;
    struct Sample {
        uint8_t c[3];
        bool inside;
    };
    const int32_t w = box[2] - box[0] + 1;
    const int32_t columns = (w + blockPixels - 2) / blockPixels + 1; // lattice columns, the last at box[2]
    auto latticeX = [&](int32_t k) { return std::min(box[0] + k * blockPixels, box[2]); };
    std::vector<Sample> top(static_cast<size_t>(columns)), bottom(top.size());
    auto sampleRow = [&](int32_t y, std::vector<Sample>& row) {
        for (int32_t k = 0; k < columns; ++k) row[size_t(k)].inside = colourAt(latticeX(k), y, row[size_t(k)].c);
    };
    auto agree = [&](const Sample* const* s) {
        for (int i = 0; i < 4; ++i)
            if (!s[i]->inside) return false;
        for (int ch = 0; ch < 3; ++ch) {
            const int lo = std::min({s[0]->c[ch], s[1]->c[ch], s[2]->c[ch], s[3]->c[ch]});
            const int hi = std::max({s[0]->c[ch], s[1]->c[ch], s[2]->c[ch], s[3]->c[ch]});
            if (hi - lo > closeLevels) return false;
        }
        return true;
    };

    rasterizer->beginColourRows(rasterizer->getState()->fillAlpha);
    std::vector<uint8_t> colours(size_t(w) * 3), shapes(static_cast<size_t>(w));
    sampleRow(box[1], top);
    for (int32_t ya = box[1]; ya <= box[3]; ya += blockPixels) {
        const int32_t yb = std::min(ya + blockPixels, box[3]);
        sampleRow(yb, bottom);
        const int32_t rowsEnd = yb == box[3] ? yb : yb - 1;
        for (int32_t y = ya; y <= rowsEnd; ++y) {
            const double fy = yb > ya ? double(y - ya) / (yb - ya) : 0;
            for (int32_t k = 0; k + 1 < columns || (columns == 1 && k == 0); ++k) {
                const int32_t xa = latticeX(k), xb = columns == 1 ? xa : latticeX(k + 1);
                const int32_t xEnd = k + 2 >= columns ? xb : xb - 1;
                const Sample* corners[4] = {&top[size_t(k)], &top[size_t(columns == 1 ? k : k + 1)], &bottom[size_t(k)],
                                            &bottom[size_t(columns == 1 ? k : k + 1)]};
                const bool smooth = xb > xa && agree(corners);
                for (int32_t x = xa; x <= xEnd; ++x) {
                    uint8_t* out = &colours[size_t(x - box[0]) * 3];
                    if (!smooth) {
                        shapes[size_t(x - box[0])] = colourAt(x, y, out) ? 255 : 0;
                        continue;
                    }
                    const double fx = double(x - xa) / (xb - xa);
                    for (int ch = 0; ch < 3; ++ch) {
                        const double t = (corners[0]->c[ch] * (1 - fx) + corners[1]->c[ch] * fx) * (1 - fy) +
                                         (corners[2]->c[ch] * (1 - fx) + corners[3]->c[ch] * fx) * fy;
                        out[ch] = uint8_t(t + 0.5);
                    }
                    shapes[size_t(x - box[0])] = 255;
                }
            }
            rasterizer->paintColourRow(y, box[0], box[2], colours.data(), shapes.data());
        }
        std::swap(top, bottom);
    }
    return true;
}

//------------------------------------------------------------------------ meshes

namespace {

// A mesh is drawn into a layer of the pixels it covers, then painted through the clip as one object (later
// triangles over earlier ones, the layer composited once). Tall layers go in bands of rows.
constexpr int64_t maxLayerPixels = int64_t(1) << 22;
// Patches become a grid of n x n cells, two triangles each, fine enough that the triangles stay within half
// a pixel of the patch and a level of its colours; the grid is the same for every patch of a mesh, so
// neighbouring patches meet on the same points.
constexpr int32_t maxPatchGrid = 64;
constexpr int64_t maxPatchCells = int64_t(1) << 22;

void applyMatrix(const double* m, double x, double y, double* dx, double* dy) {
    *dx = m[0] * x + m[2] * y + m[4];
    *dy = m[1] * x + m[3] * y + m[5];
}

// Cubic Bernstein weights at t.
void bernstein(double t, double* w) {
    const double s = 1 - t;
    w[0] = s * s * s;
    w[1] = 3 * t * s * s;
    w[2] = 3 * t * t * s;
    w[3] = t * t * t;
}

} // namespace

// Paints triangles of a layer box in bands. triangles(layer, y0, y1) draws every triangle that reaches
// rows y0..y1 into the layer.
template <class Triangles>
void RasterOutputDevice::paintMeshLayer(const int32_t* box, Triangles triangles) {
    if (box[0] > box[2] || box[1] > box[3]) return;
    const int64_t w = int64_t(box[2]) - box[0] + 1;
    const int32_t bandRows = int32_t(std::max<int64_t>(1, maxLayerPixels / w));
    rasterizer->beginColourRows(rasterizer->getState()->fillAlpha);
    TriangleLayer layer;
    for (int32_t y0 = box[1]; y0 <= box[3]; y0 += bandRows) {
        const int32_t y1 = int32_t(std::min<int64_t>(int64_t(y0) + bandRows - 1, box[3]));
        layer.reset(box[0], y0, box[2], y1);
        triangles(layer, y0, y1);
        for (int32_t y = y0; y <= y1; ++y)
            if (layer.rowPainted(y)) rasterizer->paintColourRow(y, box[0], box[2], layer.colours(y), layer.shapes(y));
    }
}

bool RasterOutputDevice::fillTriangleMeshShading(GraphicsState* state, const TriangleMeshShading* shading) {
    int32_t box[4];
    if (!shadingPixelBox(shading, box)) return true;
    const int32_t nv = shading->getVertexCount(), nt = shading->getTriangleCount();
    if (nv == 0 || nt == 0) return true;
    const double* ctm = state->getCTM();
    const ColorSpace* space = shading->getColorSpace();
    const bool parametric = shading->getFunctionCount() > 0;
    // Every vertex once: its device position and value (R, G, B, or its parameter).
    std::vector<double> xs(static_cast<size_t>(nv)), ys(static_cast<size_t>(nv));
    std::vector<std::array<double, 3>> values(static_cast<size_t>(nv));
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300}, tLo = 1e300, tHi = -1e300;
    for (int32_t i = 0; i < nv; ++i) {
        const MeshVertex& v = shading->getVertex(i);
        applyMatrix(ctm, v.x, v.y, &xs[size_t(i)], &ys[size_t(i)]);
        lo[0] = std::min(lo[0], xs[size_t(i)]), hi[0] = std::max(hi[0], xs[size_t(i)]);
        lo[1] = std::min(lo[1], ys[size_t(i)]), hi[1] = std::max(hi[1], ys[size_t(i)]);
        if (parametric) {
            const double t = componentToDouble(v.color.c[0]);
            values[size_t(i)][0] = t;
            tLo = std::min(tLo, t), tHi = std::max(tHi, t);
        } else {
            uint8_t c[3];
            deviceColour(space, &v.color, c);
            values[size_t(i)] = {double(c[0]), double(c[1]), double(c[2])};
        }
    }
    const double unit[6] = {1, 0, 0, 1, 0, 0};
    narrowToUserBox(unit, lo[0], lo[1], hi[0], hi[1], box);
    ColourRamp ramp;
    if (parametric) {
        const double span = tHi - tLo;
        ramp.build(maxRampSamples, [&](double s, uint8_t* out) {
            Color c;
            shading->getParameterColor(tLo + span * s, &c);
            deviceColour(space, &c, out);
        });
        for (auto& v : values) v[0] = span > 0 ? (v[0] - tLo) / span : 0;
    }
    paintMeshLayer(box, [&](TriangleLayer& layer, int32_t y0, int32_t y1) {
        for (int32_t i = 0; i < nt; ++i) {
            const MeshTriangle& t = shading->getTriangleIndices(i);
            double x[3], y[3], v[3][3];
            for (int k = 0; k < 3; ++k) {
                const size_t j = size_t(t.v[k]);
                x[k] = xs[j], y[k] = ys[j];
                std::copy(values[j].begin(), values[j].end(), v[k]);
            }
            if (std::max({y[0], y[1], y[2]}) < y0 || std::min({y[0], y[1], y[2]}) > y1 + 1) continue;
            layer.fill(x, y, v, parametric ? &ramp : nullptr);
        }
    });
    return true;
}

bool RasterOutputDevice::fillPatchMeshShading(GraphicsState* state, const PatchMeshShading* shading) {
    int32_t box[4];
    if (!shadingPixelBox(shading, box)) return true;
    const int32_t np = shading->getPatchCount();
    if (np == 0) return true;
    const double* ctm = state->getCTM();
    const ColorSpace* space = shading->getColorSpace();
    const bool parametric = shading->getFunctionCount() > 0;

    // The grid: a piecewise flat surface of n cells a side departs from the patch by about 1.5 d / n^2, where d
    // is how far the control points lie from the plane of the corners, and two linear triangles depart from
    // the bilinear colour by twist / 4n^2. Spaces that are not linear in R, G, B also need colour steps of at
    // most 32 levels a cell. All bounded by the work of the whole mesh.
    const bool linearSpace = space->mode() == csDeviceGray || space->mode() == csDeviceRGB;
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300}, tLo = 1e300, tHi = -1e300;
    double need = 1, twistT = 0;
    for (int32_t p = 0; p < np; ++p) {
        const MeshPatch& patch = shading->getPatch(p);
        double dx[4][4], dy[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                applyMatrix(ctm, patch.x[i][j], patch.y[i][j], &dx[i][j], &dy[i][j]);
                lo[0] = std::min(lo[0], dx[i][j]), hi[0] = std::max(hi[0], dx[i][j]);
                lo[1] = std::min(lo[1], dy[i][j]), hi[1] = std::max(hi[1], dy[i][j]);
            }
        double d = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const double u = j / 3.0, v = i / 3.0;
                const double w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
                const double bx = w[0] * dx[0][0] + w[1] * dx[0][3] + w[2] * dx[3][0] + w[3] * dx[3][3];
                const double by = w[0] * dy[0][0] + w[1] * dy[0][3] + w[2] * dy[3][0] + w[3] * dy[3][3];
                d = std::max(d, std::hypot(dx[i][j] - bx, dy[i][j] - by));
            }
        need = std::max(need, std::sqrt(3 * std::min(d, 1e8)));
        if (parametric) {
            double t[2][2];
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    t[a][b] = componentToDouble(patch.color[a][b].c[0]);
                    tLo = std::min(tLo, t[a][b]), tHi = std::max(tHi, t[a][b]);
                }
            twistT = std::max(twistT, std::fabs(t[0][0] + t[1][1] - t[0][1] - t[1][0]));
            continue;
        }
        uint8_t c[2][2][3];
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) deviceColour(space, &patch.color[a][b], c[a][b]);
        for (int ch = 0; ch < 3; ++ch) {
            const double twist = std::abs(c[0][0][ch] + c[1][1][ch] - c[0][1][ch] - c[1][0][ch]);
            need = std::max(need, std::sqrt(twist) / 2);
            if (!linearSpace) {
                const int range = std::max({c[0][0][ch], c[0][1][ch], c[1][0][ch], c[1][1][ch]}) -
                                  std::min({c[0][0][ch], c[0][1][ch], c[1][0][ch], c[1][1][ch]});
                need = std::max(need, range / 32.0);
            }
        }
    }
    if (parametric && tHi > tLo) need = std::max(need, std::sqrt(twistT / (tHi - tLo) * 255) / 2);
    const double unit[6] = {1, 0, 0, 1, 0, 0};
    narrowToUserBox(unit, lo[0], lo[1], hi[0], hi[1], box);
    const double grid = std::min({std::ceil(need), double(maxPatchGrid), std::floor(std::sqrt(double(maxPatchCells) / np))});
    const int32_t n = std::max(1, int32_t(grid));

    ColourRamp ramp;
    const double span = tHi - tLo;
    if (parametric)
        ramp.build(maxRampSamples, [&](double s, uint8_t* out) {
            Color c;
            shading->getParameterColor(tLo + span * s, &c);
            deviceColour(space, &c, out);
        });
    std::vector<double> gx(static_cast<size_t>(n + 1) * (n + 1)), gy(gx.size());
    std::vector<std::array<double, 3>> gv(gx.size());
    double wu[maxPatchGrid + 1][4];
    for (int32_t k = 0; k <= n; ++k) bernstein(double(k) / n, wu[k]);
    paintMeshLayer(box, [&](TriangleLayer& layer, int32_t y0, int32_t y1) {
        for (int32_t p = 0; p < np; ++p) {
            const MeshPatch& patch = shading->getPatch(p);
            double pyLo = 1e300, pyHi = -1e300;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const double dy = ctm[1] * patch.x[i][j] + ctm[3] * patch.y[i][j] + ctm[5];
                    pyLo = std::min(pyLo, dy), pyHi = std::max(pyHi, dy);
                }
            if (pyHi < y0 || pyLo > y1 + 1) continue;
            // Grid point (k along the columns, l along the rows): the tensor surface and the bilinear colour.
            for (int32_t l = 0; l <= n; ++l)
                for (int32_t k = 0; k <= n; ++k) {
                    double x = 0, y = 0;
                    for (int i = 0; i < 4; ++i) {
                        double rx = 0, ry = 0;
                        for (int j = 0; j < 4; ++j) rx += wu[k][j] * patch.x[i][j], ry += wu[k][j] * patch.y[i][j];
                        x += wu[l][i] * rx, y += wu[l][i] * ry;
                    }
                    const size_t g = size_t(l) * (n + 1) + k;
                    applyMatrix(ctm, x, y, &gx[g], &gy[g]);
                    const double u = double(k) / n, v = double(l) / n;
                    const double w[2][2] = {{(1 - u) * (1 - v), u * (1 - v)}, {(1 - u) * v, u * v}};
                    if (parametric) {
                        double t = 0;
                        for (int a = 0; a < 2; ++a)
                            for (int b = 0; b < 2; ++b) t += w[a][b] * componentToDouble(patch.color[a][b].c[0]);
                        gv[g][0] = span > 0 ? (t - tLo) / span : 0;
                    } else {
                        Color c = {};
                        for (int ch = 0; ch < space->componentCount() && ch < maxColorComponents; ++ch) {
                            double sum = 0;
                            for (int a = 0; a < 2; ++a)
                                for (int b = 0; b < 2; ++b) sum += w[a][b] * patch.color[a][b].c[ch];
                            c.c[ch] = ColorComponent(std::lround(sum));
                        }
                        uint8_t bytes[3];
                        deviceColour(space, &c, bytes);
                        gv[g] = {double(bytes[0]), double(bytes[1]), double(bytes[2])};
                    }
                }
            for (int32_t l = 0; l < n; ++l)
                for (int32_t k = 0; k < n; ++k) {
                    const size_t c00 = size_t(l) * (n + 1) + k, c01 = c00 + 1, c10 = c00 + n + 1, c11 = c10 + 1;
                    const size_t corners[2][3] = {{c00, c01, c11}, {c00, c11, c10}};
                    for (const auto& tri : corners) {
                        double x[3], y[3], v[3][3];
                        for (int m = 0; m < 3; ++m) {
                            x[m] = gx[tri[m]], y[m] = gy[tri[m]];
                            std::copy(gv[tri[m]].begin(), gv[tri[m]].end(), v[m]);
                        }
                        layer.fill(x, y, v, parametric ? &ramp : nullptr);
                    }
                }
        }
    });
    return true;
}
