// Inverse discrete wavelet transforms: reversible 5-3 on integers, irreversible 9-7 on floats, with
// whole-sample symmetric extension. Subbands sit in the buffer by halves (low part first) and are
// interleaved by the absolute parity of each resolution's origin.
#include <algorithm>
#include <vector>

#include "engine/stream/JPXCodestream.h"

namespace jpx {

namespace {

inline int mirror(int j, int n) {
    if (j < 0) j = -j;
    if (j >= n) j = 2 * n - 2 - j;
    return j;
}

// Each of n positions holds lanes values side by side (one lane for a row, a strip of columns for the
// vertical pass), so the lifting loops run over contiguous memory.
template <typename T, typename Step>
inline void lift(T* x, int n, int lanes, int first, Step step) {
    for (int k = first; k < n; k += 2) {
        const T* a = x + size_t(mirror(k - 1, n)) * size_t(lanes);
        const T* b = x + size_t(mirror(k + 1, n)) * size_t(lanes);
        T* c = x + size_t(k) * size_t(lanes);
        for (int j = 0; j < lanes; ++j) c[j] = step(c[j], a[j], b[j]);
    }
}

void synthesize53(int32_t* x, int n, int parity, int lanes) {
    if (n == 1) {
        if (parity)
            for (int j = 0; j < lanes; ++j) x[j] /= 2;
        return;
    }
    int even = parity & 1, odd = 1 - even;
    lift(x, n, lanes, even, [](int32_t c, int32_t a, int32_t b) { return c - int32_t((int64_t(a) + b + 2) >> 2); });
    lift(x, n, lanes, odd, [](int32_t c, int32_t a, int32_t b) { return c + int32_t((int64_t(a) + b) >> 1); });
}

void synthesize97(float* x, int n, int parity, int lanes) {
    if (n == 1) {
        if (parity)
            for (int j = 0; j < lanes; ++j) x[j] /= 2;
        return;
    }
    constexpr float alpha = -1.586134342059924f, beta = -0.052980118572961f, gamma = 0.882911075530934f,
                    delta = 0.443506852043971f, kappa = 1.230174104914001f;
    int even = parity & 1, odd = 1 - even;
    for (int k = 0; k < n; ++k) {
        float scale = ((k & 1) == even) ? kappa : 1.0f / kappa;
        float* c = x + size_t(k) * size_t(lanes);
        for (int j = 0; j < lanes; ++j) c[j] *= scale;
    }
    lift(x, n, lanes, even, [=](float c, float a, float b) { return c - delta * (a + b); });
    lift(x, n, lanes, odd, [=](float c, float a, float b) { return c - gamma * (a + b); });
    lift(x, n, lanes, even, [=](float c, float a, float b) { return c - beta * (a + b); });
    lift(x, n, lanes, odd, [=](float c, float a, float b) { return c - alpha * (a + b); });
}

template <typename T, void (*Synth)(T*, int, int, int)>
void inverse(std::vector<T>& buffer, TileComponent& tc) {
    const size_t stride = size_t(tc.width());
    constexpr int strip = 32;
    std::vector<T> line;
    for (size_t r = 1; r < tc.resolutions.size(); ++r) {
        const Resolution& res = tc.resolutions[r];
        const Resolution& prev = tc.resolutions[r - 1];
        int w = int(res.x1 - res.x0), h = int(res.y1 - res.y0);
        if (w <= 0 || h <= 0) continue;
        int lw = int(prev.x1 - prev.x0), lh = int(prev.y1 - prev.y0);
        int px = int(res.x0 & 1), py = int(res.y0 & 1);
        line.resize(size_t(std::max(w, h)) * strip);
        for (int y = 0; y < h; ++y) {
            T* row = buffer.data() + size_t(y) * stride;
            for (int k = 0; k < w; ++k) {
                int j = k + px;
                line[size_t(k)] = (j & 1) ? row[lw + j / 2] : row[j / 2 - px];
            }
            Synth(line.data(), w, px, 1);
            for (int k = 0; k < w; ++k) row[k] = line[size_t(k)];
        }
        for (int x0 = 0; x0 < w; x0 += strip) {
            int lanes = std::min(strip, w - x0);
            for (int k = 0; k < h; ++k) {
                int j = k + py;
                const T* source = buffer.data() + size_t((j & 1) ? lh + j / 2 : j / 2 - py) * stride + size_t(x0);
                std::copy(source, source + lanes, line.data() + size_t(k) * size_t(lanes));
            }
            Synth(line.data(), h, py, lanes);
            for (int k = 0; k < h; ++k) {
                const T* source = line.data() + size_t(k) * size_t(lanes);
                std::copy(source, source + lanes, buffer.data() + size_t(k) * stride + size_t(x0));
            }
        }
    }
}

}  // namespace

void inverse53(TileComponent& tc) { inverse<int32_t, synthesize53>(tc.samples, tc); }

void inverse97(TileComponent& tc) { inverse<float, synthesize97>(tc.real, tc); }

}  // namespace jpx
