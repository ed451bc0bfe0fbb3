/*
 * Paints one glyph bitmap with the current fill pattern and opacity, through the clip. fillGlyph()
 * finds the device pixel of the origin, and fillGlyphClipped() places the bitmap around it,
 * narrows it to the clip's box and chooses a way to paint. Antialiased glyphs pass their coverage
 * bytes to the pipe as shape indices, one-bit glyphs become runs of set pixels, and reference mode
 * composites pixel by pixel. Painted stretches are reported through widenModified(), and a glyph
 * that is empty or clipped away still returns rasterOk.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/raster/Rasterizer.h"

namespace {

// The first column of from..to whose bit in the row (MSB first) is `set`, or to + 1.
int32_t nextBit(const uint8_t* src, int32_t from, int32_t to, bool set) {
    // Searching for a clear bit becomes a search for a set bit in the inverted byte.
    const uint8_t flip = set ? 0 : 0xFF;
    // After the first byte x moves to byte boundaries: from 5 to 8, then 16.
    for (int32_t x = from; x <= to; x = (x & ~7) + 8) {
        const uint8_t b = uint8_t((src[x >> 3] ^ flip) & (0xFF >> (x & 7)));
        // The match may lie past to within the same byte, hence the limit. With x = 10 the mask is
        // 0x3F, and a remaining 0x08 gives 8 + 4 = 12.
        if (b) return std::min((x & ~7) + std::countl_zero(b), to + 1);
    }
    return to + 1;
}

} // namespace

// Only the origin goes through the matrix; the glyph's own pixels are neither scaled nor turned.
int32_t Rasterizer::fillGlyph(double x, double y, const GlyphBitmap& glyph) {
    double dx, dy;
    state->matrix.apply(x, y, &dx, &dy);
    return fillGlyphClipped(rasterFloor(dx), rasterFloor(dy), glyph);
}

int32_t Rasterizer::fillGlyphClipped(int32_t X, int32_t Y, const GlyphBitmap& g) {
    if (g.width <= 0 || g.height <= 0 || !g.data) return rasterOk;
    // With X = 100, g.x = 3 and a width of 8, the glyph covers device columns 97 to 104.
    const int32_t bx0 = X - g.x, by0 = Y - g.y;
    const int32_t bx1 = bx0 + g.width - 1, by1 = by0 + g.height - 1;
    ClipRegion& clip = state->clip;
    const int32_t clipResult = clip.testRect(bx0, by0, bx1, by1);
    if (clipResult == ClipRegion::AllOutside) return rasterOk;
    CompositePipe pipe;
    setupPipe(pipe, state->fillPattern.get(), state->fillAlpha, g.antialiased, bx0, by0);
    const int32_t monoRow = (g.width + 7) / 8;

    if (referenceMode) {
        for (int32_t yy = 0; yy < g.height; ++yy) {
            for (int32_t xx = 0; xx < g.width; ++xx) {
                const int32_t x = bx0 + xx, y = by0 + yy;
                double shape;
                if (g.antialiased) {
                    uint8_t v = g.data[int64_t(yy) * g.width + xx];
                    if (!v) continue;
                    shape = v / 255.0;
                } else {
                    if (!(g.data[int64_t(yy) * monoRow + (xx >> 3)] & (0x80 >> (xx & 7)))) continue;
                    shape = 1.0;
                }
                if (clipResult != ClipRegion::AllInside && !clip.test(x, y)) continue;
                CompositePipe::referencePixel(pipe, x, y, shape);
                widenModified(x, y, x, y);
            }
        }
        return rasterOk;
    }

    // Rows and columns that can pass the clip; pixels outside its integer box never do.
    int32_t xFrom = 0, xTo = g.width - 1, yFrom = 0, yTo = g.height - 1;
    // Without clip paths the clip is its integer box, which the ranges below already enforce, so
    // no pixel needs its own test.
    const bool perPixel = clipResult != ClipRegion::AllInside && clip.hasPaths();
    if (clipResult != ClipRegion::AllInside) {
        // Clip bounds become glyph columns: xMinI = 50 with bx0 = 47 starts at column 3.
        xFrom = std::max(xFrom, clip.xMinI - bx0);
        xTo = std::min(xTo, clip.xMaxI - bx0);
        yFrom = std::max(yFrom, clip.yMinI - by0);
        yTo = std::min(yTo, clip.yMaxI - by0);
        if (xFrom > xTo || yFrom > yTo) return rasterOk;
    }
    if (g.antialiased) {
        // The alpha table of the last glyph still holds when the pipe's alpha input is unchanged,
        // so a run of text in one style builds it once. With a soft mask it is neither used nor
        // kept.
        if (!pipe.softMask && pipe.alphaInput == glyphAlphasInput) {
            pipe.useShapes(glyphShapes, 256, glyphAlphas, glyphAlphasIdentity);
        } else {
            pipe.setShapes(glyphShapes, 256);
            if (!pipe.softMask) {
                std::memcpy(glyphAlphas, pipe.alphaByShape, 256);
                // The key and the identity flag must be stored together with the table, or a later
                // glyph would reuse alphas that are not its own.
                glyphAlphasInput = pipe.alphaInput;
                glyphAlphasIdentity = pipe.shapeIsAlpha;
            }
        }
        if (!perPixel) {
            // The coverage bytes are the shape indices: painted straight from the glyph, blank ends of
            // each row left out.
            for (int32_t yy = yFrom; yy <= yTo; ++yy) {
                const uint8_t* src = g.data + int64_t(yy) * g.width;
                int32_t first = xFrom, last = xTo;
                while (first <= last && !src[first]) ++first;
                // Past this test a nonzero byte exists at first, so the search from the right
                // needs no bound.
                if (first > last) continue;
                while (!src[last]) --last;
                const int32_t y = by0 + yy;
                // Glyph bytes that follow the last one painted, at most 16. A 10 x 12 glyph ending
                // at column 7 of its final row has 120 - 118 = 2.
                pipe.shapeSlack = int32_t(std::min<int64_t>(int64_t(g.width) * g.height - (int64_t(yy) * g.width + last + 1), 16));
                pipe.paintShaped(y, bx0 + first, bx0 + last, src + first);
                widenModified(bx0 + first, y, bx0 + last, y);
            }
            return rasterOk;
        }
        if (int32_t(shapeIndex.size()) < g.width) shapeIndex.resize(size_t(g.width));
        uint8_t* idx = shapeIndex.data();
        for (int32_t yy = yFrom; yy <= yTo; ++yy) {
            const int32_t y = by0 + yy;
            const uint8_t* src = g.data + int64_t(yy) * g.width;
            int32_t first = -1, last = -1;
            for (int32_t xx = xFrom; xx <= xTo; ++xx) {
                uint8_t v = src[xx];
                // Pixels outside the clip paths get index 0, so they can stay inside the painted
                // span as gaps.
                if (v && perPixel && !clip.test(bx0 + xx, y)) v = 0;
                idx[xx] = v;
                if (v) {
                    if (first < 0) first = xx;
                    last = xx;
                }
            }
            if (first < 0) continue;
            pipe.paintShaped(y, bx0 + first, bx0 + last, idx + first);
            widenModified(bx0 + first, y, bx0 + last, y);
        }
        return rasterOk;
    }
    if (!perPixel) {
        // Runs of set bits found a byte at a time.
        for (int32_t yy = yFrom; yy <= yTo; ++yy) {
            const int32_t y = by0 + yy;
            const uint8_t* src = g.data + int64_t(yy) * monoRow;
            for (int32_t xx = xFrom; xx <= xTo;) {
                const int32_t start = nextBit(src, xx, xTo, true);
                if (start > xTo) break;
                // xx lands on the first clear bit after the run, or on xTo + 1: a byte 0x3C gives
                // start 2 and xx 6, painting columns 2 to 5.
                xx = nextBit(src, start, xTo, false);
                pipe.paintSpan(y, bx0 + start, bx0 + xx - 1);
                widenModified(bx0 + start, y, bx0 + xx - 1, y);
            }
        }
        return rasterOk;
    }
    for (int32_t yy = yFrom; yy <= yTo; ++yy) {
        const int32_t y = by0 + yy;
        const uint8_t* src = g.data + int64_t(yy) * monoRow;
        int32_t xx = xFrom;
        while (xx <= xTo) {
            // A run ends at a clear bit or at a pixel the clip paths reject, so spans hold only
            // pixels that pass both.
            auto on = [&](int32_t c) {
                return (src[c >> 3] & (0x80 >> (c & 7))) && (!perPixel || clip.test(bx0 + c, y));
            };
            while (xx <= xTo && !on(xx)) ++xx;
            const int32_t start = xx;
            while (xx <= xTo && on(xx)) ++xx;
            // Equal when only blank pixels were left in the row.
            if (start < xx) {
                pipe.paintSpan(y, bx0 + start, bx0 + xx - 1);
                widenModified(bx0 + start, y, bx0 + xx - 1, y);
            }
        }
    }
    return rasterOk;
}
