#pragma once

#include "engine/graphics/ColorSpace.h"

#include <cstdint>
#include <memory>
#include <vector>

class PdfObject;

// Turns image samples into colours by table: every component's decoded value for every sample value
// is computed once, and Indexed lookups and Separation tint transforms are folded into the tables.
class ImageSampleConverter {
public:
    // decode is the image's Decode entry, a null object when absent. The converter owns the colour
    // space even when it ends up not ok.
    ImageSampleConverter(int bitsPerComponent, const PdfObject& decode, std::unique_ptr<ColorSpace> colorSpace);

    // False when the decode entry (or the bit depth) is unusable.
    bool isOk() const { return ok; }
    const ColorSpace* getColorSpace() const { return colorSpace.get(); }
    int getBitsPerComponent() const { return bits; }
    int getComponentCount() const { return nComps; }

    // samples: one byte per component; samples of more than 8 bits give their high byte.
    void toGray(const unsigned char* samples, GrayColor* gray) const;
    void toRGB(const unsigned char* samples, RGBColor* rgb) const;

    // Whole rows of n pixels (samples as above) to device bytes: 3 a pixel (R, G, B) or 1 (gray),
    // each exactly componentToByte of what toRGB or toGray gives for the pixel.
    void toRGBBytes(const unsigned char* samples, int32_t n, uint8_t* out) const;
    void toGrayBytes(const unsigned char* samples, int32_t n, uint8_t* out) const;

    // The table entry of output component i for sample byte v (for tests and the device).
    ColorComponent tableEntry(int i, int v) const { return tables[i][v]; }

private:
    void lookup(const unsigned char* samples, Color* color) const;

    std::unique_ptr<ColorSpace> colorSpace;
    int32_t bits;
    int32_t nComps = 0;
    // The base of an Indexed space or the alternate of a Separation space (borrowed from colorSpace).
    const ColorSpace* colorSpace2 = nullptr;
    int32_t nComps2 = 0;
    std::vector<ColorComponent> tables[maxColorComponents];
    // For RGB spaces that clamp each component on its own (DeviceRGB, also behind ICCBased): the
    // device byte of every component and sample byte, so a row needs no conversion calls.
    bool directRGB = false;
    uint8_t rgbBytes[3][256] = {};
    // Recent RGB conversions of pixels of up to four components: key << 32 | 1 << 24 | bytes. Small
    // at first (images are often small); large once an image has converted many pixels.
    static constexpr int rgbCacheSmallBits = 12, rgbCacheLargeBits = 16;
    static constexpr int64_t rgbCacheGrowAfter = int64_t(1) << 18;
    mutable std::vector<uint64_t> rgbCache;
    mutable int rgbCacheBits = 0;
    mutable int64_t rgbConverted = 0;
    double decodeLow[maxColorComponents] = {};
    double decodeRange[maxColorComponents] = {};
    bool ok = false;
};
