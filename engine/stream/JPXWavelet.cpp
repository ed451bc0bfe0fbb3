// Inverse discrete wavelet transforms: reversible 5-3 on integers, irreversible 9-7 on floats, with
// whole-sample symmetric extension. Subbands sit in the buffer by halves (low part first) and are
// interleaved by the absolute parity of each resolution's origin.
//
// The lifting steps work on the halves where they lie: a step updates every sample of one half from
// its two neighbours in the other, so over a row it is an operation on three arrays, and over columns
// the same operation on rows. Only the edges need the symmetric extension. The array operations have
// an SSE2 form beside the plain one; both give the same values.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/stream/JPXCodestream.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jpx {

namespace {

// c[i] -= floor((a[i] + b[i] + 2) / 4), the low-pass step of 5-3.
struct Predict53 {
    static int32_t one(int32_t c, int32_t a, int32_t b) { return c - int32_t((int64_t(a) + b + 2) >> 2); }
#ifdef __SSE2__
    // The sum of the quarters and of the remainders: the same floor without a 33-bit sum.
    static __m128i four(__m128i c, __m128i a, __m128i b) {
        const __m128i three = _mm_set1_epi32(3), two = _mm_set1_epi32(2);
        __m128i q = _mm_add_epi32(_mm_srai_epi32(a, 2), _mm_srai_epi32(b, 2));
        __m128i r = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(a, three), _mm_and_si128(b, three)), two);
        return _mm_sub_epi32(c, _mm_add_epi32(q, _mm_srai_epi32(r, 2)));
    }
#endif
};

// c[i] += floor((a[i] + b[i]) / 2), the high-pass step of 5-3.
struct Update53 {
    static int32_t one(int32_t c, int32_t a, int32_t b) { return c + int32_t((int64_t(a) + b) >> 1); }
#ifdef __SSE2__
    static __m128i four(__m128i c, __m128i a, __m128i b) {
        __m128i half = _mm_add_epi32(_mm_srai_epi32(a, 1), _mm_srai_epi32(b, 1));
        __m128i odd = _mm_and_si128(_mm_and_si128(a, b), _mm_set1_epi32(1));
        return _mm_add_epi32(c, _mm_add_epi32(half, odd));
    }
#endif
};

// c[i] -= k (a[i] + b[i]), the steps of 9-7.
struct Lift97 {
    float k;
    float one(float c, float a, float b) const { return c - k * (a + b); }
#ifdef __SSE2__
    __m128 four(__m128 c, __m128 a, __m128 b) const { return _mm_sub_ps(c, _mm_mul_ps(_mm_set1_ps(k), _mm_add_ps(a, b))); }
#endif
};

// c[i] = op(c[i], a[i], b[i]) for i < n.
template <typename Op>
void apply(int32_t* c, const int32_t* a, const int32_t* b, size_t n, const Op& op) {
    size_t i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        for (; i + 4 <= n; i += 4) {
            __m128i v = op.four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), v);
        }
    }
#endif
    for (; i < n; ++i) c[i] = op.one(c[i], a[i], b[i]);
}

template <typename Op>
void apply(float* c, const float* a, const float* b, size_t n, const Op& op) {
    size_t i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(c + i, op.four(_mm_loadu_ps(c + i), _mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    }
#endif
    for (; i < n; ++i) c[i] = op.one(c[i], a[i], b[i]);
}

void scale(float* c, size_t n, float k) {
    size_t i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        const __m128 f = _mm_set1_ps(k);
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(c + i, _mm_mul_ps(_mm_loadu_ps(c + i), f));
    }
#endif
    for (; i < n; ++i) c[i] *= k;
}

// One lifting step over a line: target[i] = op(target[i], source(i + d - 1), source(i + d)) for i <
// targets, where a source index past either end is taken from the last one inside (the symmetric
// extension of the interleaved line).
template <typename T, typename Op>
void liftLine(T* target, int targets, const T* source, int sources, int d, const Op& op) {
    auto at = [&](int j) { return source[std::clamp(j, 0, sources - 1)]; };
    const int from = std::max(0, 1 - d), to = std::min(targets, sources - d);
    for (int i = 0; i < std::min(from, targets); ++i) target[i] = op.one(target[i], at(i + d - 1), at(i + d));
    if (to > from) apply(target + from, source + from + d - 1, source + from + d, size_t(to - from), op);
    for (int i = std::max(to, from); i < targets; ++i) target[i] = op.one(target[i], at(i + d - 1), at(i + d));
}

// Where the halves of a line of n samples with origin parity p lie: the low half first, n - lows
// high samples after it, and for each half the offset d of its neighbours in the other (a low sample
// at position 2i + p... sees high samples i - 1 + d and i + d).
struct Halves {
    int lows, highs;
    int lowD, highD;
    Halves(int n, int parity) {
        lows = parity ? n / 2 : (n + 1) / 2;
        highs = n - lows;
        lowD = parity ? 1 : 0;
        highD = parity ? 0 : 1;
    }
};

template <typename T>
struct Steps;

template <>
struct Steps<int32_t> {
    template <typename Lift>
    static void run(Lift lift) {
        lift(true, Predict53());
        lift(false, Update53());
    }
    static void scaleHalves(const Halves&, int32_t*, int32_t*, size_t) {}
    static void single(int32_t* x, size_t n) {
        for (size_t j = 0; j < n; ++j) x[j] /= 2;
    }
};

template <>
struct Steps<float> {
    static constexpr float alpha = -1.586134342059924f, beta = -0.052980118572961f, gamma = 0.882911075530934f,
                           delta = 0.443506852043971f, kappa = 1.230174104914001f;
    template <typename Lift>
    static void run(Lift lift) {
        lift(true, Lift97{delta});
        lift(false, Lift97{gamma});
        lift(true, Lift97{beta});
        lift(false, Lift97{alpha});
    }
    static void scaleHalves(const Halves& halves, float* low, float* high, size_t width) {
        scale(low, size_t(halves.lows) * width, kappa);
        scale(high, size_t(halves.highs) * width, 1.0f / kappa);
    }
    static void single(float* x, size_t n) {
        for (size_t j = 0; j < n; ++j) x[j] /= 2;
    }
};

// out[2i] = even[i], out[2i + 1] = odd[i] (there are as many odd samples as even ones, or one fewer).
template <typename T>
void interleave(const T* even, int evens, const T* odd, int odds, T* out) {
    static_assert(sizeof(T) == 4);
    int i = 0;
#ifdef __SSE2__
    if (vectorCodeOn()) {
        for (; i + 4 <= odds; i += 4) {
            const __m128 e = _mm_loadu_ps(reinterpret_cast<const float*>(even + i));
            const __m128 o = _mm_loadu_ps(reinterpret_cast<const float*>(odd + i));
            _mm_storeu_ps(reinterpret_cast<float*>(out + 2 * i), _mm_unpacklo_ps(e, o));
            _mm_storeu_ps(reinterpret_cast<float*>(out + 2 * i + 4), _mm_unpackhi_ps(e, o));
        }
    }
#endif
    for (; i < odds; ++i) {
        out[2 * i] = even[i];
        out[2 * i + 1] = odd[i];
    }
    if (evens > odds) out[2 * odds] = even[odds];
}

// Synthesises one row of n samples in place (halves in, interleaved out).
template <typename T>
void synthesizeRow(T* row, int n, int parity, std::vector<T>& line) {
    if (n == 1) {
        if (parity) Steps<T>::single(row, 1);
        return;
    }
    const Halves halves(n, parity);
    T* low = row;
    T* high = row + halves.lows;
    Steps<T>::scaleHalves(halves, low, high, 1);
    Steps<T>::run([&](bool lowStep, const auto& op) {
        if (lowStep)
            liftLine(low, halves.lows, high, halves.highs, halves.lowD, op);
        else
            liftLine(high, halves.highs, low, halves.lows, halves.highD, op);
    });
    line.resize(size_t(n));
    if (parity)
        interleave(high, halves.highs, low, halves.lows, line.data());
    else
        interleave(low, halves.lows, high, halves.highs, line.data());
    std::memcpy(row, line.data(), size_t(n) * sizeof(T));
}

// The lifting steps over the rows of a strip of width samples, in one sweep down the rows so that the
// rows being worked on stay in the cache. The steps alternate between the halves, the low one first;
// step s works on row t - 2 - 2 s at sweep position t, where the rows it reads are final for it and
// not yet changed by the step after it. A row k of a half is prepared (scaled) at position k. Each row
// sees the same operations on the same values as step after step over all rows would give.
template <typename T, typename Prepare, typename... Ops>
void liftStrip(T* const* lows, int lowCount, T* const* highs, int highCount, const Halves& halves, size_t width,
               Prepare prepare, const Ops&... ops) {
    constexpr int steps = int(sizeof...(Ops));
    const int end = std::max(lowCount, highCount) + 2 * steps;
    for (int t = 0; t < end; ++t) {
        prepare(t);
        int s = 0;
        auto step = [&](const auto& op) {
            const int i = t - 2 - 2 * s;
            if (s++ % 2 == 0) {
                if (i < 0 || i >= lowCount) return;
                const int j0 = std::clamp(i + halves.lowD - 1, 0, highCount - 1), j1 = std::clamp(i + halves.lowD, 0, highCount - 1);
                apply(lows[i], highs[j0], highs[j1], width, op);
            } else {
                if (i < 0 || i >= highCount) return;
                const int j0 = std::clamp(i + halves.highD - 1, 0, lowCount - 1), j1 = std::clamp(i + halves.highD, 0, lowCount - 1);
                apply(highs[i], lows[j0], lows[j1], width, op);
            }
        };
        (step(ops), ...);
    }
}

template <typename T>
struct StripSteps;

template <>
struct StripSteps<int32_t> {
    static void run(int32_t* const* lows, int nl, int32_t* const* highs, int nh, const Halves& halves, size_t width) {
        liftStrip(lows, nl, highs, nh, halves, width, [](int) {}, Predict53(), Update53());
    }
};

template <>
struct StripSteps<float> {
    static void run(float* const* lows, int nl, float* const* highs, int nh, const Halves& halves, size_t width) {
        using S = Steps<float>;
        auto prepare = [&](int k) {
            if (k < nl) scale(lows[k], width, S::kappa);
            if (k < nh) scale(highs[k], width, 1.0f / S::kappa);
        };
        liftStrip(lows, nl, highs, nh, halves, width, prepare, Lift97{S::delta}, Lift97{S::gamma}, Lift97{S::beta},
                  Lift97{S::alpha});
    }
};

// Synthesises the columns of a region of h rows (halves in, interleaved out), a strip of columns at a
// time.
template <typename T>
void synthesizeColumns(T* region, size_t stride, int w, int h, int parity, std::vector<T>& strip) {
    if (h == 1) {
        if (parity) Steps<T>::single(region, size_t(w));
        return;
    }
    const Halves halves(h, parity);
    constexpr int stripWidth = 256;
    std::vector<T*> lows(size_t(halves.lows)), highs(size_t(halves.highs));
    // A region narrower than a strip needs no more than its width: it may be millions of rows tall.
    strip.resize(size_t(h) * size_t(std::min(stripWidth, w)));
    for (int x0 = 0; x0 < w; x0 += stripWidth) {
        const size_t width = size_t(std::min(stripWidth, w - x0));
        for (int i = 0; i < halves.lows; ++i) lows[size_t(i)] = region + size_t(i) * stride + size_t(x0);
        for (int i = 0; i < halves.highs; ++i) highs[size_t(i)] = region + size_t(halves.lows + i) * stride + size_t(x0);
        StripSteps<T>::run(lows.data(), halves.lows, highs.data(), halves.highs, halves, width);
        for (int k = 0; k < h; ++k) {
            const int j = k + parity;
            const T* from = (j & 1) ? highs[size_t(j / 2)] : lows[size_t(j / 2 - parity)];
            std::memcpy(strip.data() + size_t(k) * width, from, width * sizeof(T));
        }
        for (int k = 0; k < h; ++k)
            std::memcpy(region + size_t(k) * stride + size_t(x0), strip.data() + size_t(k) * width, width * sizeof(T));
    }
}

template <typename T>
void inverse(T* buffer, TileComponent& tc) {
    const size_t stride = size_t(tc.width());
    std::vector<T> line;
    for (size_t r = 1; r < tc.resolutions.size(); ++r) {
        const Resolution& res = tc.resolutions[r];
        const int w = int(res.x1 - res.x0), h = int(res.y1 - res.y0);
        if (w <= 0 || h <= 0) continue;
        const int px = int(res.x0 & 1), py = int(res.y0 & 1);
        for (int y = 0; y < h; ++y) synthesizeRow(buffer + size_t(y) * stride, w, px, line);
        synthesizeColumns(buffer, stride, w, h, py, line);
    }
}

}  // namespace

void inverse53(TileComponent& tc) { inverse(tc.samples.data(), tc); }

void inverse97(TileComponent& tc) { inverse(tc.real.data(), tc); }

}  // namespace jpx
