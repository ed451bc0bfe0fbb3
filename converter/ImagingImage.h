#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One palette entry.
struct ImagingColor {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const ImagingColor&) const = default;
};

// The image the writer works on. True colour is stored as B, G, R bytes (the page bitmap's order, so a
// page can be borrowed without a copy); 1-, 4- and 8-bit images keep one palette index per byte, packed
// only by the encoders. Rows are reached through row(y), top row first; a borrowed image may run
// bottom-up in memory (negative stride).
class ImagingImage {
public:
    ImagingImage() = default;
    ImagingImage(const ImagingImage&) = delete;
    ImagingImage& operator=(const ImagingImage&) = delete;
    ImagingImage(ImagingImage&&) = default;
    ImagingImage& operator=(ImagingImage&&) = default;

    // A new owned image; pixels are not cleared. Throws std::bad_alloc when memory runs out.
    static ImagingImage create(int width, int height, int bits);

    // Borrows the rows of an in-memory BMP file (1, 8 or 24 bits, uncompressed). The page bitmap's own
    // BMP form carries no colour table: 8 bits are then grey and a set 1-bit pixel is white. Gives an
    // empty image (valid() false) for a block that is not such a BMP or is shorter than its rows.
    static ImagingImage fromBmp(const uint8_t* bmp, size_t size);

    bool valid() const { return width_ > 0 && height_ > 0 && rows_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bits() const { return bits_; }              // 1, 4, 8 (indexed) or 24 (B, G, R)
    bool indexed() const { return bits_ <= 8; }
    size_t rowBytes() const { return bits_ == 24 ? size_t(width_) * 3 : size_t(width_); }
    const uint8_t* row(int y) const { return rows_ + ptrdiff_t(y) * stride_; }
    uint8_t* row(int y) { return rows_ + ptrdiff_t(y) * stride_; }
    bool owned() const { return storage_ != nullptr; }

    std::vector<ImagingColor> palette;              // 2^bits entries for indexed images
    int xDpi = 96, yDpi = 96;

    // True when the palette is the 256-step grey ramp (index = grey level).
    bool isGreyRamp() const;
    // True when every palette entry is grey (r = g = b).
    bool isGreyPalette() const;
    void setGreyRamp();

    // Colour of pixel (x, y) whatever the depth.
    ImagingColor pixel(int x, int y) const;

private:
    int width_ = 0, height_ = 0, bits_ = 24;
    ptrdiff_t stride_ = 0;
    uint8_t* rows_ = nullptr;
    std::unique_ptr<uint8_t[]> storage_;
};

// Grey level of an RGB colour (ITU-R 601 weights, rounded).
inline uint8_t imagingLuma(int r, int g, int b) {
    return uint8_t((r * 19595 + g * 38470 + b * 7471 + 32768) >> 16);
}

// 8-bit grey image of any image (the grey ramp as palette).
ImagingImage imagingToGrey(const ImagingImage& src);

// Quarter turns clockwise (1, 2 or 3).
ImagingImage imagingRotateQuarters(const ImagingImage& src, int quarters);

// Turn clockwise by any angle in degrees; the corners the turned page does not cover take `fill` (for an
// indexed image the palette entry nearest to it). The result is the turned page's bounding box, at the
// source's depth: true colour is interpolated, indexed images take the nearest pixel.
ImagingImage imagingRotateAngle(const ImagingImage& src, double degrees, ImagingColor fill);

// Scale to the new size: averaging of the covered source area when shrinking, bilinear when growing;
// indexed images take the nearest pixel, as their indices cannot be blended.
ImagingImage imagingResample(const ImagingImage& src, int newWidth, int newHeight);

// A copy of the image in 24 bits.
ImagingImage imagingToTrueColor(const ImagingImage& src);
