#pragma once

#include <cstdint>

#include "engine/raster/ColorSource.h"
#include "engine/raster/HalftoneScreen.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterState.h"

inline int32_t div255(int32_t v) { return (v + (v >> 8) + 128) >> 8; }

struct CompositePipe;
// Paints pixels x0..x1 of row y. idx, when given, holds one shape index per pixel (0 = leave alone)
// into the pipe's shape table; without it the pipe's constant alpha applies.
using PipeSpanFn = void (*)(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx);

// One painting operation across its pixels. Everything that does not change from pixel to pixel is
// decided here, once: the colour, the alphas, the kind of formula and the span painter.
struct CompositePipe {
    enum Kind { SimpleMono = 0, SimpleRgb = 1, GeneralMono = 2, GeneralRgb = 3, BlendMono = 4, BlendRgb = 5 };

    PageBitmap* dst = nullptr;
    const HalftoneScreen* screen = nullptr;
    BlendFunction blend = nullptr;
    const PageBitmap* softMask = nullptr;
    const PageBitmap* backdrop = nullptr; // its alpha plane takes part (non-isolated group)
    int32_t backdropX = 0, backdropY = 0;
    const ColorSource* pattern = nullptr; // non-static patterns only, asked per pixel
    uint8_t colour[3] = {0, 0, 0};
    double alphaInput = 1.0;
    bool usesShape = false;
    uint8_t alphaByte = 255;
    bool noTransparency = true;
    int32_t kind = 0;
    int32_t groupCorrection = 0;

    // Source alpha by shape index (pipes without a soft mask) or by mask value (unshaped pipes with one),
    // and the shapes themselves.
    const double* shapes = nullptr;
    int32_t shapeCount = 0;
    uint8_t alphaByShape[256]; // filled by init (soft mask, no shape) or setShapes
    const uint8_t* alphaTable = alphaByShape; // what the spans read: alphaByShape or a kept copy
    bool shapeIsAlpha = false; // 256 shapes whose source alpha is the index itself (glyphs at alpha 1)
    // With a soft mask: source alpha by mask value at the last (full) shape index.
    uint8_t alphaByMaskFull[256];

    // Shape index bytes readable after the last of a span (a glyph row: the rest of the glyph), so that a
    // short span can be read 16 at a time.
    int32_t shapeSlack = 0;

    // Counts the pixels the pipe is asked to paint, when set.
    int64_t* painted = nullptr;

    PipeSpanFn span = nullptr;
    // Result bytes over an opaque destination for one source alpha, per channel and destination
    // byte; built on the first long span (-1: none yet).
    int32_t lutAlpha = -1;
    uint8_t lut[3][256];
    // Like span, with a colour per pixel (pixelColours, 3 bytes R, G, B each from x0) and idx required:
    // 0 leaves the pixel alone, otherwise its shape index (ignored without shape).
    PipeSpanFn colourSpan = nullptr;
    const uint8_t* pixelColours = nullptr;

    // Sets everything up; the span painter is the fast one unless reference is set.
    void init(PageBitmap* target, const RasterState& state, const ColorSource* source, double alpha,
              bool shape, int32_t x, int32_t y, bool reference, const PageBitmap* groupBackdrop = nullptr,
              int32_t bx = 0, int32_t by = 0, bool nonIsolated = false);
    // The shape of index i is shapeTable[i]; needed before spans with indices are painted.
    void setShapes(const double* shapeTable, int32_t count);
    // The same with source alphas kept from an earlier pipe of equal alpha input and no soft mask
    // (identity: every alpha equals its index).
    void useShapes(const double* shapeTable, int32_t count, const uint8_t* alphas, bool identity) {
        shapes = shapeTable;
        shapeCount = count;
        alphaTable = alphas;
        shapeIsAlpha = identity && count == 256;
    }
    // Replaces the source colour (R, G, B) for the following pixels.
    void setColour(const uint8_t* c) {
        lutAlpha = -1;
        colour[0] = c[0];
        colour[1] = c[1];
        colour[2] = c[2];
    }

    void paintSpan(int32_t y, int32_t x0, int32_t x1) {
        count(x0, x1);
        span(*this, y, x0, x1, nullptr);
    }
    void paintShaped(int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
        count(x0, x1);
        span(*this, y, x0, x1, idx);
    }
    void paintColours(int32_t y, int32_t x0, int32_t x1, const uint8_t* colours, const uint8_t* idx) {
        count(x0, x1);
        pixelColours = colours;
        colourSpan(*this, y, x0, x1, idx);
    }
    // One pixel with an arbitrary shape (masks, images, groups); always the plain formulas.
    void paintPixel(int32_t x, int32_t y, double shape) { referencePixel(*this, x, y, shape); }

    // The compositing of one pixel, exactly as the formulas give it.
    static void referencePixel(CompositePipe& pipe, int32_t x, int32_t y, double shape);

private:
    void count(int32_t x0, int32_t x1) {
        if (painted && x1 >= x0) *painted += int64_t(x1) - x0 + 1;
    }
};
