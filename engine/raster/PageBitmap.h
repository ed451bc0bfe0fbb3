#pragma once

#include <cstdint>

#include "engine/raster/RasterVector.h"

enum class ColorMode : int32_t {
    Bilevel = 0, // 1 bit per pixel, most significant bit leftmost, a set bit is white
    Gray8 = 1,
    Rgb24 = 2,
    Bgr24 = 3, // the byte order of a BMP file
};

// A raster image whose rows live in one block that starts with a complete BMP file header, so a finished
// page can be handed over as an in-memory BMP file without copying.
class PageBitmap {
public:
    static constexpr int32_t bmpDoneMark = 888;
    static constexpr int32_t bmpHeaderSize = 54;
    // Room past the rows, so the rows can be realigned in place.
    static constexpr int32_t spareBytes = 102400;
    // A page of more pixels than this is refused before anything is allocated (a 600-dpi A1 sheet fits).
    static constexpr int64_t maxPixels = int64_t(1) << 28;
    // Memory requests are 32-bit; the block must stay well inside that.
    static constexpr int64_t maxBlockBytes = int64_t(1) << 30;

    // Throws GMemException when the bitmap would pass the caps or memory is exhausted.
    PageBitmap(int32_t width, int32_t height, int32_t rowPadding, ColorMode mode, bool withAlpha,
               bool topDown);
    ~PageBitmap();
    PageBitmap(const PageBitmap&) = delete;
    PageBitmap& operator=(const PageBitmap&) = delete;

    // Whether a bitmap of this geometry stays within the caps (so a caller can refuse a page early).
    static bool fitsCap(int64_t width, int64_t height, ColorMode mode, bool withAlpha);

    // out gets R, G, B (only out[0] for Bilevel and Gray8); nothing is written outside the bitmap.
    void getPixel(int32_t x, int32_t y, uint8_t* out) const;
    // The same from a row already found.
    static void rowPixel(ColorMode mode, const uint8_t* row, int32_t x, uint8_t* out) {
        switch (mode) {
        case ColorMode::Bilevel: out[0] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
        case ColorMode::Gray8: out[0] = row[x]; break;
        case ColorMode::Rgb24:
            out[0] = row[3 * x];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x + 2];
            break;
        case ColorMode::Bgr24:
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
            break;
        }
    }
    static void writeBmpHeader(uint8_t* block, int32_t bitsPerPixel, int32_t width, int32_t height,
                               int32_t rowSize);
    int32_t bmpImageSize() const;
    // Realigns the rows to 4 bytes and gives the block: a BMP file of bmpImageSize() bytes.
    uint8_t* asBmpImage();

    uint8_t* rowPointer(int32_t y) const { return rows + int64_t(y) * rowSize; }
    int32_t bytesPerPixel() const {
        return colorMode == ColorMode::Gray8 ? 1 : colorMode == ColorMode::Bilevel ? 0 : 3;
    }
    int32_t alignedRowSize() const { return ((rowSize < 0 ? -rowSize : rowSize) + 3) / 4 * 4; }

    int32_t doneMark = 0;
    uint8_t* block = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowSize = 0; // negative for a bottom-up bitmap
    ColorMode colorMode = ColorMode::Bgr24;
    uint8_t* rows = nullptr;       // row 0
    uint8_t* alphaPlane = nullptr; // width x height bytes, or null

    // Kept by the rasterizers (bitmaps with an alpha plane, not Bilevel): since the last clear, the
    // columns from[y]..to[y] of each row may have been written, and every other pixel still holds the
    // cleared bytes (stored order) and alpha. A clear to the same bytes then rewrites only those columns,
    // which is most of a page's work saved when the pages of a document share one bitmap.
    struct Written {
        bool valid = false;
        uint8_t bytes[3] = {0, 0, 0};
        uint8_t alpha = 0;
        RasterVector<int32_t> from, to;
    };
    Written written;

private:
    int64_t blockBytes = 0;
};
