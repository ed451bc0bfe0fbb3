#pragma once

#include <cstdint>

class ByteString;
class Catalog;
class ColorSpace;
class Dictionary;
class Function;
class GraphicsState;
class ImageSampleConverter;
class Page;
class PdfObject;
class Stream;
class FontObjectCache;
class FunctionShading;
class AxialShading;
class RadialShading;
class TriangleMeshShading;
class PatchMeshShading;
struct Color;

// Polled by the interpreter while a page runs; non-zero stops the page.
using AbortCheckFunction = int (*)(void* data);

// What a page's content cost, nested content (forms, patterns, glyph procedures, annotation
// appearances) included.
struct PageWork {
    int64_t objects = 0;    // operators and operands read
    int64_t runs = 0;       // content streams run (the page's own, forms, patterns, glyph procedures, ...)
    int64_t work = 0;       // the two together, as the page budget counts them
    int64_t pixels = 0;     // pixels the device composited
    double pageArea = 0;    // device pixels of the page
    int32_t saveDepth = 0;  // deepest nesting of saved states
    int32_t dashLength = 0; // most entries of a dash array
};

// The sink of everything the content interpreter decides. The interpreter never draws: it calls these
// operations in a fixed order and a concrete device paints. The defaults do nothing, except that undrawn
// inline images are still consumed and masked images fall back to plain ones, so a device overrides only
// what it paints. The graphics state passed in is borrowed for the call.
class OutputDevice {
public:
    OutputDevice() = default;
    virtual ~OutputDevice() = default;
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // What the device takes over from the interpreter.
    virtual bool hasTopDownYAxis() = 0;
    virtual bool wantsGlyphCalls() = 0;
    virtual bool paintsTilingPatterns() { return false; }
    virtual bool paintsShadings() { return false; }
    virtual bool repeatsTilingCells() { return false; }
    virtual bool paintsFormsByReference() { return false; }
    virtual bool runsType3Glyphs() = 0;
    virtual bool paintsNonText() { return true; }
    // Font objects shared by the pages of the current document, or null (each page builds its own).
    virtual FontObjectCache* documentFonts() { return nullptr; }

    // User space of the page to device pixels; the inverse is kept beside it.
    virtual void setDefaultTransform(const double* matrix);

    // Page control. Slice values of -1 mean the whole page.
    virtual bool acceptPage(Page* page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                            int sliceX, int sliceY, int sliceW, int sliceH, bool printing, Catalog* catalog,
                            AbortCheckFunction abortCheck, void* abortCheckData);
    virtual void beginPage(int pageNumber, GraphicsState* state) {
        (void)pageNumber;
        (void)state;
    }
    virtual void finishPage() {}
    virtual void flushOutput() {}
    // The page's work, told once just before finishPage.
    virtual void pageWorkDone(const PageWork& work) { (void)work; }
    // Pixels composited so far, for the page budget (a device that paints nothing has none).
    virtual int64_t pixelsPainted() { return 0; }

    // Coordinate conversions through the default transform.
    virtual void deviceToUser(double dx, double dy, double* ux, double* uy);
    virtual void userToDevice(double ux, double uy, int* dx, int* dy);

    // Save chain.
    virtual void saveState(GraphicsState* state) { (void)state; }
    virtual void restoreState(GraphicsState* state) { (void)state; }

    // State changes.
    virtual void updateAll(GraphicsState* state);
    virtual void updateTransform(GraphicsState* state, double a, double b, double c, double d, double e, double f) {
        (void)state, (void)a, (void)b, (void)c, (void)d, (void)e, (void)f;
    }
    virtual void updateLineDash(GraphicsState* state) { (void)state; }
    virtual void updateFlatness(GraphicsState* state) { (void)state; }
    virtual void updateLineJoin(GraphicsState* state) { (void)state; }
    virtual void updateLineCap(GraphicsState* state) { (void)state; }
    virtual void updateMiterLimit(GraphicsState* state) { (void)state; }
    virtual void updateLineWidth(GraphicsState* state) { (void)state; }
    virtual void updateStrokeAdjust(GraphicsState* state) { (void)state; }
    virtual void updateFillColorSpace(GraphicsState* state) { (void)state; }
    virtual void updateStrokeColorSpace(GraphicsState* state) { (void)state; }
    virtual void updateFillColor(GraphicsState* state) { (void)state; }
    virtual void updateStrokeColor(GraphicsState* state) { (void)state; }
    virtual void updateBlendMode(GraphicsState* state) { (void)state; }
    virtual void updateFillOpacity(GraphicsState* state) { (void)state; }
    virtual void updateStrokeOpacity(GraphicsState* state) { (void)state; }
    virtual void updateFillOverprint(GraphicsState* state) { (void)state; }
    virtual void updateStrokeOverprint(GraphicsState* state) { (void)state; }
    virtual void updateTransfer(GraphicsState* state) { (void)state; }
    virtual void updateFont(GraphicsState* state) { (void)state; }
    virtual void updateTextMatrix(GraphicsState* state) { (void)state; }
    virtual void updateCharSpacing(GraphicsState* state) { (void)state; }
    virtual void updateTextRenderMode(GraphicsState* state) { (void)state; }
    virtual void updateTextRise(GraphicsState* state) { (void)state; }
    virtual void updateWordSpacing(GraphicsState* state) { (void)state; }
    virtual void updateHorizontalScaling(GraphicsState* state) { (void)state; }
    virtual void updateTextPosition(GraphicsState* state) { (void)state; }
    // adjustment: the TJ number as written in the array.
    virtual void shiftText(GraphicsState* state, double adjustment) {
        (void)state;
        (void)adjustment;
    }

    // Paths.
    virtual void strokePath(GraphicsState* state) { (void)state; }
    virtual void fillPath(GraphicsState* state) { (void)state; }
    virtual void fillPathEvenOdd(GraphicsState* state) { (void)state; }
    virtual void fillTilingPattern(GraphicsState* state, const PdfObject* contentStream, int paintType,
                                   Dictionary* resources, const double* matrix, const double* bbox, int x0, int y0,
                                   int x1, int y1, double xStep, double yStep);
    // The device box (x0, y0, x1, y1) the current clip can still paint, where the device knows it closer than
    // the state's clip box (clips the state does not see, such as text clips); false when it does not.
    virtual bool getClipBounds(double* box) {
        (void)box;
        return false;
    }
    // Repeated pattern cells. A device that repeats drawings (repeatsTilingCells) answers beginTilingCell
    // with true when it can repeat this one: what is
    // drawn until endTilingCell goes into a cell of its own, which holds the device box x0, y0, x1, y1 (the
    // device moves the state's transform and clip box onto the cell). endTilingCell paints the cell columns x
    // rows times inside the current clip, copy (i, j) moved by i (steps[0], steps[1]) + j (steps[2], steps[3])
    // device pixels.
    virtual bool beginTilingCell(GraphicsState* state, const double* box) {
        (void)state;
        (void)box;
        return false;
    }
    virtual void endTilingCell(GraphicsState* state, int32_t columns, int32_t rows, const double* steps) {
        (void)state, (void)columns, (void)rows, (void)steps;
    }
    // True when the device painted the whole shading.
    virtual bool fillFunctionShading(GraphicsState* state, const FunctionShading* shading) {
        (void)state;
        (void)shading;
        return false;
    }
    virtual bool fillAxialShading(GraphicsState* state, const AxialShading* shading) {
        (void)state;
        (void)shading;
        return false;
    }
    virtual bool fillRadialShading(GraphicsState* state, const RadialShading* shading) {
        (void)state;
        (void)shading;
        return false;
    }
    virtual bool fillTriangleMeshShading(GraphicsState* state, const TriangleMeshShading* shading) {
        (void)state;
        (void)shading;
        return false;
    }
    virtual bool fillPatchMeshShading(GraphicsState* state, const PatchMeshShading* shading) {
        (void)state;
        (void)shading;
        return false;
    }
    virtual void clipPath(GraphicsState* state) { (void)state; }
    virtual void clipPathEvenOdd(GraphicsState* state) { (void)state; }
    virtual void clipToStroke(GraphicsState* state) { (void)state; }

    // Text.
    virtual void beginTextShow(GraphicsState* state) { (void)state; }
    virtual void endTextShow(GraphicsState* state) { (void)state; }
    virtual void beginGlyphRun(GraphicsState* state, const ByteString* text) {
        (void)state;
        (void)text;
    }
    virtual void endGlyphRun(GraphicsState* state) { (void)state; }
    virtual void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                           double originY, int32_t code, int byteCount, const uint32_t* unicode, int unicodeCount);
    virtual void drawTextString(GraphicsState* state, const ByteString* text) {
        (void)state;
        (void)text;
    }
    // True when the glyph is already drawn (cached) and its procedure must not run.
    virtual bool beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy, int32_t code,
                                 const uint32_t* unicode, int unicodeCount);
    virtual void endType3Glyph(GraphicsState* state) { (void)state; }
    virtual void endTextObject(GraphicsState* state) { (void)state; }

    // Images. reference is the image's XObject entry as stored (null for inline images). The base
    // versions consume inline data they do not draw, so the content after the image still parses.
    virtual void drawImageMask(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                               bool invert, bool inlineImage);
    // maskColors: two integers per component (colour-key masking) or null.
    virtual void drawImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                           ImageSampleConverter* converter, const int* maskColors, bool inlineImage);
    virtual void drawMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                                 ImageSampleConverter* converter, Stream* maskStr, int maskWidth, int maskHeight,
                                 bool maskInvert);
    virtual void drawSoftMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width,
                                     int height, ImageSampleConverter* converter, Stream* maskStr, int maskWidth,
                                     int maskHeight, ImageSampleConverter* maskConverter);

    // Type 3 glyph metrics (d0, d1).
    virtual void setType3GlyphWidth(GraphicsState* state, double wx, double wy) {
        (void)state;
        (void)wx;
        (void)wy;
    }
    virtual void setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx, double lly, double urx,
                                  double ury) {
        (void)state, (void)wx, (void)wy, (void)llx, (void)lly, (void)urx, (void)ury;
    }

    // Forms and PostScript.
    virtual void drawFormByReference(int objectNumber, int generation) {
        (void)objectNumber;
        (void)generation;
    }
    // level1: the Level1 stream object, or null.
    virtual void drawPostScriptXObject(PdfObject* psStream, PdfObject* level1) {
        (void)psStream;
        (void)level1;
    }

    // Transparency groups and soft masks. bbox holds four numbers.
    virtual void beginTransparencyGroup(GraphicsState* state, const double* bbox, const ColorSpace* blendingColorSpace,
                                        bool isolated, bool knockout, bool forSoftMask) {
        (void)state, (void)bbox, (void)blendingColorSpace, (void)isolated, (void)knockout, (void)forSoftMask;
    }
    virtual void endTransparencyGroup(GraphicsState* state) { (void)state; }
    virtual void paintTransparencyGroup(GraphicsState* state, const double* bbox) {
        (void)state;
        (void)bbox;
    }
    // The transfer function lives only for the call: a device that needs it later copies it.
    virtual void setSoftMask(GraphicsState* state, const double* bbox, bool alpha, const Function* transfer,
                             const Color* backdrop) {
        (void)state, (void)bbox, (void)alpha, (void)transfer, (void)backdrop;
    }
    virtual void clearSoftMask(GraphicsState* state) { (void)state; }

    // Part of the interface; the engine never calls it.
    virtual void reservedOperation(intptr_t a, intptr_t b) {
        (void)a;
        (void)b;
    }

    virtual bool isVectorAntialias() { return false; }
    virtual void setVectorAntialias(bool on) { (void)on; }

    const double* getDefaultTransform() const { return defaultTransform; }
    const double* getDefaultInverse() const { return defaultInverse; }

protected:
    // Reads and drops count bytes of inline image data.
    static void skipInlineData(Stream* str, int64_t count);

private:
    double defaultTransform[6] = {1, 0, 0, 1, 0, 0};
    double defaultInverse[6] = {1, 0, 0, 1, 0, 0};
};
