// The integer inverse DCT: a butterfly shared by the scalar, SSE2 and AVX2 passes, and the unit-level
// entry that dequantises a unit of the frame path.
#include "engine/stream/DCTDecodeStreamTransform.h"

#include <bit>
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

// What the column pass adds to its outputs for the sample rounding and level shift: a sample is
// output >> 4, 128 + ((value + 8) >> 4) of the plain transform.
constexpr int outputBias = 8 + 128 * 16;

// The factors and rounding terms of the butterfly as plain ints, for the scalar and SSE2 lines.
// Each halving in the butterfly rounds with a +1; those come in through the rounding of s0, s4 and
// s7 as whole units of the shift (exactly one more after it): s0 carries the ones of t0, t1 and the
// four u (in the column pass also the output bias, twice halved on the way), s4 and s7 those of the
// t they feed. The flat-line shortcut of the column pass adds the bias too.
struct ScalarFactors {
    static constexpr int c5793 = 5793, c2896 = 2896, c1567 = 1567, c3784 = 3784, c2276 = 2276, c3406 = 3406,
                         c4017 = 4017, c799 = 799, rowRound = 128, columnRound = 2048;
    static constexpr int rowFirstRound = 128 + 3 * 256, columnFirstRound = 2048 + (3 + 4 * outputBias) * 4096;
    static constexpr int rowOddRound = 128 + 256, columnOddRound = 2048 + 4096;
    static constexpr int rowFlatRound = 512, columnFlatRound = 8192 + outputBias * 16384;
};

// The integer inverse DCT of eight values. The row pass and the column pass differ only in their
// rounding shifts (and the row pass scales e3 and e5 by 16); the column pass's outputs carry
// outputBias. V is int or lanes of ints, K gives the factors as V takes them. UpperZero: e4 to e7
// are known to be 0, which saves their products (each would round to 0).
template <bool ColumnPass, bool UpperZero = false, typename V, typename K = ScalarFactors>
__attribute__((always_inline)) inline void idctButterfly(const V e[8], V o[8], const K& k = K{}) {
    constexpr int shift = ColumnPass ? 12 : 8;
    const auto round = ColumnPass ? k.columnRound : k.rowRound;
    const auto firstRound = ColumnPass ? k.columnFirstRound : k.rowFirstRound;
    const auto oddRound = ColumnPass ? k.columnOddRound : k.rowOddRound;
    V s0 = (k.c5793 * e[0] + firstRound) >> shift;
    V s1 = UpperZero ? V{} : (k.c5793 * e[4] + round) >> shift;
    V s4 = UpperZero ? (k.c2896 * e[1] + oddRound) >> shift : (k.c2896 * (e[1] - e[7]) + oddRound) >> shift;
    V s7 = UpperZero ? s4 : (k.c2896 * (e[1] + e[7]) + oddRound) >> shift;
    V s5 = ColumnPass ? e[3] : e[3] << 4;
    V s6 = UpperZero ? V{} : ColumnPass ? e[5] : e[5] << 4;
    V s2 = e[2], s3 = UpperZero ? V{} : e[6];
    V t0 = (s0 + s1) >> 1;
    V t1 = (s0 - s1) >> 1;
    V t2 = UpperZero ? (k.c1567 * s2 + round) >> shift : (k.c1567 * s2 - k.c3784 * s3 + round) >> shift;
    V t3 = UpperZero ? (k.c3784 * s2 + round) >> shift : (k.c3784 * s2 + k.c1567 * s3 + round) >> shift;
    V t4 = (s4 + s6) >> 1;
    V t6 = (s4 - s6) >> 1;
    V t7 = (s7 + s5) >> 1;
    V t5 = (s7 - s5) >> 1;
    V u0 = (t0 + t3) >> 1;
    V u3 = (t0 - t3) >> 1;
    V u1 = (t1 + t2) >> 1;
    V u2 = (t1 - t2) >> 1;
    V w4 = (k.c2276 * t4 + k.c3406 * t7 + k.columnRound) >> 12;
    V w7 = (k.c3406 * t4 - k.c2276 * t7 + k.columnRound) >> 12;
    V w5 = (k.c4017 * t6 + k.c799 * t5 + k.columnRound) >> 12;
    V w6 = (k.c4017 * t5 - k.c799 * t6 + k.columnRound) >> 12;
    o[0] = u0 + w4;
    o[7] = u0 - w4;
    o[1] = u1 + w5;
    o[6] = u1 - w5;
    o[2] = u2 + w6;
    o[5] = u2 - w6;
    o[3] = u3 + w7;
    o[4] = u3 - w7;
}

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
    V dc = ColumnPass ? (5793 * e[0] + ScalarFactors::columnFlatRound) >> 14 : (5793 * e[0] + ScalarFactors::rowFlatRound) >> 10;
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

// The butterfly's factors and the other constants of the AVX2 transform, in registers' form.
struct VectorFactors {
    Ints8 c5793, c2896, c1567, c3784, c2276, c3406, c4017, c799, rowRound, columnRound;
    Ints8 rowFirstRound, columnFirstRound, rowOddRound, columnOddRound, rowFlatRound, columnFlatRound, low, high;
};

template <int V>
constexpr Ints8 splat = {V, V, V, V, V, V, V, V};

using F = ScalarFactors;
constexpr VectorFactors vectorFactorTable = {
    splat<F::c5793>, splat<F::c2896>, splat<F::c1567>, splat<F::c3784>, splat<F::c2276>, splat<F::c3406>,
    splat<F::c4017>, splat<F::c799>, splat<F::rowRound>, splat<F::columnRound>, splat<F::rowFirstRound>,
    splat<F::columnFirstRound>, splat<F::rowOddRound>, splat<F::columnOddRound>, splat<F::rowFlatRound>,
    splat<F::columnFlatRound>, splat<-coefficientLimit>, splat<coefficientLimit>};

// Left to itself the compiler builds every vector constant from an immediate, three instructions
// apiece and some forty of them a unit; through a pointer it cannot follow they are loaded instead,
// mostly as memory operands.
inline const VectorFactors& vectorFactors() {
    const VectorFactors* table = &vectorFactorTable;
    asm("" : "+r"(table));
    return *table;
}

// One pass over the eight lines of a unit, with each line's all-zero shortcut.
template <bool ColumnPass, bool UpperZero>
__attribute__((target("avx2"), always_inline)) inline void idctEightLines(const Ints8 e[8], Ints8 o[8],
                                                                         const VectorFactors& k) {
    idctButterfly<ColumnPass, UpperZero>(e, o, k);
    Ints8 rest = e[1] | e[2] | e[3];
    if (!UpperZero) rest |= e[4] | e[5] | e[6] | e[7];
    const Ints8 flat = rest == 0;
    const Ints8 dc = ColumnPass ? (k.c5793 * e[0] + k.columnFlatRound) >> 14 : (k.c5793 * e[0] + k.rowFlatRound) >> 10;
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

// Four rows of transform output into samples, rows stride bytes apart: v >> 4 (the bias is in v),
// clipped by saturation. doubled: each sample fills 2 x 2 pixels.
__attribute__((target("avx2"))) inline void storeFourRows(const Ints8 o[4], uint8_t* samples, int stride,
                                                          bool doubled) {
    __m256i w[2];
    for (int i = 0; i < 2; ++i)
        w[i] = _mm256_permute4x64_epi64(_mm256_packs_epi32(__m256i(o[2 * i] >> 4), __m256i(o[2 * i + 1] >> 4)), 0xD8);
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
#endif
#endif

}  // namespace

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
// The whole transform with one register per line: columns[8 * c + r] loads column c of all rows, the
// row pass's input value c. Which right columns and bottom rows are all zero is seen from the registers.
__attribute__((target("avx2"))) void inverseTransformAvx2(int columns[64], uint8_t* samples, int stride, bool doubled) {
    const VectorFactors& k = vectorFactors();
    Ints8 e[8], o[8];
    const __m256i low = __m256i(k.low), high = __m256i(k.high);
    for (int c = 0; c < 8; ++c) {
        __m256i* const line = reinterpret_cast<__m256i*>(columns + 8 * c);
        e[c] = Ints8(_mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(line), low), high));
        _mm256_storeu_si256(line, _mm256_setzero_si256());
    }
    const __m256i right = __m256i(e[4] | e[5] | e[6] | e[7]);
    const __m256i all = _mm256_or_si256(__m256i(e[0] | e[1] | e[2] | e[3]), right);
    const __m128i bottom = _mm256_extracti128_si256(all, 1);
    if (_mm256_testz_si256(right, right))
        idctEightLines<false, true>(e, o, k);
    else
        idctEightLines<false, false>(e, o, k);
    // o[c] is column c of the row-pass output; the column pass takes rows.
    transposeEight(o);
    if (_mm_testz_si128(bottom, bottom))
        idctEightLines<true, true>(o, e, k);
    else
        idctEightLines<true, false>(o, e, k);
    storeFourRows(e, samples, stride, doubled);
    storeFourRows(e + 4, samples + (doubled ? 8 : 4) * stride, stride, doubled);
}
#endif

#ifdef __SSE2__
void inverseTransform(const int columns[64], int mask, uint8_t samples[64]) {
    alignas(16) int clamped[64];
    if (mask & wideValues) {
        for (int i = 0; i < 64; ++i) clamped[i] = clampCoefficient(columns[i]);
        columns = clamped;
    }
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
        // v >> 4 (the bias is in v), clipped by saturation.
        __m128i words = _mm_packs_epi32((out[0][r] >> 4).v, (out[1][r] >> 4).v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 8 * r), _mm_packus_epi16(words, words));
    }
}
#else
void inverseTransform(const int columns[64], int, uint8_t samples[64]) {
    int p[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) p[8 * r + c] = clampCoefficient(columns[8 * c + r]);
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
        int dc = (5793 * e[0] + ScalarFactors::columnFlatRound) >> 14;
        for (int r = 0; r < 8; ++r) {
            int v = (flat ? dc : o[r]) >> 4;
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

}  // namespace dct

using namespace dct;

#if defined(__GNUC__) && defined(__x86_64__)
namespace {

// Coefficients times quantisers, eight at a time; a 16-bit value times a 16-bit quantiser fits an int
// (the transform clamps it).
__attribute__((target("avx2"))) void dequantiseAvx2(const int16_t coefficients[64], const uint16_t quant[64],
                                                    int columns[64]) {
    for (int i = 0; i < 64; i += 8) {
        const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i)));
        const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + i)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(columns + i), _mm256_mullo_epi32(c, q));
    }
}

}  // namespace
#endif

void DCTDecodeStream::transformUnit(const Component& component, int32_t dc, const int16_t coefficients[64],
                                    uint64_t nonzero, uint8_t* out, int stride, int hs, int vs) {
    const int dequantisedDC = dequantise(dc, quantTables[component.quantTable][0]);
    alignas(16) uint8_t samples[64];
    if (nonzero == 0) {
        std::memset(samples, flatSample(dequantisedDC), 64);
        replicate(samples, hs, vs, out, stride);
        return;
    }
    alignas(32) int columns[64];
#if defined(__GNUC__) && defined(__x86_64__)
    if (haveAvx2()) {
        dequantiseAvx2(coefficients, columnQuantTables[component.quantTable], columns);
        columns[0] = dequantisedDC;
        if (hs == vs && hs <= 2) {
            // Straight into the row buffer, replicated on the way when subsampled.
            inverseTransformAvx2(columns, out, stride, hs == 2);
            return;
        }
        inverseTransformAvx2(columns, samples, 8);
        replicate(samples, hs, vs, out, stride);
        return;
    }
#endif
    const uint16_t* quant = zigzagQuantTables[component.quantTable];
    std::memset(columns, 0, sizeof columns);
    columns[0] = dequantisedDC;
    int mask = 0x101 | valueBits(dequantisedDC);  // rows and columns, as inverseTransform takes it
    const Tables& t = tables();
    for (uint64_t pending = nonzero; pending; pending &= pending - 1) {
        const int k = std::countr_zero(pending), at = t.zigzag[k], column = t.zigzagColumns[k];
        const int value = dequantise(coefficients[column], quant[k]);
        columns[column] = value;
        mask |= 1 << (at >> 3) | 0x100 << (at & 7) | valueBits(value);
    }
    inverseTransform(columns, mask, samples);
    replicate(samples, hs, vs, out, stride);
}
