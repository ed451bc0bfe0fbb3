/*
 * Manages the stack of graphics states and clears, fills and finally blends the bitmap over a
 * paper colour. A fill turns the path into sorted edges, from which the scanner yields spans or,
 * with antialiasing, a strip of 4 by 4 samples per pixel; these are cut to the clip and handed to
 * a composite pipe. Edge list, scanner, strip and count row are members reused by each fill, so
 * fills on one object must not overlap. clear records the bytes it wrote, which lets a later clear
 * or compositeBackground touch only the columns written since.
 */
#include "engine/raster/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/raster/EdgeList.h"
#include "engine/raster/SpanScanner.h"

namespace {

// Set bits of each nibble value.
constexpr uint8_t nibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Set bits of a strip byte's two columns: the left one's count in the high byte. Four sub-rows add up
// without carrying (at most 16 each).
struct ByteCoverage {
    uint16_t v[256];
    constexpr ByteCoverage() : v() {
        // Entry 0xD3 is 0x0302: three samples in the left nibble 1101, two in the right nibble
        // 0011.
        for (int b = 0; b < 256; ++b) v[b] = uint16_t(nibbleBits[b >> 4] << 8 | nibbleBits[b & 15]);
    }
    constexpr uint32_t operator[](uint8_t b) const { return v[b]; }
};
constexpr ByteCoverage byteCoverage;

} // namespace

Rasterizer::Rasterizer(PageBitmap* bmp, bool aa, const ScreenParams* params)
    : bitmap(bmp), state(std::make_unique<RasterState>(bmp->width, bmp->height, aa, params)),
      vectorAntialias(aa) {
    init(aa);
}

Rasterizer::Rasterizer(PageBitmap* bmp, bool aa, const HalftoneScreen& screen)
    : bitmap(bmp), state(std::make_unique<RasterState>(bmp->width, bmp->height, aa, screen)),
      vectorAntialias(aa) {
    init(aa);
}

void Rasterizer::init(bool aa) {
    // A bitmap cleared by an earlier rasterizer keeps its record while this one paints.
    rowsTracked = bitmap->written.valid;
    if (aa) {
        // Each pixel gets 4 by 4 one-bit samples, hence a strip four times as wide and four rows
        // high; the minimum of 1 keeps a zero-width bitmap from asking for an empty strip.
        aaBuffer = std::make_unique<PageBitmap>(std::max(bitmap->width, 1) * 4, 4, 1, ColorMode::Bilevel, false, true);
        std::memset(aaBuffer->rows, 0, size_t(aaBuffer->rowSize) * 4);
    }
    // Indexed by the number of set samples. The power makes partial coverage lighter: 8 of 16
    // gives about 0.354 instead of 0.5, while 0 and 16 still give 0 and 1.
    for (int n = 0; n <= 16; ++n) coverageTable[n] = std::pow(n / 16.0, 1.5);
    for (int v = 0; v < 256; ++v) glyphShapes[v] = v / 255.0;
    resetModifiedRegion();
}

// Popping the states one by one keeps a deep stack from being destroyed through nested destructor
// calls along next.
Rasterizer::~Rasterizer() {
    while (restoreState() == rasterOk) {
    }
}

// An empty region is stored inverted, with each minimum above its maximum of -1.
void Rasterizer::resetModifiedRegion() {
    modXMin = bitmap->width;
    modYMin = bitmap->height;
    modXMax = modYMax = -1;
}

void Rasterizer::setMatrix(double a, double b, double c, double d, double e, double f) {
    state->matrix = {a, b, c, d, e, f};
}

// The backdrop is kept in the rasterizer but inGroup in the current state: later saves copy the
// flag, and restoring a state saved earlier brings back that state's own value.
void Rasterizer::setGroupBackdrop(PageBitmap* bd, int32_t x, int32_t y) {
    backdrop = bd;
    backdropX = x;
    backdropY = y;
    state->inGroup = 1;
}

// The copy goes on top and the original below. The copy does not own the soft mask, so the
// original, which may own it, has to stay alive beneath.
void Rasterizer::saveState() {
    std::unique_ptr<RasterState> top = state->copy();
    top->next = std::move(state);
    state = std::move(top);
}

// The last state cannot be popped: rasterNoSave is returned and it stays in use. Otherwise the
// assignment destroys the old top, along with a soft mask it owns.
int32_t Rasterizer::restoreState() {
    if (!state->next) return rasterNoSave;
    std::unique_ptr<RasterState> below = std::move(state->next);
    state = std::move(below);
    return rasterOk;
}

// Fills colour and alpha, then restarts the write record. If the record shows the bitmap was last
// cleared to the same bytes and alpha, only the columns written since are filled again. Either way
// the whole bitmap counts as modified.
void Rasterizer::clear(const uint8_t* c, uint8_t alpha) {
    const int32_t h = bitmap->height, w = bitmap->width;
    const int32_t rowBytes = std::abs(bitmap->rowSize);
    // The colour in stored byte order (for the modes whose writes are recorded).
    const bool rgb = bitmap->colorMode == ColorMode::Rgb24;
    const bool same = c[0] == c[1] && c[1] == c[2];
    // Gray8 repeats its one byte three times, so the same three-byte comparison with the record
    // serves gray and colour.
    const uint8_t stored[3] = {bitmap->colorMode == ColorMode::Gray8 || same ? c[0] : rgb ? c[2] : c[0],
                               bitmap->colorMode == ColorMode::Gray8 || same ? c[0] : c[1],
                               bitmap->colorMode == ColorMode::Gray8 || same ? c[0] : rgb ? c[0] : c[2]};
    // Only the 8-bit and 24-bit modes with alpha are composited by runs of rows.
    rowsTracked = w > 0 && h > 0 && bitmap->alphaPlane && bitmap->colorMode != ColorMode::Bilevel;
    PageBitmap::Written& record = bitmap->written;
    if (rowsTracked && record.valid && record.alpha == alpha && std::equal(stored, stored + 3, record.bytes)) {
        // Cleared to these very bytes before: only what was written since needs them again.
        const int32_t nc = bitmap->colorMode == ColorMode::Gray8 ? 1 : 3;
        for (int32_t y = 0; y < h; ++y) {
            // An untouched row has from = INT32_MAX and to = -1, so it is skipped; clamping keeps
            // a recorded range inside the row.
            const int32_t from = std::max(record.from[size_t(y)], 0), to = std::min(record.to[size_t(y)], w - 1);
            if (from > to) continue;
            uint8_t* p = bitmap->rowPointer(y) + nc * from;
            if (nc == 1 || same) {
                std::memset(p, stored[0], size_t(nc) * (to - from + 1));
            } else {
                for (int32_t x = from; x <= to; ++x, p += 3) std::memcpy(p, stored, 3);
            }
            std::memset(bitmap->alphaPlane + int64_t(y) * w + from, alpha, size_t(to - from + 1));
        }
    } else if (w > 0 && h > 0) {
        auto fillRows = [&](uint8_t v) {
            for (int32_t y = 0; y < h; ++y) std::memset(bitmap->rowPointer(y), v, size_t(rowBytes));
        };
        switch (bitmap->colorMode) {
        // One bit per pixel holds no gray, so c[0] is cut at 128.
        case ColorMode::Bilevel: fillRows(c[0] >= 128 ? 0xFF : 0x00); break;
        case ColorMode::Gray8: fillRows(c[0]); break;
        case ColorMode::Rgb24:
        case ColorMode::Bgr24:
            if (same) {
                fillRows(c[0]);
            } else {
                uint8_t* first = bitmap->rowPointer(0);
                for (int32_t x = 0; x < w; ++x) std::memcpy(first + 3 * x, stored, 3);
                for (int32_t y = 1; y < h; ++y) std::memcpy(bitmap->rowPointer(y), first, size_t(3) * w);
            }
            break;
        }
        if (bitmap->alphaPlane) std::memset(bitmap->alphaPlane, alpha, size_t(w) * size_t(h));
    }
    // Also set to false for untracked modes, or an old record would survive a clear that did not
    // follow it.
    record.valid = rowsTracked;
    if (rowsTracked) {
        std::memcpy(record.bytes, stored, 3);
        record.alpha = alpha;
        record.from.assign(size_t(h), INT32_MAX);
        record.to.assign(size_t(h), -1);
    }
    modXMin = 0;
    modYMin = 0;
    modXMax = w - 1;
    modYMax = h - 1;
}

void Rasterizer::setupPipe(CompositePipe& pipe, const ColorSource* source, double alpha, bool shape, int32_t x,
                           int32_t y, bool nonIsolated) {
    pipe.init(bitmap, *state, source, alpha, shape, x, y, referenceMode, backdrop, backdropX, backdropY,
              nonIsolated);
    pipe.painted = paintCounter;
}

int32_t Rasterizer::fill(const RasterPath& path, bool evenOdd) {
    return fillWithPattern(path, evenOdd, state->fillPattern.get(), state->fillAlpha);
}

int32_t Rasterizer::clipToPath(const RasterPath& path, bool evenOdd) {
    state->clip.clipToPath(path, state->matrix, state->flatness, evenOdd);
    return rasterOk;
}

// The default matrix is the identity, so the points are taken as device coordinates.
int32_t Rasterizer::clipToDevicePath(const RasterPath& path, bool evenOdd) {
    state->clip.clipToPath(path, RasterMatrix{}, state->flatness, evenOdd);
    return rasterOk;
}

// Column x is one nibble in each of the four strip rows, the high one for even x: x = 5 reads the
// low nibble of byte 2. The result is 0 to 16.
int32_t Rasterizer::countCoverage(int32_t x) const {
    const uint8_t* row = aaBuffer->rows;
    const int32_t stride = aaBuffer->rowSize, byte = x >> 1, shift = (x & 1) ? 0 : 4;
    return nibbleBits[(row[byte] >> shift) & 15] + nibbleBits[(row[stride + byte] >> shift) & 15] +
           nibbleBits[(row[2 * stride + byte] >> shift) & 15] + nibbleBits[(row[3 * stride + byte] >> shift) & 15];
}

// Renders one row into the strip and notes which bytes it used, so that the next call can name
// just those to the scanner as holding old bits. The range is a member because the strip also
// outlives a fill. Reference mode marks the whole strip as used.
void Rasterizer::renderAARow(SpanScanner& scanner, int32_t* x0, int32_t* x1, int32_t y) {
    if (referenceMode) {
        scanner.renderAALine(aaBuffer.get(), x0, x1, y);
        aaDirtyFrom = 0;
        aaDirtyTo = aaBuffer->rowSize;
        return;
    }
    scanner.renderAALine(aaBuffer.get(), x0, x1, y, aaDirtyFrom, aaDirtyTo);
    if (*x0 > *x1) {
        aaDirtyFrom = aaDirtyTo = 0;
    } else {
        // A device column is one nibble of each strip row.
        aaDirtyFrom = *x0 >> 1;
        // Half open, in bytes: columns 5 to 8 give 2 to 5.
        aaDirtyTo = std::min((*x1 >> 1) + 1, aaBuffer->rowSize);
    }
}

// Paints the span x0..x1 of row y, honouring the clip unless the whole operation is inside it.
void Rasterizer::paintClippedRun(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, bool allInside) {
    // Only x is cut here, so the caller must pass a y within the clip's rows. Without clip paths
    // the integer rectangle is the whole test.
    ClipRegion& clip = state->clip;
    if (!allInside) {
        x0 = std::max(x0, clip.xMinI);
        x1 = std::min(x1, clip.xMaxI);
        if (x0 > x1) return;
        int32_t t = clip.hasPaths() ? clip.testSpan(x0, x1, y) : ClipRegion::AllInside;
        if (t == ClipRegion::AllOutside) return;
        if (t == ClipRegion::Partial) {
            int32_t x = x0;
            // Gathers neighbouring pixels that pass the clip, so each run is painted with one
            // call.
            while (x <= x1) {
                while (x <= x1 && !clip.test(x, y)) ++x;
                int32_t start = x;
                while (x <= x1 && clip.test(x, y)) ++x;
                if (start < x) {
                    pipe.paintSpan(y, start, x - 1);
                    widenModified(start, y, x - 1, y);
                }
            }
            return;
        }
    }
    pipe.paintSpan(y, x0, x1);
    widenModified(x0, y, x1, y);
}

// Builds the edges, scales them for antialiasing before they are sorted, and points the scanner at
// them; then paints the rows common to path, clip and bitmap. An empty path returns
// rasterEmptyPath, while one wholly outside the clip returns rasterOk without painting.
int32_t Rasterizer::fillWithPattern(const RasterPath& path, bool evenOdd, const ColorSource* pattern, double alpha) {
    if (path.count == 0) return rasterEmptyPath;
    EdgeList& edges = fillEdges;
    const ClipRegion& box = state->clip;
    edges.setVisibleBox(box.xMin, box.yMin, box.xMax, box.yMax);
    edges.build(path, state->matrix, state->flatness, true);
    if (vectorAntialias) edges.scaleForAntialias();
    edges.sort();
    // The scanner is kept and refers to the fillEdges member, so it must be reset each time the
    // edges are rebuilt.
    if (!fillScanner)
        fillScanner = std::make_unique<SpanScanner>(&edges, evenOdd);
    else
        fillScanner->reset(&edges, evenOdd);
    SpanScanner& scanner = *fillScanner;
    int32_t bx0, by0, bx1, by1;
    if (vectorAntialias)
        scanner.getBBoxAA(&bx0, &by0, &bx1, &by1);
    else
        scanner.getBBox(&bx0, &by0, &bx1, &by1);
    ClipRegion& clip = state->clip;
    const int32_t clipResult = clip.testRect(bx0, by0, bx1, by1);
    if (clipResult == ClipRegion::AllOutside) return rasterOk;
    const int32_t y0 = std::max({by0, clip.yMinI, 0}), y1 = std::min({by1, clip.yMaxI, bitmap->height - 1});
    CompositePipe pipe;
    setupPipe(pipe, pattern, alpha, vectorAntialias, 0, y0);
    if (referenceMode) return fillReference(scanner, clipResult, y0, y1, pipe);
    const bool allInside = clipResult == ClipRegion::AllInside;

    if (!vectorAntialias) {
        for (int32_t y = y0; y <= y1; ++y) {
            int32_t a, b;
            while (scanner.getNextSpan(y, &a, &b)) {
                // Spans of a box inside the clip stay inside the bitmap; others are cut to it.
                if (!allInside) {
                    a = std::max(a, 0);
                    b = std::min(b, bitmap->width - 1);
                    if (a > b) continue;
                }
                paintClippedRun(pipe, y, a, b, allInside);
            }
        }
        return rasterOk;
    }

    // The row buffer holds sample counts, so the pipe gets a table of 17 shapes, for counts 0 to
    // 16.
    pipe.setShapes(coverageTable, 17);
    // Counts are written in pairs, so an odd width needs one extra entry: width 5 ends in byte 2,
    // which writes entries 4 and 5.
    if (int32_t(shapeIndex.size()) < bitmap->width + 1) shapeIndex.resize(size_t(bitmap->width) + 1);
    uint8_t* idx = shapeIndex.data();
    const uint8_t* strip = aaBuffer->rows;
    const int32_t stride = aaBuffer->rowSize;
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t a, b;
        renderAARow(scanner, &a, &b, y);
        if (a > b) continue;
        // Has to come before the counting, since it works on the samples in the strip.
        if (!allInside) clip.clipAALine(aaBuffer.get(), &a, &b, y);
        a = std::max(a, 0);
        b = std::min(b, bitmap->width - 1);
        // Count two columns (one strip byte of each sub-row) at a time; eight bytes at once where the
        // strip is all set (inside the fill) or all clear.
        int32_t byte = a >> 1;
        const int32_t lastByte = b >> 1;
        while (byte <= lastByte) {
            int32_t end = lastByte + 1;
            // Eight bytes are 16 pixels. A mixed block is counted byte by byte, and end stops
            // there so that the next block can try the quick test again.
            if (byte + 8 <= end) {
                uint64_t w0, w1, w2, w3;
                std::memcpy(&w0, strip + byte, 8);
                std::memcpy(&w1, strip + stride + byte, 8);
                std::memcpy(&w2, strip + 2 * stride + byte, 8);
                std::memcpy(&w3, strip + 3 * stride + byte, 8);
                // The AND is all ones only if every sample is set, the OR zero only if none is; w0
                // alone then tells which of the two it was.
                if ((w0 & w1 & w2 & w3) == ~uint64_t(0) || (w0 | w1 | w2 | w3) == 0) {
                    std::memset(idx + 2 * byte, w0 ? 16 : 0, 16);
                    byte += 8;
                    continue;
                }
                end = byte + 8;
            }
            for (; byte < end; ++byte) {
                // For example 0x0302 + 0x0404 + 0x0404 + 0x0100 = 0x0C0A, which is 12 samples in
                // the left column and 10 in the right.
                const uint32_t t = byteCoverage[strip[byte]] + byteCoverage[strip[stride + byte]] +
                                   byteCoverage[strip[2 * stride + byte]] + byteCoverage[strip[3 * stride + byte]];
                idx[2 * byte] = uint8_t(t >> 8);
                idx[2 * byte + 1] = uint8_t(t);
            }
        }
        // Empty ends are trimmed so that the modified region stays tight; zeros in between reach
        // the pipe as count 0.
        int32_t first = a, last = b;
        while (first <= last && !idx[first]) ++first;
        while (last >= first && !idx[last]) --last;
        if (first > last) continue;
        pipe.paintShaped(y, first, last, idx + first);
        widenModified(first, y, last, y);
    }
    return rasterOk;
}

// The fill loops as plainly as they can be written: whole strip cleared for every row, every pixel
// tested against a partial clip and composited on its own.
int32_t Rasterizer::fillReference(SpanScanner& scanner, int32_t clipResult, int32_t y0, int32_t y1,
                                  CompositePipe& pipe) {
    ClipRegion& clip = state->clip;
    if (!vectorAntialias) {
        for (int32_t y = y0; y <= y1; ++y) {
            int32_t a, b;
            while (scanner.getNextSpan(y, &a, &b)) {
                if (clipResult == ClipRegion::AllInside) {
                    for (int32_t x = a; x <= b; ++x) {
                        CompositePipe::referencePixel(pipe, x, y, 1.0);
                        widenModified(x, y, x, y);
                    }
                    continue;
                }
                a = std::max({a, clip.xMinI, 0});
                b = std::min({b, clip.xMaxI, bitmap->width - 1});
                if (a > b) continue;
                int32_t t = clip.testSpan(a, b, y);
                for (int32_t x = a; x <= b; ++x) {
                    // AllInside spares the per-pixel test; any other result, AllOutside included,
                    // is settled by clip.test.
                    if (t == ClipRegion::AllInside || clip.test(x, y)) {
                        CompositePipe::referencePixel(pipe, x, y, 1.0);
                        widenModified(x, y, x, y);
                    }
                }
            }
        }
        return rasterOk;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t a, b;
        renderAARow(scanner, &a, &b, y);
        if (clipResult != ClipRegion::AllInside) clip.clipAALine(aaBuffer.get(), &a, &b, y);
        for (int32_t x = std::max(a, 0); x <= std::min(b, bitmap->width - 1); ++x) {
            int32_t n = countCoverage(x);
            if (n == 0) continue;
            // The count picks the same table entry that the fast loop passes to the pipe as an
            // index.
            CompositePipe::referencePixel(pipe, x, y, coverageTable[n]);
            widenModified(x, y, x, y);
        }
    }
    return rasterOk;
}

namespace {

// div255'(v * a + k * (255 - a)) for n bytes, each with its own alpha and paper byte. Every term stays
// below 2^16 (the sum is at most 255 * 255, plus its high byte and 128), so the loop runs in 16-bit
// lanes.
void blendOverPaper(uint8_t* __restrict v, const uint8_t* __restrict a, const uint8_t* __restrict k, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // With v = 100, a = 128 and k = 255, t is 12800 + 32385 = 45185, and (45185 + 176 + 128)
        // >> 8 is 177; the exact quotient is about 177.2.
        const uint16_t t = uint16_t(v[i] * a[i] + k[i] * (255 - a[i]));
        v[i] = uint8_t(uint16_t(t + (t >> 8) + 128) >> 8);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define QM_BACKGROUND_SIMD 1

// blendOverPaper of 16 bytes.
inline __m128i blend16(__m128i v, __m128i a, __m128i k) {
    // Widens the bytes to 16-bit lanes by interleaving zeros, low and high half apart. The largest
    // product is 255 * 255 = 65025, so the low 16 bits kept by mullo are the whole product.
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(a, zero)),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(k, zero), _mm_sub_epi16(c255, _mm_unpacklo_epi8(a, zero))));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(a, zero)),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(k, zero), _mm_sub_epi16(c255, _mm_unpackhi_epi8(a, zero))));
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), c128), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), c128), 8);
    // Each lane is at most 255 by now, so the saturating pack changes no value and restores the
    // byte order.
    return _mm_packus_epi16(lo, hi);
}

// 16 pixels at a time: all alpha 0 become the paper, all 255 stay, others are blended. Returns the
// pixels done; paper holds 48 bytes of the paper pattern (16 pixels' worth).
int32_t backgroundGray(uint8_t* row, const uint8_t* alpha, int32_t n, const uint8_t* paper) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(paper));
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    int32_t x = 0;
    // Stops after the last full 16 pixels; the caller blends the remainder with blendOverPaper.
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xFFFF) {
            // Mostly the paper already: written only when it is not, so clean lines stay clean.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p), k)) != 0xFFFF) _mm_storeu_si128(p, k);
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, ones)) != 0xFFFF)
            _mm_storeu_si128(p, blend16(_mm_loadu_si128(p), a, k));
    }
    return x;
}

// Built for SSSE3 because of _mm_shuffle_epi8, so it may be called only when haveSsse3 is true. 48
// bytes are the smallest block made of both whole pixels and whole registers.
__attribute__((target("ssse3"))) int32_t backgroundRgb(uint8_t* row, const uint8_t* alpha, int32_t n,
                                                       const uint8_t* paper) {
    // Each pixel's alpha spread over its three bytes.
    const __m128i s0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    // The three masks cover bytes 0 to 15, 16 to 31 and 32 to 47, byte i taking alpha i / 3: byte
    // 16 belongs to pixel 5, byte 47 to pixel 15.
    const __m128i s1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i s2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const __m128i k0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(paper));
    const __m128i k1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(paper + 16));
    const __m128i k2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(paper + 32));
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
        __m128i* p = reinterpret_cast<__m128i*>(row + 3 * x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xFFFF) {
            const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), k0),
                                                             _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), k1)),
                                               _mm_cmpeq_epi8(_mm_loadu_si128(p + 2), k2));
            if (_mm_movemask_epi8(same) != 0xFFFF) {
                _mm_storeu_si128(p, k0);
                _mm_storeu_si128(p + 1, k1);
                _mm_storeu_si128(p + 2, k2);
            }
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, ones)) != 0xFFFF) {
            _mm_storeu_si128(p, blend16(_mm_loadu_si128(p), _mm_shuffle_epi8(a, s0), k0));
            _mm_storeu_si128(p + 1, blend16(_mm_loadu_si128(p + 1), _mm_shuffle_epi8(a, s1), k1));
            _mm_storeu_si128(p + 2, blend16(_mm_loadu_si128(p + 2), _mm_shuffle_epi8(a, s2), k2));
        }
    }
    return x;
}

// Asked of the running CPU once, during static initialisation.
const bool haveSsse3 = __builtin_cpu_supports("ssse3");
#endif

} // namespace

// Blends each pixel by its alpha over the paper colour k, given in stored byte order. The alpha
// plane is only read, so a second call would blend partly transparent pixels again. Without an
// alpha plane nothing is done.
int32_t Rasterizer::compositeBackground(const uint8_t* k) {
    if (!bitmap->alphaPlane) return rasterOk;
    const int32_t w = bitmap->width;
    // Pixels untouched since a clear to this very colour under alpha 0 already are the result.
    const bool gray = bitmap->colorMode == ColorMode::Gray8;
    // When the skip applies the record stays valid, because pixels outside its ranges still hold
    // the cleared bytes.
    const PageBitmap::Written& record = bitmap->written;
    const bool skipCleared = rowsTracked && record.valid && record.alpha == 0 && record.bytes[0] == k[0] &&
                             (gray || (record.bytes[1] == k[1] && record.bytes[2] == k[2]));
    // Every pixel is rewritten: the ones not written since the clear no longer hold its bytes.
    if (!skipCleared) bitmap->written.valid = false;
    if (bitmap->colorMode == ColorMode::Bilevel) {
        for (int32_t y = 0; y < bitmap->height; ++y) {
            uint8_t* row = bitmap->rowPointer(y);
            const uint8_t* alpha = bitmap->alphaPlane + int64_t(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t a = alpha[x];
                // The bit counts as 0 or 255 in the blend and the result is cut at 128 again: a
                // set bit at alpha 100 over black gives 100 and is cleared.
                const int32_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                const uint8_t bit = uint8_t(0x80 >> (x & 7));
                if (div255(v * a + k[0] * (255 - a)) >= 128)
                    row[x >> 3] |= bit;
                else
                    row[x >> 3] &= uint8_t(~bit);
            }
        }
        return rasterOk;
    }
    // Per stored byte: the paper byte, and (24-bit) the pixel's alpha repeated for its three bytes.
    const int32_t nc = gray ? 1 : 3;
    RasterVector<uint8_t>& paper = paperBytes;
    RasterVector<uint8_t>& spread = alphaSpread;
    // At least 16 pixels' worth, for the 16-pixel steps.
    if (int32_t(paper.size()) < nc * std::max(w, 16) + 1) paper.resize(size_t(nc) * std::max(w, 16) + 1);
    for (int32_t x = 0; x < std::max(w, 16); ++x)
        for (int32_t n = 0; n < nc; ++n) paper[size_t(nc * x + n)] = k[n];
    // The extra byte takes the overhang of the four-byte stores below: pixel w - 1 writes up to
    // index 3w.
    if (!gray && int32_t(spread.size()) < 3 * w + 1) spread.resize(size_t(3) * w + 1);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        int32_t from = 0, to = w - 1;
        if (skipCleared) {
            from = std::max(record.from[size_t(y)], 0);
            to = std::min(record.to[size_t(y)], w - 1);
            if (from > to) continue;
        }
        uint8_t* row = bitmap->rowPointer(y);
        const uint8_t* alpha = bitmap->alphaPlane + int64_t(y) * w;
        int32_t n = to - from + 1;
#ifdef QM_BACKGROUND_SIMD
        if (gray || haveSsse3) {
            const int32_t done = gray ? backgroundGray(row + from, alpha + from, n, paper.data())
                                      : backgroundRgb(row + 3 * from, alpha + from, n, paper.data());
            // The plain loops below finish what is left, or do the whole range when no SIMD
            // routine ran.
            from += done;
            n -= done;
        }
#endif
        if (gray) {
            blendOverPaper(row + from, alpha + from, paper.data(), n);
            continue;
        }
        uint8_t* s = spread.data();
        for (int32_t x = 0; x < n; ++x) {
            // One four-byte store per pixel; the next pixel's store overwrites the fourth byte.
            const uint32_t four = alpha[from + x] * 0x01010101u;
            std::memcpy(s + 3 * x, &four, 4);
        }
        blendOverPaper(row + 3 * from, s, paper.data(), 3 * n);
    }
    return rasterOk;
}
