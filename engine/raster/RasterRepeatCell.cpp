// A pattern cell drawn once, painted at every place of its lattice. Copies go to whole pixels, each from
// the cell shifted by the quarter pixel nearest to its own fraction, so that copies fall within an eighth
// of a pixel of where their tiles lie and no seams show between them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/raster/Rasterizer.h"

namespace {

constexpr int kPhases = 4;

// The cell as R, G, B and alpha rows, shifted right and down by quarter pixels (each shift made when first
// asked for); every image is a pixel wider and taller than the cell.
class ShiftedCells {
public:
    struct Image {
        std::vector<uint8_t> rgb, alpha;
        std::vector<int32_t> first, last; // painted columns of each row (first > last: none)
    };

    explicit ShiftedCells(const PageBitmap& cell) : w(cell.width + 1), h(cell.height + 1), stride(w + 1) {
        // Premultiplied, so that shifting does not darken the edges. A blank row and column go before the
        // cell: the shifts read them where a pixel has no neighbour, and adding their zeros changes no sum.
        alphas.assign(size_t(stride) * size_t(h + 1), 0);
        weighted.assign(size_t(stride) * size_t(h + 1) * 3, 0);
        for (int32_t r = 0; r < cell.height; ++r) {
            const uint8_t* row = cell.rowPointer(r);
            const uint8_t* alpha = cell.alphaPlane + int64_t(r) * cell.width;
            for (int32_t i = 0; i < cell.width; ++i) {
                uint8_t c[3] = {0, 0, 0};
                PageBitmap::rowPixel(cell.colorMode, row, i, c);
                if (cell.colorMode == ColorMode::Gray8) c[1] = c[2] = c[0];
                const size_t k = source(i, r);
                alphas[k] = alpha[i];
                for (int ch = 0; ch < 3; ++ch) weighted[3 * k + ch] = float(alpha[i]) * c[ch];
            }
        }
    }
    int32_t width() const { return w; }
    int32_t height() const { return h; }

    const Image& at(int qx, int qy) {
        std::unique_ptr<Image>& slot = images[size_t(qy * kPhases + qx)];
        if (!slot) slot = make(double(qx) / kPhases, double(qy) / kPhases);
        return *slot;
    }

private:
    std::unique_ptr<Image> make(double dx, double dy) const {
        auto img = std::make_unique<Image>();
        img->rgb.assign(size_t(w) * size_t(h) * 3, 0);
        img->alpha.assign(size_t(w) * size_t(h), 0);
        img->first.assign(size_t(h), w);
        img->last.assign(size_t(h), -1);
        // Pixel (X, Y) takes (1 - dx) of column X and dx of column X - 1, and the same down the rows.
        const double wx[2] = {1 - dx, dx}, wy[2] = {1 - dy, dy};
        const double f[4] = {wx[0] * wy[0], wx[1] * wy[0], wx[0] * wy[1], wx[1] * wy[1]};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The pixel itself, the one to its left, the one above and the one above that.
                const size_t taps[4] = {source(x, y), source(x - 1, y), source(x, y - 1), source(x - 1, y - 1)};
                if (!(alphas[taps[0]] | alphas[taps[1]] | alphas[taps[2]] | alphas[taps[3]])) continue;
                double a = 0, c[3] = {0, 0, 0};
                for (int t = 0; t < 4; ++t) {
                    const size_t k = taps[t];
                    a += f[t] * alphas[k];
                    for (int ch = 0; ch < 3; ++ch) c[ch] += f[t] * weighted[3 * k + ch];
                }
                const size_t k = size_t(y) * size_t(w) + size_t(x);
                const int32_t alpha = int32_t(a + 0.5);
                if (alpha <= 0) continue;
                img->alpha[k] = uint8_t(std::min(alpha, 255));
                for (int ch = 0; ch < 3; ++ch) img->rgb[3 * k + ch] = uint8_t(std::min(255.0, c[ch] / a + 0.5));
                img->first[size_t(y)] = std::min(img->first[size_t(y)], x);
                img->last[size_t(y)] = x;
            }
        return img;
    }

    // Where source pixel (x, y) is kept; x and y may be -1.
    size_t source(int32_t x, int32_t y) const { return size_t(y + 1) * size_t(stride) + size_t(x + 1); }

    int32_t w, h, stride;
    std::vector<uint8_t> alphas;
    std::vector<float> weighted;
    std::array<std::unique_ptr<Image>, kPhases * kPhases> images;
};

// Where a copy goes: whole pixels, and the quarter pixels left over.
struct Place {
    int32_t at;
    int quarter;
};

Place place(double offset) {
    double whole = std::floor(offset);
    int quarter = int(std::lround((offset - whole) * kPhases));
    if (quarter == kPhases) whole += 1, quarter = 0;
    return {int32_t(std::clamp(whole, -1e9, 1e9)), quarter};
}

} // namespace

int32_t Rasterizer::repeatCell(const PageBitmap& cell, int32_t x, int32_t y, int32_t columns, int32_t rows,
                               const double* steps) {
    if (cell.colorMode != bitmap->colorMode || !cell.alphaPlane || columns <= 0 || rows <= 0) return rasterWrongMode;
    int32_t cx0, cy0, cx1, cy1;
    if (!clipPixelBox(&cx0, &cy0, &cx1, &cy1)) return rasterOk;
    ShiftedCells cells(cell);
    const int32_t w = cells.width(), h = cells.height();
    beginColourRows(1.0);
    // The copies cross each row of the clip many times: its coverage is counted once a row.
    beginBoxCoverage(cx0, cy0, cx1, cy1);
    struct EndBox {
        Rasterizer* r;
        ~EndBox() { r->endBoxCoverage(); }
    } endBox{this};
    // Columns outside the clip's pixel box are never painted.
    auto paintRow = [&](const ShiftedCells::Image& img, int32_t yy, int32_t r, int32_t at) {
        const int32_t lo = std::max(img.first[size_t(r)], cx0 - at), hi = std::min(img.last[size_t(r)], cx1 - at);
        if (lo > hi) return;
        const size_t k = size_t(r) * size_t(w) + size_t(lo);
        paintColourRow(yy, at + lo, at + hi, &img.rgb[3 * k], &img.alpha[k]);
    };

    const bool upright = steps[1] == 0 && steps[2] == 0, turned = steps[0] == 0 && steps[3] == 0;
    if (!upright && !turned) {
        // A slanted lattice: copy by copy.
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i) {
                const Place px = place(x + i * steps[0] + j * steps[2]), py = place(y + i * steps[1] + j * steps[3]);
                if (px.at > cx1 || px.at + w <= cx0 || py.at > cy1 || py.at + h <= cy0) continue;
                const ShiftedCells::Image& img = cells.at(px.quarter, py.quarter);
                for (int32_t r = std::max(0, cy0 - py.at); r < h && py.at + r <= cy1; ++r) paintRow(img, py.at + r, r, px.at);
            }
        return rasterOk;
    }

    // Along the device axes: row by row, the copies of a row of cells gathered into one row of pixels for
    // as long as they do not overlap. A lattice turned a quarter runs its rows of tiles down the page.
    const int32_t across = upright ? columns : rows, down = upright ? rows : columns;
    const double dx = upright ? steps[0] : steps[2], dy = upright ? steps[3] : steps[1];
    std::vector<Place> px(static_cast<size_t>(across)), py(static_cast<size_t>(down));
    for (int32_t i = 0; i < across; ++i) px[size_t(i)] = place(x + i * dx);
    for (int32_t j = 0; j < down; ++j) py[size_t(j)] = place(y + j * dy);
    // The copy indices whose offset k step can place cell columns or rows over from..to; a little wide,
    // each one is checked.
    auto range = [](double step, int32_t count, double from, double to, int32_t* k0, int32_t* k1) {
        if (step == 0) {
            *k0 = 0, *k1 = count - 1;
            return;
        }
        double a = from / step, b = to / step;
        if (a > b) std::swap(a, b);
        *k0 = int32_t(std::clamp(std::floor(a) - 1, 0.0, double(count)));
        *k1 = int32_t(std::clamp(std::ceil(b) + 1, -1.0, double(count - 1)));
    };
    std::vector<uint8_t> rowColours(size_t(cx1 - cx0 + 1) * 3), rowShapes(static_cast<size_t>(cx1 - cx0 + 1), 0);
    int32_t spanLo = INT32_MAX, spanHi = INT32_MIN;
    auto flush = [&](int32_t yy) {
        if (spanLo > spanHi) return;
        paintColourRow(yy, spanLo, spanHi, &rowColours[size_t(spanLo - cx0) * 3], &rowShapes[size_t(spanLo - cx0)]);
        std::memset(&rowShapes[size_t(spanLo - cx0)], 0, size_t(spanHi - spanLo + 1));
        spanLo = INT32_MAX, spanHi = INT32_MIN;
    };
    for (int32_t yy = cy0; yy <= cy1; ++yy) {
        int32_t j0, j1;
        range(dy, down, double(yy - y - h), double(yy - y), &j0, &j1);
        for (int32_t j = j0; j <= j1; ++j) {
            const int32_t r = yy - py[size_t(j)].at;
            if (r < 0 || r >= h) continue;
            int32_t i0, i1;
            range(dx, across, double(cx0 - x - w), double(cx1 - x), &i0, &i1);
            for (int32_t i = i0; i <= i1; ++i) {
                const ShiftedCells::Image& img = cells.at(px[size_t(i)].quarter, py[size_t(j)].quarter);
                const int32_t at = px[size_t(i)].at;
                const int32_t a = std::max(at + img.first[size_t(r)], cx0), b = std::min(at + img.last[size_t(r)], cx1);
                if (a > b) continue;
                // A copy over pixels already gathered composites after them, not instead of them.
                if (a <= spanHi && b >= spanLo) flush(yy);
                spanLo = std::min(spanLo, a), spanHi = std::max(spanHi, b);
                const size_t k = size_t(r) * size_t(w) + size_t(a - at);
                std::memcpy(&rowColours[size_t(a - cx0) * 3], &img.rgb[3 * k], size_t(b - a + 1) * 3);
                std::memcpy(&rowShapes[size_t(a - cx0)], &img.alpha[k], size_t(b - a + 1));
            }
            flush(yy);
        }
    }
    return rasterOk;
}
