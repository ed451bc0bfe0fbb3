#pragma once

#include "engine/graphics/Color.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/Path.h"
#include "engine/graphics/Pattern.h"

#include <memory>
#include <vector>

class Font;
class PdfObject;

enum BlendMode : int32_t {
    blendNormal = 0,
    blendMultiply = 1,
    blendScreen = 2,
    blendOverlay = 3,
    blendDarken = 4,
    blendLighten = 5,
    blendColorDodge = 6,
    blendColorBurn = 7,
    blendHardLight = 8,
    blendSoftLight = 9,
    blendDifference = 10,
    blendExclusion = 11,
    blendHue = 12,
    blendSaturation = 13,
    blendColor = 14,
    blendLuminosity = 15,
};

// The PDF graphics state plus the page geometry it was built from. States form a save chain: save()
// pushes a copy, restore() pops back. The current path, current point and text-line start are not
// saved: they carry over both ways. Exactly one state holds the path at any time.
class GraphicsState {
public:
    GraphicsState(double hDPI, double vDPI, const double* pageBox, int rotate, bool upsideDown);
    // Destroys the whole saved chain below this state.
    ~GraphicsState();
    GraphicsState(const GraphicsState&) = delete;
    GraphicsState& operator=(const GraphicsState&) = delete;

    // A state with every field copied (the path deeply; colour spaces, patterns, transfer functions
    // and the dash array, which never change, shared); its saved link is null.
    std::unique_ptr<GraphicsState> copy() const;
    // A copy whose saved state is this one, which the copy now owns; the copy takes the path over.
    // The caller makes the copy current.
    GraphicsState* save();
    // Hands the path, current point and text-line start down to the saved state, destroys this state
    // and returns the saved one; returns this state when nothing was saved.
    GraphicsState* restore();
    bool hasSaves() const { return saved != nullptr; }

    // Accessors.
    double getHDPI() const { return hDPI; }
    double getVDPI() const { return vDPI; }
    const double* getCTM() const { return ctm; }
    const double* getPageBox() const { return pageBox; }
    double getPageWidth() const { return pageWidth; }
    double getPageHeight() const { return pageHeight; }
    int getRotate() const { return rotate; }
    const ColorSpace* getFillColorSpace() const { return fillColorSpace.get(); }
    const ColorSpace* getStrokeColorSpace() const { return strokeColorSpace.get(); }
    const Color* getFillColor() const { return &fillColor; }
    const Color* getStrokeColor() const { return &strokeColor; }
    const Pattern* getFillPattern() const { return fillPattern.get(); }
    const Pattern* getStrokePattern() const { return strokePattern.get(); }
    int getBlendMode() const { return blendMode; }
    double getFillOpacity() const { return fillOpacity; }
    double getStrokeOpacity() const { return strokeOpacity; }
    bool getFillOverprint() const { return fillOverprint; }
    bool getStrokeOverprint() const { return strokeOverprint; }
    const Function* getTransfer(int i) const { return transfer[i].get(); }
    double getLineWidth() const { return lineWidth; }
    const std::vector<double>& getLineDash() const { return lineDash ? *lineDash : noDash; }
    int getLineDashLength() const { return lineDash ? (int)lineDash->size() : 0; }
    double getLineDashPhase() const { return lineDashPhase; }
    int getFlatness() const { return flatness; }
    int getLineJoin() const { return lineJoin; }
    int getLineCap() const { return lineCap; }
    double getMiterLimit() const { return miterLimit; }
    bool getStrokeAdjust() const { return strokeAdjust; }
    Font* getFont() const { return font; }
    double getFontSize() const { return fontSize; }
    const double* getTextMatrix() const { return textMatrix; }
    double getCharSpacing() const { return charSpacing; }
    double getWordSpacing() const { return wordSpacing; }
    double getHorizontalScaling() const { return horizontalScaling; }
    double getLeading() const { return leading; }
    double getRise() const { return rise; }
    int getRenderMode() const { return renderMode; }
    Path* getPath() const { return path.get(); }
    double getCurX() const { return curX; }
    double getCurY() const { return curY; }
    double getLineX() const { return lineX; }
    double getLineY() const { return lineY; }
    void getClipBBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
        *xMin = clipXMin;
        *yMin = clipYMin;
        *xMax = clipXMax;
        *yMax = clipYMax;
    }
    // A device drawing into a bitmap of its own (a pattern cell) sets the clip box to that bitmap.
    void setClipBBox(double xMin, double yMin, double xMax, double yMax) {
        clipXMin = xMin;
        clipYMin = yMin;
        clipXMax = xMax;
        clipYMax = yMax;
    }
    bool isCurPt() const { return path->hasCurrentPoint(); }
    bool isPath() const { return path->isNonEmpty(); }

    // The transform, clamped entry by entry to +-1e10 (a NaN entry becomes -1e10).
    void setCTM(double a, double b, double c, double d, double e, double f);
    // The given matrix times the current transform.
    void concatCTM(double a, double b, double c, double d, double e, double f);
    // Moves the transform and the clip box by (tx, ty) in device space.
    void shiftCTM(double tx, double ty);

    // Setters of owned values destroy the previous one.
    void setFillColorSpace(std::unique_ptr<ColorSpace> cs) { fillColorSpace = std::move(cs); }
    void setStrokeColorSpace(std::unique_ptr<ColorSpace> cs) { strokeColorSpace = std::move(cs); }
    void setFillColor(const Color* color) { fillColor = *color; }
    void setStrokeColor(const Color* color) { strokeColor = *color; }
    void setFillPattern(std::unique_ptr<Pattern> p) { fillPattern = std::move(p); }
    void setStrokePattern(std::unique_ptr<Pattern> p) { strokePattern = std::move(p); }
    void setBlendMode(int mode) { blendMode = mode; }
    void setFillOpacity(double v) { fillOpacity = v; }
    void setStrokeOpacity(double v) { strokeOpacity = v; }
    void setFillOverprint(bool v) { fillOverprint = v; }
    void setStrokeOverprint(bool v) { strokeOverprint = v; }
    // Four functions, any of them null (one function goes in the first slot).
    void setTransfer(std::unique_ptr<Function> funcs[4]);
    void setLineWidth(double v) { lineWidth = v; }
    void setLineDash(std::vector<double> dash, double phase) {
        if (dash.empty())
            lineDash.reset();
        else
            lineDash = std::make_shared<const std::vector<double>>(std::move(dash));
        lineDashPhase = phase;
    }
    void setFlatness(int v) { flatness = v; }
    void setLineJoin(int v) { lineJoin = v; }
    void setLineCap(int v) { lineCap = v; }
    void setMiterLimit(double v) { miterLimit = v; }
    void setStrokeAdjust(bool v) { strokeAdjust = v; }
    void setFont(Font* f, double size) {
        font = f;
        fontSize = size;
    }
    void setTextMatrix(double a, double b, double c, double d, double e, double f);
    void setCharSpacing(double v) { charSpacing = v; }
    void setWordSpacing(double v) { wordSpacing = v; }
    void setHorizontalScaling(double v) { horizontalScaling = v; }
    void setLeading(double v) { leading = v; }
    void setRise(double v) { rise = v; }
    void setRenderMode(int v) { renderMode = v; }
    void setPath(std::unique_ptr<Path> p) { path = std::move(p); }
    void clearPath() { path = std::make_unique<Path>(); }

    // Current-point operations: the path and the current point together.
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closePath();

    // Text position.
    void textMoveTo(double tx, double ty);
    void textShift(double tx, double ty);
    void shift(double dx, double dy);

    // Intersects the clip box with the device-space bounding box of the path (widened by half the
    // line width for a stroke).
    void clipToPath();
    void clipToStrokePath();
    // The clip box mapped back to user space (an empty box when the transform cannot be inverted).
    void userClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const;

    // A blend-mode name, or an array of names whose first known one counts.
    static bool parseBlendMode(const PdfObject& obj, int* mode);

private:
    GraphicsState() = default;
    // Every field but the path and the saved link.
    void copyFieldsFrom(const GraphicsState& other);
    void pathBBox(double* xMin, double* yMin, double* xMax, double* yMax) const;
    void intersectClip(double xMin, double yMin, double xMax, double yMax);

    double hDPI = 72, vDPI = 72;
    double ctm[6] = {1, 0, 0, 1, 0, 0};
    double pageBox[4] = {0, 0, 0, 0};
    double pageWidth = 0, pageHeight = 0;
    int32_t rotate = 0;
    // Colour spaces, patterns and transfer functions never change once parsed, so saved states share
    // them: a save nested many times over a large mesh pattern or sample table costs no copies.
    std::shared_ptr<const ColorSpace> fillColorSpace;
    std::shared_ptr<const ColorSpace> strokeColorSpace;
    Color fillColor = {};
    Color strokeColor = {};
    std::shared_ptr<const Pattern> fillPattern;
    std::shared_ptr<const Pattern> strokePattern;
    int32_t blendMode = blendNormal;
    double fillOpacity = 1, strokeOpacity = 1;
    bool fillOverprint = false, strokeOverprint = false;
    std::shared_ptr<const Function> transfer[4];
    double lineWidth = 1;
    // Shared the same way: a dash array is replaced, never changed, and every save would copy it.
    std::shared_ptr<const std::vector<double>> lineDash;
    static inline const std::vector<double> noDash;
    double lineDashPhase = 0;
    int32_t flatness = 1;
    int32_t lineJoin = 0, lineCap = 0;
    double miterLimit = 10;
    bool strokeAdjust = false;
    Font* font = nullptr;
    double fontSize = 0;
    double textMatrix[6] = {1, 0, 0, 1, 0, 0};
    double charSpacing = 0, wordSpacing = 0;
    double horizontalScaling = 1;
    double leading = 0, rise = 0;
    int32_t renderMode = 0;
    std::unique_ptr<Path> path;
    double curX = 0, curY = 0;
    double lineX = 0, lineY = 0;
    double clipXMin = 0, clipYMin = 0, clipXMax = 0, clipYMax = 0;
    std::unique_ptr<GraphicsState> saved;
};
