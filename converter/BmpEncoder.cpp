/*
 * Writes an image as a BMP file or as an ICO file holding one picture. Both encoders build their
 * headers in memory, low byte first, share putDibInfo for the bitmap header and colour table, and
 * then stream the pixels through writeDibRows. Sizes are worked out in 64 bits and checked against
 * the 32-bit fields before the first byte goes out, so an image that is too large leaves the
 * output untouched. A write that fails later can leave a partial file behind.
 */
#include <cmath>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Rounds to the nearest whole number: 96 dpi gives 3779.53, stored as 3780.
uint32_t pixelsPerMetre(int dpi) { return uint32_t(std::floor(dpi * 39.37007874015748 + 0.5)); }

}  // namespace

int dibBits(const ImagingImage& image) { return image.indexed() ? image.bits() : 24; }

// Rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits are 240 bits, and (240 + 31) / 32
// * 4 gives 32 bytes.
uint64_t dibRowBytes(const ImagingImage& image) {
    return (uint64_t(dibBits(image)) * uint64_t(image.width()) + 31) / 32 * 4;
}

// An icon passes a heightFactor of 2, because its header height counts the colour rows and the
// mask rows together.
void putDibInfo(std::vector<uint8_t>& b, const ImagingImage& image, int heightFactor, uint64_t imageBytes) {
    put32(b, 40);
    put32(b, uint32_t(image.width()));
    put32(b, uint32_t(image.height() * heightFactor));
    put16(b, 1);
    put16(b, uint32_t(dibBits(image)));
    put32(b, 0);
    put32(b, uint32_t(imageBytes));
    put32(b, pixelsPerMetre(image.xDpi));
    put32(b, pixelsPerMetre(image.yDpi));
    // The table has its full length even when the palette is shorter, so 4 bits give 16 entries
    // and the missing ones take the default colour.
    uint32_t entries = image.indexed() ? 1u << image.bits() : 0;
    put32(b, entries);
    put32(b, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        ImagingColor c = i < image.palette.size() ? image.palette[i] : ImagingColor{};
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        b.push_back(0);
    }
}

bool writeDibRows(const ImagingImage& image, FILE* out) {
    std::vector<uint8_t> row(size_t(dibRowBytes(image)), 0);
    // A positive height in the header means that the bottom row comes first.
    for (int y = image.height() - 1; y >= 0; --y) {
        if (image.indexed())
            packIndexedRow(image, y, row.data());
        else
            std::copy(image.row(y), image.row(y) + image.rowBytes(), row.begin());
        if (fwrite(row.data(), 1, row.size(), out) != row.size())
            return false;
    }
    return true;
}

bool encodeBmp(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    uint64_t imageBytes = dibRowBytes(image) * uint64_t(image.height());
    std::vector<uint8_t> head;
    head.reserve(14 + 40 + 1024);
    head.insert(head.end(), {'B', 'M'});
    put32(head, 0);  // file size, below
    put32(head, 0);
    put32(head, 0);  // data offset, below
    putDibInfo(head, image, 1, imageBytes);
    // At this point head ends with the colour table, so its size is also the offset of the pixels:
    // 54 for a 24-bit image.
    uint64_t fileSize = head.size() + imageBytes;
    if (fileSize > UINT32_MAX)
        return false;
    for (int k = 0; k < 4; ++k) {
        head[2 + k] = uint8_t(fileSize >> (8 * k));
        head[10 + k] = uint8_t(head.size() >> (8 * k));
    }
    return fwrite(head.data(), 1, head.size(), out) == head.size() && writeDibRows(image, out);
}

bool encodeIco(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    uint64_t xorBytes = dibRowBytes(image) * uint64_t(image.height());
    // The mask has one bit per pixel and the same 4-byte padding: a width of 48 takes 8 bytes.
    uint64_t maskRow = (uint64_t(image.width()) + 31) / 32 * 4;
    uint64_t andBytes = maskRow * uint64_t(image.height());
    std::vector<uint8_t> info;
    putDibInfo(info, image, 2, xorBytes + andBytes);
    uint64_t resourceBytes = info.size() + xorBytes + andBytes;
    // The 22 bytes are the 6-byte icon header and one 16-byte directory entry; the same number is
    // the offset of the bitmap data below.
    if (resourceBytes + 22 > UINT32_MAX)
        return false;
    std::vector<uint8_t> head;
    put16(head, 0);
    put16(head, 1);  // icon
    put16(head, 1);  // one image
    // Sizes of 256 and above are written as 0; the bitmap header holds the real size.
    head.push_back(uint8_t(image.width() >= 256 ? 0 : image.width()));
    head.push_back(uint8_t(image.height() >= 256 ? 0 : image.height()));
    // The field is one byte, so the 256 colours of an 8-bit image do not fit and are written as 0,
    // as for true colour.
    head.push_back(uint8_t(image.indexed() && image.bits() < 8 ? 1 << image.bits() : 0));
    head.push_back(0);
    put16(head, 1);
    put16(head, uint32_t(dibBits(image)));
    put32(head, uint32_t(resourceBytes));
    put32(head, 22);
    if (fwrite(head.data(), 1, head.size(), out) != head.size() ||
        fwrite(info.data(), 1, info.size(), out) != info.size() || !writeDibRows(image, out))
        return false;
    // An empty mask: every pixel opaque.
    std::vector<uint8_t> mask(size_t(maskRow), 0);
    for (int y = 0; y < image.height(); ++y)
        if (fwrite(mask.data(), 1, mask.size(), out) != mask.size())
            return false;
    return true;
}
