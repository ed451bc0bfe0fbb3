/*
 * Converts raw image samples to grey or RGB through tables built once in the constructor. Each
 * table maps a sample byte to a decoded colour component; for indexed and separation images the
 * tables already hold components of the base or alternate space, so one sample yields a whole
 * colour. The single-pixel and row methods look samples up there and let the matching space
 * convert the result, with shortcuts for plain RGB and for repeated pixels. toRGBBytes is const
 * yet updates a cache in the object, so threads must not share a converter there.
 */
#include "engine/graphics/ImageSampleConverter.h"

#include "engine/graphics/ColorSpaceDerived.h"
#include "engine/graphics/FunctionHelpers.h"

#include <cstring>

ImageSampleConverter::ImageSampleConverter(int bitsPerComponent, const PdfObject& decode,
                                           std::unique_ptr<ColorSpace> cs)
    : colorSpace(std::move(cs)), bits(bitsPerComponent) {
    // An early return leaves ok unset, as it becomes true only on the last line. The range check
    // also keeps the shift below valid and maxPixel at least 1, so it can be divided by.
    if (bits < 1 || bits > 16 || !colorSpace) return;
    int maxPixel = (1 << bits) - 1;

    if (decode.isNull()) {
        nComps = colorSpace->componentCount();
        colorSpace->defaultRanges(decodeLow, decodeRange, maxPixel);
    } else if (decode.isArray()) {
        const PdfArray* array = decode.getArray();
        nComps = array->length() / 2;
        // The count must match before the loop writes decodeLow and decodeRange. An odd trailing
        // element is dropped by the division.
        if (nComps != colorSpace->componentCount()) return;
        for (int i = 0; i < nComps; ++i) {
            double low, high;
            if (!arrayNumberAt(array, 2 * i, &low) || !arrayNumberAt(array, 2 * i + 1, &high)) return;
            decodeLow[i] = low;
            // Storing the span lets one formula, low + v * range / maxPixel, serve every case.
            // Decode 1 0 gives low 1 and range -1, so the largest sample becomes 0 and the image
            // is inverted.
            decodeRange[i] = high - low;
        }
    } else {
        return;
    }

    // Samples arrive one byte per component (the row reader keeps the high byte of wider samples), so
    // every table covers the byte values; entries past the largest sample value repeat its entry.
    const int maxEntry = bits > 8 ? 255 : maxPixel;
    // Table index v stands for sample value v * sampleScale: a high byte of 255 is the largest value.
    const double sampleScale = bits > 8 ? maxPixel / 255.0 : 1.0;
    auto fill = [&](std::vector<ColorComponent>& table, auto entry) {
        // With 256 entries, every byte is a valid index. For 4-bit samples, entries 0 to 15 are
        // computed and 16 to 255 repeat entry 15.
        table.resize(256);
        for (int v = 0; v <= maxEntry; ++v) table[v] = entry(v);
        for (int v = maxEntry + 1; v < 256; ++v) table[v] = table[maxEntry];
    };

    if (colorSpace->mode() == csIndexed) {
        auto* indexed = static_cast<const IndexedColorSpace*>(colorSpace.get());
        // The pointer is borrowed from colorSpace, which must live as long. Once set, it also
        // tells the other methods that a pixel is a single sample.
        colorSpace2 = indexed->getBase();
        nComps2 = colorSpace2->componentCount();
        int hival = indexed->getHival();
        const unsigned char* lut = indexed->getLookup();
        double low2[maxColorComponents], range2[maxColorComponents];
        colorSpace2->defaultRanges(low2, range2, hival);
        for (int k = 0; k < nComps2; ++k) {
            fill(tables[k], [&](int v) {
                double x = decodeLow[0] + v * sampleScale * decodeRange[0] / maxPixel + 0.5;
                // Adding 0.5 rounds to the nearest index, and clamping before the cast keeps it
                // within 0..hival. With 4 bits, Decode 0 15 and hival 5, sample 3 gives 3.5 and
                // index 3, while sample 7 is cut to 5.
                int index = x >= hival ? hival : (x > 0 ? (int)x : 0);
                // The lookup string packs nComps2 bytes per entry: component 1 of entry 3 in a
                // three-component base is byte 10.
                return doubleToComponent(lut[index * nComps2 + k] / 255.0 * range2[k] + low2[k]);
            });
        }
    } else if (colorSpace->mode() == csSeparation) {
        auto* sep = static_cast<const SeparationColorSpace*>(colorSpace.get());
        colorSpace2 = sep->getAlternate();
        nComps2 = colorSpace2->componentCount();
        const Function* func = sep->getFunction();
        // One evaluation per sample value serves every alternate component.
        std::vector<double> outputs((size_t)(maxEntry + 1) * maxFunctionOutputs);
        for (int v = 0; v <= maxEntry; ++v) {
            double in[maxFunctionInputs] = {};
            double out[maxFunctionOutputs] = {};
            in[0] = decodeLow[0] + v * sampleScale * decodeRange[0] / maxPixel;
            func->transform(in, out);
            std::memcpy(&outputs[(size_t)v * maxFunctionOutputs], out, sizeof(out));
        }
        for (int k = 0; k < nComps2; ++k) {
            fill(tables[k], [&](int v) { return doubleToComponent(outputs[(size_t)v * maxFunctionOutputs + k]); });
        }
    } else {
        for (int i = 0; i < nComps; ++i) {
            fill(tables[i], [&](int v) {
                // With 16 bits, sampleScale is 257, so byte 128 stands for 32896 and decodes to
                // about 0.502 of the range, just as in an 8-bit image.
                return doubleToComponent(decodeLow[i] + v * sampleScale * decodeRange[i] / maxPixel);
            });
        }
    }
    // A space converting like DeviceRGB (possibly behind ICCBased alternates) clamps each component.
    const ColorSpace* rgbSpace = colorSpace.get();
    for (int depth = 0; rgbSpace && rgbSpace->mode() == csICCBased && depth < maxColorSpaceDepth; ++depth)
        rgbSpace = static_cast<const ICCBasedColorSpace*>(rgbSpace)->getAlternate();
    if (nComps == 3 && rgbSpace && rgbSpace->mode() == csDeviceRGB) {
        // With the bytes computed in advance, a pixel costs three table reads. Indexed and
        // separation spaces cannot get here, which matters because this route reads three samples
        // per pixel.
        directRGB = true;
        for (int i = 0; i < 3; ++i)
            for (int v = 0; v < 256; ++v) rgbBytes[i][v] = componentToByte(tables[i][v]);
    }
    ok = true;
}

void ImageSampleConverter::lookup(const unsigned char* samples, Color* color) const {
    if (colorSpace2) {
        for (int k = 0; k < nComps2; ++k) color->c[k] = tables[k][samples[0]];
    } else {
        for (int i = 0; i < nComps; ++i) color->c[i] = tables[i][samples[i]];
    }
}

// The tables hold components of colorSpace2 when it is set, so that space has to do the
// conversion; toRGB follows the same rule.
void ImageSampleConverter::toGray(const unsigned char* samples, GrayColor* gray) const {
    Color color = {};
    lookup(samples, &color);
    (colorSpace2 ? colorSpace2 : colorSpace.get())->toGray(&color, gray);
}

void ImageSampleConverter::toRGB(const unsigned char* samples, RGBColor* rgb) const {
    Color color = {};
    lookup(samples, &color);
    (colorSpace2 ? colorSpace2 : colorSpace.get())->toRGB(&color, rgb);
}

void ImageSampleConverter::toRGBBytes(const unsigned char* samples, int32_t n, uint8_t* out) const {
    if (directRGB) {
        for (int32_t x = 0; x < n; ++x, samples += 3, out += 3) {
            out[0] = rgbBytes[0][samples[0]];
            out[1] = rgbBytes[1][samples[1]];
            out[2] = rgbBytes[2][samples[2]];
        }
        return;
    }
    const ColorSpace* space = colorSpace2 ? colorSpace2 : colorSpace.get();
    const int32_t nc = colorSpace2 ? 1 : nComps;
    Color color = {};
    auto convert = [&](const unsigned char* px, uint8_t* o) {
        lookup(px, &color);
        RGBColor rgb;
        space->toRGB(&color, &rgb);
        o[0] = componentToByte(rgb.r);
        o[1] = componentToByte(rgb.g);
        o[2] = componentToByte(rgb.b);
    };
    if (nc > 4) {
        // Neighbouring pixels often repeat, and the conversion depends on the samples alone.
        const unsigned char* previous = nullptr;
        for (int32_t x = 0; x < n; ++x, samples += nc, out += 3) {
            if (previous && std::memcmp(previous, samples, size_t(nc)) == 0) {
                // The result is copied from the pixel just written. previous can stay at the start
                // of the run, since the bytes are equal.
                std::memcpy(out, out - 3, 3);
                continue;
            }
            convert(samples, out);
            previous = samples;
        }
        return;
    }
    // Up to four sample bytes make a 32-bit key; recent conversions are kept by key (the
    // conversion depends on the samples alone, and CMYK's is costly).
    if (rgbCacheBits == 0 || (rgbCacheBits == rgbCacheSmallBits && rgbConverted >= rgbCacheGrowAfter)) {
        // The cache starts small and grows once, when enough pixels have passed through. This is
        // decided before the loop, so the data pointer taken below stays valid for the whole row.
        rgbCacheBits = rgbCacheBits == 0 ? rgbCacheSmallBits : rgbCacheLargeBits;
        rgbCache.assign(size_t(1) << rgbCacheBits, 0);
    }
    rgbConverted += n;
    uint64_t* cache = rgbCache.data();
    const int shift = 32 - rgbCacheBits;
    for (int32_t x = 0; x < n; ++x, samples += nc, out += 3) {
        uint32_t key = 0;
        for (int32_t k = 0; k < nc; ++k) key |= uint32_t(samples[k]) << (8 * k);
        // The multiplication wraps at 32 bits and the shift keeps the top rgbCacheBits bits as the
        // slot number. Keys sharing a slot overwrite each other, which costs only a repeated
        // conversion.
        uint64_t& entry = cache[(key * 0x9E3779B1u) >> shift];
        // Bit 24 marks a filled slot. Without it, all-zero samples, whose key is 0, would match an
        // empty slot and come out black.
        if ((entry >> 32) == key && (entry & (1u << 24))) {
            out[0] = uint8_t(entry);
            out[1] = uint8_t(entry >> 8);
            out[2] = uint8_t(entry >> 16);
            continue;
        }
        convert(samples, out);
        entry = (uint64_t(key) << 32) | (1u << 24) | (uint32_t(out[2]) << 16) | (uint32_t(out[1]) << 8) | out[0];
    }
}

// Remembers only the last converted pixel, which is enough for runs of equal samples. previous
// points into the input, so out must not overlap samples.
void ImageSampleConverter::toGrayBytes(const unsigned char* samples, int32_t n, uint8_t* out) const {
    const ColorSpace* space = colorSpace2 ? colorSpace2 : colorSpace.get();
    const int32_t nc = colorSpace2 ? 1 : nComps;
    Color color = {};
    const unsigned char* previous = nullptr;
    for (int32_t x = 0; x < n; ++x, samples += nc, ++out) {
        if (previous && std::memcmp(previous, samples, size_t(nc)) == 0) {
            *out = out[-1];
            continue;
        }
        lookup(samples, &color);
        GrayColor gray;
        space->toGray(&color, &gray);
        *out = componentToByte(gray);
        previous = samples;
    }
}
