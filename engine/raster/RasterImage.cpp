#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/raster/ImageBoxRows.h"
#include "engine/raster/Rasterizer.h"

namespace {

// Where an image's unit square lands: a grid of W x H destination pixels, each mapped to a device
// pixel, rows optionally sheared, optionally turned a quarter.
struct ImageGrid {
    bool rotated = false;
    int32_t x0 = 0, y0 = 0, W = 1, H = 1, xs = 1, ys = 1;
    double sx = 0, sy = 0;

    int32_t rowShift(int32_t i) const { return rasterFloor(i * ys * sy + 0.5); }
    double rowStart(int32_t i, int32_t shift) const {
        return i * ys + shift * sx + (xs * sx < 0 ? 0.999 : 0.0);
    }
    void device(int32_t j, int32_t i, int32_t* dx, int32_t* dy) const {
        const int32_t s = rowShift(i);
        const double o = rowStart(i, s) + j * (xs * sx);
        const int32_t t = truncOffset(o);
        if (!rotated) {
            *dx = x0 + s + j * xs;
            *dy = y0 + t;
        } else {
            *dx = x0 + t;
            *dy = y0 - (s + j * xs);
        }
    }
    static int32_t truncOffset(double o) {
        if (!(o > -kRasterCoordLimit)) return o != o ? 0 : -int32_t(kRasterCoordLimit);
        if (o >= kRasterCoordLimit) return int32_t(kRasterCoordLimit);
        return int32_t(o);
    }
};

// First and last device pixel along one axis, walking from origin in direction sigma over extent
// (a magnitude). Glyph mode rounds to the nearest pixel edge; images cover the pixels they enter by
// more than 0.01, so an image keeps its size.
void axisRange(double origin, double extent, int32_t sigma, bool glyphMode, int32_t* start, int32_t* count) {
    const double end = origin + sigma * extent;
    int32_t a, b;
    if (glyphMode) {
        if (sigma > 0) {
            a = rasterFloor(origin + 0.5);
            b = rasterFloor(end + 0.5) - 1;
        } else {
            a = rasterFloor(origin + 0.5) - 1;
            b = rasterFloor(end + 0.5);
        }
    } else if (sigma > 0) {
        a = rasterFloor(origin + 0.01);
        b = std::max(a, rasterFloor(end - 0.01));
    } else {
        a = rasterFloor(origin - 0.01);
        b = std::min(a, rasterFloor(end + 0.01));
    }
    *start = a;
    *count = std::abs(b - a) + 1;
}

bool makeGrid(const double* m, bool glyphMode, ImageGrid* g) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    if (!(std::fabs(a * d - b * c) >= 0.000001)) return false;
    double X, Yd;
    if (std::fabs(a) >= std::fabs(b)) {
        g->rotated = false;
        X = a;
        Yd = d - c * b / a;
        g->sy = c / Yd;
        g->sx = b / a;
    } else {
        g->rotated = true;
        X = -b;
        Yd = c - d * a / b;
        g->sy = -(d / Yd);
        g->sx = -(a / b);
    }
    if (!std::isfinite(X) || !std::isfinite(Yd) || !std::isfinite(g->sx) || !std::isfinite(g->sy) ||
        !std::isfinite(e) || !std::isfinite(f))
        return false;
    g->xs = X >= 0 ? 1 : -1;
    g->ys = Yd >= 0 ? 1 : -1;
    const double ax = std::min(std::fabs(X), kRasterCoordLimit), ay = std::min(std::fabs(Yd), kRasterCoordLimit);
    if (!g->rotated) {
        axisRange(e, ax, g->xs, glyphMode, &g->x0, &g->W);
        axisRange(f, ay, g->ys, glyphMode, &g->y0, &g->H);
    } else {
        // Rows run along x, columns along y (upwards for a positive X).
        axisRange(e, ay, g->ys, glyphMode, &g->x0, &g->H);
        axisRange(f, ax, -g->xs, glyphMode, &g->y0, &g->W);
    }
    return true;
}

// Source steps of a box filter: destination pixel k of n covers source positions
// pos(k) .. pos(k) + max(step(k), 1) - 1 of a size-long line.
struct BoxSteps {
    int64_t size, n;
    int64_t pos(int64_t k) const { return k * (size / n) + (k * (size % n)) / n; }
    int32_t step(int64_t k) const { return int32_t(pos(k + 1) - pos(k)); }
};

// For a grid without shear, the first destination row whose device row (or column, when rotated)
// can reach [lo, hi]: the rows before it are only read past.
int32_t firstUsefulRow(const ImageGrid& g, int32_t lo, int32_t hi) {
    if (g.sx != 0) return 0;
    const int64_t base = g.rotated ? g.x0 : g.y0;
    const int64_t i0 = g.ys > 0 ? int64_t(lo) - base : base - int64_t(hi);
    return int32_t(std::clamp<int64_t>(i0, 0, g.H));
}

// Source rows consumed before destination row i (i >= 1) of the row schedule.
int64_t rowsBefore(const BoxSteps& rows, int64_t yp, int32_t i) { return yp >= 1 ? rows.pos(i) : 1 + rows.pos(i - 1); }

} // namespace

// The clip coverage of device row y: the strip is filled with ones and cleared outside the clip.
void Rasterizer::loadClipRow(int32_t y) {
    std::memset(aaBuffer->rows, 0xFF, size_t(aaBuffer->rowSize) * 4);
    aaDirtyFrom = 0;
    aaDirtyTo = aaBuffer->rowSize;
    int32_t x0 = 0, x1 = bitmap->width - 1;
    state->clip.clipAALine(aaBuffer.get(), &x0, &x1, y);
    aaClipRow = y;
}

// Without clip paths the clip's coverage of a pixel depends on its column only, so one row of counts
// serves the whole image (null when there are clip paths).
const uint8_t* Rasterizer::clipColumnCoverage() {
    if (referenceMode || state->clip.hasPaths()) return nullptr;
    loadClipRow(std::max(state->clip.yMinI, 0));
    if (int32_t(clipCoverage.size()) < bitmap->width) clipCoverage.resize(size_t(bitmap->width));
    for (int32_t x = 0; x < bitmap->width; ++x) clipCoverage[size_t(x)] = uint8_t(countCoverage(x));
    return clipCoverage.data();
}

namespace {

// Paints image pixels in runs: consecutive pixels of one row with the same colour become one span.
struct PixelRuns {
    CompositePipe* pipe;
    const uint8_t* full; // shape indices of 255 (shape 1.0) for shaped pipes, or null
    bool setsColour;     // images give each run its colour; masks paint the pipe's own
    int32_t y = 0, a = 0, b = -1;
    uint8_t colour[3] = {0, 0, 0};
    bool open = false;
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;

    void add(int32_t x, int32_t yy, const uint8_t* c) {
        if (open && yy == y && (x == b + 1 || x == a - 1) && c[0] == colour[0] && c[1] == colour[1] &&
            c[2] == colour[2]) {
            if (x > b) b = x;
            else a = x;
            return;
        }
        flush();
        open = true;
        y = yy;
        a = b = x;
        std::memcpy(colour, c, 3);
    }
    void flush() {
        if (!open) return;
        if (setsColour) pipe->setColour(colour);
        if (full)
            pipe->paintShaped(y, a, b, full);
        else
            pipe->paintSpan(y, a, b);
        minX = std::min(minX, a);
        maxX = std::max(maxX, b);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        open = false;
    }
};

} // namespace

namespace {

struct ClipBox {
    int32_t rowLo, rowHi, colLo, colHi; // the clip's integer box within the bitmap
};

// Walks the destination grid of a mask or image: reads the source rows on their schedule (each once,
// top to bottom), keeps to the clip box, and hands every destination pixel that lands in it to
// pixel(x, y, source column, box width, box height). readRows(count, box height) reads the next count
// rows as a new box (box height 0: rows only passed over); rowBegin(shift, jFrom, jTo) and
// rowEnd(device row) bracket each visited row.
template <class ReadRows, class RowBegin, class Pixel, class RowEnd>
void walkImageGrid(const ImageGrid& g, int32_t width, int32_t height, int64_t yp, ClipRegion& clip,
                   int32_t clipResult, const ClipBox& box, ReadRows readRows, RowBegin rowBegin, Pixel pixel,
                   RowEnd rowEnd) {
    const BoxSteps rowSteps{height, g.H}, colSteps{width, g.W};
    const bool plainRows = g.sx == 0;
    int64_t rowsRead = 0;
    int32_t prevStep = 1;
    const int32_t iStart = firstUsefulRow(g, g.rotated ? box.colLo : box.rowLo, g.rotated ? box.colHi : box.rowHi);
    if (iStart > 0) {
        rowsRead = std::min<int64_t>(rowsBefore(rowSteps, yp, iStart), height);
        readRows(rowsRead, 0);
        prevStep = rowSteps.step(iStart - 1);
    }
    // Box positions advance by width / W per pixel, one more whenever the remainder overflows.
    const int64_t xp = width / g.W, xq = width % g.W;

    for (int32_t i = iStart; i < g.H; ++i) {
        const int32_t step = rowSteps.step(i);
        const int32_t toRead = yp >= 1 ? step : (i == 0 || prevStep == 1) ? 1 : 0;
        prevStep = step;
        const int32_t boxH = std::max(yp >= 1 ? step : 1, 1);
        const int64_t count = std::min<int64_t>(toRead, height - rowsRead);
        readRows(count, boxH);
        rowsRead += count;
        const int32_t s = g.rowShift(i);
        // Rows of a shear-free grid have one device row (not rotated) or column (rotated).
        if (plainRows) {
            int32_t dx, dy;
            g.device(0, i, &dx, &dy);
            if (!g.rotated && (dy < box.rowLo || dy > box.rowHi)) {
                if ((g.ys > 0 && dy > box.rowHi) || (g.ys < 0 && dy < box.rowLo)) break;
                continue;
            }
            if (g.rotated && (dx < box.colLo || dx > box.colHi)) {
                if ((g.ys > 0 && dx > box.colHi) || (g.ys < 0 && dx < box.colLo)) break;
                continue;
            }
        }
        // Only the columns whose device pixel can lie in the clip box.
        int32_t jFrom, jTo;
        {
            const int32_t base = g.rotated ? g.y0 - s : g.x0 + s;
            const int32_t dir = g.rotated ? -g.xs : g.xs;
            const int32_t lo = g.rotated ? box.rowLo : box.colLo, hi = g.rotated ? box.rowHi : box.colHi;
            const int64_t j0 = dir > 0 ? int64_t(lo) - base : int64_t(base) - hi;
            const int64_t j1 = dir > 0 ? int64_t(hi) - base : int64_t(base) - lo;
            jFrom = int32_t(std::max<int64_t>(0, j0));
            jTo = int32_t(std::min<int64_t>(g.W - 1, j1));
        }
        if (jFrom > jTo) continue;
        if (!g.rotated && plainRows && clipResult == ClipRegion::Partial) {
            int32_t ax, ay, bx, by;
            g.device(jFrom, i, &ax, &ay);
            g.device(jTo, i, &bx, &by);
            if (ay == by && clip.testSpan(std::min(ax, bx), std::max(ax, bx), ay) == ClipRegion::AllOutside)
                continue;
        }
        const double o0 = g.rowStart(i, s);
        if (!plainRows) {
            // A sheared row crosses a range of device rows (columns when rotated): skip it when that
            // range misses the clip box.
            const int32_t ta = ImageGrid::truncOffset(o0 + jFrom * (g.xs * g.sx));
            const int32_t tb = ImageGrid::truncOffset(o0 + jTo * (g.xs * g.sx));
            const int64_t base = g.rotated ? g.x0 : g.y0;
            const int32_t lo = g.rotated ? box.colLo : box.rowLo, hi = g.rotated ? box.colHi : box.rowHi;
            if (base + std::max(ta, tb) < lo || base + std::min(ta, tb) > hi) continue;
        }
        rowBegin(s, jFrom, jTo);
        int64_t pos = colSteps.pos(jFrom), rem = (int64_t(jFrom) * xq) % g.W;
        for (int32_t j = jFrom; j <= jTo; ++j) {
            const int64_t p = pos;
            rem += xq;
            int32_t stepX = int32_t(xp);
            if (rem >= g.W) {
                rem -= g.W;
                ++stepX;
            }
            pos += stepX;
            const int32_t t = ImageGrid::truncOffset(o0 + j * (g.xs * g.sx));
            int32_t x, y;
            if (!g.rotated) {
                x = g.x0 + s + j * g.xs;
                y = g.y0 + t;
            } else {
                x = g.x0 + t;
                y = g.y0 - (s + j * g.xs);
            }
            if (x < box.colLo || x > box.colHi || y < box.rowLo || y > box.rowHi) continue;
            pixel(x, y, p, std::max(stepX, 1), boxH);
        }
        rowEnd(g.y0 + ImageGrid::truncOffset(o0));
    }
}

// Source columns of the destination columns jFrom..jTo: box start and width (at least 1) of each,
// the same for every row of an axis-aligned grid.
struct ColumnTable {
    RasterVector<int32_t> pos, width;
    bool unit = true; // every box one column wide
    int32_t minWidth = 1; // box widths are minWidth or minWidth + 1
    int32_t srcLo = 0, srcHi = 0; // source columns the boxes reach (clipped to the image)

    void build(const ImageGrid& g, int32_t imageWidth, int32_t jFrom, int32_t jTo) {
        const BoxSteps colSteps{imageWidth, g.W};
        const int64_t xp = imageWidth / g.W, xq = imageWidth % g.W;
        const size_t n = size_t(jTo - jFrom + 1);
        pos.resize(n);
        width.resize(n);
        int64_t p = colSteps.pos(jFrom), rem = (int64_t(jFrom) * xq) % g.W;
        unit = true;
        minWidth = int32_t(std::max<int64_t>(xp, 1));
        for (size_t k = 0; k < n; ++k) {
            rem += xq;
            int32_t stepX = int32_t(xp);
            if (rem >= g.W) {
                rem -= g.W;
                ++stepX;
            }
            pos[k] = int32_t(p);
            width[k] = std::max(stepX, 1);
            unit = unit && width[k] == 1;
            p += stepX;
        }
        srcLo = pos[0];
        srcHi = int32_t(std::min<int64_t>(imageWidth, int64_t(pos[n - 1]) + width[n - 1]));
    }

    // The clip's share of every column when it depends on the column alone: its coverage table
    // entry, or -1 where nothing of the column is inside.
    RasterVector<double> clipFactor;
    void buildClipFactors(const uint8_t* coverage, const double* table, int32_t xa, int32_t xs) {
        clipFactor.resize(pos.size());
        for (size_t k = 0; k < pos.size(); ++k) {
            const int32_t n = coverage[xa + int32_t(k) * xs];
            clipFactor[k] = n == 0 ? -1.0 : table[n];
        }
    }

    // Where destination row pixels jFrom..jTo land: pixel k at xa + k * step along the row (a device
    // column when turned), lo the lowest of them. The first call builds the table (and, given the clip's
    // column coverage, its factors) for that range.
    struct Place {
        int32_t n, step, xa, lo;
    };
    Place place(const ImageGrid& g, int32_t imageWidth, int32_t jFrom, int32_t jTo, const uint8_t* clipCoverage,
                const double* coverageTable) {
        Place p;
        p.n = jTo - jFrom + 1;
        p.step = g.rotated ? -g.xs : g.xs;
        p.xa = g.rotated ? g.y0 - jFrom * g.xs : g.x0 + jFrom * g.xs;
        if (pos.empty()) {
            build(g, imageWidth, jFrom, jTo);
            if (clipCoverage) buildClipFactors(clipCoverage, coverageTable, p.xa, p.step);
        }
        p.lo = p.step > 0 ? p.xa : p.xa - (p.n - 1);
        return p;
    }
};

// The sums over a box of columns of a line of per-column totals (a source row or the sums of
// several), clipped to the image as the per-pixel walk clips it.
template <class T>
inline int64_t boxSum(const T* line, int32_t p, int32_t boxW, int32_t imageWidth, int32_t nc, int32_t ch) {
    const int32_t end = std::min(boxW, imageWidth - p);
    if (end == 2) return int64_t(line[int64_t(p) * nc + ch]) + line[int64_t(p + 1) * nc + ch];
    if (end == 1) return line[int64_t(p) * nc + ch];
    int64_t sum = 0;
    for (int32_t k = 0; k < end; ++k) sum += line[int64_t(p + k) * nc + ch];
    return sum;
}

// trunc(sum / area) by a multiply for the box areas of one row: with m = ceil(2^32 / area), the
// product's high half is exact while sum * (m * area - 2^32) < 2^32, which holds for every box sum
// (at most 255 * area) when 255 * area * (area - 1) < 2^32.
struct BoxDivider {
    static constexpr int64_t maxArea = 4104;
    uint64_t m = 0;
    int64_t area = 1;
    void set(int64_t a) {
        area = a;
        m = a <= maxArea ? ((uint64_t(1) << 32) + uint64_t(a) - 1) / uint64_t(a) : 0;
    }
    uint8_t operator()(int64_t sum) const {
        return m ? uint8_t((uint64_t(sum) * m) >> 32) : uint8_t(sum / area);
    }
};

// boxSum for every channel of three-channel pixels at once.
template <class T>
inline void boxSum3(const T* line, int32_t p, int32_t boxW, int32_t imageWidth, int64_t* sums) {
    const int32_t end = std::min(boxW, imageWidth - p);
    int64_t a = 0, b = 0, c = 0;
    const T* px = line + int64_t(p) * 3;
    for (int32_t k = 0; k < end; ++k, px += 3) {
        a += px[0];
        b += px[1];
        c += px[2];
    }
    sums[0] = a;
    sums[1] = b;
    sums[2] = c;
}

// Walks an axis-aligned grid (no shear, upright or turned a quarter) on the same row schedule as
// walkImageGrid, but hands over whole rows: every destination row is one device row (a device
// column when turned) over the columns jFrom..jTo, the same for all rows. paintRow(device row or
// column, jFrom, jTo, box height, rows) gets the version of the box's rows (ImageBoxRows::version),
// so a row whose box holds the same rows as the last one can repeat it.
template <class ReadRows, class PaintRow>
void walkPlainGrid(const ImageGrid& g, int32_t height, int64_t yp, ClipRegion& clip,
                   int32_t clipResult, const ClipBox& box, const ImageBoxRows& rows, ReadRows readRows,
                   PaintRow paintRow) {
    const BoxSteps rowSteps{height, g.H};
    int64_t rowsRead = 0;
    int32_t prevStep = 1;
    // Destination rows cross device rows, or device columns when turned.
    const int32_t lineLo = g.rotated ? box.colLo : box.rowLo, lineHi = g.rotated ? box.colHi : box.rowHi;
    const int32_t iStart = firstUsefulRow(g, lineLo, lineHi);
    if (iStart > 0) {
        rowsRead = std::min<int64_t>(rowsBefore(rowSteps, yp, iStart), height);
        readRows(rowsRead, 0);
        prevStep = rowSteps.step(iStart - 1);
    }
    int32_t jFrom, jTo;
    {
        const int64_t base = g.rotated ? g.y0 : g.x0;
        const int32_t dir = g.rotated ? -g.xs : g.xs;
        const int32_t lo = g.rotated ? box.rowLo : box.colLo, hi = g.rotated ? box.rowHi : box.colHi;
        const int64_t j0 = dir > 0 ? int64_t(lo) - base : base - hi;
        const int64_t j1 = dir > 0 ? int64_t(hi) - base : base - lo;
        jFrom = int32_t(std::max<int64_t>(0, j0));
        jTo = int32_t(std::min<int64_t>(g.W - 1, j1));
    }
    for (int32_t i = iStart; i < g.H; ++i) {
        const int32_t step = rowSteps.step(i);
        const int32_t toRead = yp >= 1 ? step : (i == 0 || prevStep == 1) ? 1 : 0;
        prevStep = step;
        const int32_t boxH = std::max(yp >= 1 ? step : 1, 1);
        const int64_t count = std::min<int64_t>(toRead, height - rowsRead);
        readRows(count, boxH);
        rowsRead += count;
        int32_t dx, dy;
        g.device(0, i, &dx, &dy);
        const int32_t line = g.rotated ? dx : dy;
        if (line < lineLo || line > lineHi) {
            if ((g.ys > 0 && line > lineHi) || (g.ys < 0 && line < lineLo)) break;
            continue;
        }
        if (jFrom > jTo) continue;
        if (!g.rotated && clipResult == ClipRegion::Partial) {
            int32_t ax, ay, bx, by;
            g.device(jFrom, i, &ax, &ay);
            g.device(jTo, i, &bx, &by);
            if (ay == by && clip.testSpan(std::min(ax, bx), std::max(ax, bx), ay) == ClipRegion::AllOutside)
                continue;
        }
        paintRow(line, jFrom, jTo, boxH, rows.version());
    }
}

// The device rectangle of a grid turned a quarter (rows along device columns), gathered column by
// column and painted row by row, a band of columns at a time so that the buffer stays in cache: an
// index byte per pixel (0 = not painted) and, for images, the colour bytes.
struct TurnedArea {
    static constexpr int32_t band = 64;
    static constexpr int64_t maxRows = int64_t(1) << 18; // at most 64 MB of buffer
    int32_t colLo = 0, colHi = -1, rowLo = 0, rowHi = -1;
    int32_t bandLo = 1, bandHi = 0; // the band being gathered
    int32_t usedLo = INT32_MAX, usedHi = INT32_MIN; // columns of the band put so far
    int32_t bytes = 0;
    RasterVector<uint8_t> index, colours;

    void measure(const ImageGrid& g, const ClipBox& box) {
        // Destination row i is device column x0 + i * ys; pixel j is device row y0 - j * xs.
        const int64_t xa = g.x0, xb = int64_t(g.x0) + int64_t(g.H - 1) * g.ys;
        const int64_t ya = g.y0, yb = int64_t(g.y0) - int64_t(g.W - 1) * g.xs;
        colLo = int32_t(std::max<int64_t>(std::min(xa, xb), box.colLo));
        colHi = int32_t(std::min<int64_t>(std::max(xa, xb), box.colHi));
        rowLo = int32_t(std::max<int64_t>(std::min(ya, yb), box.rowLo));
        rowHi = int32_t(std::min<int64_t>(std::max(ya, yb), box.rowHi));
    }
    int64_t height() const { return rowHi >= rowLo ? int64_t(rowHi) - rowLo + 1 : 0; }
    bool fits() const { return height() <= maxRows; }
    // colourBytes: 3 (images) or 0 (masks).
    void allocate(int32_t colourBytes) {
        bytes = colourBytes;
        index.assign(size_t(band * height()), 0);
        if (bytes) colours.resize(size_t(band * height() * bytes));
    }
    // Pixels a..b of device column x, with their colours (3 bytes each) and index bytes; a column
    // outside the band paints the band first.
    template <class PaintRow>
    void put(int32_t x, int32_t a, int32_t b, const uint8_t* c, const uint8_t* idx, PaintRow& paintRow) {
        if (x < bandLo || x > bandHi) {
            flush(paintRow);
            bandLo = colLo + (x - colLo) / band * band;
            bandHi = std::min(bandLo + band - 1, colHi);
        }
        usedLo = std::min(usedLo, x);
        usedHi = std::max(usedHi, x);
        uint8_t* to = index.data() + int64_t(a - rowLo) * band + (x - bandLo);
        if (!bytes) {
            for (int32_t y = a; y <= b; ++y, to += band)
                if (idx[y - a]) *to = idx[y - a];
            return;
        }
        uint8_t* toColour = colours.data() + (int64_t(a - rowLo) * band + (x - bandLo)) * 3;
        for (int32_t y = a; y <= b; ++y, to += band, toColour += 3 * band) {
            const uint8_t v = idx[y - a];
            if (!v) continue;
            *to = v;
            const uint8_t* from = c + 3 * (y - a);
            toColour[0] = from[0];
            toColour[1] = from[1];
            toColour[2] = from[2];
        }
    }
    // paintRow(y, x0, x1, colours, index) for the painted stretch of every device row of the band;
    // the band is empty afterwards.
    template <class PaintRow>
    void flush(PaintRow& paintRow) {
        if (usedLo > usedHi) return;
        for (int32_t y = rowLo; y <= rowHi; ++y) {
            uint8_t* idx = index.data() + int64_t(y - rowLo) * band - bandLo;
            int32_t a = usedLo, b = usedHi;
            while (a <= b && !idx[a]) ++a;
            while (b >= a && !idx[b]) --b;
            if (a > b) continue;
            paintRow(y, a, b, bytes ? colours.data() + (int64_t(y - rowLo) * band + (a - bandLo)) * bytes : nullptr,
                     idx + a);
            std::memset(idx + a, 0, size_t(b - a + 1));
        }
        usedLo = INT32_MAX;
        usedHi = INT32_MIN;
    }
};

// Shape indices for mask boxes that are partly set: index base + sum - 1 holds sum / area for each
// box area an image has (at most four: two box widths by two box heights), 255 holds 1.0. A span
// then paints such pixels with the rest of the row.
struct BoxShapes {
    double table[256] = {};
    int64_t areas[4] = {};
    int32_t bases[4] = {};
    int32_t count = 0;
    bool usable = true;

    void build(int64_t w, int64_t h, bool twoHeights) {
        int32_t next = 1;
        for (int64_t bh = h; bh <= h + (twoHeights ? 1 : 0); ++bh)
            for (int64_t bw = w; bw <= w + 1; ++bw) {
                const int64_t area = bw * bh;
                if (area - 1 > 254 - (next - 1)) {
                    usable = false;
                    continue;
                }
                areas[count] = area;
                bases[count++] = next;
                for (int64_t sum = 1; sum < area; ++sum) table[next++] = double(sum) / area;
            }
        table[255] = 1.0;
    }
    // The index whose shape is exactly shape for this box, or 0.
    uint8_t index(int64_t area, int64_t sum, double shape) const {
        if (sum <= 0 || sum >= area) return 0;
        for (int32_t i = 0; i < count; ++i)
            if (areas[i] == area) {
                const int32_t at = bases[i] + int32_t(sum) - 1;
                return table[at] == shape ? uint8_t(at) : 0;
            }
        return 0;
    }
};

// A pixel whose shape is not 1.0, painted on its own after the row's colours are worked out.
struct PartialPixel {
    int32_t x;
    uint8_t colour[3];
    double shape;
};

// The clip test of an image grid bounding box.
int32_t testGrid(const ImageGrid& g, ClipRegion& clip) {
    int32_t cx[4], cy[4];
    g.device(0, 0, &cx[0], &cy[0]);
    g.device(g.W - 1, 0, &cx[1], &cy[1]);
    g.device(0, g.H - 1, &cx[2], &cy[2]);
    g.device(g.W - 1, g.H - 1, &cx[3], &cy[3]);
    return clip.testRect(*std::min_element(cx, cx + 4), *std::min_element(cy, cy + 4), *std::max_element(cx, cx + 4),
                         *std::max_element(cy, cy + 4));
}

} // namespace

// Scales shape by the clip's coverage of pixel (x, y); false when the clip leaves nothing of it.
bool Rasterizer::imageClipShape(int32_t x, int32_t y, int32_t clipResult, bool aaClip, const uint8_t* columnCoverage,
                                double* shape) {
    if (aaClip) {
        int32_t n;
        if (columnCoverage) {
            n = columnCoverage[x];
        } else {
            if (y != aaClipRow) loadClipRow(y);
            n = countCoverage(x);
        }
        if (n == 0) return false;
        *shape *= coverageTable[n];
        return true;
    }
    return clipResult == ClipRegion::AllInside || !state->clip.hasPaths() || state->clip.test(x, y);
}

int32_t Rasterizer::fillImageMask(MaskRowSource source, void* data, int32_t width, int32_t height,
                                  const double* matrix, bool glyphMode, RowsRepeatQuery repeats) {
    ImageGrid g;
    if (!makeGrid(matrix, glyphMode, &g)) return rasterSingularMatrix;
    if (width <= 0 || height <= 0) return rasterOk;
    const int64_t yp = height / g.H;
    // Mask bytes are 0 or 1: 16-bit totals hold any box of up to 65535 rows.
    constexpr int32_t narrowRows = 65535;
    if (yp >= 2147483647 || ImageBoxRows::bytesNeeded(width, 0, yp + 1, narrowRows) > 0x7FFFFFFF)
        return rasterImageTooLarge;
    ClipRegion& clip = state->clip;
    const int32_t clipResult = testGrid(g, clip);
    if (clipResult == ClipRegion::AllOutside) return rasterOk;

    CompositePipe pipe;
    setupPipe(pipe, state->fillPattern.get(), state->fillAlpha, true, 0, 0);
    pipe.setShapes(glyphShapes, 256);
    const bool aaClip = vectorAntialias && clipResult != ClipRegion::AllInside;
    aaClipRow = -1;
    const uint8_t* columnCoverage = aaClip ? clipColumnCoverage() : nullptr;
    const ClipBox box{std::max(clip.yMinI, 0), std::min(clip.yMaxI, bitmap->height - 1), std::max(clip.xMinI, 0),
                      std::min(clip.xMaxI, bitmap->width - 1)};

    if (int32_t(shapeIndex.size()) < bitmap->width) shapeIndex.resize(size_t(bitmap->width));
    std::fill(shapeIndex.begin(), shapeIndex.end(), 255);
    PixelRuns runs{&pipe, shapeIndex.data(), false};
    static const uint8_t noColour[3] = {0, 0, 0};

    ImageBoxRows rows(width, 0, narrowRows);
    auto readRows = [&](int64_t count, int32_t boxH) {
        rows.read(
            count, boxH,
            [&](uint8_t* row, uint8_t*) {
                if (!source(data, row)) std::memset(row, 0, size_t(width)); // a failed row paints nothing
                for (int32_t k = 0; k < width; ++k) row[k] = row[k] ? 1 : 0;
            },
            [&] { return repeats && repeats(data); });
    };
    auto boxTotal = [&](int32_t p, int32_t boxW, int32_t boxH) -> int64_t {
        if (boxH == 1) return boxSum(rows.line(0), p, boxW, width, 1, 0);
        if (rows.narrowTotals(boxH)) return boxSum(rows.narrow(0), p, boxW, width, 1, 0);
        return boxSum(rows.wide(0), p, boxW, width, 1, 0);
    };
    auto pixel = [&](int32_t x, int32_t y, int64_t p, int32_t boxW, int32_t boxH) {
        const int64_t sum = boxTotal(int32_t(p), boxW, boxH);
        if (sum == 0) return;
        const int64_t area = int64_t(boxW) * boxH;
        double shape = sum == area ? 1.0 : double(sum) / area;
        if (!imageClipShape(x, y, clipResult, aaClip, columnCoverage, &shape)) return;
        if (shape == 1.0 && !referenceMode) {
            runs.add(x, y, noColour);
            return;
        }
        runs.flush();
        CompositePipe::referencePixel(pipe, x, y, shape);
        widenModified(x, y, x, y);
    };
    // A grid turned a quarter is gathered and painted by device rows at the end, as for images.
    const bool rot = g.rotated;
    TurnedArea turned;
    if (rot && g.sx == 0 && g.sy == 0) turned.measure(g, box);
    if (!referenceMode && g.sx == 0 && g.sy == 0 && (!rot || turned.fits())) {
        // Whole rows: the boxes' sums come from per-column totals, and when the clip does not depend
        // on the row, a row that reads no new source rows repeats the last one.
        const bool sameClipEveryRow =
            aaClip ? columnCoverage != nullptr && !rot : clipResult == ClipRegion::AllInside || !clip.hasPaths();
        const bool clipPerPixel = aaClip || (clipResult != ClipRegion::AllInside && clip.hasPaths());
        const bool columnClip = aaClip && columnCoverage && !rot;
        if (rot) turned.allocate(0);
        // The full pixels of a device row of a turned mask in one span (index 0 leaves a pixel alone).
        auto paintTurned = [&](int32_t yy, int32_t x0, int32_t x1, const uint8_t*, const uint8_t* index) {
            pipe.paintShaped(yy, x0, x1, index);
            widenModified(x0, yy, x1, yy);
        };
        ColumnTable cols;
        RasterVector<PartialPixel> partial;
        // Partly set boxes go into the row's span by shape index where the table holds their shape.
        BoxShapes boxShapes;
        {
            const int64_t xp = width / g.W;
            boxShapes.build(std::max<int64_t>(xp, 1), std::max<int64_t>(yp, 1), yp >= 1);
            pipe.setShapes(boxShapes.table, 256);
        }
        if (rowIndex.size() < size_t(bitmap->width)) {
            rowIndex.resize(size_t(bitmap->width));
            rowColours.resize(size_t(bitmap->width) * 3);
        }
        bool haveRow = false;
        int64_t keptRows = -1;
        int32_t keptBoxH = 0, keptCoverage = -1;
        // at: the device row of a destination row (its device column when turned).
        auto paintRow = [&](int32_t at, int32_t jFrom, int32_t jTo, int32_t boxH, int64_t rowsVersion) {
            const auto [n, step, xa, lo] =
                cols.place(g, width, jFrom, jTo, columnClip ? columnCoverage : nullptr, coverageTable);
            const int32_t y = at;
            // A turned row runs down the page, which may be longer than it is wide.
            if (rowIndex.size() < size_t(n)) {
                rowIndex.resize(size_t(n));
                rowColours.resize(size_t(n) * 3);
            }
            uint8_t* idx = rowIndex.data();
            // A turned row is one device column: the clip's coverage is the same along it, and rows
            // of equal coverage give equal results.
            const bool lineClip = rot && aaClip && columnCoverage;
            const int32_t lineCoverage = lineClip ? columnCoverage[at] : 0;
            const bool sameClip = sameClipEveryRow || (lineClip && lineCoverage == keptCoverage);
            if (!(sameClip && haveRow && rowsVersion == keptRows && boxH == keptBoxH)) {
                partial.clear();
                std::memset(idx, 0, size_t(n));
                const uint8_t* line = rows.line(0);
                const uint64_t* sums = nullptr;
                const uint16_t* narrowSums = nullptr;
                if (boxH > 1 && rows.narrowTotals(boxH))
                    narrowSums = rows.narrow(0);
                else if (boxH > 1)
                    sums = rows.wide(0);
                const int32_t* pos = cols.pos.data();
                const int32_t* bw = cols.width.data();
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t x = xa + k * step;
                    int64_t sum;
                    if (narrowSums) sum = boxSum(narrowSums, pos[k], bw[k], width, 1, 0);
                    else if (sums) sum = boxSum(sums, pos[k], bw[k], width, 1, 0);
                    else if (cols.unit) sum = line[pos[k]];
                    else sum = boxSum(line, pos[k], bw[k], width, 1, 0);
                    if (sum == 0) continue;
                    const int64_t area = int64_t(bw[k]) * boxH;
                    double shape = sum == area ? 1.0 : double(sum) / area;
                    if (columnClip) {
                        if (cols.clipFactor[size_t(k)] < 0) continue;
                        shape *= cols.clipFactor[size_t(k)];
                    } else if (lineClip) {
                        if (lineCoverage == 0) break;
                        shape *= coverageTable[lineCoverage];
                    } else if (clipPerPixel && !imageClipShape(rot ? at : x, rot ? x : at, clipResult, aaClip,
                                                               columnCoverage, &shape)) {
                        continue;
                    }
                    if (shape == 1.0) {
                        idx[x - lo] = 255;
                    } else if (const uint8_t at = boxShapes.index(area, sum, shape)) {
                        idx[x - lo] = at;
                    } else {
                        partial.push_back(PartialPixel{x, {0, 0, 0}, shape});
                    }
                }
                haveRow = true;
                keptRows = rowsVersion;
                keptBoxH = boxH;
                keptCoverage = lineCoverage;
            }
            for (const PartialPixel& px : partial) {
                const int32_t x = rot ? at : px.x, yy = rot ? px.x : at;
                CompositePipe::referencePixel(pipe, x, yy, px.shape);
                widenModified(x, yy, x, yy);
            }
            if (rot) {
                turned.put(at, lo, lo + n - 1, nullptr, idx, paintTurned);
                return;
            }
            // The full pixels in one span: index 0 leaves the pixels between them alone.
            int32_t first = 0, last = n - 1;
            while (first <= last && !idx[first]) ++first;
            while (last >= first && !idx[last]) --last;
            if (first > last) return;
            pipe.paintShaped(y, lo + first, lo + last, idx + first);
            widenModified(lo + first, y, lo + last, y);
        };
        walkPlainGrid(g, height, yp, clip, clipResult, box, rows, readRows, paintRow);
        if (rot) turned.flush(paintTurned);
        return rasterOk;
    }
    walkImageGrid(g, width, height, yp, clip, clipResult, box, readRows, [](int32_t, int32_t, int32_t) {}, pixel,
                  [](int32_t) {});
    runs.flush();
    if (runs.minX <= runs.maxX) widenModified(runs.minX, runs.minY, runs.maxX, runs.maxY);
    return rasterOk;
}

bool Rasterizer::uprightImageGrid(const double* matrix, int32_t* x0, int32_t* y0, int32_t* w, int32_t* h,
                                  int32_t* xs, int32_t* ys) {
    ImageGrid g;
    if (matrix[1] != 0 || matrix[2] != 0 || !makeGrid(matrix, false, &g) || g.rotated) return false;
    *x0 = g.x0, *y0 = g.y0, *w = g.W, *h = g.H, *xs = g.xs, *ys = g.ys;
    return true;
}

void Rasterizer::uprightGridMatrix(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t xs, int32_t ys,
                                   double* matrix) {
    // A grid that runs left (up) starts at the far edge of its first pixel.
    matrix[0] = double(xs) * w;
    matrix[1] = matrix[2] = 0;
    matrix[3] = double(ys) * h;
    matrix[4] = xs > 0 ? x0 : x0 + 1.0;
    matrix[5] = ys > 0 ? y0 : y0 + 1.0;
}

int32_t Rasterizer::drawImage(ImageRowSource source, void* data, ColorMode sourceMode, bool hasAlpha,
                              int32_t width, int32_t height, const double* matrix, RowsRepeatQuery repeats) {
    const ColorMode mode = bitmap->colorMode;
    const bool grey = mode == ColorMode::Bilevel || mode == ColorMode::Gray8;
    if (grey ? sourceMode != ColorMode::Gray8 : sourceMode != mode) return rasterWrongMode;
    ImageGrid g;
    if (!makeGrid(matrix, false, &g)) return rasterSingularMatrix;
    if (width <= 0 || height <= 0) return rasterOk;
    const int32_t nc = grey ? 1 : 3;
    const int64_t yp = height / g.H;
    // Byte totals of up to 257 rows fit 16 bits.
    constexpr int32_t narrowRows = 257;
    if (yp >= 2147483647 ||
        ImageBoxRows::bytesNeeded(int64_t(width) * nc, hasAlpha ? width : 0, yp + 1, narrowRows) > 0x7FFFFFFF)
        return rasterImageTooLarge;
    ClipRegion& clip = state->clip;
    const int32_t clipResult = testGrid(g, clip);
    if (clipResult == ClipRegion::AllOutside) return rasterOk;

    const bool aaClip = vectorAntialias && clipResult != ClipRegion::AllInside;
    const bool useShape = hasAlpha || aaClip;
    SolidColor black(0, 0, 0);
    CompositePipe pipe;
    setupPipe(pipe, &black, state->fillAlpha, useShape, 0, 0);
    pipe.setShapes(glyphShapes, 256);
    aaClipRow = -1;
    const uint8_t* columnCoverage = aaClip ? clipColumnCoverage() : nullptr;
    const ClipBox box{std::max(clip.yMinI, 0), std::min(clip.yMaxI, bitmap->height - 1), std::max(clip.xMinI, 0),
                      std::min(clip.xMaxI, bitmap->width - 1)};

    const int64_t rowBytes = int64_t(width) * nc;
    RasterVector<uint8_t> dummyAlpha;
    if (!hasAlpha) dummyAlpha.resize(size_t(width));
    if (int32_t(shapeIndex.size()) < bitmap->width) shapeIndex.resize(size_t(bitmap->width));
    std::fill(shapeIndex.begin(), shapeIndex.end(), 255);
    PixelRuns runs{&pipe, useShape ? shapeIndex.data() : nullptr, true};
    if (rowIndex.size() < size_t(bitmap->width)) {
        rowIndex.resize(size_t(bitmap->width));
        rowColours.resize(size_t(bitmap->width) * 3);
    }

    ImageBoxRows rows(rowBytes, hasAlpha ? width : 0, narrowRows);
    auto readRows = [&](int64_t count, int32_t boxH) {
        rows.read(
            count, boxH,
            [&](uint8_t* colours, uint8_t* alphaRow) {
                uint8_t* alphas = hasAlpha ? alphaRow : dummyAlpha.data();
                if (!source(data, colours, alphas)) { // a failed row is black and, with alpha, clear
                    std::memset(colours, 0, size_t(rowBytes));
                    std::memset(alphas, 0, size_t(width));
                }
            },
            [&] { return repeats && repeats(data); });
    };
    // A grid turned a quarter is gathered into a buffer of the device rectangle it covers and
    // painted by device rows at the end; it must stay well below the size of a page bitmap.
    const bool rot = g.rotated;
    TurnedArea turned;
    if (rot && g.sx == 0 && g.sy == 0) turned.measure(g, box);
    if (!referenceMode && g.sx == 0 && g.sy == 0 && (!rot || turned.fits())) {
        // Whole rows, as for masks: box sums from per-column totals, and a row that reads no new
        // source rows repeats the last one when the clip does not depend on the row.
        const bool sameClipEveryRow =
            aaClip ? columnCoverage != nullptr && !rot : clipResult == ClipRegion::AllInside || !clip.hasPaths();
        const bool clipPerPixel = aaClip || (clipResult != ClipRegion::AllInside && clip.hasPaths());
        const bool columnClip = aaClip && columnCoverage && !rot;
        ColumnTable cols;
        RasterVector<PartialPixel> partial;
        if (rot) turned.allocate(3);
        auto paintTurned = [&](int32_t yy, int32_t x0, int32_t x1, const uint8_t* colours, const uint8_t* index) {
            pipe.paintColours(yy, x0, x1, colours, index);
            widenModified(x0, yy, x1, yy);
        };
        bool haveRow = false;
        int64_t keptRows = -1;
        int32_t keptBoxH = 0, keptCoverage = -1, first = -1, last = -1;
        // at: the device row of a destination row, or its device column when turned; pixel k of
        // the row lies at xa + k * step along it.
        auto paintRow = [&](int32_t at, int32_t jFrom, int32_t jTo, int32_t boxH, int64_t rowsVersion) {
            const auto [n, step, xa, lo] =
                cols.place(g, width, jFrom, jTo, columnClip ? columnCoverage : nullptr, coverageTable);
            const int32_t y = at;
            // A turned row runs down the page, which may be longer than it is wide.
            if (rowIndex.size() < size_t(n)) {
                rowIndex.resize(size_t(n));
                rowColours.resize(size_t(n) * 3);
            }
            uint8_t* idx = rowIndex.data();
            uint8_t* out = rowColours.data();
            // A turned row is one device column: the clip's coverage is the same along it, and rows
            // of equal coverage give equal results.
            const bool lineClip = rot && aaClip && columnCoverage;
            const int32_t lineCoverage = lineClip ? columnCoverage[at] : 0;
            const bool sameClip = sameClipEveryRow || (lineClip && lineCoverage == keptCoverage);
            if (!(sameClip && haveRow && rowsVersion == keptRows && boxH == keptBoxH)) {
                partial.clear();
                std::memset(idx, 0, size_t(n));
                const int32_t* pos = cols.pos.data();
                const int32_t* bw = cols.width.data();
                const uint8_t* line = rows.line(0);
                const uint8_t* alphaLine = hasAlpha ? rows.line(1) : nullptr;
                const bool direct = cols.unit && boxH == 1;
                const bool narrowBox = rows.narrowTotals(boxH);
                BoxDivider narrow, wide;
                narrow.set(int64_t(cols.minWidth) * boxH);
                wide.set(int64_t(cols.minWidth + 1) * boxH);
                const double* factor = cols.clipFactor.data();
                // One loop per kind of pixel source, alpha and clip (0: none, 1: by column, 2: per
                // pixel), so that the common cases run without tests that cannot change.
                auto pixels = [&]<int NC, bool Alpha, bool Direct, int ClipKind>() {
                    for (int32_t k = 0; k < n; ++k) {
                        if constexpr (ClipKind == 1)
                            if (factor[k] < 0) continue;
                        if constexpr (ClipKind == 3)
                            if (lineCoverage == 0) break;
                        const int32_t x = xa + k * step;
                        uint8_t colour[3] = {0, 0, 0};
                        double shape = 1.0;
                        const int32_t p = pos[k];
                        if constexpr (Direct) {
                            const uint8_t* px = line + int64_t(p) * NC;
                            colour[0] = px[0];
                            if constexpr (NC == 3) {
                                colour[1] = px[1];
                                colour[2] = px[2];
                            }
                            if constexpr (Alpha) shape = alphaLine[p] / 255.0;
                        } else {
                            const int64_t area = int64_t(bw[k]) * boxH;
                            int64_t alphaSum = 0;
                            int64_t sums[3];
                            if (boxH > 1 && narrowBox) {
                                if constexpr (NC == 3) boxSum3(rows.narrow(0), p, bw[k], width, sums);
                                else sums[0] = boxSum(rows.narrow(0), p, bw[k], width, 1, 0);
                                if constexpr (Alpha) alphaSum = boxSum(rows.narrow(1), p, bw[k], width, 1, 0);
                            } else if (boxH > 1) {
                                if constexpr (NC == 3) boxSum3(rows.wide(0), p, bw[k], width, sums);
                                else sums[0] = boxSum(rows.wide(0), p, bw[k], width, 1, 0);
                                if constexpr (Alpha) alphaSum = boxSum(rows.wide(1), p, bw[k], width, 1, 0);
                            } else {
                                if constexpr (NC == 3) boxSum3(line, p, bw[k], width, sums);
                                else sums[0] = boxSum(line, p, bw[k], width, 1, 0);
                                if constexpr (Alpha) alphaSum = boxSum(alphaLine, p, bw[k], width, 1, 0);
                            }
                            const BoxDivider& divide = bw[k] == cols.minWidth ? narrow : wide;
                            for (int32_t ch = 0; ch < NC; ++ch) colour[ch] = divide(sums[ch]);
                            if constexpr (Alpha)
                                shape = area == 1 ? alphaSum / 255.0 : double(alphaSum) / (255.0 * area);
                        }
                        if constexpr (Alpha)
                            if (shape == 0) continue;
                        if constexpr (ClipKind == 1) shape *= factor[k];
                        if constexpr (ClipKind == 3) shape *= coverageTable[lineCoverage];
                        if constexpr (ClipKind == 2)
                            if (!imageClipShape(rot ? at : x, rot ? x : at, clipResult, aaClip, columnCoverage,
                                                &shape))
                                continue;
                        if (shape == 1.0) {
                            uint8_t* o = out + 3 * (x - lo);
                            o[0] = colour[0];
                            o[1] = colour[1];
                            o[2] = colour[2];
                            idx[x - lo] = 255;
                        } else {
                            partial.push_back(PartialPixel{x, {colour[0], colour[1], colour[2]}, shape});
                        }
                    }
                };
                auto byClip = [&]<int NC, bool Alpha, bool Direct>() {
                    if (!clipPerPixel) pixels.template operator()<NC, Alpha, Direct, 0>();
                    else if (columnClip) pixels.template operator()<NC, Alpha, Direct, 1>();
                    else if (lineClip) pixels.template operator()<NC, Alpha, Direct, 3>();
                    else pixels.template operator()<NC, Alpha, Direct, 2>();
                };
                auto byAlpha = [&]<int NC, bool Direct>() {
                    if (hasAlpha) byClip.template operator()<NC, true, Direct>();
                    else byClip.template operator()<NC, false, Direct>();
                };
                if (nc == 3) {
                    if (direct) byAlpha.template operator()<3, true>();
                    else byAlpha.template operator()<3, false>();
                } else {
                    if (direct) byAlpha.template operator()<1, true>();
                    else byAlpha.template operator()<1, false>();
                }
                first = 0;
                last = n - 1;
                while (first <= last && !idx[first]) ++first;
                while (last >= first && !idx[last]) --last;
                haveRow = true;
                keptRows = rowsVersion;
                keptBoxH = boxH;
                keptCoverage = lineCoverage;
            }
            for (const PartialPixel& px : partial) {
                const int32_t x = rot ? at : px.x, yy = rot ? px.x : at;
                pipe.setColour(px.colour);
                CompositePipe::referencePixel(pipe, x, yy, px.shape);
                widenModified(x, yy, x, yy);
            }
            if (first > last) return;
            if (rot) {
                turned.put(at, lo + first, lo + last, out + 3 * first, idx + first, paintTurned);
                return;
            }
            pipe.paintColours(y, lo + first, lo + last, out + 3 * first, idx + first);
            widenModified(lo + first, y, lo + last, y);
        };
        walkPlainGrid(g, height, yp, clip, clipResult, box, rows, readRows, paintRow);
        if (rot) turned.flush(paintTurned);
        return rasterOk;
    }
    // Upright rows without shear keep one device row: their opaque pixels are gathered and painted
    // with one call.
    const bool rowBuffered = !referenceMode && !g.rotated && g.sx == 0;
    int32_t lo = 0, hi = -1;
    auto rowBegin = [&](int32_t s, int32_t jFrom, int32_t jTo) {
        if (!rowBuffered) return;
        lo = std::max(std::min(g.x0 + s + jFrom * g.xs, g.x0 + s + jTo * g.xs), box.colLo);
        hi = std::min(std::max(g.x0 + s + jFrom * g.xs, g.x0 + s + jTo * g.xs), box.colHi);
        if (lo <= hi) std::memset(rowIndex.data(), 0, size_t(hi - lo + 1));
    };
    auto pixel = [&](int32_t x, int32_t y, int64_t p, int32_t boxW, int32_t boxH) {
        const int64_t area = int64_t(boxW) * boxH;
        uint8_t colour[3] = {0, 0, 0};
        double shape = 1.0;
        if (area == 1) {
            const uint8_t* px = rows.line(0) + p * nc;
            for (int32_t k = 0; k < nc; ++k) colour[k] = px[k];
            if (hasAlpha) shape = rows.line(1)[p] / 255.0;
        } else {
            int64_t sum[3] = {0, 0, 0}, alphaSum = 0;
            const int32_t q = int32_t(p);
            for (int32_t ch = 0; ch < nc; ++ch) {
                if (boxH == 1) sum[ch] = boxSum(rows.line(0), q, boxW, width, nc, ch);
                else if (rows.narrowTotals(boxH)) sum[ch] = boxSum(rows.narrow(0), q, boxW, width, nc, ch);
                else sum[ch] = boxSum(rows.wide(0), q, boxW, width, nc, ch);
            }
            if (hasAlpha) {
                if (boxH == 1) alphaSum = boxSum(rows.line(1), q, boxW, width, 1, 0);
                else if (rows.narrowTotals(boxH)) alphaSum = boxSum(rows.narrow(1), q, boxW, width, 1, 0);
                else alphaSum = boxSum(rows.wide(1), q, boxW, width, 1, 0);
            }
            for (int32_t ch = 0; ch < nc; ++ch) colour[ch] = uint8_t(sum[ch] / area);
            if (hasAlpha) shape = double(alphaSum) / (255.0 * area);
        }
        if (hasAlpha && shape == 0) return;
        if (!imageClipShape(x, y, clipResult, aaClip, columnCoverage, &shape)) return;
        if (shape == 1.0 && !referenceMode) {
            if (rowBuffered) {
                std::memcpy(rowColours.data() + 3 * (x - lo), colour, 3);
                rowIndex[size_t(x - lo)] = 255;
            } else {
                runs.add(x, y, colour);
            }
            return;
        }
        runs.flush();
        pipe.setColour(colour);
        CompositePipe::referencePixel(pipe, x, y, shape);
        widenModified(x, y, x, y);
    };
    auto rowEnd = [&](int32_t y) {
        if (!rowBuffered || lo > hi) return;
        int32_t a = 0, b = hi - lo;
        while (a <= b && !rowIndex[size_t(a)]) ++a;
        while (b >= a && !rowIndex[size_t(b)]) --b;
        if (a > b) return;
        pipe.paintColours(y, lo + a, lo + b, rowColours.data() + 3 * a, rowIndex.data() + a);
        widenModified(lo + a, y, lo + b, y);
    };
    walkImageGrid(g, width, height, yp, clip, clipResult, box, readRows, rowBegin, pixel, rowEnd);
    runs.flush();
    if (runs.minX <= runs.maxX) widenModified(runs.minX, runs.minY, runs.maxX, runs.maxY);
    return rasterOk;
}

int32_t Rasterizer::composite(PageBitmap* src, int32_t xSrc, int32_t ySrc, int32_t xDest, int32_t yDest, int32_t w,
                              int32_t h, bool noClip, bool nonIsolated) {
    if (src->colorMode != bitmap->colorMode) return rasterWrongMode;
    // Keep the rectangle inside both bitmaps whatever the caller passes.
    const int32_t x0 = std::max({xDest, 0, xDest - xSrc}), y0 = std::max({yDest, 0, yDest - ySrc});
    const int32_t x1 = std::min({xDest + w - 1, bitmap->width - 1, xDest - xSrc + src->width - 1});
    const int32_t y1 = std::min({yDest + h - 1, bitmap->height - 1, yDest - ySrc + src->height - 1});
    SolidColor black(0, 0, 0);
    CompositePipe pipe;
    const bool shaped = src->alphaPlane != nullptr;
    setupPipe(pipe, &black, state->fillAlpha, shaped, x0, y0, nonIsolated);
    ClipRegion& clip = state->clip;
    if (!referenceMode && x0 <= x1) {
        // A row at a time: every pixel with some alpha (or any pixel of a source without alpha)
        // goes into one colour span, its alpha byte as shape index; pixels of alpha 0 keep the
        // per-pixel formula.
        if (shaped) pipe.setShapes(glyphShapes, 256);
        const size_t n = size_t(x1 - x0 + 1);
        if (rowIndex.size() < n) {
            rowIndex.resize(n);
            rowColours.resize(n * 3);
        }
        uint8_t* idx = rowIndex.data();
        uint8_t* colours = rowColours.data();
        const ColorMode mode = bitmap->colorMode;
        const uint8_t* dstAlpha = bitmap->alphaPlane;
        // Without clip paths the clip is its integer box.
        const bool boxOnly = noClip || !clip.hasPaths();
        // The pixel as PageBitmap::getPixel gives it, from a row already found.
        auto readPixel = [mode](const uint8_t* row, int32_t x, uint8_t* out) {
            PageBitmap::rowPixel(mode, row, x, out);
            if (mode == ColorMode::Bilevel || mode == ColorMode::Gray8) out[1] = out[2] = 0;
        };
        const PageBitmap* bd = pipe.backdrop;
        auto backdropAlpha = [&](int32_t x, int32_t y) -> int32_t {
            if (!bd) return 0;
            const int32_t bx = x + pipe.backdropX, by = y + pipe.backdropY;
            return bx >= 0 && by >= 0 && bx < bd->width && by < bd->height ? bd->alphaPlane[int64_t(by) * bd->width + bx]
                                                                           : 0;
        };
        for (int32_t y = y0; y <= y1; ++y) {
            const int32_t sy = y - yDest + ySrc;
            const uint8_t* alpha = shaped ? src->alphaPlane + int64_t(sy) * src->width : nullptr;
            const uint8_t* srcRow = src->rowPointer(sy);
            uint8_t* dstRow = bitmap->rowPointer(y);
            const uint8_t* under = dstAlpha ? dstAlpha + int64_t(y) * bitmap->width : nullptr;
            int32_t from = x0, to = x1;
            if (!noClip && boxOnly) {
                if (y < clip.yMinI || y > clip.yMaxI) continue;
                from = std::max(from, clip.xMinI);
                to = std::min(to, clip.xMaxI);
            }
            // first..last: the span painted; touchedLo..touchedHi: every pixel inside the clip,
            // which all count as painted.
            int32_t first = -1, last = -1, touchedLo = INT32_MAX, touchedHi = INT32_MIN;
            for (int32_t x = from; x <= to; ++x) {
                const size_t i = size_t(x - x0);
                idx[i] = 0;
                if (!boxOnly && !clip.test(x, y)) continue;
                touchedLo = std::min(touchedLo, x);
                touchedHi = x;
                const int32_t sx = x - xDest + xSrc;
                // Shape 0 gives source alpha 0: over a colour pixel with some alpha (or without an
                // alpha plane) every formula gives back the destination as it is.
                if (shaped && alpha[sx] == 0 && mode != ColorMode::Bilevel && (!under || under[x] != 0)) continue;
                if (shaped && alpha[sx] == 0 && mode != ColorMode::Bilevel) {
                    // Shape 0 over alpha 0 (the pixels left here): the result alpha stays 0 and the
                    // colour keeps the destination where the backdrop has alpha, else turns black.
                    if (!backdropAlpha(x, y)) {
                        if (mode == ColorMode::Gray8)
                            dstRow[x] = 0;
                        else
                            dstRow[3 * x] = dstRow[3 * x + 1] = dstRow[3 * x + 2] = 0;
                    }
                    continue;
                }
                uint8_t* c = colours + 3 * i;
                readPixel(srcRow, sx, c);
                if (shaped && alpha[sx] == 0) {
                    pipe.setColour(c);
                    CompositePipe::referencePixel(pipe, x, y, 0.0);
                    continue;
                }
                idx[i] = shaped ? alpha[sx] : 255;
                if (first < 0) first = int32_t(i);
                last = int32_t(i);
            }
            if (touchedLo > touchedHi) continue;
            widenModified(touchedLo, y, touchedHi, y);
            if (first >= 0) pipe.paintColours(y, x0 + first, x0 + last, colours + 3 * first, idx + first);
        }
        return rasterOk;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            if (!noClip && !clip.test(x, y)) continue;
            const int32_t sx = x - xDest + xSrc, sy = y - yDest + ySrc;
            uint8_t c[3] = {0, 0, 0};
            src->getPixel(sx, sy, c);
            pipe.setColour(c);
            const double shape = shaped ? src->alphaPlane[int64_t(sy) * src->width + sx] / 255.0 : 1.0;
            if (!shaped && !referenceMode)
                pipe.paintSpan(y, x, x);
            else
                CompositePipe::referencePixel(pipe, x, y, shape);
            widenModified(x, y, x, y);
        }
    }
    return rasterOk;
}

int32_t Rasterizer::blitTransparent(PageBitmap* src, int32_t xSrc, int32_t ySrc, int32_t xDest, int32_t yDest,
                                    int32_t w, int32_t h) {
    if (src->colorMode != bitmap->colorMode) return rasterWrongMode;
    const int32_t x0 = std::max({xDest, 0, xDest - xSrc}), y0 = std::max({yDest, 0, yDest - ySrc});
    const int32_t x1 = std::min({xDest + w - 1, bitmap->width - 1, xDest - xSrc + src->width - 1});
    const int32_t y1 = std::min({yDest + h - 1, bitmap->height - 1, yDest - ySrc + src->height - 1});
    if (x0 > x1 || y0 > y1) return rasterOk;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* s = src->rowPointer(y - yDest + ySrc);
        uint8_t* d = bitmap->rowPointer(y);
        const int32_t sx0 = x0 - xDest + xSrc;
        switch (bitmap->colorMode) {
        case ColorMode::Bilevel:
            for (int32_t x = x0; x <= x1; ++x) {
                const int32_t sx = x - xDest + xSrc;
                if (s[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            break;
        case ColorMode::Gray8: std::memcpy(d + x0, s + sx0, size_t(x1 - x0 + 1)); break;
        default: std::memcpy(d + 3 * x0, s + 3 * sx0, size_t(x1 - x0 + 1) * 3); break;
        }
        if (bitmap->alphaPlane) std::memset(bitmap->alphaPlane + int64_t(y) * bitmap->width + x0, 0, size_t(x1 - x0 + 1));
    }
    if (rowsTracked) markRows(x0, y0, x1, y1);
    return rasterOk;
}

