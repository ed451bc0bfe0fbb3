// Rows of per-pixel colours painted through the clip: shadings computed pixel by pixel, and pattern cells
// rendered once and repeated. Each pixel of a row is painted once, so a transparent source composites once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/raster/Rasterizer.h"

bool Rasterizer::clipPixelBox(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    const ClipRegion& clip = state->clip;
    *x0 = std::max(clip.xMinI, 0);
    *y0 = std::max(clip.yMinI, 0);
    *x1 = std::min(clip.xMaxI, bitmap->width - 1);
    *y1 = std::min(clip.yMaxI, bitmap->height - 1);
    return *x0 <= *x1 && *y0 <= *y1;
}

void Rasterizer::beginColourRows(double alpha) {
    if (!rowPipe) rowPipe = std::make_unique<CompositePipe>();
    SolidColor black(0, 0, 0);
    setupPipe(*rowPipe, &black, alpha, true, 0, 0);
    rowPipe->setShapes(glyphShapes, 256);
    // The clip's own anti-aliasing applies even while fills go without it (shadings switch it off).
    rowAAClip = aaBuffer != nullptr && state->clip.antialias;
    aaClipRow = -1;
    rowColumnCoverage = rowAAClip ? clipColumnCoverage() : nullptr;
    for (int n = 0; n <= 16; ++n) coverageBytes[n] = uint8_t(std::lround(coverageTable[n] * 255));
    if (int32_t(rowShapeIndex.size()) < bitmap->width) rowShapeIndex.resize(size_t(bitmap->width));
}

void Rasterizer::paintColourRow(int32_t y, int32_t x0, int32_t x1, const uint8_t* colours, const uint8_t* shapes) {
    ClipRegion& clip = state->clip;
    if (y < std::max(clip.yMinI, 0) || y > std::min(clip.yMaxI, bitmap->height - 1)) return;
    const int32_t from = std::max({x0, clip.xMinI, 0}), to = std::min({x1, clip.xMaxI, bitmap->width - 1});
    if (from > to) return;
    uint8_t* idx = rowShapeIndex.data();
    // With clip paths an anti-aliased clip is read from its coverage row (the span test looks at one
    // sub-row only); the rectangle alone is known from the columns.
    const int32_t inside = rowAAClip && clip.hasPaths() ? ClipRegion::Partial : clip.testSpan(from, to, y);
    if (inside == ClipRegion::AllOutside) return;
    for (int32_t x = from; x <= to; ++x) idx[x] = shapes ? shapes[x - x0] : 255;
    if (inside == ClipRegion::Partial) {
        if (rowAAClip) {
            if (!rowColumnCoverage && y != aaClipRow) loadClipRow(y);
            for (int32_t x = from; x <= to; ++x) {
                if (!idx[x]) continue;
                const int32_t n = rowColumnCoverage ? rowColumnCoverage[x] : countCoverage(x);
                if (n < 16) idx[x] = uint8_t(div255(idx[x] * coverageBytes[n]));
            }
        } else {
            for (int32_t x = from; x <= to; ++x)
                if (idx[x] && !clip.test(x, y)) idx[x] = 0;
        }
    }
    int32_t first = from, last = to;
    while (first <= last && !idx[first]) ++first;
    while (last >= first && !idx[last]) --last;
    if (first > last) return;
    rowPipe->paintColours(y, first, last, colours + 3 * (first - x0), idx + first);
    widenModified(first, y, last, y);
}

int32_t Rasterizer::repeatCell(const PageBitmap& cell, int32_t x, int32_t y, int32_t columns, int32_t rows, double dx,
                               double dy) {
    if (cell.colorMode != bitmap->colorMode || !cell.alphaPlane || columns <= 0 || rows <= 0) return rasterWrongMode;
    int32_t cx0, cy0, cx1, cy1;
    if (!clipPixelBox(&cx0, &cy0, &cx1, &cy1)) return rasterOk;
    const int32_t w = cell.width, h = cell.height;
    // The cell as R, G, B and alpha rows, and the painted columns of each row (first > last: none).
    std::vector<uint8_t> colours(size_t(w) * size_t(h) * 3);
    std::vector<int32_t> first(size_t(h), w), last(size_t(h), -1);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = cell.rowPointer(r);
        const uint8_t* alpha = cell.alphaPlane + int64_t(r) * w;
        uint8_t* out = &colours[size_t(r) * size_t(w) * 3];
        for (int32_t i = 0; i < w; ++i, out += 3) {
            PageBitmap::rowPixel(cell.colorMode, row, i, out);
            if (cell.colorMode == ColorMode::Gray8) out[1] = out[2] = out[0];
            if (alpha[i]) {
                first[size_t(r)] = std::min(first[size_t(r)], i);
                last[size_t(r)] = i;
            }
        }
    }
    // Whole-pixel offsets of the copies; copies that never overlap sideways share one row buffer.
    std::vector<int32_t> ox(static_cast<size_t>(columns)), oy(static_cast<size_t>(rows));
    for (int32_t i = 0; i < columns; ++i) ox[size_t(i)] = int32_t(std::lround(i * dx));
    for (int32_t j = 0; j < rows; ++j) oy[size_t(j)] = int32_t(std::lround(j * dy));
    int32_t minGap = INT32_MAX;
    for (int32_t i = 1; i < columns; ++i) minGap = std::min(minGap, std::abs(ox[size_t(i)] - ox[size_t(i - 1)]));
    const bool apart = minGap >= w;
    // The range of copy indices whose offset o (o = round(k step)) can place [lo, hi] of the cell over
    // [from, to]; a little wide, each one is checked.
    auto range = [](double step, int32_t count, double from, double to, int32_t* k0, int32_t* k1) {
        if (step == 0) {
            *k0 = 0, *k1 = count - 1;
            return;
        }
        double a = from / step, b = to / step;
        if (a > b) std::swap(a, b);
        *k0 = int32_t(std::max(0.0, std::floor(a) - 1));
        *k1 = int32_t(std::min(double(count - 1), std::ceil(b) + 1));
    };

    beginColourRows(1.0);
    std::vector<uint8_t> rowColours, rowShapes;
    if (apart) {
        rowColours.resize(size_t(cx1 - cx0 + 1) * 3);
        rowShapes.resize(size_t(cx1 - cx0 + 1));
    }
    for (int32_t yy = cy0; yy <= cy1; ++yy) {
        int32_t j0, j1;
        range(dy, rows, double(yy - y - h), double(yy - y), &j0, &j1);
        for (int32_t j = j0; j <= j1; ++j) {
            const int32_t r = yy - y - oy[size_t(j)];
            if (r < 0 || r >= h || first[size_t(r)] > last[size_t(r)]) continue;
            const int32_t lo = first[size_t(r)], hi = last[size_t(r)];
            const uint8_t* cellColours = &colours[size_t(r) * size_t(w) * 3];
            const uint8_t* cellAlpha = cell.alphaPlane + int64_t(r) * w;
            int32_t i0, i1;
            range(dx, columns, double(cx0 - x - hi), double(cx1 - x - lo), &i0, &i1);
            if (!apart) {
                for (int32_t i = i0; i <= i1; ++i) {
                    const int32_t at = x + ox[size_t(i)];
                    paintColourRow(yy, at + lo, at + hi, cellColours + 3 * lo, cellAlpha + lo);
                }
                continue;
            }
            // Side by side: the copies of this row of cells go into one row, painted once.
            int32_t spanLo = INT32_MAX, spanHi = INT32_MIN;
            for (int32_t i = i0; i <= i1; ++i) {
                const int32_t at = x + ox[size_t(i)];
                const int32_t a = std::max(at + lo, cx0), b = std::min(at + hi, cx1);
                if (a > b) continue;
                if (spanLo > spanHi) {
                    spanLo = a, spanHi = b;
                    std::memset(rowShapes.data(), 0, rowShapes.size());
                }
                spanLo = std::min(spanLo, a), spanHi = std::max(spanHi, b);
                std::memcpy(&rowColours[size_t(a - cx0) * 3], cellColours + 3 * (a - at), size_t(b - a + 1) * 3);
                std::memcpy(&rowShapes[size_t(a - cx0)], cellAlpha + (a - at), size_t(b - a + 1));
            }
            if (spanLo <= spanHi)
                paintColourRow(yy, spanLo, spanHi, &rowColours[size_t(spanLo - cx0) * 3], &rowShapes[size_t(spanLo - cx0)]);
        }
    }
    return rasterOk;
}
