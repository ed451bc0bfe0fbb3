#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/raster/ClipRegion.h"
#include "engine/raster/ColorSource.h"
#include "engine/raster/CompositePipe.h"
#include "engine/raster/EdgeList.h"
#include "engine/raster/SpanScanner.h"
#include "engine/raster/GlyphBitmap.h"
#include "engine/raster/HalftoneScreen.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterPath.h"
#include "engine/raster/RasterState.h"
#include "engine/raster/RasterVector.h"

// Result codes of the rasterizer and its path.
enum RasterResult : int32_t {
    rasterOk = 0,
    rasterNoCurrentPoint = 1,
    rasterEmptyPath = 2,
    rasterMoveAfterMove = 3,
    rasterNoSave = 4,
    rasterNoGlyph = 6,
    rasterWrongMode = 7,
    rasterSingularMatrix = 8,
    rasterImageTooLarge = 9,
    rasterGlyphTooLarge = 10, // no bitmap for the glyph: its outline is to be filled instead
};

// Row source of an image mask (one byte per pixel, 1 paint) or of an image (colour bytes, and with
// alpha one byte per pixel into alphaRow). Rows come top to bottom, each once.
using MaskRowSource = bool (*)(void* data, uint8_t* row);
using ImageRowSource = bool (*)(void* data, uint8_t* colourRow, uint8_t* alphaRow);
// Optional beside a row source: true when every row still to come is the same as the row just given
// (the source's data has ended). The source is then not called again.
using RowsRepeatQuery = bool (*)(void* data);

// Paints into one PageBitmap.
class Rasterizer {
public:
    Rasterizer(PageBitmap* bitmap, bool vectorAntialias, const ScreenParams* params);
    Rasterizer(PageBitmap* bitmap, bool vectorAntialias, const HalftoneScreen& screen);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Paint through the plain per-pixel compositing and the literal fill loops (for checking the
    // fast painters against).
    void setReferenceMode(bool on) { referenceMode = on; }
    // Adds every pixel composited from now on to *counter (null: no count).
    void setPaintCounter(int64_t* counter) { paintCounter = counter; }

    void resetModifiedRegion();
    void getModifiedRegion(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
        *x0 = modXMin;
        *y0 = modYMin;
        *x1 = modXMax;
        *y1 = modYMax;
    }
    const HalftoneScreen* getScreen() const { return state->screen.get(); }
    RasterState* getState() const { return state.get(); }
    ClipRegion& getClip() const { return state->clip; }
    PageBitmap* getBitmap() const { return bitmap; }
    bool getVectorAntialias() const { return vectorAntialias; }
    // Fills can go without anti-aliasing for a while (shadings, to avoid seams); it comes back only on a
    // rasterizer made with it.
    void setVectorAntialias(bool on) { vectorAntialias = on && aaBuffer != nullptr; }

    void setMatrix(double a, double b, double c, double d, double e, double f);
    void setStrokePattern(std::unique_ptr<ColorSource> source) { state->setStrokePattern(std::move(source)); }
    void setFillPattern(std::unique_ptr<ColorSource> source) { state->setFillPattern(std::move(source)); }
    void setBlendFunction(BlendFunction f) { state->blendFunction = f; }
    void setStrokeAlpha(double a) { state->strokeAlpha = a; }
    void setFillAlpha(double a) { state->fillAlpha = a; }
    void setLineWidth(double w) { state->lineWidth = w; }
    void setLineCap(int32_t c) { state->lineCap = c; }
    void setLineJoin(int32_t j) { state->lineJoin = j; }
    void setMiterLimit(double m) { state->miterLimit = m; }
    void setFlatness(double f) { state->flatness = f < 1.0 ? 1.0 : f; }
    void setLineDash(const double* array, int32_t count, double phase) { state->setLineDash(array, count, phase); }
    void setStrokeAdjust(int32_t on) { state->strokeAdjust = on; }
    void setSoftMask(PageBitmap* mask) { state->setSoftMask(mask); }
    void setGroupBackdrop(PageBitmap* backdrop, int32_t x, int32_t y);

    void saveState();
    int32_t restoreState();

    // Colour given blue first (c[0] is blue for the 24-bit modes, the grey for the others).
    void clear(const uint8_t* colour, uint8_t alpha);
    int32_t fill(const RasterPath& path, bool evenOdd);
    int32_t fillWithPattern(const RasterPath& path, bool evenOdd, const ColorSource* pattern, double alpha);
    int32_t clipToPath(const RasterPath& path, bool evenOdd);
    // The same for a path already in device pixels.
    int32_t clipToDevicePath(const RasterPath& path, bool evenOdd);
    int32_t clipToRect(double x0, double y0, double x1, double y1) { return state->clip.clipToRect(x0, y0, x1, y1); }

    // Strokes.
    int32_t stroke(const RasterPath& path);
    std::unique_ptr<RasterPath> flattenPath(const RasterPath& path, const RasterMatrix& matrix, double flatness) const;
    static void flattenCurve(const RasterPoint* p, const RasterMatrix& matrix, double flatnessSquared, RasterPath& out);
    std::unique_ptr<RasterPath> makeDashedPath(const RasterPath& path) const;
    void strokeThin(const RasterPath& path);
    void strokeWide(const RasterPath& path);
    std::unique_ptr<RasterPath> makeStrokePath(const RasterPath& path, bool flatten) const;

    // Glyphs, masks, images and bitmaps. fillChar places the glyph at the nearest quarter pixel (the
    // nearest pixel for fonts that drop the fraction).
    template <class Font>
    int32_t fillChar(double x, double y, int32_t code, Font* font);
    int32_t fillGlyph(double x, double y, const GlyphBitmap& glyph);
    int32_t fillGlyphClipped(int32_t x, int32_t y, const GlyphBitmap& glyph);
    int32_t fillImageMask(MaskRowSource source, void* data, int32_t width, int32_t height, const double* matrix,
                          bool glyphMode, RowsRepeatQuery repeats = nullptr);
    int32_t drawImage(ImageRowSource source, void* data, ColorMode sourceMode, bool hasAlpha, int32_t width,
                      int32_t height, const double* matrix, RowsRepeatQuery repeats = nullptr);
    // Where drawImage puts an image that is upright and unsheared: a grid of w x h device pixels whose
    // pixel (j, i) lands on (x0 + j * xs, y0 + i * ys), each the box average of the same source samples
    // wherever the grid lies. False for any other placement.
    static bool uprightImageGrid(const double* matrix, int32_t* x0, int32_t* y0, int32_t* w, int32_t* h,
                                 int32_t* xs, int32_t* ys);
    // The matrix that draws a source of w x h samples onto that grid, one sample a pixel.
    static void uprightGridMatrix(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t xs, int32_t ys,
                                  double* matrix);
    int32_t composite(PageBitmap* source, int32_t xSrc, int32_t ySrc, int32_t xDest, int32_t yDest, int32_t w,
                      int32_t h, bool noClip, bool nonIsolated);
    int32_t blitTransparent(PageBitmap* source, int32_t xSrc, int32_t ySrc, int32_t xDest, int32_t yDest,
                            int32_t w, int32_t h);
    int32_t compositeBackground(const uint8_t* colour);

    // Rows of per-pixel colours (shadings, repeated pattern cells): every pixel of a row is painted once,
    // through the clip (with its anti-aliased coverage where the rasterizer keeps one, also while fills go
    // without), the soft mask and the blend, at the given alpha. beginColourRows sets up for the rows that
    // follow, until the state changes.
    // The device pixels the clip can leave (false when none).
    bool clipPixelBox(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const;
    void beginColourRows(double alpha);
    // Pixels x0..x1 of row y: colours holds R, G, B per pixel from x0, shapes a byte per pixel (0 leaves the
    // pixel alone, 255 covers it; null: all covered).
    void paintColourRow(int32_t y, int32_t x0, int32_t x1, const uint8_t* colours, const uint8_t* shapes);
    // Until endBoxCoverage, the clip coverage of rows y0..y1 over columns x0..x1 is counted once a row
    // and kept, for painters that cross each row many times; rows painted must stay within the columns.
    void beginBoxCoverage(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void endBoxCoverage() { boxCoverageOn = false; }
    // Paints a cell (a bitmap with alpha in this bitmap's mode, its pixel 0, 0 at device x, y) columns x rows
    // times through the clip, copy (i, j) moved by i (steps[0], steps[1]) + j (steps[2], steps[3]) to the
    // nearest quarter pixel; where copies overlap, the later (j, then i) lies on top.
    int32_t repeatCell(const PageBitmap& cell, int32_t x, int32_t y, int32_t columns, int32_t rows,
                       const double* steps);

    // Coverage of n of the 16 sub-pixels of an anti-aliased pixel: (n / 16)^1.5.
    double coverageTable[17];

private:
    void init(bool antialias);
    void widenModified(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        if (x0 < modXMin) modXMin = x0;
        if (x1 > modXMax) modXMax = x1;
        if (y0 < modYMin) modYMin = y0;
        if (y1 > modYMax) modYMax = y1;
        if (rowsTracked) markRows(x0, y0, x1, y1);
    }
    void markRows(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        y0 = std::max(y0, 0);
        y1 = std::min(y1, bitmap->height - 1);
        int32_t* from = bitmap->written.from.data();
        int32_t* to = bitmap->written.to.data();
        for (int32_t y = y0; y <= y1; ++y) {
            if (x0 < from[y]) from[y] = x0;
            if (x1 > to[y]) to[y] = x1;
        }
    }
    void setupPipe(CompositePipe& pipe, const ColorSource* source, double alpha, bool shape, int32_t x, int32_t y,
                   bool nonIsolated = false);
    void paintClippedRun(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, bool allInside);
    int32_t fillReference(SpanScanner& scanner, int32_t clipResult, int32_t y0, int32_t y1, CompositePipe& pipe);
    void renderAARow(SpanScanner& scanner, int32_t* x0, int32_t* x1, int32_t y);
    // Clip coverage of device row y into the strip (all ones, cleared outside the clip).
    void loadClipRow(int32_t y);
    void loadClipSpan(int32_t y, int32_t x0, int32_t x1);
    int32_t countCoverage(int32_t x) const;
    const uint8_t* clipColumnCoverage();
    bool imageClipShape(int32_t x, int32_t y, int32_t clipResult, bool aaClip, const uint8_t* columnCoverage,
                        double* shape);
    void thinSegment(CompositePipe& pipe, const EdgeSegment& seg);
    void thinRun(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1);
    void thinPixel(CompositePipe& pipe, int32_t x, int32_t y, int32_t clipResult);

    PageBitmap* bitmap;
    std::unique_ptr<RasterState> state;
    std::unique_ptr<PageBitmap> aaBuffer;
    int32_t aaClipRow = -1;
    PageBitmap* backdrop = nullptr;
    int32_t backdropX = 0, backdropY = 0;
    int32_t modXMin, modYMin, modXMax, modYMax;
    // Painting marks its columns in the bitmap's written record (PageBitmap::written) while that
    // record holds: the rest still holds the cleared bytes, which compositeBackground can pass over
    // when they already are its result (paper under alpha 0) and the next clear need not rewrite.
    bool rowsTracked = false;
    bool vectorAntialias;
    bool referenceMode = false;
    int64_t* paintCounter = nullptr;
    // Bytes of each strip row that may hold set bits.
    int32_t aaDirtyFrom = 0, aaDirtyTo = 0;
    void flattenInto(const RasterPath& path, const RasterMatrix& matrix, double flatness, RasterPath& out) const;
    void dashInto(const RasterPath& path, RasterPath& out) const;
    void strokeOutlineInto(const RasterPath& path, RasterPath& out) const;

    // Scratch kept between operations.
    EdgeList fillEdges, thinEdges;
    std::unique_ptr<SpanScanner> fillScanner;
    RasterPath strokeFlat, strokeDashed, strokeOutline;
    RasterVector<uint8_t> shapeIndex;
    RasterVector<uint8_t> clipCoverage;
    RasterVector<uint8_t> rowIndex, rowColours;
    // compositeBackground: paper bytes of a row, and each pixel's alpha once per stored byte.
    RasterVector<uint8_t> paperBytes, alphaSpread;
    // Colour rows: their pipe, how the clip is read, and the clip coverage counts as shape bytes.
    std::unique_ptr<CompositePipe> rowPipe;
    bool rowAAClip = false;
    const uint8_t* rowColumnCoverage = nullptr;
    // beginBoxCoverage: the counts of the box, a row of it counted on its first use.
    RasterVector<uint8_t> boxCoverage, boxRowCounted;
    int32_t boxX0 = 0, boxY0 = 0, boxX1 = -1, boxY1 = -1;
    bool boxCoverageOn = false;
    RasterVector<uint8_t> rowShapeIndex;
    uint8_t coverageBytes[17];
    double glyphShapes[256];
    // Source alphas of glyphShapes for the last alpha input (text repeats the same fill alpha).
    uint8_t glyphAlphas[256];
    double glyphAlphasInput = -1;
    bool glyphAlphasIdentity = false;
};

template <class Font>
int32_t Rasterizer::fillChar(double x, double y, int32_t code, Font* font) {
    double dx, dy;
    state->matrix.apply(x, y, &dx, &dy);
    // An origin this far off the page puts no glyph bitmap on it (and the positions below stay in range).
    if (!(std::fabs(dx) < kRasterCoordLimit && std::fabs(dy) < kRasterCoordLimit)) return rasterOk;
    int32_t ix, iy, fx = 0, fy = 0;
    if (font->subpixelPositions()) {
        // The nearest quarter pixel.
        const int32_t qx = int32_t(std::floor(dx * 4 + 0.5)), qy = int32_t(std::floor(dy * 4 + 0.5));
        ix = qx >> 2, fx = qx & 3;
        iy = qy >> 2, fy = qy & 3;
    } else {
        ix = int32_t(std::floor(dx + 0.5)), iy = int32_t(std::floor(dy + 0.5));
    }
    GlyphBitmap glyph;
    if (!font->getGlyph(code, fx, fy, &glyph)) return glyph.outlineOnly ? rasterGlyphTooLarge : rasterNoGlyph;
    int32_t result = fillGlyphClipped(ix, iy, glyph);
    if (glyph.ownsData) freeMemory(glyph.data);
    return result;
}
