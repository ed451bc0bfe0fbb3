#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/raster/PageBitmap.h"

// A synthetic rendered page in the form the render session hands over: Bgr24, bottom-up, BMP header in
// front. White paper with lines of text-like black strokes (grey anti-aliased edges), a coloured heading
// band and a small grey ramp in the bottom-left corner.
inline std::unique_ptr<PageBitmap> makeTextPage(int width, int height) {
    auto page = std::make_unique<PageBitmap>(width, height, 1, ColorMode::Bgr24, false, false);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = page->rowPointer(y) + 3 * x;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* p = page->rowPointer(y);
        for (int i = 0; i < width * 3; ++i)
            p[i] = 255;
    }
    const int margin = width / 12, lineHeight = std::max(4, height / 60);
    for (int y = margin / 2; y < margin / 2 + lineHeight && y < height; ++y)
        for (int x = margin; x < width - margin; ++x)
            put(x, y, 200, 30, 40);
    uint32_t seed = 12345;
    for (int top = margin; top + lineHeight < height - margin; top += lineHeight * 2) {
        int x = margin;
        while (x < width - margin) {
            seed = seed * 1103515245 + 12345;
            int wordLength = 8 + int((seed >> 16) % 40);
            for (int gx = x; gx < std::min(x + wordLength, width - margin); ++gx) {
                bool stroke = ((gx - x) % 5) < 2;
                for (int y = top; y < top + lineHeight; ++y) {
                    if (!stroke)
                        continue;
                    bool edge = y == top || y == top + lineHeight - 1 || (gx - x) % 5 == 1;
                    uint8_t v = edge ? uint8_t(96 + ((gx * 7 + y * 3) & 63)) : 0;
                    put(gx, y, v, v, v);
                }
            }
            x += wordLength + 6;
        }
    }
    for (int y = std::max(0, height - 16); y < height; ++y)
        for (int x = 0; x < std::min(width, 256); ++x)
            put(x, y, uint8_t(x), uint8_t(x), uint8_t(x));
    return page;
}

// A page of smooth colour gradients: far more colours than any palette holds.
inline std::unique_ptr<PageBitmap> makeColourPage(int width, int height) {
    auto page = std::make_unique<PageBitmap>(width, height, 1, ColorMode::Bgr24, false, false);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = page->rowPointer(y);
        for (int x = 0; x < width; ++x, p += 3) {
            p[2] = uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = uint8_t(y * 255 / std::max(1, height - 1));
            p[0] = uint8_t((x + y) * 255 / std::max(1, width + height - 2));
        }
    }
    return page;
}

// Paints a solid square of side n with its top-left corner at (x, y).
inline void paintSquare(PageBitmap& page, int x, int y, int n, uint8_t r, uint8_t g, uint8_t b) {
    for (int j = y; j < y + n; ++j)
        for (int i = x; i < x + n; ++i) {
            uint8_t* p = page.rowPointer(j) + 3 * i;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

// Pixel (x, y) of a handed-over page, as R, G, B: the rows now lie bottom-up at 4-byte strides.
inline void handedOverPixel(const PageBitmap& page, int x, int y, uint8_t* out) {
    const int stride = (page.width * 3 + 3) / 4 * 4;
    const uint8_t* p = page.block + 54 + size_t(page.height - 1 - y) * size_t(stride) + size_t(x) * 3;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
}
