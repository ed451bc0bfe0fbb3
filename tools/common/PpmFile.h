// Binary 24-bit PPM output of a finished page, shared by qmtool and the benchmarks. Top-down RGB rows go out
// as they are; other layouts are packed into one reused buffer first. Either way the page is one write: a
// write per row costs more than the page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/raster/PageBitmap.h"

namespace ppmfile {

inline void swapRowScalar(const uint8_t* s, uint8_t* out, int32_t pixels) {
    for (int32_t x = 0; x < pixels; ++x, s += 3, out += 3) {
        out[0] = s[2];
        out[1] = s[1];
        out[2] = s[0];
    }
}

// BGR rows to RGB, gray and bilevel through getPixel.
inline void packRgb(const PageBitmap* bitmap, std::vector<uint8_t>& buffer) {
    const size_t rowBytes = size_t(bitmap->width) * 3;
    buffer.resize(rowBytes * size_t(bitmap->height));
    for (int32_t y = 0; y < bitmap->height; ++y) {
        const uint8_t* src = bitmap->rowPointer(y);
        uint8_t* out = buffer.data() + rowBytes * size_t(y);
        switch (bitmap->colorMode) {
        case ColorMode::Bgr24: swapRowScalar(src, out, bitmap->width); break;
        case ColorMode::Rgb24: std::memcpy(out, src, rowBytes); break;
        default:
            for (int32_t x = 0; x < bitmap->width; ++x, out += 3) {
                uint8_t px[3];
                bitmap->getPixel(x, y, px);
                out[0] = out[1] = out[2] = px[0];
            }
            break;
        }
    }
}

// Writes the page to `name`; false when the file cannot be written. Top-down RGB rows without padding are
// already the file's pixel block and go out as they are.
inline bool write(const PageBitmap* bitmap, const std::string& name, std::vector<uint8_t>& buffer) {
    const size_t rowBytes = size_t(bitmap->width) * 3;
    const bool direct = bitmap->colorMode == ColorMode::Rgb24 && bitmap->rowSize == int32_t(rowBytes);
    if (!direct) packRgb(bitmap, buffer);
    const uint8_t* pixels = direct ? bitmap->rowPointer(0) : buffer.data();
    const size_t bytes = rowBytes * size_t(bitmap->height);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", int(bitmap->width), int(bitmap->height));
    const bool written = std::fwrite(pixels, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && written;
}

} // namespace ppmfile
