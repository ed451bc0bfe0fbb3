#pragma once

#include <cstdint>
#include <memory>

#include "engine/fonts/FontObjectCache.h"
#include "engine/graphics/Color.h"
#include "engine/graphics/OutputDevice.h"
#include "engine/raster/HalftoneScreen.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterPath.h"
#include "engine/raster/RasterState.h"
#include "engine/raster/Rasterizer.h"
#include "engine/raster/ScaledImageCache.h"

class ColorSource;
class CrossReferenceTable;
class FontEngine;
class EngineFont;
class Font;
class Path;
class Shading;

// Rendered Type 3 glyphs of one font at one transform: a set-associative cache, 8 ways per set.
struct Type3GlyphCache {
    static constexpr int32_t ways = 8;
    // A glyph box larger than this is not cached at all: its glyphs are drawn straight onto the page.
    static constexpr int64_t maxGlyphBytes = 1 << 20;
    // Bytes of glyph slots a cache may grow to, and the most sets: 32 sets of 8 ways hold every one-byte
    // code.
    static constexpr int64_t cacheBudget = 1 << 20;
    static constexpr int32_t maxSets = 32;
    static constexpr uint32_t tagValid = 0x80000000u;

    // False when the box is too large to cache (nothing is allocated then).
    bool init(int32_t num, int32_t gen, const double* ctm, int32_t gx, int32_t gy, int32_t gw, int32_t gh,
              bool fromFontBox, bool antialias);
    ~Type3GlyphCache();
    // Keeps the ink of a glyph drawn into the glyph box, in the slot of that tag.
    void store(int32_t tag, const PageBitmap& glyph);

    uint32_t tagCode(int32_t i) const { return tags[i] & 0xFFFF; }
    int32_t tagAge(int32_t i) const { return int32_t((tags[i] >> 16) & 0x7FFF); }
    bool tagIsValid(int32_t i) const { return (tags[i] & tagValid) != 0; }

    int32_t fontNum = 0, fontGen = 0;
    double matrix[4] = {0, 0, 0, 0};
    int32_t glyphX = 0, glyphY = 0, glyphW = 0, glyphH = 0;
    bool validBBox = false;
    bool antialias = false;
    int32_t glyphSize = 0;
    int32_t sets = 0;
    uint8_t* data = nullptr;
    uint32_t* tags = nullptr;
    // Per slot: x, y, width and height (pixels, within the glyph box) of the part of the glyph that has
    // ink, which is all the slot keeps, packed; blank rows and columns are never painted.
    int32_t* inkBoxes = nullptr;
    // The glyph bitmap of the last glyph drawn into the cache, kept for the next: every glyph of the
    // cache has the same box, and a fresh block of that size costs page faults.
    std::unique_ptr<PageBitmap> spareBitmap;
};

// One Type 3 glyph whose procedure is running.
struct Type3GlyphEntry {
    uint32_t code = 0;
    Type3GlyphCache* cache = nullptr;
    int32_t tag = -1;          // slot being filled, -1 when the glyph is not cached
    uint8_t* slotData = nullptr;
    // Set by d1: the procedure paints a shape only, so its colour operators are ignored.
    bool shapeOnly = false;
    // Drawn in a clipping render mode: the paths the procedure fills and strokes join the text clip.
    bool clipShape = false;
    std::unique_ptr<PageBitmap> glyphBitmap;
    PageBitmap* savedBitmap = nullptr;
    std::unique_ptr<Rasterizer> savedRasterizer;
    double savedTx = 0, savedTy = 0;
    std::unique_ptr<Type3GlyphEntry> next;
};

// One open transparency group.
struct TransparencyGroupEntry {
    int32_t x = 0, y = 0;
    std::unique_ptr<PageBitmap> bitmap;
    const ColorSpace* blendingColorSpace = nullptr;
    bool isolated = false;
    bool forSoftMask = false;
    PageBitmap* savedBitmap = nullptr;
    std::unique_ptr<Rasterizer> savedRasterizer;
    std::unique_ptr<TransparencyGroupEntry> next;
};

// A tiling pattern cell being drawn, to be repeated over the page.
struct TilingCellEntry {
    int32_t x = 0, y = 0; // device position of the cell's pixel 0, 0
    std::unique_ptr<PageBitmap> bitmap;
    PageBitmap* savedBitmap = nullptr;
    std::unique_ptr<Rasterizer> savedRasterizer;
    std::unique_ptr<TilingCellEntry> next;
};

// The output device that paints pages into a PageBitmap through a Rasterizer.
class RasterOutputDevice : public OutputDevice {
public:
    RasterOutputDevice(ColorMode colorMode, int32_t bitmapRowPad, bool reverseVideo, const uint8_t* paperColor,
                       bool bitmapTopDown, bool allowAntialias);
    ~RasterOutputDevice() override;

    // Before the first page of a document: drops the loaded fonts and the Type 3 caches.
    void beginDocument(CrossReferenceTable* xref);
    // The current page bitmap; valid until the next beginPage.
    PageBitmap* getBitmap() const { return bitmap; }
    Rasterizer* getRasterizer() const { return rasterizer.get(); }
    void setDrawText(bool on) { drawText = on; }
    bool getDrawText() const { return drawText; }
    const ScreenParams& getScreenParams() const { return screenParams; }
    bool getVectorAntialiasSetting() const { return vectorAntialias; }

    // Queries.
    bool hasTopDownYAxis() override { return true; }
    bool wantsGlyphCalls() override { return true; }
    bool paintsTilingPatterns() override { return false; }
    // Shadings are computed per pixel (RasterOutputDeviceShading.cpp).
    bool paintsShadings() override { return true; }
    // A bilevel page keeps no alpha for a cell's edges.
    bool repeatsTilingCells() override { return colorMode != ColorMode::Bilevel; }
    bool paintsFormsByReference() override { return false; }
    bool runsType3Glyphs() override { return true; }
    bool paintsNonText() override { return true; }
    // The font objects of the document given to beginDocument (null before).
    FontObjectCache* documentFonts() override;

    // Pages. acceptPage refuses nothing but throws GMemException for a page over the bitmap cap, before
    // anything of the page is built.
    bool acceptPage(Page* page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, int sliceX,
                    int sliceY, int sliceW, int sliceH, bool printing, Catalog* catalog,
                    AbortCheckFunction abortCheck, void* abortCheckData) override;
    void beginPage(int pageNumber, GraphicsState* state) override;
    void finishPage() override;
    int64_t pixelsPainted() override { return paintedPixels; }

    // State.
    void saveState(GraphicsState* state) override;
    void restoreState(GraphicsState* state) override;
    void updateAll(GraphicsState* state) override;
    void updateTransform(GraphicsState* state, double a, double b, double c, double d, double e, double f) override;
    void updateLineDash(GraphicsState* state) override;
    void updateFlatness(GraphicsState* state) override;
    void updateLineJoin(GraphicsState* state) override;
    void updateLineCap(GraphicsState* state) override;
    void updateMiterLimit(GraphicsState* state) override;
    void updateLineWidth(GraphicsState* state) override;
    void updateStrokeAdjust(GraphicsState* state) override;
    void updateFillColor(GraphicsState* state) override;
    void updateStrokeColor(GraphicsState* state) override;
    void updateBlendMode(GraphicsState* state) override;
    void updateFillOpacity(GraphicsState* state) override;
    void updateStrokeOpacity(GraphicsState* state) override;
    void updateFont(GraphicsState* state) override;

    // Paths.
    void strokePath(GraphicsState* state) override;
    void fillPath(GraphicsState* state) override;
    void fillPathEvenOdd(GraphicsState* state) override;
    void clipPath(GraphicsState* state) override;
    void clipPathEvenOdd(GraphicsState* state) override;
    void clipToStroke(GraphicsState* state) override;
    bool fillFunctionShading(GraphicsState* state, const FunctionShading* shading) override;
    bool fillAxialShading(GraphicsState* state, const AxialShading* shading) override;
    bool fillRadialShading(GraphicsState* state, const RadialShading* shading) override;
    bool getClipBounds(double* box) override;
    bool beginTilingCell(GraphicsState* state, const double* box) override;
    void endTilingCell(GraphicsState* state, int32_t columns, int32_t rows, const double* steps) override;
    bool fillTriangleMeshShading(GraphicsState* state, const TriangleMeshShading* shading) override;
    bool fillPatchMeshShading(GraphicsState* state, const PatchMeshShading* shading) override;

    // Text.
    void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX, double originY,
                   int32_t code, int byteCount, const uint32_t* unicode, int unicodeCount) override;
    void endTextObject(GraphicsState* state) override;
    bool beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy, int32_t code,
                         const uint32_t* unicode, int unicodeCount) override;
    void endType3Glyph(GraphicsState* state) override;
    void setType3GlyphWidth(GraphicsState* state, double wx, double wy) override;
    void setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx, double lly, double urx,
                          double ury) override;

    // Images.
    void drawImageMask(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height, bool invert,
                       bool inlineImage) override;
    void drawImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                   ImageSampleConverter* converter, const int* maskColors, bool inlineImage) override;
    void drawMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                         ImageSampleConverter* converter, Stream* maskStr, int maskWidth, int maskHeight,
                         bool maskInvert) override;
    void drawSoftMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                             ImageSampleConverter* converter, Stream* maskStr, int maskWidth, int maskHeight,
                             ImageSampleConverter* maskConverter) override;

    // Transparency.
    void beginTransparencyGroup(GraphicsState* state, const double* bbox, const ColorSpace* blendingColorSpace,
                                bool isolated, bool knockout, bool forSoftMask) override;
    void endTransparencyGroup(GraphicsState* state) override;
    void paintTransparencyGroup(GraphicsState* state, const double* bbox) override;
    void setSoftMask(GraphicsState* state, const double* bbox, bool alpha, const Function* transfer,
                     const Color* backdrop) override;
    void clearSoftMask(GraphicsState* state) override;

    bool isVectorAntialias() override;
    void setVectorAntialias(bool on) override;

    // The colour source for a gray and an RGB colour in this device's mode (reverse video applied); null
    // for a mode without one.
    std::unique_ptr<ColorSource> makeColorSource(GrayColor gray, const RGBColor& rgb) const;

    int32_t type3CacheCount() const { return type3CacheCount_; }
    const ScaledImageCache& imageGrids() const { return scaledImages; }
    const Type3GlyphCache* type3Cache(int32_t i) const { return type3Caches[i].get(); }

    // The R, G, B bytes this device paints for a colour of the space (gray modes: the gray three times).
    void deviceColour(const ColorSpace* space, const Color* color, uint8_t* out) const;

    // Converts an interpreter path into the rasterizer's path (user space).
    static std::unique_ptr<RasterPath> convertPath(const Path* path);

private:
    void setupScreen(double hDPI, double vDPI);
    // The device pixels a shading fill can reach (false when it paints nothing at all).
    bool shadingPixelBox(const Shading* shading, int32_t* box) const;
    // Paints a mesh: triangles(layer, y0, y1) draws into the layer what reaches rows y0..y1 of the box.
    template <class Triangles>
    void paintMeshLayer(const int32_t* box, Triangles triangles);
    void clearToPaper();
    // A new rasterizer over bmp with the device's screen, given anti-aliasing.
    // Bitmaps of groups and masks cost their pixels as they are made, filled and read back.
    void countBitmap(const PageBitmap& b) { paintedPixels += int64_t(b.width) * b.height; }
    // A rasterizer whose painting adds to paintedPixels.
    std::unique_ptr<Rasterizer> makeRasterizer(PageBitmap* bmp, bool antialias, const HalftoneScreen* screen);
    // Line, colour and alpha state of from, onto to (their clips stay their own).
    static void copyDrawingState(const Rasterizer& from, Rasterizer& to);
    bool inShapeOnlyGlyph() const { return type3GlyphStack && type3GlyphStack->shapeOnly; }
    // Whether a Type 3 glyph drawn in a clipping render mode is running (its paths join the text clip).
    bool inClipShapeGlyph() const;
    // Adds a path in the rasterizer's current user space to the text clip, which is kept in device
    // space: Type 3 glyph procedures draw in a space of their own.
    void addToTextClip(RasterPath& path);
    void appendToTextClip(const RasterPath& devicePath);
    // An image mask in such a glyph (a bitmap font): its set pixels join the text clip, then it paints
    // when marks is set. Larger masks are drawn as usual and add nothing to the clip.
    void clipGlyphImageMask(GraphicsState* state, Stream* str, int width, int height, bool invert, bool marks);
    static constexpr int64_t maxClipMaskPixels = int64_t(1) << 20;
    void fillWithRule(GraphicsState* state, bool evenOdd);
    // Draws an image's soft mask into the page-sized mask from its grid at device size, made on the
    // first use and kept for the page; false when the placement needs the general drawing.
    bool drawMaskFromGrid(const PdfObject* reference, const double* m, PageBitmap* mask, Stream* maskStr,
                          int maskWidth, int maskHeight, ImageSampleConverter* maskConverter);
    // Draws an image's samples through m (alpha from colour-key ranges when given).
    void drawSamples(Stream* str, int width, int height, ImageSampleConverter* converter, const double* m,
                     const int* maskColors = nullptr, bool inlineImage = false);
    // Draws an image (colours only, no alpha) from its grid at device size, made on its first draw at
    // that size (its second when the grid is not smaller than the image) and kept for the page; false
    // when it is to be drawn from its samples.
    bool drawImageFromGrid(const PdfObject* reference, const double* m, Stream* str, int width, int height,
                           ImageSampleConverter* converter);
    void drawType3CachedGlyph(Type3GlyphCache* cache, int32_t tag);
    // A glyph whose procedure is about to run: filling the cache slot of its code (cache given), or drawn
    // uncached.
    void pushType3Glyph(int32_t code, Type3GlyphCache* cache, bool clipShape);
    void reloadFont(GraphicsState* state);
    void resetFontEngine();

    bool drawText = true;
    // Every pixel the device's rasterizers have composited, and the pixels of its group and mask bitmaps.
    int64_t paintedPixels = 0;
    ColorMode colorMode;
    int32_t bitmapRowPad;
    bool bitmapTopDown;
    bool allowAntialias;
    bool vectorAntialias;
    bool reverseVideo;
    uint8_t paperColor[3];
    ScreenParams screenParams;
    CrossReferenceTable* xref = nullptr;
    // The bitmap drawn into: the page's own (owned here) or a group or glyph bitmap owned by its entry.
    PageBitmap* bitmap = nullptr;
    std::unique_ptr<PageBitmap> pageBitmap;
    std::unique_ptr<Rasterizer> rasterizer;
    std::unique_ptr<FontEngine> fontEngine;
    std::unique_ptr<FontObjectCache> fontObjects;
    static constexpr int32_t maxType3Caches = 8;
    std::unique_ptr<Type3GlyphCache> type3Caches[maxType3Caches];
    int32_t type3CacheCount_ = 0;
    std::unique_ptr<Type3GlyphEntry> type3GlyphStack;
    EngineFont* currentFont = nullptr;
    bool needFontUpdate = false;
    std::unique_ptr<RasterPath> textClipPath;
    std::unique_ptr<TransparencyGroupEntry> groupStack;
    std::unique_ptr<TilingCellEntry> cellStack;
    ScaledImageCache scaledImages; // of the current page
};

// Blend functions of the PDF blend modes, by BlendMode value (Normal gives none).
namespace RasterBlend {
BlendFunction forMode(int mode);
void blendMultiply(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendScreen(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendOverlay(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendDarken(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendLighten(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendColorDodge(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendColorBurn(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendHardLight(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendSoftLight(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendDifference(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendExclusion(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendHue(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendSaturation(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendColor(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
void blendLuminosity(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode);
} // namespace RasterBlend
