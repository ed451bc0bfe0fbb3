#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include <cstring>
#include <vector>

// A rendered page as the render session hands it over: an in-memory BMP file of 24-bit B, G, R rows,
// bottom row first, each row padded to 4 bytes, pixel data at byte 54 and no colour table (the page
// bitmap's BMP form).
class TestPage {
public:
    TestPage(int w, int h) : width(w), height(h), stride((w * 3 + 3) / 4 * 4), bytes(54 + size_t(h) * size_t(stride), 0) {
        block = bytes.data();
        auto put32 = [&](size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k)
                block[at + size_t(k)] = uint8_t(v >> (8 * k));
        };
        block[0] = 'B';
        block[1] = 'M';
        put32(2, uint32_t(bytes.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        put32(22, uint32_t(h));
        block[26] = 1;
        block[28] = 24;
        put32(34, uint32_t(size_t(h) * size_t(stride)));
    }
    uint8_t* rowPointer(int y) { return block + 54 + size_t(height - 1 - y) * size_t(stride); }
    uint8_t* asBmpImage() { return block; }
    int32_t bmpImageSize() const { return int32_t(bytes.size()); }

    int width, height, stride;
    std::vector<uint8_t> bytes;
    uint8_t* block;
};


// A synthetic rendered page in the form the render session hands over: Bgr24, bottom-up, BMP header in
// front. White paper with lines of text-like black strokes (grey anti-aliased edges), a coloured heading
// band and a small grey ramp in the bottom-left corner.
inline std::unique_ptr<TestPage> makeTextPage(int width, int height) {
    auto page = std::make_unique<TestPage>(width, height);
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
inline std::unique_ptr<TestPage> makeColourPage(int width, int height) {
    auto page = std::make_unique<TestPage>(width, height);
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
inline void paintSquare(TestPage& page, int x, int y, int n, uint8_t r, uint8_t g, uint8_t b) {
    for (int j = y; j < y + n; ++j)
        for (int i = x; i < x + n; ++i) {
            uint8_t* p = page.rowPointer(j) + 3 * i;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

// Pixel (x, y) of a page, as R, G, B.
inline void handedOverPixel(TestPage& page, int x, int y, uint8_t* out) {
    const uint8_t* p = page.rowPointer(y) + size_t(x) * 3;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
}
