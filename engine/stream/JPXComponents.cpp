// The component transforms of a tile (reversible RCT, irreversible ICT) and the level shift that makes
// samples of the coefficients. Each has an SSE2 form beside the plain one; both give the same values.
#include <algorithm>
#include <cmath>

#include "engine/stream/JPXCodestream.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jpx {

namespace {

#ifdef __SSE2__
// Lanes of a where mask is set, else of b.
inline __m128i select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

// SSE2 has no 32-bit minimum or maximum, so each bound is a compare whose mask picks the bound or
// the value.
inline __m128i clamp4(__m128i v, __m128i low, __m128i high) {
    v = select(_mm_cmplt_epi32(v, low), low, v);
    return select(_mm_cmpgt_epi32(v, high), high, v);
}

// Two floats rounded half away from zero (as lround), through doubles so that adding the half is exact.
inline __m128i round2(__m128 v) {
    // This widens the low two lanes only; levelShiftReals moves the upper pair down for a second
    // call.
    const __m128d d = _mm_cvtps_pd(v);
    // The half takes the sign of the value: -2.5 gets -0.5, sums to -3.0 and truncates to -3.
    // Added in float, 0.49999997 + 0.5 would come out as 1.
    const __m128d half = _mm_or_pd(_mm_and_pd(d, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
    return _mm_cvttpd_epi32(_mm_add_pd(d, half));
}
#endif

// One switch for the whole process. The functions below read it once per call, so a change takes
// effect at the next call.
bool vectorCode = true;

}  // namespace

void useVectorCode(bool on) { vectorCode = on; }

bool vectorCodeOn() { return vectorCode; }

void reversibleColour(int32_t* y0, int32_t* y1, int32_t* y2, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        for (; i + 4 <= n; i += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y2 + i));
            // The arithmetic shift rounds down for negative sums too, as the transform requires.
            // With a = 10, b = -3, c = -2 the sum -5 shifts to -2, so g = 12, red = 10 and blue =
            // 9.
            const __m128i g = _mm_sub_epi32(a, _mm_srai_epi32(_mm_add_epi32(b, c), 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + i), _mm_add_epi32(c, g));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + i), g);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y2 + i), _mm_add_epi32(b, g));
        }
    }
#endif
    // Takes the last one to three samples after the vector loop, or the whole run when that loop
    // was skipped.
    for (; i < n; ++i) {
        // Wrapping, as the vector form does.
        const int32_t g = int32_t(uint32_t(y0[i]) - uint32_t((int32_t(uint32_t(y1[i]) + uint32_t(y2[i]))) >> 2));
        // Both results must be formed before the stores, because y1 is an input here and receives
        // green.
        const int32_t r = int32_t(uint32_t(y2[i]) + uint32_t(g)), b = int32_t(uint32_t(y1[i]) + uint32_t(g));
        y0[i] = r;
        y1[i] = g;
        y2[i] = b;
    }
}

void irreversibleColour(float* y0, float* y1, float* y2, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        const __m128 crR = _mm_set1_ps(1.402f), cbG = _mm_set1_ps(0.34413f), crG = _mm_set1_ps(0.71414f),
                     cbB = _mm_set1_ps(1.772f);
        for (; i + 4 <= n; i += 4) {
            // All three inputs are loaded before the first store, since the results overwrite
            // them.
            const __m128 y = _mm_loadu_ps(y0 + i), cb = _mm_loadu_ps(y1 + i), cr = _mm_loadu_ps(y2 + i);
            _mm_storeu_ps(y0 + i, _mm_add_ps(y, _mm_mul_ps(crR, cr)));
            // The two subtractions go in the same order as in the plain loop; float rounding
            // depends on the order.
            _mm_storeu_ps(y1 + i, _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(cbG, cb)), _mm_mul_ps(crG, cr)));
            _mm_storeu_ps(y2 + i, _mm_add_ps(y, _mm_mul_ps(cbB, cb)));
        }
    }
#endif
    for (; i < n; ++i) {
        const float y = y0[i], cb = y1[i], cr = y2[i];
        y0[i] = y + 1.402f * cr;
        y1[i] = y - 0.34413f * cb - 0.71414f * cr;
        y2[i] = y + 1.772f * cb;
    }
}

void levelShift(int32_t* samples, size_t n, const ComponentInfo& info) {
    const SampleRange range(info);
    size_t i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        // The bounds are moved down by the shift so that clipping comes first and the addition
        // cannot overflow. Unsigned 8-bit samples clip to -128..127, then gain 128.
        const __m128i lo = _mm_set1_epi32(range.low - range.shift), hi = _mm_set1_epi32(range.high - range.shift),
                      s = _mm_set1_epi32(range.shift);
        for (; i + 4 <= n; i += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_add_epi32(clamp4(v, lo, hi), s));
        }
    }
#endif
    for (; i < n; ++i) samples[i] = range.of(samples[i]);
}

// Irreversible values are rounded to the nearest integer (halves away from zero); values that are not
// finite count as zero.
void levelShiftReals(const float* real, int32_t* samples, size_t n, const ComponentInfo& info) {
    const SampleRange range(info);
    const int32_t low = range.low, high = range.high, shift = range.shift;
    size_t i = 0;
#ifdef __SSE2__
    // The bounds must be exact as floats.
    if (vectorCodeOn() && info.precision <= 24) {
        const __m128 lo = _mm_set1_ps(float(low - shift)), hi = _mm_set1_ps(float(high - shift));
        const __m128 infinity = _mm_set1_ps(INFINITY), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128i s = _mm_set1_epi32(shift);
        for (; i + 4 <= n; i += 4) {
            __m128 v = _mm_loadu_ps(real + i);
            // NaN and infinity both fail the "less than infinity" compare, so their mask is zero
            // and the lane becomes 0.
            v = _mm_and_ps(v, _mm_cmplt_ps(_mm_and_ps(v, magnitude), infinity));
            // Clipping before rounding gives the same result as the plain loop, because the bounds
            // are whole numbers, and it keeps the conversion within 32 bits.
            v = _mm_min_ps(_mm_max_ps(v, lo), hi);
            const __m128i r = _mm_unpacklo_epi64(round2(v), round2(_mm_movehl_ps(v, v)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_add_epi32(r, s));
        }
    }
#endif
    for (; i < n; ++i) {
        const float v = real[i];
        // The clamp keeps lround within a 32-bit long, and the sum is made in 64 bits. For
        // unsigned 8-bit, 127.5 rounds to 128, becomes 256 with the shift and clips to 255.
        const int64_t iv = std::isfinite(v) ? int64_t(std::lround(std::clamp(v, -1e9f, 1e9f))) : 0;
        samples[i] = int32_t(std::clamp<int64_t>(iv + shift, low, high));
    }
}

// Can be called again without harm: after the first call real is empty and shifted is set, so
// neither branch runs.
void settleSamples(TileComponent& tc, const ComponentInfo& info) {
    if (!tc.real.empty()) {
        tc.samples = ZeroedBuffer<int32_t>(tc.real.size());
        levelShiftReals(tc.real.data(), tc.samples.data(), tc.real.size(), info);
        // Gives the coefficients' memory back; an empty real is also what tells later readers to
        // use samples.
        tc.real = ZeroedBuffer<float>();
    } else if (!tc.shifted) {
        levelShift(tc.samples.data(), tc.samples.size(), info);
    }
    tc.shifted = true;
}

}  // namespace jpx
