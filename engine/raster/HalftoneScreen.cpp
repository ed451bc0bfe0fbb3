/*
 * Builds square matrices of threshold cells and uses them to turn one grey value into rows of on
 * and off bits. The constructor only limits the parameters; attach finds or builds the matrix and
 * copies its pointer, side and value range into the screen. Finished matrices sit in a small
 * mutex-guarded cache and are shared between screens of equal parameters. A cell is on when its
 * threshold is at most the value.
 */
#include "engine/raster/HalftoneScreen.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The screen's own generator, so a stochastic screen is the same on every run and platform.
class ScreenRandom {
public:
    explicit ScreenRandom(uint32_t seed) : state(seed) {}
    // The unsigned state wraps by design, and the result is 15 bits, 0 to 32767. Seed 123 gives
    // 440 first.
    int32_t next() {
        state = state * 214013u + 2531011u;
        return int32_t((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state;
};


// Ranks the cells from 1 to size * size so that successive ranks lie far apart: each level sends
// four neighbouring ranks to cells delta apart, and deeper levels add multiples of 4 * o. For size
// 2, started at (1,1), ranks 1 to 4 go to (1,1), (0,0), (0,1) and (1,0) with thresholds 1, 85, 170
// and 255. Size must be a power of two above 1, or the halving misses cells or the scaling divides
// by zero.
void buildDispersed(HalftoneCells& c, int32_t i, int32_t j, int32_t val, int32_t delta, int32_t o) {
    RasterVector<uint8_t>& matrix = c.matrix;
    const int32_t size = c.size;
    if (delta == 0) {
        matrix[size_t(i) * size + j] = uint8_t(1 + (254 * (val - 1)) / (size * size - 1));
        return;
    }
    int32_t d = delta / 2;
    buildDispersed(c, i, j, val, d, 4 * o);
    buildDispersed(c, (i + delta) % size, (j + delta) % size, val + o, d, 4 * o);
    buildDispersed(c, (i + delta) % size, j, val + 2 * o, d, 4 * o);
    buildDispersed(c, (i + 2 * delta) % size, (j + delta) % size, val + 3 * o, d, 4 * o);
}

// Only the left half is ranked, by distance from a corner of its h by h tile, farthest cells
// getting the lowest thresholds. The right half repeats it shifted by h rows, half a step higher,
// so n has to be even. For n = 2 the rows become 1, 255 and 170, 85.
void buildClustered(HalftoneCells& screen) {
    RasterVector<uint8_t>& matrix = screen.matrix;
    const int32_t n = screen.size, h = n / 2;
    RasterVector<double> dist(size_t(h) * n);
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < h; ++x) {
            double dx, dy;
            if (y < h) {
                if (x + y < h - 1) {
                    dx = x + 0.5;
                    dy = y + 0.5;
                } else {
                    dx = x + 0.5 - h;
                    dy = y + 0.5 - h;
                }
            } else {
                int32_t yp = y - h;
                if (x < yp) {
                    dx = x + 0.5;
                    dy = yp + 0.5 - h;
                } else {
                    dx = x + 0.5 - h;
                    dy = yp + 0.5;
                }
            }
            dist[size_t(y) * h + x] = dx * dx + dy * dy;
        }
    }
    // Picking the farthest free cell each time, first found on ties, is a stable sort by distance.
    RasterVector<int32_t> order(static_cast<size_t>(n * h));
    for (int32_t c = 0; c < n * h; ++c) order[size_t(c)] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return dist[size_t(a)] > dist[size_t(b)]; });
    for (int32_t k = 0; k < n * h; ++k) {
        const int32_t best = order[size_t(k)];
        int32_t y = best / h, x = best % h;
        matrix[size_t(y) * n + x] = uint8_t(1 + (508 * k) / (n * n - 1));
        int32_t py = y < h ? y + h : y - h;
        matrix[size_t(py) * n + x + h] = uint8_t(1 + (508 * k + 254) / (n * n - 1));
    }
}

void buildStochastic(HalftoneCells& screen, int32_t r) {
    RasterVector<uint8_t>& matrix = screen.matrix;
    const int32_t n = screen.size, cells = n * n;
    ScreenRandom rng(123);
    RasterVector<int32_t> order(static_cast<size_t>(cells));
    for (int32_t i = 0; i < cells; ++i) order[size_t(i)] = i;
    // An in-place shuffle: q is below 32768, so j stays within i..cells - 1. The 64-bit product
    // leaves room for large screens.
    for (int32_t i = 0; i < cells; ++i) {
        int64_t q = rng.next();
        int32_t j = i + int32_t(q * (cells - i) / 32768);
        std::swap(order[size_t(i)], order[size_t(j)]);
    }
    RasterVector<uint8_t> covered(static_cast<size_t>(cells), 0);
    RasterVector<int32_t> centres;
    centres.reserve(32);
    // Taking cells in random order, each one still uncovered becomes a centre and blocks the
    // square of radius r around it. Coordinates wrap, since the matrix is tiled: with n = 8, row
    // -2 becomes row 6.
    for (int32_t c : order) {
        if (covered[size_t(c)]) continue;
        centres.push_back(c);
        int32_t cx = c % n, cy = c / n;
        for (int32_t b = -r; b <= r; ++b)
            for (int32_t a = -r; a <= r; ++a)
                covered[size_t(((cy + b) % n + n) % n * n + ((cx + a) % n + n) % n)] = 1;
    }
    RasterVector<int32_t> owner(static_cast<size_t>(cells));
    RasterVector<int32_t> distance(static_cast<size_t>(cells));
    for (int32_t c = 0; c < cells; ++c) {
        int32_t x = c % n, y = c / n, best = 0, bestD = 0;
        for (size_t k = 0; k < centres.size(); ++k) {
            int32_t dx = std::abs(x - centres[k] % n), dy = std::abs(y - centres[k] / n);
            // The shorter way round the tile counts: with n = 8, columns 7 and 0 are 1 apart, not
            // 7.
            dx = std::min(dx, n - dx);
            dy = std::min(dy, n - dy);
            int32_t d = dx * dx + dy * dy;
            if (k == 0 || d < bestD) {
                best = int32_t(k);
                bestD = d;
            }
        }
        owner[size_t(c)] = best;
        distance[size_t(c)] = bestD;
    }
    RasterVector<int32_t> mine;
    for (size_t k = 0; k < centres.size(); ++k) {
        mine.clear();
        for (int32_t c = 0; c < cells; ++c)
            if (owner[size_t(c)] == int32_t(k)) mine.push_back(c);
        // Equal distances keep their row order.
        std::stable_sort(mine.begin(), mine.end(),
                         [&](int32_t a, int32_t b) { return distance[size_t(a)] < distance[size_t(b)]; });
        // A centre always owns itself, so m is at least 1. Thresholds fall from 255 at the centre
        // to 1 at the farthest cell; four cells get 255, 171, 86 and 1.
        const int32_t m = int32_t(mine.size());
        for (int32_t i = 0; i < m; ++i)
            matrix[size_t(mine[size_t(i)])] = uint8_t(m == 1 ? 255 : 255 - (254 * i) / (m - 1));
    }
}

std::shared_ptr<const HalftoneCells> build(ScreenParams p) {
    auto built = std::make_shared<HalftoneCells>();
    HalftoneCells& c = *built;
    RasterVector<uint8_t>& matrix = c.matrix;
    int32_t& size = c.size;
    switch (p.type) {
    case ScreenParams::Clustered:
        // Rounds down to an even side, 7 to 6, as buildClustered splits the matrix in halves.
        size = std::max(2, p.size & ~1);
        matrix.assign(size_t(size) * size, 0);
        buildClustered(c);
        break;
    case ScreenParams::StochasticClustered:
        size = std::max(p.size, 2 * std::max(p.dotRadius, 0));
        if (size < 2) size = 2;
        matrix.assign(size_t(size) * size, 0);
        buildStochastic(c, std::max(p.dotRadius, 0));
        break;
    default:
        // Rounds up to a power of two, 5 to 8, as buildDispersed requires.
        size = 1;
        while (size < p.size) size <<= 1;
        matrix.assign(size_t(size) * size, 0);
        if (size == 1)
            matrix[0] = 128; // a one-cell screen is a plain threshold at mid grey
        else
            buildDispersed(c, size / 2, size / 2, 1, size / 2, 1);
        break;
    }

    int black = int(std::floor(p.blackThreshold * 255.0 + 0.5));
    if (black <= 0) black = 1;
    int white = int(std::floor(p.whiteThreshold * 255.0 + 0.5));
    for (uint8_t& v : matrix) {
        // Gamma reshapes the thresholds before the limits apply: 128 with gamma 2 becomes 64.
        double t = std::floor(std::pow(v / 255.0, p.gamma) * 255.0 + 0.5);
        int cv = t < 0 ? 0 : t > 255 ? 255 : int(t);
        if (cv < black)
            cv = black;
        else if (cv >= white)
            cv = white;
        v = uint8_t(std::clamp(cv, 0, 255));
    }
    c.minValue = *std::min_element(matrix.begin(), matrix.end());
    c.maxValue = *std::max_element(matrix.begin(), matrix.end());
    return built;
}

// Every parameter that build reads must be compared here, or different screens would share one
// matrix.
bool sameParams(const ScreenParams& a, const ScreenParams& b) {
    return a.type == b.type && a.size == b.size && a.dotRadius == b.dotRadius && a.gamma == b.gamma &&
           a.blackThreshold == b.blackThreshold && a.whiteThreshold == b.whiteThreshold;
}

} // namespace

HalftoneScreen::HalftoneScreen(const ScreenParams* given) : params(given ? *given : ScreenParams()) {
    params.size = std::min(params.size, kMaxScreenSize);
    params.dotRadius = std::min(params.dotRadius, kMaxScreenSize / 2);
}

void HalftoneScreen::attach() const {
    // The stochastic screen takes tens of milliseconds to build: keep the last few for every page.
    static std::mutex lock;
    static std::vector<std::pair<ScreenParams, std::shared_ptr<const HalftoneCells>>> built;
    {
        // The lock is held while building, so a second thread wanting the same screen waits and
        // then finds it. Eviction drops the oldest entry, but screens already holding those cells
        // keep them alive.
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& entry : built)
            if (sameParams(entry.first, params)) cells = entry.second;
        if (!cells) {
            cells = build(params);
            if (built.size() >= 4) built.erase(built.begin());
            built.emplace_back(params, cells);
        }
    }
    data = cells->matrix.data();
    side = cells->size;
    minimum = cells->minValue;
    maximum = cells->maxValue;
}


void HalftoneScreen::writeBits(uint8_t* row, int32_t x0, int32_t x1, int32_t y, uint8_t value) const {
    prepare();
    auto put = [row](int32_t x, bool on) {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        if (on)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= uint8_t(~bit);
    };
    // Negative coordinates would make % yield a negative index, and values outside the cells'
    // range need no walk, so these cases go through test.
    if (x0 < 0 || y < 0 || value < minimum || value >= maximum) {
        for (int32_t x = x0; x <= x1; ++x) put(x, test(x, y, value));
        return;
    }
    // One row of cells, walked along with x; whole bytes are assembled and stored at once.
    const uint8_t* cellRow = data + size_t(y % side) * size_t(side);
    int32_t x = x0, xx = x0 % side;
    auto next = [&]() {
        const bool on = cellRow[xx] <= value;
        if (++xx == side) xx = 0;
        return on;
    };
    // Bits outside x0..x1 must survive, so only bytes wholly inside the span are overwritten. For
    // 5..20, pixels 5 to 7 are set singly, 8 to 15 as one byte, and 16 to 20 singly. next has to
    // run exactly once per pixel to stay in step with x.
    for (; x <= x1 && (x & 7); ++x) put(x, next());
    for (; x + 7 <= x1; x += 8) {
        uint32_t b = 0;
        for (int k = 0; k < 8; ++k) b = (b << 1) | uint32_t(next());
        row[x >> 3] = uint8_t(b);
    }
    for (; x <= x1; ++x) put(x, next());
}
