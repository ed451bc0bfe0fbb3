// Raster output device: transparency groups and soft masks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

// floor or ceil of a device coordinate, saturated into 0 .. limit (NaN gives 0).
int32_t clampCoord(double v, int32_t limit) {
    if (!(v > 0)) return 0;
    if (v >= limit) return limit;
    return int32_t(v);
}

// 256-entry byte table of a soft-mask transfer function (identity without one).
void transferTable(const Function* transfer, uint8_t* table) {
    for (int v = 0; v < 256; ++v) {
        if (!transfer) {
            table[v] = uint8_t(v);
            continue;
        }
        double in[maxFunctionInputs] = {};
        double out[maxFunctionOutputs] = {};
        in[0] = v / 255.0;
        transfer->transform(in, out);
        const double t = out[0] * 255 + 0.5;
        table[v] = uint8_t(!(t > 0) ? 0 : t >= 255 ? 255 : int32_t(t));
    }
}

// A non-isolated group's bitmap holds its content already composited over the backdrop. Takes the backdrop
// back out (C + (C - Cb) * (ab / ag - ab), with ag the group's and ab the backdrop's alpha), so the group can be
// composited over the backdrop like any source without applying its alpha twice.
// Only pixels i0..i1 of rows j0..j1 of the group are looked at (elsewhere its alpha is 0).
void removeBackdrop(PageBitmap* g, const PageBitmap* backdrop, int32_t x0, int32_t y0, int32_t i0, int32_t j0,
                    int32_t i1, int32_t j1) {
    const int32_t n = g->bytesPerPixel();
    if (!g->alphaPlane || n == 0 || backdrop->colorMode != g->colorMode) return;
    for (int32_t j = j0; j <= j1 && y0 + j < backdrop->height; ++j) {
        uint8_t* row = g->rowPointer(j);
        const uint8_t* brow = backdrop->rowPointer(y0 + j);
        const uint8_t* ga = g->alphaPlane + int64_t(j) * g->width;
        const uint8_t* ba = backdrop->alphaPlane ? backdrop->alphaPlane + int64_t(y0 + j) * backdrop->width : nullptr;
        const int32_t end = std::min(i1 + 1, backdrop->width - x0);
        for (int32_t i = i0; i < end; ++i) {
            // Group alphas of 0 and 255 are left alone: eight such at a time.
            if (i + 8 <= end) {
                uint64_t v;
                std::memcpy(&v, ga + i, 8);
                // Each byte 0 or 255 exactly when it equals its low bit spread over the byte.
                const uint64_t low = v & 0x0101010101010101ull;
                if (v == low * 255) {
                    i += 7;
                    continue;
                }
            }
            const int32_t ag = ga[i], ab = ba ? ba[x0 + i] : 255;
            if (ag == 0 || ag == 255 || ab == 0) continue;
            const int32_t t = ab * 255 / ag - ab;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t c = row[i * n + k], d = brow[(x0 + i) * n + k];
                const int32_t v = c + (c - d) * t / 255;
                row[i * n + k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
}

// The box of a group bitmap's pixels with some alpha (false when there are none).
bool paintedBox(const PageBitmap* g, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    const int32_t w = g->width;
    int32_t top = -1, bottom = -1, left = w, right = -1;
    for (int32_t j = 0; j < g->height; ++j) {
        const uint8_t* a = g->alphaPlane + int64_t(j) * w;
        int32_t i = 0;
        // Most of a group is often blank: eight bytes at a time.
        while (i + 8 <= w) {
            uint64_t v;
            std::memcpy(&v, a + i, 8);
            if (v) break;
            i += 8;
        }
        while (i < w && !a[i]) ++i;
        if (i == w) continue;
        int32_t e = w - 1;
        while (e - 8 >= i) {
            uint64_t v;
            std::memcpy(&v, a + e - 7, 8);
            if (v) break;
            e -= 8;
        }
        while (e > i && !a[e]) --e;
        if (top < 0) top = j;
        bottom = j;
        left = std::min(left, i);
        right = std::max(right, e);
    }
    if (top < 0) return false;
    *x0 = left, *y0 = top, *x1 = right, *y1 = bottom;
    return true;
}

} // namespace

void RasterOutputDevice::beginTransparencyGroup(GraphicsState* state, const double* bbox,
                                                const ColorSpace* blendingColorSpace, bool isolated, bool knockout,
                                                bool forSoftMask) {
    (void)knockout;
    const double* ctm = state->getCTM();
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    const double xs[4] = {bbox[0], bbox[2], bbox[0], bbox[2]}, ys[4] = {bbox[1], bbox[1], bbox[3], bbox[3]};
    for (int i = 0; i < 4; ++i) {
        const double tx = xs[i] * ctm[0] + ys[i] * ctm[2] + ctm[4], ty = xs[i] * ctm[1] + ys[i] * ctm[3] + ctm[5];
        if (i == 0 || tx < xMin) xMin = tx;
        if (i == 0 || tx > xMax) xMax = tx;
        if (i == 0 || ty < yMin) yMin = ty;
        if (i == 0 || ty > yMax) yMax = ty;
    }
    // The group bitmap lies inside the current bitmap (at least one pixel of it).
    const int32_t bw = bitmap->width, bh = bitmap->height;
    const int32_t x = std::min(clampCoord(std::floor(xMin), bw), bw - 1);
    const int32_t y = std::min(clampCoord(std::floor(yMin), bh), bh - 1);
    const int32_t x1 = clampCoord(std::ceil(xMax), bw - 1), y1 = clampCoord(std::ceil(yMax), bh - 1);
    const int32_t w = std::max(x1 - x + 1, 1), h = std::max(y1 - y + 1, 1);

    auto entry = std::make_unique<TransparencyGroupEntry>();
    entry->x = x;
    entry->y = y;
    entry->blendingColorSpace = blendingColorSpace;
    // A soft mask is drawn over its backdrop colour alone, never over the page below it.
    entry->isolated = isolated || forSoftMask;
    entry->forSoftMask = forSoftMask;
    entry->bitmap = std::make_unique<PageBitmap>(w, h, bitmapRowPad, colorMode, true, bitmapTopDown);
    countBitmap(*entry->bitmap);
    entry->savedBitmap = bitmap;
    entry->savedRasterizer = std::move(rasterizer);
    bitmap = entry->bitmap.get();
    rasterizer = makeRasterizer(bitmap, vectorAntialias, entry->savedRasterizer->getScreen());
    copyDrawingState(*entry->savedRasterizer, *rasterizer);
    if (!entry->isolated) {
        rasterizer->blitTransparent(entry->savedBitmap, x, y, 0, 0, w, h);
        rasterizer->setGroupBackdrop(entry->savedBitmap, x, y);
    } else {
        const uint8_t black[3] = {0, 0, 0};
        rasterizer->clear(black, 0);
    }
    entry->next = std::move(groupStack);
    groupStack = std::move(entry);
    state->shiftCTM(-x, -y);
    updateTransform(state, 1, 0, 0, 1, 0, 0);
    // The group's content is clipped to its box, also where the box is turned against the device axes.
    RasterPath box;
    box.moveTo(bbox[0], bbox[1]);
    box.lineTo(bbox[2], bbox[1]);
    box.lineTo(bbox[2], bbox[3]);
    box.lineTo(bbox[0], bbox[3]);
    box.close();
    rasterizer->clipToPath(box, false);
}

void RasterOutputDevice::endTransparencyGroup(GraphicsState* state) {
    TransparencyGroupEntry* entry = groupStack.get();
    if (!entry || !entry->savedRasterizer) return;
    rasterizer = std::move(entry->savedRasterizer);
    bitmap = entry->savedBitmap;
    state->shiftCTM(entry->x, entry->y);
    updateTransform(state, 1, 0, 0, 1, 0, 0);
}

void RasterOutputDevice::paintTransparencyGroup(GraphicsState* state, const double* bbox) {
    (void)state, (void)bbox;
    if (!groupStack || groupStack->savedRasterizer) return;
    std::unique_ptr<TransparencyGroupEntry> entry = std::move(groupStack);
    groupStack = std::move(entry->next);
    PageBitmap* g = entry->bitmap.get();
    bool correct = !entry->isolated;
    // Pixels of alpha 0 in a colour group add nothing: over something they leave it as it is, over
    // nothing they give nothing (whatever colour bytes stand under alpha 0), so only the box of the
    // painted pixels is corrected and composited.
    if (colorMode != ColorMode::Bilevel && g->alphaPlane) {
        int32_t x0, y0, x1, y1;
        if (!paintedBox(g, &x0, &y0, &x1, &y1)) return;
        if (correct) removeBackdrop(g, bitmap, entry->x, entry->y, x0, y0, x1, y1);
        rasterizer->composite(g, x0, y0, entry->x + x0, entry->y + y0, x1 - x0 + 1, y1 - y0 + 1, false, false);
        return;
    }
    if (correct && colorMode != ColorMode::Bilevel) {
        removeBackdrop(g, bitmap, entry->x, entry->y, 0, 0, g->width - 1, g->height - 1);
        correct = false;
    }
    rasterizer->composite(g, 0, 0, entry->x, entry->y, g->width, g->height, false, correct);
}

void RasterOutputDevice::setSoftMask(GraphicsState* state, const double* bbox, bool alpha, const Function* transfer,
                                     const Color* backdrop) {
    (void)state, (void)bbox;
    if (!groupStack || groupStack->savedRasterizer) return;
    std::unique_ptr<TransparencyGroupEntry> entry = std::move(groupStack);
    groupStack = std::move(entry->next);
    PageBitmap* g = entry->bitmap.get();

    uint8_t table[256];
    transferTable(transfer, table);
    // The backdrop colour, R, G, B (black unless the group names a colour space).
    uint8_t bc[3] = {0, 0, 0};
    if (!alpha && entry->blendingColorSpace && backdrop) {
        GrayColor gray;
        RGBColor rgb;
        entry->blendingColorSpace->toGray(backdrop, &gray);
        entry->blendingColorSpace->toRGB(backdrop, &rgb);
        if (colorMode == ColorMode::Rgb24 || colorMode == ColorMode::Bgr24) {
            bc[0] = componentToByte(rgb.r);
            bc[1] = componentToByte(rgb.g);
            bc[2] = componentToByte(rgb.b);
        } else {
            bc[0] = bc[1] = bc[2] = componentToByte(gray);
        }
    }
    auto luminosity = [&](const uint8_t* p) {
        double l;
        if (colorMode == ColorMode::Bilevel || colorMode == ColorMode::Gray8)
            l = p[0] / 255.0;
        else
            l = 0.001176470588235294 * p[0] + 0.002313725490196078 * p[1] + 0.00043137254901960784 * p[2];
        const int32_t v = int32_t(l * 255 + 0.5);
        return v < 0 ? 0 : v > 255 ? 255 : v;
    };
    if (!alpha && colorMode != ColorMode::Bilevel && g->alphaPlane) {
        Rasterizer groupRasterizer(g, vectorAntialias, *rasterizer->getScreen());
        uint8_t k[3] = {bc[0], bc[1], bc[2]};
        if (colorMode == ColorMode::Bgr24) std::swap(k[0], k[2]);
        groupRasterizer.compositeBackground(k);
    }

    // Outside the group the mask holds what the backdrop alone gives.
    const uint8_t outside = table[alpha ? 0 : luminosity(bc)];
    auto mask = std::make_unique<PageBitmap>(bitmap->width, bitmap->height, 1, ColorMode::Gray8, false, true);
    countBitmap(*mask);
    const int32_t iEnd = std::min(g->width, bitmap->width - entry->x);
    const int32_t jEnd = std::min(g->height, bitmap->height - entry->y);
    for (int32_t j = 0; j < mask->height; ++j) {
        uint8_t* row = mask->rowPointer(j);
        if (j < entry->y || j >= entry->y + jEnd) {
            std::memset(row, outside, size_t(mask->width));
            continue;
        }
        // The group's columns are all written below.
        std::memset(row, outside, size_t(entry->x));
        std::memset(row + entry->x + iEnd, outside, size_t(mask->width - entry->x - iEnd));
    }
    const bool colour = colorMode == ColorMode::Rgb24 || colorMode == ColorMode::Bgr24;
    for (int32_t j = 0; j < jEnd; ++j) {
        uint8_t* row = mask->rowPointer(entry->y + j) + entry->x;
        const uint8_t* a = g->alphaPlane ? g->alphaPlane + int64_t(j) * g->width : nullptr;
        if (alpha) {
            for (int32_t i = 0; i < iEnd; ++i) row[i] = table[a ? a[i] : 255];
            continue;
        }
        if (!colour) {
            for (int32_t i = 0; i < iEnd; ++i) {
                uint8_t p[3] = {0, 0, 0};
                g->getPixel(i, j, p);
                row[i] = table[luminosity(p)];
            }
            continue;
        }
        // Neighbours mostly share their colour (a flat or blank mask): the last result is kept.
        const uint8_t* q = g->rowPointer(j);
        uint32_t lastKey = ~0u;
        uint8_t last = 0;
        for (int32_t i = 0; i < iEnd; ++i, q += 3) {
            const uint32_t key = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
            if (key != lastKey) {
                lastKey = key;
                const uint8_t p[3] = {colorMode == ColorMode::Rgb24 ? q[0] : q[2], q[1],
                                      colorMode == ColorMode::Rgb24 ? q[2] : q[0]};
                last = table[luminosity(p)];
            }
            row[i] = last;
        }
    }
    rasterizer->setSoftMask(mask.release());
}

void RasterOutputDevice::clearSoftMask(GraphicsState* state) {
    (void)state;
    rasterizer->setSoftMask(nullptr);
}
