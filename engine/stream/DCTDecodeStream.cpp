#include "engine/stream/DCTDecodeStream.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"

namespace {

struct Tables {
    uint8_t zigzag[64];         // zig-zag index to natural (row-major) index
    uint8_t zigzagColumns[64];  // zig-zag index to column-major index, the transform's input order
    uint8_t clip[768 + 256];  // clip[value + 384] for value in -384..639
    Tables() {
        int k = 0;
        for (int sum = 0; sum < 15; ++sum) {
            for (int i = 0; i <= sum; ++i) {
                int row = (sum % 2 == 0) ? sum - i : i;
                int col = sum - row;
                if (row < 8 && col < 8) zigzag[k++] = uint8_t(row * 8 + col);
            }
        }
        for (int i = 0; i < 64; ++i) zigzagColumns[i] = uint8_t(8 * (zigzag[i] & 7) + (zigzag[i] >> 3));
        for (int v = -384; v < 640; ++v) clip[v + 384] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline int clip255(int v) {
    if (v < -384 || v >= 640) return v < 0 ? 0 : 255;
    return tables().clip[v + 384];
}

inline int extend(int value, int size) {
    if (size == 0) return 0;
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// Sums of coded values wrap instead of overflowing: corrupt data can add DC differences without end.
inline int wrappingAdd(int a, int b) { return int(unsigned(a) + unsigned(b)); }

// Dequantised coefficients of real 8-bit images stay within about 1024 plus half a quantiser step;
// corrupt data can give any value. Clamped to this limit, none of the transform's products passes
// the int range (the largest reaches about 2.0e9); odd encoders' values of about 5000 still pass.
constexpr int coefficientLimit = 6000;

inline int dequantise(int value, int quant) {
    const int64_t product = int64_t(value) * quant;
    return int(product < -coefficientLimit ? -coefficientLimit : product > coefficientLimit ? coefficientLimit : product);
}

// A correction bit of a refinement scan: one more bit of magnitude.
inline void correct(int& coefficient, int bit, int al) {
    if (bit > 0) coefficient = wrappingAdd(coefficient, coefficient > 0 ? (1 << al) : -(1 << al));
}

// The integer inverse DCT of eight values. The row pass and the column pass differ only in their
// rounding shifts (and the row pass scales e3 and e5 by 16). V is int or four lanes of ints.
// UpperZero: e4 to e7 are known to be 0, which saves their products (each would round to 0).
template <bool ColumnPass, bool UpperZero = false, typename V>
__attribute__((always_inline)) inline void idctButterfly(const V e[8], V o[8]) {
    constexpr int shift = ColumnPass ? 12 : 8;
    constexpr int round = 1 << (shift - 1);
    V s0 = (5793 * e[0] + round) >> shift;
    V s1 = UpperZero ? V{} : (5793 * e[4] + round) >> shift;
    V s4 = UpperZero ? (2896 * e[1] + round) >> shift : (2896 * (e[1] - e[7]) + round) >> shift;
    V s7 = UpperZero ? s4 : (2896 * (e[1] + e[7]) + round) >> shift;
    V s5 = ColumnPass ? e[3] : e[3] << 4;
    V s6 = UpperZero ? V{} : ColumnPass ? e[5] : e[5] << 4;
    V s2 = e[2], s3 = UpperZero ? V{} : e[6];
    V t0 = (s0 + s1 + 1) >> 1;
    V t1 = (s0 - s1 + 1) >> 1;
    V t2 = UpperZero ? (1567 * s2 + round) >> shift : (1567 * s2 - 3784 * s3 + round) >> shift;
    V t3 = UpperZero ? (3784 * s2 + round) >> shift : (3784 * s2 + 1567 * s3 + round) >> shift;
    V t4 = (s4 + s6 + 1) >> 1;
    V t6 = (s4 - s6 + 1) >> 1;
    V t7 = (s7 + s5 + 1) >> 1;
    V t5 = (s7 - s5 + 1) >> 1;
    V u0 = (t0 + t3 + 1) >> 1;
    V u3 = (t0 - t3 + 1) >> 1;
    V u1 = (t1 + t2 + 1) >> 1;
    V u2 = (t1 - t2 + 1) >> 1;
    V w4 = (2276 * t4 + 3406 * t7 + 2048) >> 12;
    V w7 = (3406 * t4 - 2276 * t7 + 2048) >> 12;
    V w5 = (4017 * t6 + 799 * t5 + 2048) >> 12;
    V w6 = (4017 * t5 - 799 * t6 + 2048) >> 12;
    o[0] = u0 + w4;
    o[7] = u0 - w4;
    o[1] = u1 + w5;
    o[6] = u1 - w5;
    o[2] = u2 + w6;
    o[5] = u2 - w6;
    o[3] = u3 + w7;
    o[4] = u3 - w7;
}

// A block whose only non-zero coefficient is the first: both passes take their all-zero shortcut.
inline uint8_t flatSample(int dequantisedDC) {
    int row = (5793 * dequantisedDC + 512) >> 10;
    int v = 128 + ((((5793 * row + 8192) >> 14) + 8) >> 4);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// In inverseTransform's mask: some input lies outside +-1023.
constexpr int wideValues = 1 << 16;

inline int valueBits(int value) { return unsigned(value + 1023) > 2046u ? wideValues : 0; }

#ifdef __SSE2__
// Four ints in one SSE2 register, with the operations the butterfly uses. Products keep their low
// 32 bits, as int products do. Narrow: every value multiplied is known to fit 16 bits, so one
// multiply-add of 16-bit halves gives the product.
template <bool Narrow>
struct LanesOf {
    __m128i v;
    static LanesOf load(const int* p) { return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))}; }
    friend LanesOf operator+(LanesOf a, LanesOf b) { return {_mm_add_epi32(a.v, b.v)}; }
    friend LanesOf operator-(LanesOf a, LanesOf b) { return {_mm_sub_epi32(a.v, b.v)}; }
    friend LanesOf operator+(LanesOf a, int b) { return {_mm_add_epi32(a.v, _mm_set1_epi32(b))}; }
    friend LanesOf operator>>(LanesOf a, int n) { return {_mm_srai_epi32(a.v, n)}; }
    friend LanesOf operator<<(LanesOf a, int n) { return {_mm_slli_epi32(a.v, n)}; }
    friend LanesOf operator*(int c, LanesOf a) {
        if (Narrow) return {_mm_madd_epi16(a.v, _mm_set1_epi32(c & 0xFFFF))};  // low half * c + high half * 0
        // No 32-bit multiply in SSE2: the even and odd lanes go through the 64-bit one.
        const __m128i factor = _mm_set1_epi32(c);
        __m128i even = _mm_mul_epu32(a.v, factor);
        __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), factor);
        return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
    }
};
using Lanes = LanesOf<false>;

inline void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
    __m128i ab0 = _mm_unpacklo_epi32(a.v, b.v), ab1 = _mm_unpackhi_epi32(a.v, b.v);
    __m128i cd0 = _mm_unpacklo_epi32(c.v, d.v), cd1 = _mm_unpackhi_epi32(c.v, d.v);
    a.v = _mm_unpacklo_epi64(ab0, cd0);
    b.v = _mm_unpackhi_epi64(ab0, cd0);
    c.v = _mm_unpacklo_epi64(ab1, cd1);
    d.v = _mm_unpackhi_epi64(ab1, cd1);
}

// One pass over four lines at once: e[i] holds value i of each line. A line whose values 1 to 7 are
// all 0 takes the pass's shortcut instead of the butterfly.
template <bool ColumnPass, bool UpperZero, typename V>
inline void idctLines(const V e[8], V o[8]) {
    idctButterfly<ColumnPass, UpperZero>(e, o);
    __m128i rest = _mm_or_si128(_mm_or_si128(e[1].v, e[2].v), e[3].v);
    if (!UpperZero)
        rest = _mm_or_si128(_mm_or_si128(rest, _mm_or_si128(e[4].v, e[5].v)), _mm_or_si128(e[6].v, e[7].v));
    __m128i flat = _mm_cmpeq_epi32(rest, _mm_setzero_si128());
    V dc = ColumnPass ? (5793 * e[0] + 8192) >> 14 : (5793 * e[0] + 512) >> 10;
    for (int i = 0; i < 8; ++i) o[i].v = _mm_or_si128(_mm_and_si128(flat, dc.v), _mm_andnot_si128(flat, o[i].v));
}

template <bool ColumnPass, typename V>
inline void idctLines(const V e[8], V o[8], bool upperZero) {
    if (upperZero)
        idctLines<ColumnPass, true>(e, o);
    else
        idctLines<ColumnPass, false>(e, o);
}

// The row pass over four rows. With every input within +-1023 each value it multiplies stays within
// 16 bits (the largest, t4 to t7, within 19758).
inline void idctRowLines(const int* columns, Lanes o[8], bool rightZero, bool narrow) {
    if (!narrow) {
        Lanes e[8];
        for (int c = 0; c < 8; ++c) e[c] = Lanes::load(columns + 8 * c);
        idctLines<false>(e, o, rightZero);
        return;
    }
    LanesOf<true> e[8], out[8];
    for (int c = 0; c < 8; ++c) e[c] = LanesOf<true>::load(columns + 8 * c);
    idctLines<false>(e, out, rightZero);
    for (int c = 0; c < 8; ++c) o[c].v = out[c].v;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Eight ints of an AVX2 register; the butterfly inlined into an AVX2 function works on all eight rows
// (or columns) of a unit at once. Products keep their low 32 bits, as int products do.
typedef int Ints8 __attribute__((vector_size(32)));

// One pass over the eight lines of a unit, with each line's all-zero shortcut.
template <bool ColumnPass, bool UpperZero>
__attribute__((target("avx2"), always_inline)) inline void idctEightLines(const Ints8 e[8], Ints8 o[8]) {
    idctButterfly<ColumnPass, UpperZero>(e, o);
    Ints8 rest = e[1] | e[2] | e[3];
    if (!UpperZero) rest |= e[4] | e[5] | e[6] | e[7];
    const Ints8 flat = rest == 0;
    const Ints8 dc = ColumnPass ? (5793 * e[0] + 8192) >> 14 : (5793 * e[0] + 512) >> 10;
    for (int i = 0; i < 8; ++i) o[i] = (flat & dc) | (~flat & o[i]);
}

__attribute__((target("avx2"))) inline void transposeEight(Ints8 m[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(__m256i(m[i]), __m256i(m[i + 1]));
        t[i + 1] = _mm256_unpackhi_epi32(__m256i(m[i]), __m256i(m[i + 1]));
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        m[i] = Ints8(_mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
        m[i + 4] = Ints8(_mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
    }
}

// Four rows of transform output into samples, rows stride bytes apart: 128 + ((v + 8) >> 4), clipped
// by saturation. doubled: each sample fills 2 x 2 pixels.
__attribute__((target("avx2"))) inline void storeFourRows(const Ints8 o[4], uint8_t* samples, int stride,
                                                          bool doubled) {
    const __m256i bias = _mm256_set1_epi16(128);
    __m256i w[2];
    for (int i = 0; i < 2; ++i) {
        __m256i packed = _mm256_packs_epi32(__m256i((o[2 * i] + 8) >> 4), __m256i((o[2 * i + 1] + 8) >> 4));
        w[i] = _mm256_adds_epi16(_mm256_permute4x64_epi64(packed, 0xD8), bias);
    }
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(w[0], w[1]), 0xD8);
    if (stride == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples), bytes);
        return;
    }
    if (doubled) {
        // Each sample over 2 x 2 pixels: the unpacks pair every byte with itself, rows 0 and 2 in the
        // low one, 1 and 3 in the high one.
        const __m256i even = _mm256_unpacklo_epi8(bytes, bytes), odd = _mm256_unpackhi_epi8(bytes, bytes);
        const __m128i wide[4] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd),
                                 _mm256_extracti128_si256(even, 1), _mm256_extracti128_si256(odd, 1)};
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 2 * r * stride), wide[r]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + (2 * r + 1) * stride), wide[r]);
        }
        return;
    }
    const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + stride), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 2 * stride), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 3 * stride), _mm_unpackhi_epi64(high, high));
}

// The whole transform with one register per line: columns[8 * c + r] loads column c of all rows, the
// row pass's input value c. Which right columns and bottom rows are all zero is seen from the registers.
__attribute__((target("avx2"))) void inverseTransformAvx2(const int columns[64], uint8_t* samples, int stride,
                                                          bool doubled = false) {
    Ints8 e[8], o[8];
    for (int c = 0; c < 8; ++c) e[c] = Ints8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 8 * c)));
    const __m256i right = __m256i(e[4] | e[5] | e[6] | e[7]);
    const __m256i all = _mm256_or_si256(__m256i(e[0] | e[1] | e[2] | e[3]), right);
    const __m128i bottom = _mm256_extracti128_si256(all, 1);
    if (_mm256_testz_si256(right, right))
        idctEightLines<false, true>(e, o);
    else
        idctEightLines<false, false>(e, o);
    // o[c] is column c of the row-pass output; the column pass takes rows.
    transposeEight(o);
    if (_mm_testz_si128(bottom, bottom))
        idctEightLines<true, true>(o, e);
    else
        idctEightLines<true, false>(o, e);
    storeFourRows(e, samples, stride, doubled);
    storeFourRows(e + 4, samples + (doubled ? 8 : 4) * stride, stride, doubled);
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// The two passes and the sample output. columns: the dequantised coefficients in column-major order
// (columns[8 * c + r] is row r, column c), so that the row pass loads four rows per register.
// mask: bit r for each row and bit 8 + c for each column that may hold non-zero values, and
// wideValues when a value may lie outside +-1023. A zero row stays zero through the row pass.
void inverseTransform(const int columns[64], int mask, uint8_t samples[64]) {
#if defined(__GNUC__) && defined(__x86_64__)
    if (haveAvx2()) {
        inverseTransformAvx2(columns, samples, 8);
        return;
    }
#endif
    const bool rightZero = (mask & 0xF000) == 0, bottomZero = (mask & 0xF0) == 0, narrow = !(mask & wideValues);
    Lanes rows[2][8];  // row-pass output: rows[h][r] is row r, columns 4h to 4h + 3
    for (int half = 0; half < 2; ++half) {
        Lanes o[8];
        if ((mask >> (4 * half) & 0xF) == 0) {
            for (Lanes& lanes : o) lanes.v = _mm_setzero_si128();
        } else {
            idctRowLines(columns + 4 * half, o, rightZero, narrow);
        }
        // o[c] holds column c of rows 4*half..4*half+3; turn it into rows.
        transpose(o[0], o[1], o[2], o[3]);
        transpose(o[4], o[5], o[6], o[7]);
        for (int r = 0; r < 4; ++r) {
            rows[0][4 * half + r] = o[r];
            rows[1][4 * half + r] = o[4 + r];
        }
    }
    Lanes out[2][8];
    idctLines<true>(rows[0], out[0], bottomZero);
    idctLines<true>(rows[1], out[1], bottomZero);
    for (int r = 0; r < 8; ++r) {
        // 128 + ((v + 8) >> 4), clipped by saturation (a wrapping add would turn the largest values to 0).
        __m128i left = ((out[0][r] + 8) >> 4).v, right = ((out[1][r] + 8) >> 4).v;
        __m128i words = _mm_adds_epi16(_mm_packs_epi32(left, right), _mm_set1_epi16(128));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 8 * r), _mm_packus_epi16(words, words));
    }
}
#else
void inverseTransform(const int columns[64], int, uint8_t samples[64]) {
    int p[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) p[8 * r + c] = columns[8 * c + r];
    for (int r = 0; r < 8; ++r) {
        int* e = p + 8 * r;
        if ((e[1] | e[2] | e[3] | e[4] | e[5] | e[6] | e[7]) == 0) {
            int dc = (5793 * e[0] + 512) >> 10;
            for (int i = 0; i < 8; ++i) e[i] = dc;
            continue;
        }
        int o[8];
        idctButterfly<false>(e, o);
        for (int i = 0; i < 8; ++i) e[i] = o[i];
    }
    for (int c = 0; c < 8; ++c) {
        int e[8], o[8];
        for (int r = 0; r < 8; ++r) e[r] = p[8 * r + c];
        idctButterfly<true>(e, o);
        bool flat = (e[1] | e[2] | e[3] | e[4] | e[5] | e[6] | e[7]) == 0;
        int dc = (5793 * e[0] + 8192) >> 14;
        for (int r = 0; r < 8; ++r) {
            int v = 128 + (((flat ? dc : o[r]) + 8) >> 4);
            samples[8 * r + c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}
#endif

// Writes an 8x8 block of samples, each replicated over hs x vs pixels. Each output row is built in
// registers and stored vs times: copying a row just written byte by byte would stall on the store.
void replicate(const uint8_t* samples, int hs, int vs, uint8_t* out, int stride) {
    for (int r = 0; r < 8; ++r) {
        const uint8_t* in = samples + r * 8;
        if (hs == 1) {
            for (int v = 0; v < vs; ++v, out += stride) std::memcpy(out, in, 8);
            continue;
        }
#ifdef __SSE2__
        if (hs == 2) {
            __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
            row = _mm_unpacklo_epi8(row, row);
            for (int v = 0; v < vs; ++v, out += stride) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), row);
            continue;
        }
#endif
        uint8_t wide[32];
        for (int c = 0; c < 8 * hs; ++c) wide[c] = in[c / hs];
        for (int v = 0; v < vs; ++v, out += stride) std::memcpy(out, wide, size_t(8 * hs));
    }
}

}  // namespace

DCTDecodeStream::DCTDecodeStream(Stream* input, int colorTransform)
    : DecodeFilter(input), colorTransform(colorTransform) {
    tables();
}

DCTDecodeStream::~DCTDecodeStream() { freeBuffers(); }

void DCTDecodeStream::freeBuffers() {
    for (int i = 0; i < 4; ++i) {
        freeMemory(rows[i]);
        rows[i] = nullptr;
        freeMemory(frames[i]);
        frames[i] = nullptr;
        freeMemory(nonzeroMasks[i]);
        nonzeroMasks[i] = nullptr;
        freeMemory(planes[i]);
        planes[i] = nullptr;
    }
}

void DCTDecodeStream::close() {
    freeBuffers();
    DecodeFilter::close();
}

ByteString* DCTDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /DCTDecode filter\n");
    return text;
}

bool DCTDecodeStream::isBinary(bool) { return input->isBinary(true); }

void DCTDecodeStream::reset() {
    input->reset();
    inputPosition = inputLength = 0;
    inputEnded = false;
    markerAhead = markerReported = false;
    freeBuffers();
    progressive = interleaved = false;
    width = height = 0;
    componentCount = 0;
    frameSeen = false;
    dcTableCount = acTableCount = quantTableCount = 0;
    jfifSeen = adobeSeen = false;
    restartInterval = 0;
    framePath = false;
    readComponent = readX = readY = 0;
    readRow = 0;
    bitCount = 0;
    dataEnded = false;

    if (!readHeaders()) {
        readY = height;
        return;
    }
    if (componentCount == 1) components[0].h = components[0].v = 1;
    int hMax = 1, vMax = 1;
    for (int i = 0; i < componentCount; ++i) {
        if (components[i].h > hMax) hMax = components[i].h;
        if (components[i].v > vMax) vMax = components[i].v;
    }
    for (int i = 0; i < componentCount; ++i) {
        // Replication needs whole factors; other sampling ratios are refused.
        if (hMax % components[i].h != 0 || vMax % components[i].v != 0) {
            reportError(getPosition(), "Unsupported sampling factors in DCT stream");
            readY = height;
            return;
        }
    }
    mcuWidth = 8 * hMax;
    mcuHeight = 8 * vMax;
    bufferWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
    bufferHeight = (height + mcuHeight - 1) / mcuHeight * mcuHeight;

    if (colorTransform == -1) {
        bool rgbIds = componentCount == 3 && components[0].id == 'R' && components[1].id == 'G' &&
                      components[2].id == 'B';
        colorTransform = (componentCount == 3 && (jfifSeen || !rgbIds)) ? 1 : 0;
    }

    if (!progressive && interleaved) {
        for (int i = 0; i < componentCount; ++i) {
            rows[i] = static_cast<uint8_t*>(allocArray(mcuHeight, bufferWidth));
            std::memset(rows[i], 0, size_t(mcuHeight) * size_t(bufferWidth));
        }
        readRow = mcuHeight;  // the MCU row is used up: the first read decodes one
        nextRestartMarker = 0xD0;
        clearRestart();
        return;
    }
    if (!setUpFramePath()) {
        readY = height;
        return;
    }
    framePath = true;
    for (;;) {
        nextRestartMarker = 0xD0;
        clearRestart();
        decodeScanIntoFrame();
        if (!readHeaders()) break;
    }
    transformFrame();
    readComponent = readX = readY = 0;
}

bool DCTDecodeStream::setUpFramePath() {
    int64_t bytes = int64_t(bufferWidth) * bufferHeight * int64_t(sizeof(int32_t));
    if (bufferWidth <= 0 || bufferHeight <= 0 || bytes > INT32_MAX) {
        reportError(getPosition(), "Invalid image size in DCT stream");
        return false;
    }
    for (int i = 0; i < componentCount; ++i) {
        // A subsampled component has fewer data units than the frame has 8x8 blocks.
        int64_t units = int64_t(bufferWidth / (mcuWidth / components[i].h)) * (bufferHeight / (mcuHeight / components[i].v));
        int64_t unitBytes = units * 64 * int64_t(sizeof(int32_t));
        frames[i] = static_cast<int32_t*>(allocMemory(int32_t(unitBytes)));
        std::memset(frames[i], 0, size_t(unitBytes));
        nonzeroMasks[i] = static_cast<uint64_t*>(allocArray(int(units), int(sizeof(uint64_t))));
        std::memset(nonzeroMasks[i], 0, size_t(units) * sizeof(uint64_t));
    }
    return true;
}

int DCTDecodeStream::readMarker() {
    int c;
    do {
        do {
            c = nextByte();
        } while (c != 0xFF && c != -1);
        if (c == -1) return -1;
        do {
            c = nextByte();
        } while (c == 0xFF);
    } while (c == 0x00);
    return c;
}

int DCTDecodeStream::read16() {
    int high = nextByte();
    int low = nextByte();
    if (high == -1 || low == -1) return -1;
    return (high << 8) | low;
}

bool DCTDecodeStream::skipSegment() {
    int length = read16();
    if (length < 2) return length != -1;
    for (int i = 0; i < length - 2; ++i)
        if (nextByte() == -1) return false;
    return true;
}

bool DCTDecodeStream::readHeaders() {
    for (;;) {
        int marker = readMarker();
        switch (marker) {
        case 0xC0:
        case 0xC1:
            if (!readFrameHeader(false)) return false;
            break;
        case 0xC2:
            if (!readFrameHeader(true)) return false;
            break;
        case 0xC4:
            if (!readHuffmanTables()) return false;
            break;
        case 0xD8:
            break;
        case 0xD9:
            return false;
        case 0xDA:
            return readScanHeader();
        case 0xDB:
            if (!readQuantTables()) return false;
            break;
        case 0xDD:
            if (!readRestartInterval()) return false;
            break;
        case 0xE0:
            if (!readJfifSegment()) return false;
            break;
        case 0xEE:
            if (!readAdobeSegment()) return false;
            break;
        case -1:
            reportError(getPosition(), "Bad DCT header");
            return false;
        default:
            if (marker >= 0xE0) {
                skipSegment();
                break;
            }
            reportError(getPosition(), "Unknown DCT marker <{0:02x}>", marker);
            return false;
        }
    }
}

bool DCTDecodeStream::readFrameHeader(bool isProgressive) {
    if (frameSeen) {
        // The buffers are sized from the first frame; a second one would not fit them.
        reportError(getPosition(), "Bad DCT frame header (second frame)");
        return false;
    }
    read16();
    int precision = nextByte();
    height = read16();
    width = read16();
    int count = nextByte();
    if (count < 1 || count > 4) {
        reportError(getPosition(), "Bad number of components in DCT stream");
        return false;
    }
    if (precision != 8) {
        reportError(getPosition(), "Bad DCT precision {0:d}", precision);
        return false;
    }
    if (width <= 0 || height <= 0) {
        reportError(getPosition(), "Invalid image size in DCT stream");
        width = height = 0;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int id = nextByte();
        int factors = nextByte();
        int quant = nextByte();
        if (quant == -1) {
            reportError(getPosition(), "Bad DCT header");
            return false;
        }
        components[i].id = id;
        components[i].h = factors >> 4;
        components[i].v = factors & 0x0F;
        components[i].quantTable = quant;
        if (components[i].h < 1 || components[i].h > 4 || components[i].v < 1 || components[i].v > 4 ||
            quant > 3) {
            reportError(getPosition(), "Bad DCT component parameters");
            return false;
        }
    }
    componentCount = count;
    progressive = isProgressive;
    frameSeen = true;
    return true;
}

bool DCTDecodeStream::readHuffmanTables() {
    int length = read16() - 2;
    while (length > 0) {
        int classIndex = nextByte();
        if (classIndex == -1 || (classIndex & 0x0F) > 3) {
            reportError(getPosition(), "Bad DCT Huffman table");
            return false;
        }
        HuffmanTable& table = (classIndex & 0x10) ? acTables[classIndex & 0x0F] : dcTables[classIndex & 0x0F];
        ((classIndex & 0x10) ? acTableCount : dcTableCount)++;
        int counts[17] = {};
        int total = 0;
        for (int n = 1; n <= 16; ++n) {
            counts[n] = nextByte();
            if (counts[n] == -1) {
                reportError(getPosition(), "Bad DCT Huffman table");
                return false;
            }
            total += counts[n];
        }
        length -= 17;
        if (total > 256 || total > length) {
            reportError(getPosition(), "Bad DCT Huffman table");
            return false;
        }
        uint16_t code = 0;
        int symbol = 0;
        for (int n = 1; n <= 16; ++n) {
            table.firstSymbol[n] = uint8_t(symbol);
            table.firstCode[n] = code;
            table.count[n] = uint16_t(counts[n]);
            symbol += counts[n];
            code = uint16_t((code + counts[n]) << 1);
        }
        for (int i = 0; i < total; ++i) {
            int c = nextByte();
            if (c == -1) {
                reportError(getPosition(), "Bad DCT Huffman table");
                return false;
            }
            table.symbols[i] = uint8_t(c);
        }
        length -= total;
        // Codes up to the lookup width decode in one step.
        std::memset(table.lookup, 0, sizeof table.lookup);
        std::memset(table.amplitudeLookup, 0, sizeof table.amplitudeLookup);
        for (int n = 1; n <= huffmanLookupBits; ++n) {
            for (int i = 0; i < counts[n]; ++i) {
                int code = table.firstCode[n] + i;
                int shift = huffmanLookupBits - n;
                if ((code >> n) != 0) continue;  // an over-full table: no such code
                const int symbol = table.symbols[(table.firstSymbol[n] + i) & 0xFF];
                uint16_t entry = uint16_t((n << 8) | symbol);
                const int run = symbol >> 4, size = symbol & 0x0F;
                for (int rest = 0; rest < (1 << shift); ++rest) {
                    table.lookup[(code << shift) | rest] = entry;
                    if (size != 0 && n + size <= huffmanLookupBits) {
                        int value = extend(rest >> (shift - size), size);
                        table.amplitudeLookup[(code << shift) | rest] = int32_t(unsigned(value) << 16) | run << 8 | (n + size);
                    }
                }
            }
        }
    }
    return true;
}

bool DCTDecodeStream::readQuantTables() {
    int length = read16() - 2;
    const Tables& t = tables();
    while (length > 0) {
        int precisionIndex = nextByte();
        int precision = precisionIndex >> 4;
        int index = precisionIndex & 0x0F;
        if (precisionIndex == -1 || precision > 1 || index > 3) {
            reportError(getPosition(), "Bad DCT quantization table");
            return false;
        }
        for (int k = 0; k < 64; ++k) {
            int value = precision ? read16() : nextByte();
            if (value == -1) {
                reportError(getPosition(), "Bad DCT quantization table");
                return false;
            }
            quantTables[index][t.zigzag[k]] = uint16_t(value);
        }
        length -= precision ? 129 : 65;
        ++quantTableCount;
    }
    return true;
}

bool DCTDecodeStream::readRestartInterval() {
    int length = read16();
    if (length != 4) {
        reportError(getPosition(), "Bad DCT restart interval");
        return false;
    }
    int interval = read16();
    if (interval == -1) {
        reportError(getPosition(), "Bad DCT restart interval");
        return false;
    }
    restartInterval = interval;
    return true;
}

bool DCTDecodeStream::readJfifSegment() {
    int length = read16();
    if (length == -1) {
        reportError(getPosition(), "Bad DCT APP0 segment");
        return false;
    }
    length -= 2;
    if (length >= 5) {
        char id[5];
        for (char& c : id) {
            int b = nextByte();
            if (b == -1) {
                reportError(getPosition(), "Bad DCT APP0 segment");
                return false;
            }
            c = char(b);
        }
        if (std::memcmp(id, "JFIF\0", 5) == 0) jfifSeen = true;
        length -= 5;
    }
    for (int i = 0; i < length; ++i) {
        if (nextByte() == -1) {
            reportError(getPosition(), "Bad DCT APP0 segment");
            return false;
        }
    }
    return true;
}

bool DCTDecodeStream::readAdobeSegment() {
    int length = read16();
    if (length == -1) {
        reportError(getPosition(), "Bad DCT APP14 segment");
        return false;
    }
    length -= 2;
    uint8_t bytes[12];
    int got = 0;
    for (; got < 12 && got < length; ++got) {
        int b = nextByte();
        if (b == -1) {
            reportError(getPosition(), "Bad DCT APP14 segment");
            return false;
        }
        bytes[got] = uint8_t(b);
    }
    // Other writers use APP14 too; a segment that is not Adobe's is skipped.
    bool adobe = got == 12 && std::memcmp(bytes, "Adobe", 5) == 0;
    if (adobe) {
        colorTransform = int8_t(bytes[11]);
        adobeSeen = true;
    }
    for (int i = got; i < length; ++i) {
        if (nextByte() == -1) {
            reportError(getPosition(), "Bad DCT APP14 segment");
            return false;
        }
    }
    return true;
}

bool DCTDecodeStream::readScanHeader() {
    int length = read16();
    int count = nextByte();
    if (count < 1 || count > 4) {
        reportError(getPosition(), "Bad number of components in DCT stream");
        return false;
    }
    if (length != 6 + 2 * count) {
        reportError(getPosition(), "Bad DCT scan header");
        return false;
    }
    scanComponentCount = count;
    interleaved = count == componentCount;
    for (int i = 0; i < componentCount; ++i) components[i].inScan = false;
    for (int i = 0; i < count; ++i) {
        int id = nextByte();
        int selectors = nextByte();
        int j = -1;
        if (i < componentCount && components[i].id == id) {
            j = i;
        } else {
            for (int k = 0; k < componentCount; ++k)
                if (components[k].id == id) j = k;
        }
        if (j < 0 || selectors == -1) {
            reportError(getPosition(), "Bad DCT component id in scan");
            return false;
        }
        components[j].inScan = true;
        components[j].dcTable = selectors >> 4;
        components[j].acTable = selectors & 0x0F;
        if (components[j].dcTable > 3 || components[j].acTable > 3) {
            reportError(getPosition(), "Bad DCT Huffman table selector");
            return false;
        }
    }
    firstCoefficient = nextByte();
    lastCoefficient = nextByte();
    int approximation = nextByte();
    if (firstCoefficient < 0 || lastCoefficient > 63 || firstCoefficient > lastCoefficient ||
        approximation == -1) {
        reportError(getPosition(), "Bad DCT coefficient numbers in scan");
        return false;
    }
    ah = approximation >> 4;
    al = approximation & 0x0F;
    return frameSeen;
}

void DCTDecodeStream::clearRestart() {
    bitCount = 0;
    markerAhead = false;
    markerReported = false;
    restartCounter = restartInterval;
    for (Component& component : components) component.previousDC = 0;
    eobRun = 0;
}

bool DCTDecodeStream::checkRestart() {
    if (restartInterval > 0 && restartCounter == 0) {
        int marker = readMarker();
        if (marker != nextRestartMarker) {
            reportError(getPosition(), "Bad DCT data: incorrect restart marker");
            return false;
        }
        nextRestartMarker = nextRestartMarker == 0xD7 ? 0xD0 : nextRestartMarker + 1;
        clearRestart();
    }
    return true;
}

int DCTDecodeStream::refillByte() {
    if (inputEnded) return -1;
    inputLength = input->readBlock(inputBuffer, int(sizeof inputBuffer));
    inputPosition = 0;
    if (inputLength <= 0) {
        inputLength = 0;
        inputEnded = true;
        return -1;
    }
    return inputBuffer[inputPosition++];
}

// Keeps at least two bytes ahead when the data has them, so a marker can be seen without taking it.
void DCTDecodeStream::keepTwoAhead() {
    if (inputLength - inputPosition >= 2 || inputEnded) return;
    int left = inputLength - inputPosition;
    if (left > 0) std::memmove(inputBuffer, inputBuffer + inputPosition, size_t(left));
    inputPosition = 0;
    inputLength = left;
    int got = input->readBlock(inputBuffer + left, int(sizeof inputBuffer) - left);
    if (got <= 0) {
        inputEnded = true;
        return;
    }
    inputLength += got;
}

// Entropy-coded bytes into the bit buffer, with the 0xFF 0x00 stuffing removed. Stops before a marker
// (which stays in the input for the restart and header readers).
__attribute__((always_inline)) inline void DCTDecodeStream::fillBits() {
    if (bitCount <= 56 && !markerAhead && inputLength - inputPosition >= 8) {
        // The common case: the bytes wanted hold no 0xFF, so they go in at once.
        const int bytes = (56 - bitCount) / 8 + 1;
        uint64_t word;
        std::memcpy(&word, inputBuffer + inputPosition, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        const uint64_t wanted = bytes == 8 ? word : word >> (64 - 8 * bytes);
        // A byte of the inverted bytes is zero exactly where the data has 0xFF.
        const uint64_t inverted = ~wanted & (bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1);
        const uint64_t ones = 0x0101010101010101ull >> (64 - 8 * bytes), highs = ones << 7;
        bool hasFF = ((inverted - ones) & ~inverted & highs) != 0;
        if (!hasFF) {
            bitBuffer = bytes == 8 ? wanted : (bitBuffer << (8 * bytes)) | wanted;
            bitCount += 8 * bytes;
            inputPosition += bytes;
            return;
        }
    }
    fillBitsSlowly();
}

// Byte by byte, for 0xFF bytes, markers and the end of the input buffer.
void DCTDecodeStream::fillBitsSlowly() {
    while (bitCount <= 56 && !markerAhead) {
        keepTwoAhead();
        if (inputPosition >= inputLength) return;
        int c = inputBuffer[inputPosition];
        if (c == 0xFF) {
            if (inputPosition + 1 >= inputLength) {
                markerAhead = true;  // 0xFF at the very end: no 00 will follow
                return;
            }
            int next = inputBuffer[inputPosition + 1];
            if (next == 0xFF) {
                ++inputPosition;  // fill byte
                continue;
            }
            if (next != 0x00) {
                markerAhead = true;
                return;
            }
            inputPosition += 2;
        } else {
            ++inputPosition;
        }
        bitBuffer = (bitBuffer << 8) | uint64_t(c);
        bitCount += 8;
    }
}

bool DCTDecodeStream::bitsRunOut() {
    if (markerAhead && !markerReported) {
        reportError(getPosition(), "Bad DCT data: missing 00 after ff");
        markerReported = true;
    }
    return false;
}

int DCTDecodeStream::readBits(int count) {
    if (bitCount < count) {
        fillBits();
        if (bitCount < count) {
            bitsRunOut();
            return -1;
        }
    }
    bitCount -= count;
    return int((bitBuffer >> bitCount) & ((uint64_t(1) << count) - 1));
}

int DCTDecodeStream::readBit() { return readBits(1); }

int DCTDecodeStream::decodeHuffman(const HuffmanTable& table) {
    if (bitCount < 16) fillBits();
    if (bitCount >= huffmanLookupBits) {
        uint16_t entry = table.lookup[(bitBuffer >> (bitCount - huffmanLookupBits)) & ((1u << huffmanLookupBits) - 1)];
        if (entry) {
            bitCount -= entry >> 8;
            return entry & 0xFF;
        }
    }
    for (int n = 1; n <= 16; ++n) {
        if (n > bitCount) {
            bitsRunOut();
            return -1;
        }
        int code = int((bitBuffer >> (bitCount - n)) & ((1u << n) - 1));
        int offset = code - table.firstCode[n];
        if (offset >= 0 && offset < table.count[n]) {
            bitCount -= n;
            return table.symbols[(table.firstSymbol[n] + offset) & 0xFF];
        }
    }
    reportError(getPosition(), "Bad DCT Huffman code");
    return -1;
}

template <bool ForTransform>
bool DCTDecodeStream::decodeSequentialUnit(Component& component, int block[64]) {
    const uint8_t* order = ForTransform ? tables().zigzagColumns : tables().zigzag;
    const uint16_t* quant = quantTables[component.quantTable];
    const uint8_t* zigzag = tables().zigzag;
    constexpr unsigned peekMask = (1u << huffmanLookupBits) - 1;
    const HuffmanTable& dcTable = dcTables[component.dcTable];
    if (bitCount < 32) fillBits();
    int size, bits;
    uint16_t dcCode = 0;
    if (bitCount >= 32) dcCode = dcTable.lookup[unsigned(bitBuffer >> (bitCount - huffmanLookupBits)) & peekMask];
    if (dcCode) {
        // A short code and up to 16 amplitude bits, all in the buffer.
        bitCount -= dcCode >> 8;
        size = dcCode & 0xFF;
        if (size > 16) return false;
        bitCount -= size;
        bits = int((bitBuffer >> bitCount) & ((uint64_t(1) << size) - 1));
    } else {
        size = decodeHuffman(dcTable);
        if (size < 0 || size > 16) return false;
        bits = readBits(size);
        if (bits < 0) return false;
    }
    component.previousDC = wrappingAdd(component.previousDC, extend(bits, size));
    block[0] = ForTransform ? dequantise(component.previousDC, quant[0]) : component.previousDC;
    lastWritten[0] = 0;
    int written = 1;
    auto store = [&](int k, int value) {
        block[order[k]] = ForTransform ? dequantise(value, quant[zigzag[k]]) : value;
        lastWritten[written++] = order[k];
    };
    const HuffmanTable& acTable = acTables[component.acTable];
    int k = 1;
    while (k < 64) {
        if (bitCount < 32) fillBits();
        if (bitCount >= 32) {
            // Enough bits for any code and its amplitude: while 32 remain, symbols are taken without
            // further checks, with the bit state in registers. Codes longer than the lookup go below.
            const uint64_t buffer = bitBuffer;
            int count = bitCount;
            bool blockEnded = false, longCode = false;
            do {
                const unsigned peek = unsigned(buffer >> (count - huffmanLookupBits)) & peekMask;
                const int32_t entry = acTable.amplitudeLookup[peek];
                if (entry) {
                    count -= entry & 0xFF;
                    k += (entry >> 8) & 0xFF;
                    if (k < 64) store(k, entry >> 16);
                    ++k;
                    continue;
                }
                const uint16_t code = acTable.lookup[peek];
                if (!code) {
                    longCode = true;
                    break;
                }
                count -= code >> 8;
                const int symbol = code & 0xFF;
                if (symbol == 0x00) {
                    blockEnded = true;
                    break;
                }
                if (symbol == 0xF0) {
                    k += 16;
                    continue;
                }
                const int amplitudeSize = symbol & 0x0F;
                k += symbol >> 4;
                count -= amplitudeSize;
                const int amplitude = int((buffer >> count) & ((uint64_t(1) << amplitudeSize) - 1));
                if (k < 64) store(k, extend(amplitude, amplitudeSize));
                ++k;
            } while (count >= 32 && k < 64);
            bitCount = count;
            if (blockEnded) break;
            if (!longCode) continue;
        } else if (bitCount >= huffmanLookupBits) {
            // A short code with its amplitude bits: run, value and length in one lookup.
            const int32_t entry = acTable.amplitudeLookup[(bitBuffer >> (bitCount - huffmanLookupBits)) & peekMask];
            if (entry) {
                bitCount -= entry & 0xFF;
                k += (entry >> 8) & 0xFF;
                if (k < 64) store(k, entry >> 16);
                ++k;
                continue;
            }
        }
        int symbol = decodeHuffman(acTable);
        if (symbol < 0) {
            writtenCount = written;
            return false;
        }
        if (symbol == 0x00) break;
        if (symbol == 0xF0) {
            k += 16;
            continue;
        }
        int run = symbol >> 4;
        int amplitudeSize = symbol & 0x0F;
        k += run;
        int amplitude = readBits(amplitudeSize);
        if (amplitude < 0) {
            writtenCount = written;
            return false;
        }
        if (k < 64) store(k, extend(amplitude, amplitudeSize));
        ++k;
    }
    writtenCount = written;
    return true;
}

namespace {

// Zig-zag positions first to last as bits.
inline uint64_t bandBits(int first, int last) {
    uint64_t upTo = last >= 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
    return first > 63 ? 0 : upTo & (~uint64_t(0) << first);
}

}  // namespace

// Correction bits for the already non-zero coefficients of the band from k on, in zig-zag order.
void DCTDecodeStream::refineBand(int block[64], uint64_t nonzero, int k) {
    const uint8_t* zigzag = tables().zigzag;
    for (uint64_t pending = nonzero & bandBits(k, lastCoefficient); pending; pending &= pending - 1) {
        correct(block[zigzag[std::countr_zero(pending)]], readBit(), al);
    }
}

// nonzero: which AC coefficients of the unit (bits by zig-zag position) are already non-zero; kept up to
// date here, so that refinement visits only those instead of the whole band.
bool DCTDecodeStream::decodeProgressiveUnit(Component& component, int block[64], uint64_t& nonzero) {
    const uint8_t* zigzag = tables().zigzag;
    if (firstCoefficient == 0) {
        if (ah == 0) {
            int size = decodeHuffman(dcTables[component.dcTable]);
            if (size < 0 || size > 16) return false;
            int bits = readBits(size);
            if (bits < 0) return false;
            component.previousDC = wrappingAdd(component.previousDC, extend(bits, size));
            block[0] = wrappingAdd(block[0], int(unsigned(component.previousDC) << al));
        } else {
            int bit = readBit();
            if (bit < 0) return false;
            block[0] = wrappingAdd(block[0], bit << al);
        }
        if (lastCoefficient == 0) return true;
    }
    int k = firstCoefficient == 0 ? 1 : firstCoefficient;
    if (eobRun > 0) {
        refineBand(block, nonzero, k);
        --eobRun;
        return true;
    }
    while (k <= lastCoefficient) {
        int symbol = decodeHuffman(acTables[component.acTable]);
        if (symbol < 0) return false;
        int run = symbol >> 4;
        int size = symbol & 0x0F;
        if (size == 0 && run < 15) {
            eobRun = 1 << run;
            if (run > 0) {
                int bits = readBits(run);
                if (bits < 0) return false;
                eobRun += bits;
            }
            refineBand(block, nonzero, k);
            --eobRun;
            return true;
        }
        int amplitude = 0;
        if (size != 0) {
            int bits = readBits(size);
            if (bits < 0) return false;
            amplitude = extend(bits, size);
        }
        // Skip run zero coefficients, refining the non-zero ones met on the way, up to the zero
        // coefficient the symbol aims at: the new value's place, or for ZRL the sixteenth zero, which
        // stays zero. Non-zero ones past that target belong to the next symbol. Whole stretches of
        // zeros go at a time, up to the next non-zero coefficient.
        int zeros = run;
        while (k <= lastCoefficient) {
            uint64_t ahead = nonzero & bandBits(k, lastCoefficient);
            int next = ahead ? std::countr_zero(ahead) : lastCoefficient + 1;
            if (zeros < next - k) {
                k += zeros;
                break;
            }
            zeros -= next - k;
            k = next;
            if (k > lastCoefficient) break;
            correct(block[zigzag[k]], readBit(), al);
            ++k;
        }
        if (k <= lastCoefficient) {
            if (size != 0) {
                block[zigzag[k]] = int(unsigned(amplitude) << al);
                nonzero |= uint64_t(1) << k;
            }
            ++k;
        }
    }
    return true;
}

void DCTDecodeStream::transformUnit(const Component& component, const int block[64], uint8_t samples[64],
                                    const uint64_t* nonzero) {
    const uint16_t* quant = quantTables[component.quantTable];
    alignas(16) int columns[64];
    int mask = 0;  // rows and columns, as inverseTransform takes it
    if (nonzero) {
        const int dc = dequantise(block[0], quant[0]);
        if (*nonzero == 0) {
            std::memset(samples, flatSample(dc), 64);
            return;
        }
        std::memset(columns, 0, sizeof columns);
        columns[0] = dc;
        mask = 0x101 | valueBits(dc);
        const Tables& t = tables();
        for (uint64_t pending = *nonzero; pending; pending &= pending - 1) {
            const int k = std::countr_zero(pending), at = t.zigzag[k];
            const int value = dequantise(block[at], quant[at]);
            columns[t.zigzagColumns[k]] = value;
            mask |= 1 << (at >> 3) | 0x100 << (at & 7) | valueBits(value);
        }
        inverseTransform(columns, mask, samples);
        return;
    }
    int ac = 0;
    for (int r = 0; r < 8; ++r) {
        int any = 0;
        for (int c = 0; c < 8; ++c) {
            int value = dequantise(block[8 * r + c], quant[8 * r + c]);
            columns[8 * c + r] = value;
            any |= value;
            if (value) mask |= 0x100 << c | valueBits(value);
            if (r + c > 0) ac |= value;
        }
        if (any) mask |= 1 << r;
    }
    if (ac == 0) {
        std::memset(samples, flatSample(columns[0]), 64);
        return;
    }
    inverseTransform(columns, mask, samples);
}

// The frame path keeps each component's coefficients as whole 64-value units in unit order; the unit
// at pixel (x, y) of the MCU grid covers 8*hs x 8*vs pixels.
void DCTDecodeStream::decodeScanIntoFrame() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    const int mcusWide = bufferWidth / mcuWidth, mcusHigh = bufferHeight / mcuHeight;
    // column, row: of the unit in its component's grid of units.
    auto unit = [&](Component& component, int column, int row) -> bool {
        const int c = int(&component - components);
        const int64_t index = int64_t(row) * (mcusWide * component.h) + column;
        int32_t* block = frames[c] + index * 64;
        if (!progressive) return decodeSequentialUnit<false>(component, block);
        return decodeProgressiveUnit(component, block, nonzeroMasks[c][index]);
    };
    if (scanComponentCount == 1) {
        Component* component = nullptr;
        for (int i = 0; i < componentCount; ++i)
            if (components[i].inScan) component = &components[i];
        if (!component) return;
        // The component's own size in samples decides how many data units the scan holds.
        const int samplesWide = (width * component->h + hMax - 1) / hMax;
        const int samplesHigh = (height * component->v + vMax - 1) / vMax;
        const int unitsWide = (samplesWide + 7) / 8, unitsHigh = (samplesHigh + 7) / 8;
        for (int by = 0; by < unitsHigh; ++by) {
            for (int bx = 0; bx < unitsWide; ++bx) {
                if (!checkRestart()) return;
                if (!unit(*component, bx, by)) return;
                --restartCounter;
            }
        }
        return;
    }
    for (int my = 0; my < mcusHigh; ++my) {
        for (int mx = 0; mx < mcusWide; ++mx) {
            if (!checkRestart()) return;
            for (int i = 0; i < componentCount; ++i) {
                Component& component = components[i];
                if (!component.inScan) continue;
                for (int dy = 0; dy < component.v; ++dy)
                    for (int dx = 0; dx < component.h; ++dx)
                        if (!unit(component, mx * component.h + dx, my * component.v + dy)) return;
            }
            --restartCounter;
        }
    }
}

void DCTDecodeStream::transformFrame() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    alignas(16) uint8_t samples[64];
    for (int i = 0; i < componentCount; ++i) {
        planes[i] = static_cast<uint8_t*>(allocArray(bufferHeight, bufferWidth));
        const Component& component = components[i];
        const int hs = hMax / component.h, vs = vMax / component.v;
        const int32_t* block = frames[i];
        const uint64_t* nonzero = progressive ? nonzeroMasks[i] : nullptr;
        for (int y = 0; y < bufferHeight; y += 8 * vs) {
            for (int x = 0; x < bufferWidth; x += 8 * hs, block += 64) {
                transformUnit(component, block, samples, nonzero);
                if (nonzero) ++nonzero;
                replicate(samples, hs, vs, planes[i] + int64_t(y) * bufferWidth + x, bufferWidth);
            }
        }
        freeMemory(frames[i]);
        frames[i] = nullptr;
    }
    convertColours(0, 0, bufferWidth, bufferHeight, true);
}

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

// Packing works within halves: the quarters come out in order 0, 2, 1, 3 and are put back.
__attribute__((target("avx2"))) inline void storeThirtyTwo(uint8_t* p, __m256i a, __m256i b, __m256i flip) {
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_xor_si256(bytes, flip));
}

// 32 pixels a step; returns how many were converted.
__attribute__((target("avx2"))) int convertPixelsAvx2(uint8_t* c0, uint8_t* c1, uint8_t* c2, int count, bool invert) {
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i flip = invert ? _mm256_set1_epi8(char(0xFF)) : _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i r0, g0, b0, r1, g1, b1;
        convertSixteen(loadSixteen(c0 + i), _mm256_sub_epi16(loadSixteen(c1 + i), bias),
                       _mm256_sub_epi16(loadSixteen(c2 + i), bias), r0, g0, b0);
        convertSixteen(loadSixteen(c0 + i + 16), _mm256_sub_epi16(loadSixteen(c1 + i + 16), bias),
                       _mm256_sub_epi16(loadSixteen(c2 + i + 16), bias), r1, g1, b1);
        storeThirtyTwo(c0 + i, r0, r1, flip);
        storeThirtyTwo(c1 + i, g0, g1, flip);
        storeThirtyTwo(c2 + i, b0, b1, flip);
    }
    return i;
}
#endif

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

}  // namespace

void DCTDecodeStream::convertColours(int x0, int y0, int x1, int y1, bool onFrame) {
    if (colorTransform == 0 || componentCount < 3) return;
    const bool invert = componentCount == 4;
    for (int y = y0; y < y1; ++y) {
        int64_t at = int64_t(onFrame ? y : y - y0) * bufferWidth + x0;
        if (onFrame) {
            convertPixels(planes[0] + at, planes[1] + at, planes[2] + at, x1 - x0, invert);
        } else {
            convertPixels(rows[0] + at, rows[1] + at, rows[2] + at, x1 - x0, invert);
        }
    }
}

bool DCTDecodeStream::decodeMcuRow() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    alignas(16) int block[64] = {};  // dequantised, column-major
    alignas(16) uint8_t samples[64];
#if defined(__GNUC__) && defined(__x86_64__)
    const bool avx2 = haveAvx2();
#endif
    for (int mx = 0; mx < bufferWidth; mx += mcuWidth) {
        if (!checkRestart()) return false;
        for (int i = 0; i < componentCount; ++i) {
            Component& component = components[i];
            const int hs = hMax / component.h, vs = vMax / component.v;
            for (int dy = 0; dy < component.v; ++dy) {
                for (int dx = 0; dx < component.h; ++dx) {
                    if (!decodeSequentialUnit<true>(component, block)) return false;
                    const int x = mx + dx * 8 * hs, y = dy * 8 * vs;
                    uint8_t* const out = rows[i] + int64_t(y) * bufferWidth + x;
                    if (writtenCount == 1 && hs == 1 && vs == 1) {
                        const uint64_t eight = flatSample(block[0]) * 0x0101010101010101ull;
                        for (int r = 0; r < 8; ++r) std::memcpy(out + int64_t(r) * bufferWidth, &eight, 8);
                        block[0] = 0;
                        continue;
                    } else if (writtenCount == 1) {
                        std::memset(samples, flatSample(block[0]), 64);
#if defined(__GNUC__) && defined(__x86_64__)
                    } else if (avx2 && hs == vs && hs <= 2) {
                        // Straight into the row buffer, replicated on the way when subsampled.
                        inverseTransformAvx2(block, out, bufferWidth, hs == 2);
                        block[0] = 0;
                        for (int w = 1; w < writtenCount; ++w) block[lastWritten[w]] = 0;
                        continue;
                    } else if (avx2) {
                        inverseTransformAvx2(block, samples, 8);
#endif
                    } else {
                        int mask = 0;
                        for (int w = 0; w < writtenCount; ++w) {
                            const int at = lastWritten[w];
                            mask |= 1 << (at & 7) | 0x100 << (at >> 3) | valueBits(block[at]);
                        }
                        inverseTransform(block, mask, samples);
                    }
                    // Zero again only what the unit set, for the next one.
                    for (int w = 0; w < writtenCount; ++w) block[lastWritten[w]] = 0;
                    replicate(samples, hs, vs, out, bufferWidth);
                }
            }
        }
        --restartCounter;
    }
    // Pixels convert independently, so the whole MCU row goes at once.
    convertColours(0, 0, bufferWidth, mcuHeight, false);
    return true;
}

int DCTDecodeStream::currentByte() {
    if (readY >= height) return -1;
    if (framePath) return planes[readComponent][int64_t(readY) * bufferWidth + readX];
    if (readRow >= mcuHeight) {
        if (!decodeMcuRow()) {
            readY = height;
            return -1;
        }
        readRow = 0;
    }
    return rows[readComponent][int64_t(readRow) * bufferWidth + readX];
}

void DCTDecodeStream::advance() {
    if (++readComponent < componentCount) return;
    readComponent = 0;
    if (++readX < width) return;
    readX = 0;
    ++readY;
    ++readRow;
    if (readY == height && !framePath) {
        if (readMarker() != 0xD9) reportError(getPosition(), "Missing end of image in DCT stream");
    }
}

int DCTDecodeStream::readChar() {
    int c = currentByte();
    if (c != -1) advance();
    return c;
}

int DCTDecodeStream::peekChar() { return currentByte(); }

namespace {

// Three planes into triples.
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

}  // namespace

int DCTDecodeStream::readBlock(unsigned char* buffer, int size) {
    int count = 0;
    while (count < size) {
        // Whole pixels straight from the component rows of the current MCU row.
        if (readComponent == 0 && readY < height && (framePath || readRow < mcuHeight)) {
            int pixels = width - readX;
            int room = (size - count) / componentCount;
            if (room < pixels) pixels = room;
            if (pixels > 0) {
                int64_t at = int64_t(framePath ? readY : readRow) * bufferWidth + readX;
                uint8_t* const* source = framePath ? planes : rows;
                unsigned char* out = buffer + count;
                if (componentCount == 1) {
                    std::memcpy(out, source[0] + at, size_t(pixels));
                } else if (componentCount == 3) {
                    interleaveThree(source[0] + at, source[1] + at, source[2] + at, out, pixels);
                } else {
                    for (int i = 0; i < pixels; ++i)
                        for (int c = 0; c < componentCount; ++c) *out++ = source[c][at + i];
                }
                count += pixels * componentCount;
                readX += pixels;
                if (readX == width) {
                    readX = 0;
                    ++readY;
                    ++readRow;
                    if (readY == height && !framePath && readMarker() != 0xD9)
                        reportError(getPosition(), "Missing end of image in DCT stream");
                }
                continue;
            }
        }
        int c = currentByte();
        if (c == -1) break;
        buffer[count++] = uint8_t(c);
        advance();
    }
    return count;
}
