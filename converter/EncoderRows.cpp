/*
 * Packs rows of palette images, read as one byte per pixel, into 1, 4 or 8 bits per pixel.
 */
#include "converter/ImageEncoders.h"

size_t packedRowBytes(const ImagingImage& image) {
    return (size_t(image.width()) * size_t(image.bits()) + 7) / 8;
}

void packIndexedRow(const ImagingImage& image, int y, uint8_t* out) {
    const uint8_t* s = image.row(y);
    const int w = image.width();
    switch (image.bits()) {
    case 8:
        for (int x = 0; x < w; ++x)
            out[x] = s[x];
        break;
    case 4:
        // An odd width leaves the low half of the last byte 0: pixels 1, 2, 3 give 0x12 0x30.
        for (int x = 0; x < w; x += 2)
            out[x / 2] = uint8_t(s[x] << 4 | (x + 1 < w ? s[x + 1] & 15 : 0));
        break;
    case 1:
        for (int x = 0; x < w; x += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k)
                b = uint8_t(b << 1 | (x + k < w ? s[x + k] & 1 : 0));
            out[x / 8] = b;
        }
        break;
    default:
        break;
    }
}
