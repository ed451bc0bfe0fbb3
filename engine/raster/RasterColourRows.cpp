// Rows of per-pixel colours painted through the clip (shadings computed pixel by pixel, repeated pattern
// cells). Each pixel of a row is painted once, so a transparent source composites once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/raster/Rasterizer.h"

bool Rasterizer::clipPixelBox(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    const ClipRegion& clip = state->clip;
    *x0 = std::max(clip.xMinI, 0);
    *y0 = std::max(clip.yMinI, 0);
    *x1 = std::min(clip.xMaxI, bitmap->width - 1);
    *y1 = std::min(clip.yMaxI, bitmap->height - 1);
    // Clip paths (text clips, shapes) often cover far less than the rectangle.
    for (const ClipRegion::ClipPath* p = clip.top.get(); p; p = p->below.get()) {
        int32_t a, b, c, d;
        if (clip.antialias)
            p->scanner.getBBoxAA(&a, &b, &c, &d);
        else
            p->scanner.getBBox(&a, &b, &c, &d);
        *x0 = std::max(*x0, a), *y0 = std::max(*y0, b), *x1 = std::min(*x1, c), *y1 = std::min(*y1, d);
    }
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
    // Without clip paths the coverage depends on the column alone: counted once, over the clip's columns.
    rowColumnCoverage = nullptr;
    int32_t x0, y0, x1, y1;
    if (rowAAClip && !state->clip.hasPaths() && !referenceMode && clipPixelBox(&x0, &y0, &x1, &y1)) {
        loadClipSpan(y0, x0, x1);
        if (int32_t(clipCoverage.size()) < bitmap->width) clipCoverage.resize(size_t(bitmap->width));
        for (int32_t x = x0; x <= x1; ++x) clipCoverage[size_t(x)] = uint8_t(countCoverage(x));
        rowColumnCoverage = clipCoverage.data();
    }
    for (int n = 0; n <= 16; ++n) coverageBytes[n] = uint8_t(std::lround(coverageTable[n] * 255));
    if (int32_t(rowShapeIndex.size()) < bitmap->width) rowShapeIndex.resize(size_t(bitmap->width));
}

void Rasterizer::beginBoxCoverage(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    boxCoverageOn = false;
    // Only clip paths make the coverage cost a scan; a box past 16 MB is not kept.
    if (!rowAAClip || rowColumnCoverage || !state->clip.hasPaths() || x0 > x1 || y0 > y1) return;
    const int64_t bytes = int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
    if (bytes > (int64_t(1) << 24)) return;
    boxCoverage.resize(size_t(bytes));
    boxRowCounted.assign(size_t(y1 - y0 + 1), 0);
    boxX0 = x0, boxY0 = y0, boxX1 = x1, boxY1 = y1;
    boxCoverageOn = true;
}

// The clip coverage of columns x0..x1 of device row y into the strip, the rest of it left as it was.
void Rasterizer::loadClipSpan(int32_t y, int32_t x0, int32_t x1) {
    const int32_t from = x0 >> 1, to = std::min((x1 >> 1) + 1, aaBuffer->rowSize);
    for (int32_t r = 0; r < 4; ++r) std::memset(aaBuffer->rows + int64_t(r) * aaBuffer->rowSize + from, 0xFF, size_t(to - from));
    state->clip.clipAALine(aaBuffer.get(), &x0, &x1, y);
    // The strip no longer holds a whole clip row, and fills must clear what was set.
    aaClipRow = -1;
    aaDirtyFrom = 0;
    aaDirtyTo = aaBuffer->rowSize;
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
            // Counts indexed by x - base.
            const uint8_t* counted = rowColumnCoverage;
            int32_t base = 0;
            if (!counted && boxCoverageOn && y >= boxY0 && y <= boxY1 && from >= boxX0 && to <= boxX1) {
                const size_t width = size_t(boxX1 - boxX0 + 1);
                uint8_t* row = boxCoverage.data() + size_t(y - boxY0) * width;
                if (!boxRowCounted[size_t(y - boxY0)]) {
                    loadClipSpan(y, boxX0, boxX1);
                    for (int32_t x = boxX0; x <= boxX1; ++x) row[x - boxX0] = uint8_t(countCoverage(x));
                    boxRowCounted[size_t(y - boxY0)] = 1;
                }
                counted = row, base = boxX0;
            } else if (!counted) {
                loadClipSpan(y, from, to);
            }
            for (int32_t x = from; x <= to; ++x) {
                if (!idx[x]) continue;
                const int32_t n = counted ? counted[x - base] : countCoverage(x);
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
