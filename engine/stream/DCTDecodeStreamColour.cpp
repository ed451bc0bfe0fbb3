#include "engine/stream/DCTDecodeStreamColour.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/DCTDecodeStreamCommon.h"

namespace dct {

namespace {

// YCbCr to RGB in 16.16 fixed point; with invert (YCCK) the results are complemented.
inline void convertPixel(uint8_t& c0, uint8_t& c1, uint8_t& c2, bool invert) {
    int y = c0, cb = c1 - 128, cr = c2 - 128;
    int r = (65536 * y + 91881 * cr + 32768) >> 16;
    int g = (65536 * y - 22553 * cb - 46802 * cr + 32768) >> 16;
    int b = (65536 * y + 116130 * cb + 32768) >> 16;
    // y is 0..255 and the chroma terms stay within -384..639 after the shift.
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    g = g < 0 ? 0 : (g > 255 ? 255 : g);
    b = b < 0 ? 0 : (b > 255 ? 255 : b);
    if (invert) {
        r = 255 - r;
        g = 255 - g;
        b = 255 - b;
    }
    c0 = uint8_t(r);
    c1 = uint8_t(g);
    c2 = uint8_t(b);
}

#ifdef __SSE2__
// (x * c + 32768) >> 16 for 16-bit x and c: the high half of the product, plus one when the low half
// reaches 32768.
inline __m128i roundedHigh(__m128i x, short c) {
    const __m128i factor = _mm_set1_epi16(c);
    return _mm_add_epi16(_mm_mulhi_epi16(x, factor), _mm_srli_epi16(_mm_mullo_epi16(x, factor), 15));
}

// Eight pixels of 16-bit Y, Cb - 128 and Cr - 128. The same fixed-point formulas with every factor
// split so that it fits 16 bits (91881 = 65536 + 26345, 116130 = 2 * 65536 - 14942,
// -46802 = -65536 + 18734); the whole multiples of 65536 come through the shift unchanged.
inline void convertEight(__m128i y, __m128i cb, __m128i cr, __m128i& r, __m128i& g, __m128i& b) {
    r = _mm_add_epi16(_mm_add_epi16(y, cr), roundedHigh(cr, 26345));
    b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), roundedHigh(cb, -14942));
    const __m128i factors = _mm_set_epi16(18734, -22553, 18734, -22553, 18734, -22553, 18734, -22553);
    const __m128i half = _mm_set1_epi32(32768);
    __m128i low = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), factors), half), 16);
    __m128i high = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), factors), half), 16);
    g = _mm_add_epi16(_mm_sub_epi16(y, cr), _mm_packs_epi32(low, high));
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i roundedHigh16(__m256i x, short c) {
    const __m256i factor = _mm256_set1_epi16(c);
    return _mm256_add_epi16(_mm256_mulhi_epi16(x, factor), _mm256_srli_epi16(_mm256_mullo_epi16(x, factor), 15));
}

// convertEight on sixteen pixels.
__attribute__((target("avx2"))) inline void convertSixteen(__m256i y, __m256i cb, __m256i cr, __m256i& r, __m256i& g,
                                                           __m256i& b) {
    r = _mm256_add_epi16(_mm256_add_epi16(y, cr), roundedHigh16(cr, 26345));
    b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(cb, cb)), roundedHigh16(cb, -14942));
    const __m256i factors = _mm256_set1_epi32(int(uint32_t(18734) << 16 | uint16_t(-22553)));
    const __m256i half = _mm256_set1_epi32(32768);
    // The unpacks and the pack all work within 128-bit halves, so the pixel order comes back.
    __m256i low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), factors), half), 16);
    __m256i high = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), factors), half), 16);
    g = _mm256_add_epi16(_mm256_sub_epi16(y, cr), _mm256_packs_epi32(low, high));
}

__attribute__((target("avx2"))) inline __m256i loadSixteen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Thirty-two pixels of the planes: RGB as 16-bit values, pixels 0 to 15 in rgb[0], 16 to 31 in rgb[1].
__attribute__((target("avx2"))) inline void convertThirtyTwo(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2,
                                                             __m256i rgb[2][3]) {
    const __m256i bias = _mm256_set1_epi16(128);
    for (int h = 0; h < 2; ++h)
        convertSixteen(loadSixteen(c0 + 16 * h), _mm256_sub_epi16(loadSixteen(c1 + 16 * h), bias),
                       _mm256_sub_epi16(loadSixteen(c2 + 16 * h), bias), rgb[h][0], rgb[h][1], rgb[h][2]);
}

// Packing works within halves: the quarters come out in order 0, 2, 1, 3 and are put back.
__attribute__((target("avx2"))) inline void storeThirtyTwo(uint8_t* p, __m256i a, __m256i b, __m256i flip) {
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_xor_si256(bytes, flip));
}

// Byte shuffles that put three planes of 16 pixels into 48 bytes of triples: for output block q,
// channel c, which byte of that channel's 16 goes where (0x80: none). Both 128-bit halves alike.
struct TripleShuffles {
    alignas(32) uint8_t masks[3][3][32];
    TripleShuffles() {
        for (int q = 0; q < 3; ++q)
            for (int c = 0; c < 3; ++c)
                for (int t = 0; t < 32; ++t) {
                    const int j = 16 * q + t % 16;
                    masks[q][c][t] = uint8_t(j % 3 == c ? j / 3 : 0x80);
                }
    }
};

const TripleShuffles& tripleShuffles() {
    static const TripleShuffles instance;
    return instance;
}

// YCbCr planes to interleaved RGB, 32 pixels a step; returns how many were done.
__attribute__((target("avx2"))) int convertInterleaveAvx2(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2,
                                                          uint8_t* out, int count) {
    const TripleShuffles& shuffles = tripleShuffles();
    __m256i masks[3][3];
    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < 3; ++c) masks[q][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffles.masks[q][c]));
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i rgb[2][3];
        convertThirtyTwo(c0 + i, c1 + i, c2 + i, rgb);
        // Pixels 0 to 15 in the low half, 16 to 31 in the high one.
        __m256i channels[3];
        for (int c = 0; c < 3; ++c) channels[c] = _mm256_permute4x64_epi64(_mm256_packus_epi16(rgb[0][c], rgb[1][c]), 0xD8);
        uint8_t* o = out + 3 * i;
        for (int q = 0; q < 3; ++q) {
            const __m256i triples = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(channels[0], masks[q][0]), _mm256_shuffle_epi8(channels[1], masks[q][1])),
                _mm256_shuffle_epi8(channels[2], masks[q][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * q), _mm256_castsi256_si128(triples));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48 + 16 * q), _mm256_extracti128_si256(triples, 1));
        }
    }
    return i;
}

// 32 pixels a step; returns how many were converted.
__attribute__((target("avx2"))) int convertPixelsAvx2(uint8_t* c0, uint8_t* c1, uint8_t* c2, int count, bool invert) {
    const __m256i flip = invert ? _mm256_set1_epi8(char(0xFF)) : _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i rgb[2][3];
        convertThirtyTwo(c0 + i, c1 + i, c2 + i, rgb);
        storeThirtyTwo(c0 + i, rgb[0][0], rgb[1][0], flip);
        storeThirtyTwo(c1 + i, rgb[0][1], rgb[1][1], flip);
        storeThirtyTwo(c2 + i, rgb[0][2], rgb[1][2], flip);
    }
    return i;
}
#endif

}  // namespace

void convertPixels(uint8_t* c0, uint8_t* c1, uint8_t* c2, int count, bool invert) {
    int i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (haveAvx2()) i = convertPixelsAvx2(c0, c1, c2, count, invert);
#endif
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const __m128i flip = invert ? _mm_set1_epi8(char(0xFF)) : zero;
    for (; i + 16 <= count; i += 16) {
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + i));
        __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + i));
        __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + i));
        __m128i r0, g0, b0, r1, g1, b1;
        convertEight(_mm_unpacklo_epi8(y, zero), _mm_sub_epi16(_mm_unpacklo_epi8(cb, zero), bias),
                     _mm_sub_epi16(_mm_unpacklo_epi8(cr, zero), bias), r0, g0, b0);
        convertEight(_mm_unpackhi_epi8(y, zero), _mm_sub_epi16(_mm_unpackhi_epi8(cb, zero), bias),
                     _mm_sub_epi16(_mm_unpackhi_epi8(cr, zero), bias), r1, g1, b1);
        // The unsigned saturation is the clip to 0..255; 255 - v is v ^ 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + i), _mm_xor_si128(_mm_packus_epi16(r0, r1), flip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + i), _mm_xor_si128(_mm_packus_epi16(g0, g1), flip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + i), _mm_xor_si128(_mm_packus_epi16(b0, b1), flip));
    }
#endif
    for (; i < count; ++i) convertPixel(c0[i], c1[i], c2[i], invert);
}

void convertInterleave(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, uint8_t* out, int count) {
    int i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (haveAvx2()) {
        i = convertInterleaveAvx2(c0, c1, c2, out, count);
        // The last pixels as the last 32, again over some done already (the planes are unchanged).
        if (i < count && count >= 32) {
            const int last = count - 32;
            convertInterleaveAvx2(c0 + last, c1 + last, c2 + last, out + 3 * last, 32);
            i = count;
        }
    }
#endif
    // The rest through a small buffer: converted, then interleaved.
    uint8_t planes[3][256];
    while (i < count) {
        const int n = count - i < 256 ? count - i : 256;
        std::memcpy(planes[0], c0 + i, size_t(n));
        std::memcpy(planes[1], c1 + i, size_t(n));
        std::memcpy(planes[2], c2 + i, size_t(n));
        convertPixels(planes[0], planes[1], planes[2], n, false);
        interleaveThree(planes[0], planes[1], planes[2], out + 3 * i, n);
        i += n;
    }
}

void interleaveThree(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int count) {
    int i = 0;
#ifdef __SSE2__
    // 16 pixels a step: widened to 0x00ccbbaa words, two per 64-bit lane squeezed into 6 bytes; each
    // lane is stored as 8 bytes whose last 2 the next store overwrites, so one pixel of margin is kept.
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi64x(0xFFFFFF), high = _mm_set1_epi64x(0xFFFFFF000000);
    for (; i + 16 < count; i += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i pairs[2] = {_mm_unpacklo_epi8(va, vb), _mm_unpackhi_epi8(va, vb)};
        const __m128i thirds[2] = {_mm_unpacklo_epi8(vc, zero), _mm_unpackhi_epi8(vc, zero)};
        uint8_t* o = out + 3 * i;
        for (int h = 0; h < 2; ++h) {
            for (int q = 0; q < 2; ++q, o += 12) {
                __m128i pixels = q == 0 ? _mm_unpacklo_epi16(pairs[h], thirds[h]) : _mm_unpackhi_epi16(pairs[h], thirds[h]);
                __m128i packed = _mm_or_si128(_mm_and_si128(pixels, low), _mm_and_si128(_mm_srli_epi64(pixels, 8), high));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6), _mm_srli_si128(packed, 8));
            }
        }
    }
#endif
    for (; i < count; ++i) {
        out[3 * i] = a[i];
        out[3 * i + 1] = b[i];
        out[3 * i + 2] = c[i];
    }
}

}  // namespace dct

using namespace dct;

void DCTDecodeStream::convertColours() {
    coloursPending = false;
    if (colorTransform == 0 || componentCount < 3) return;
    const bool invert = componentCount == 4;
    // Pixels convert independently, so the whole MCU row goes at once.
    const int count = mcuHeight * bufferWidth;
    convertPixels(rows[0], rows[1], rows[2], count, invert);
}
