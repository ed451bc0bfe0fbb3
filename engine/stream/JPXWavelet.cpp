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

void synthesize53(int32_t* x, int n, int parity) {
    if (n == 1) {
        if (parity) x[0] /= 2;
        return;
    }
    for (int k = (parity & 1); k < n; k += 2) {
        int32_t a = x[mirror(k - 1, n)], b = x[mirror(k + 1, n)];
        x[k] -= int32_t((int64_t(a) + b + 2) >> 2);
    }
    for (int k = 1 - (parity & 1); k < n; k += 2) {
        int32_t a = x[mirror(k - 1, n)], b = x[mirror(k + 1, n)];
        x[k] += int32_t((int64_t(a) + b) >> 1);
    }
}

void synthesize97(float* x, int n, int parity) {
    if (n == 1) {
        if (parity) x[0] /= 2;
        return;
    }
    constexpr float alpha = -1.586134342059924f, beta = -0.052980118572961f, gamma = 0.882911075530934f,
                    delta = 0.443506852043971f, kappa = 1.230174104914001f;
    int even = parity & 1, odd = 1 - even;
    for (int k = even; k < n; k += 2) x[k] *= kappa;
    for (int k = odd; k < n; k += 2) x[k] *= 1.0f / kappa;
    for (int k = even; k < n; k += 2) x[k] -= delta * (x[mirror(k - 1, n)] + x[mirror(k + 1, n)]);
    for (int k = odd; k < n; k += 2) x[k] -= gamma * (x[mirror(k - 1, n)] + x[mirror(k + 1, n)]);
    for (int k = even; k < n; k += 2) x[k] -= beta * (x[mirror(k - 1, n)] + x[mirror(k + 1, n)]);
    for (int k = odd; k < n; k += 2) x[k] -= alpha * (x[mirror(k - 1, n)] + x[mirror(k + 1, n)]);
}

template <typename T, void (*Synth)(T*, int, int)>
void inverse(std::vector<T>& buffer, TileComponent& tc) {
    const size_t stride = size_t(tc.width());
    std::vector<T> line;
    for (size_t r = 1; r < tc.resolutions.size(); ++r) {
        const Resolution& res = tc.resolutions[r];
        const Resolution& prev = tc.resolutions[r - 1];
        int w = int(res.x1 - res.x0), h = int(res.y1 - res.y0);
        if (w <= 0 || h <= 0) continue;
        int lw = int(prev.x1 - prev.x0), lh = int(prev.y1 - prev.y0);
        int px = int(res.x0 & 1), py = int(res.y0 & 1);
        line.resize(size_t(std::max(w, h)));
        for (int y = 0; y < h; ++y) {
            T* row = buffer.data() + size_t(y) * stride;
            for (int k = 0; k < w; ++k) {
                int j = k + px;
                line[size_t(k)] = (j & 1) ? row[lw + j / 2] : row[j / 2 - px];
            }
            Synth(line.data(), w, px);
            for (int k = 0; k < w; ++k) row[k] = line[size_t(k)];
        }
        for (int x = 0; x < w; ++x) {
            T* column = buffer.data() + size_t(x);
            for (int k = 0; k < h; ++k) {
                int j = k + py;
                line[size_t(k)] = (j & 1) ? column[size_t(lh + j / 2) * stride] : column[size_t(j / 2 - py) * stride];
            }
            Synth(line.data(), h, py);
            for (int k = 0; k < h; ++k) column[size_t(k) * stride] = line[size_t(k)];
        }
    }
}

}  // namespace

void inverse53(TileComponent& tc) { inverse<int32_t, synthesize53>(tc.samples, tc); }

void inverse97(TileComponent& tc) { inverse<float, synthesize97>(tc.real, tc); }

}  // namespace jpx
