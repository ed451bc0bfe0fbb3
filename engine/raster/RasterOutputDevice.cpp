// Raster output device: set-up, pages, state updates and colour conversion.
#include "engine/raster/RasterOutputDevice.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/Page.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontEngine.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/raster/ColorSource.h"

namespace {

// Dash entries beyond this many are dropped.
constexpr int32_t maxDashEntries = 20;

// The engine settings' values, or their defaults when no settings object exists (tests, tools).
struct SettingsView {
    // A negative screenSize or dotRadius means "not set": setupScreen then puts in the default
    // that goes with the chosen screen type.
    int32_t screenType = 0, screenSize = -1, dotRadius = -1;
    double gamma = 1.0, black = 0.0, white = 1.0;
    bool vectorAntialias = true, strokeAdjust = true;
};

// The settings are read afresh on each call and nothing is cached, so a changed screen setting
// takes effect the next time setupScreen runs, which is at the latest when the next page with a
// state begins.
SettingsView readSettings() {
    SettingsView v;
    if (EngineSettings* s = engineSettings) {
        v.screenType = s->getScreenType();
        v.screenSize = s->getScreenSize();
        v.dotRadius = s->getScreenDotRadius();
        v.gamma = s->getScreenGamma();
        v.black = s->getScreenBlackThreshold();
        v.white = s->getScreenWhiteThreshold();
        v.vectorAntialias = s->getVectorAntialias() != 0;
        v.strokeAdjust = s->getStrokeAdjust() != 0;
    }
    return v;
}

// Device pixels of a page dimension: + 0.5 truncated, at least 1, saturated for huge or NaN values.
int64_t pagePixels(double v) {
    // Half a pixel is added before truncation, so 612.4 gives 612 and 612.5 gives 613, while 0.2
    // is raised to 1.
    double t = v + 0.5;
    // Written as a negated comparison because every comparison with NaN is false: NaN lands here
    // and yields 1 instead of reaching the cast.
    if (!(t >= 1)) return 1;
    // Converting a double beyond the int64_t range is undefined, so the cap comes before the cast.
    // 4e9 does not fit in int32_t, so callers must pass the result through PageBitmap::fitsCap
    // before narrowing it.
    if (t > 4e9) return int64_t(4e9);
    return int64_t(t);
}

} // namespace

// Leaves the device usable before the first page by giving it a 1 x 1 bitmap and a rasterizer
// cleared to the paper colour. The paper argument must point to at least three bytes; they are
// copied, so the caller need not keep them.
RasterOutputDevice::RasterOutputDevice(ColorMode mode, int32_t rowPad, bool reverse, const uint8_t* paper,
                                       bool topDown, bool allowAA)
    : colorMode(mode), bitmapRowPad(rowPad), bitmapTopDown(topDown), allowAntialias(allowAA),
      reverseVideo(reverse), paperColor{paper[0], paper[1], paper[2]} {
    // Antialiasing needs the caller's permission, the setting and a mode other than Bilevel. The
    // setting is read once here, and beginPage reuses the stored result.
    vectorAntialias = allowAntialias && readSettings().vectorAntialias && colorMode != ColorMode::Bilevel;
    // Must run before the rasterizer below is built from screenParams. The resolution is
    // provisional: beginPage repeats the choice with the page's own.
    setupScreen(72, 72);
    pageBitmap = std::make_unique<PageBitmap>(1, 1, bitmapRowPad, colorMode, colorMode != ColorMode::Bilevel,
                                              bitmapTopDown);
    bitmap = pageBitmap.get();
    rasterizer = std::make_unique<Rasterizer>(bitmap, vectorAntialias, &screenParams);
    clearToPaper();
}

RasterOutputDevice::~RasterOutputDevice() {
    // Glyphs and groups left open own the rasterizers and bitmaps below the current ones; rasterizers
    // never touch their bitmap when destroyed, so the order among them does not matter.
    for (auto& cache : type3Caches) cache.reset();
    fontEngine.reset();
    textClipPath.reset();
    rasterizer.reset();
    type3GlyphStack.reset();
    groupStack.reset();
    cellStack.reset();
    pageBitmap.reset();
}

// Fills screenParams from the settings, with an explicit size or radius winning over the type's
// default. For example, screen type 3 with size -1 and radius 5 gives StochasticClustered with
// size 100 and radius 5.
void RasterOutputDevice::setupScreen(double hDPI, double vDPI) {
    const SettingsView s = readSettings();
    int32_t type, size = s.screenSize, radius = s.dotRadius, defaultSize, defaultRadius = -1;
    switch (s.screenType) {
    case 1: type = ScreenParams::Dispersed, defaultSize = 4; break;
    case 2: type = ScreenParams::Clustered, defaultSize = 10; break;
    case 3: type = ScreenParams::StochasticClustered, defaultSize = 100, defaultRadius = 2; break;
    default:
        // Both axes must be fine enough: 300 x 200 dpi still gets the dispersed screen. The limit
        // lies just under 300 so that a computed resolution such as 299.95 counts as 300.
        if (hDPI > 299.9 && vDPI > 299.9)
            type = ScreenParams::StochasticClustered, defaultSize = 100, defaultRadius = 2;
        else
            type = ScreenParams::Dispersed, defaultSize = 4;
        break;
    }
    screenParams.type = type;
    if (size < 0) size = defaultSize;
    screenParams.size = size;
    // A radius without a default keeps the rasterizer's own.
    if (radius < 0) radius = defaultRadius;
    if (radius >= 0) screenParams.dotRadius = radius;
    screenParams.gamma = s.gamma;
    screenParams.blackThreshold = s.black;
    screenParams.whiteThreshold = s.white;
}

void RasterOutputDevice::clearToPaper() {
    // The rasterizer takes 24-bit colours blue first.
    const uint8_t c[3] = {paperColor[2], paperColor[1], paperColor[0]};
    // Bilevel and Gray8 take the paper's gray level from its first component alone; the other two
    // have no effect in these modes.
    const uint8_t gray[3] = {paperColor[0], paperColor[0], paperColor[0]};
    rasterizer->clear(colorMode == ColorMode::Rgb24 || colorMode == ColorMode::Bgr24 ? c : gray, 0);
}

// A given screen is used as it stands; without one the device's screenParams apply, so setupScreen
// must have run. The rasterizer reports into the device's own paintedPixels, which therefore has
// to outlive it.
std::unique_ptr<Rasterizer> RasterOutputDevice::makeRasterizer(PageBitmap* bmp, bool antialias,
                                                               const HalftoneScreen* screen) {
    std::unique_ptr<Rasterizer> r = screen ? std::make_unique<Rasterizer>(bmp, antialias, *screen)
                                           : std::make_unique<Rasterizer>(bmp, antialias, &screenParams);
    r->setPaintCounter(&paintedPixels);
    return r;
}

// Fonts and cached glyphs belong to the previous document, so they are dropped before anything of
// the new one is drawn. Only the pointer to the table is kept; the table must stay alive while the
// device uses it.
void RasterOutputDevice::beginDocument(CrossReferenceTable* table) {
    xref = table;
    resetFontEngine();
    for (auto& cache : type3Caches) cache.reset();
    type3CacheCount_ = 0;
}

// Works out the pixel size of a whole page ahead of rendering and throws GMemException if no
// bitmap of that size is allowed. It does not return false; in all other cases the page is
// accepted.
bool RasterOutputDevice::acceptPage(Page* page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                                    int sliceX, int sliceY, int sliceW, int sliceH, bool printing, Catalog* catalog,
                                    AbortCheckFunction abortCheck, void* abortCheckData) {
    (void)crop, (void)sliceX, (void)sliceY, (void)printing, (void)catalog, (void)abortCheck, (void)abortCheckData;
    // A negative slice width or height stands for the whole page. Real slices are not measured
    // here; beginPage checks the size it is actually given.
    if (page && (sliceW < 0 || sliceH < 0)) {
        const PageBox& box = useMediaBox ? page->mediaBox() : page->cropBox();
        // The remainder keeps the sign of its operand, so a total of -90 stays -90 and the next
        // line turns it into 270.
        int r = (rotate + page->rotate()) % 360;
        if (r < 0) r += 360;
        // The box corners may come in either order, hence the absolute values.
        double w = std::fabs(box.x2 - box.x1), h = std::fabs(box.y2 - box.y1);
        // The swap comes before scaling because hDPI and vDPI belong to the output axes. A 612 x
        // 792 box turned by 90 degrees at 144 dpi gives 1584 x 1224 pixels.
        if (r == 90 || r == 270) std::swap(w, h);
        const int64_t pw = pagePixels(w * hDPI / 72), ph = pagePixels(h * vDPI / 72);
        if (!PageBitmap::fitsCap(pw, ph, colorMode, colorMode != ColorMode::Bilevel)) {
            reportError(-1, "Page of {0:d} x {1:d} pixels is too large to render", int(pw), int(ph));
            throw GMemException();
        }
    }
    return true;
}

// Drops what the last page left behind, then sets up a bitmap, a rasterizer and default drawing
// state. Without a state the page is 1 x 1 and keeps the previous screen and the rasterizer's
// initial matrix.
void RasterOutputDevice::beginPage(int pageNumber, GraphicsState* state) {
    (void)pageNumber;
    int64_t w = 1, h = 1;
    if (state) {
        // Has to precede makeRasterizer, which builds the page's rasterizer from screenParams.
        setupScreen(state->getHDPI(), state->getVDPI());
        w = pagePixels(state->getPageWidth());
        h = pagePixels(state->getPageHeight());
    }
    rasterizer.reset();
    // Leftovers of a page cut short (an exception inside a glyph or group) go with the old rasterizer.
    type3GlyphStack.reset();
    groupStack.reset();
    cellStack.reset();
    textClipPath.reset();
    scaledImages.clear();
    // The pointer may still refer to the bitmap of a group or glyph just released, so it goes back
    // to the page's own.
    bitmap = pageBitmap.get();
    const bool alpha = colorMode != ColorMode::Bilevel;
    // Tested on the 64-bit sizes, before they are narrowed to int32_t for the bitmap.
    if (!PageBitmap::fitsCap(w, h, colorMode, alpha)) {
        // Keep the device usable (a 1 x 1 page) before the page fails.
        if (!pageBitmap || pageBitmap->width != 1 || pageBitmap->height != 1)
            pageBitmap = std::make_unique<PageBitmap>(1, 1, bitmapRowPad, colorMode, alpha, bitmapTopDown);
        bitmap = pageBitmap.get();
        rasterizer = std::make_unique<Rasterizer>(bitmap, vectorAntialias, &screenParams);
        clearToPaper();
        reportError(-1, "Page of {0:d} x {1:d} pixels is too large to render", int(w), int(h));
        throw GMemException();
    }
    // A page of the same size reuses the bitmap's memory. Only doneMark is reset here; the old
    // pixels are wiped by clearToPaper at the end.
    if (pageBitmap && pageBitmap->width == w && pageBitmap->height == h) {
        pageBitmap->doneMark = 0;
    } else {
        // Freeing the old bitmap first avoids holding two full pages in memory at once.
        pageBitmap.reset();
        pageBitmap = std::make_unique<PageBitmap>(int32_t(w), int32_t(h), bitmapRowPad, colorMode, alpha,
                                                  bitmapTopDown);
    }
    bitmap = pageBitmap.get();
    rasterizer = makeRasterizer(bitmap, vectorAntialias, nullptr);
    if (state) {
        const double* m = state->getCTM();
        rasterizer->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    rasterizer->setFillPattern(std::make_unique<SolidColor>(0, 0, 0));
    rasterizer->setStrokePattern(std::make_unique<SolidColor>(0, 0, 0));
    rasterizer->setLineCap(0);
    rasterizer->setLineJoin(0);
    rasterizer->setLineDash(nullptr, 0, 0);
    rasterizer->setMiterLimit(10.0);
    rasterizer->setFlatness(1.0);
    rasterizer->setStrokeAdjust(readSettings().strokeAdjust ? 1 : 0);
    clearToPaper();
}

void RasterOutputDevice::finishPage() {
    // Bilevel bitmaps are created without alpha, so there is nothing to composite.
    if (colorMode == ColorMode::Bilevel || !rasterizer) return;
    // Finish the page's own bitmap, also when a group or glyph was left open.
    if (bitmap != pageBitmap.get()) return;
    // compositeBackground takes the colour in stored byte order.
    uint8_t k[3] = {paperColor[0], paperColor[1], paperColor[2]};
    // Only Bgr24 stores blue first: paper 10, 20, 30 is passed as 30, 20, 10. This differs from
    // clearToPaper, which uses blue-first order for both 24-bit modes.
    if (colorMode == ColorMode::Bgr24) std::swap(k[0], k[2]);
    rasterizer->compositeBackground(k);
}

void RasterOutputDevice::saveState(GraphicsState* state) {
    (void)state;
    rasterizer->saveState();
}

void RasterOutputDevice::restoreState(GraphicsState* state) {
    (void)state;
    rasterizer->restoreState();
    // The restored state may use another font than the one last set up, so the font is marked for
    // renewal.
    needFontUpdate = true;
}

// Sends line, colour and font state again. The matrix, blend mode and opacities are not included
// and need their own update calls.
void RasterOutputDevice::updateAll(GraphicsState* state) {
    updateLineDash(state);
    updateLineJoin(state);
    updateLineCap(state);
    updateLineWidth(state);
    updateFlatness(state);
    updateMiterLimit(state);
    updateStrokeAdjust(state);
    updateFillColor(state);
    updateStrokeColor(state);
    needFontUpdate = true;
}

// The six matrix arguments are ignored. The complete matrix is taken from the state, so repeated
// calls do not accumulate.
void RasterOutputDevice::updateTransform(GraphicsState* state, double, double, double, double, double, double) {
    const double* m = state->getCTM();
    rasterizer->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
}

void RasterOutputDevice::updateLineDash(GraphicsState* state) {
    const std::vector<double>& dash = state->getLineDash();
    double entries[maxDashEntries];
    // The count is capped before copying so that the fixed array cannot overflow: of 25 entries
    // the first 20 are kept. An empty dash gives 0, the count beginPage uses as well.
    const int32_t n = std::min<int32_t>(int32_t(dash.size()), maxDashEntries);
    // Negative lengths become 0, so 3, -1, 2 is passed on as 3, 0, 2.
    for (int32_t i = 0; i < n; ++i) entries[i] = dash[size_t(i)] < 0 ? 0 : dash[size_t(i)];
    rasterizer->setLineDash(entries, n, state->getLineDashPhase());
}

void RasterOutputDevice::updateFlatness(GraphicsState* state) { rasterizer->setFlatness(state->getFlatness()); }

void RasterOutputDevice::updateLineJoin(GraphicsState* state) { rasterizer->setLineJoin(state->getLineJoin()); }

void RasterOutputDevice::updateLineCap(GraphicsState* state) { rasterizer->setLineCap(state->getLineCap()); }

void RasterOutputDevice::updateMiterLimit(GraphicsState* state) {
    rasterizer->setMiterLimit(state->getMiterLimit());
}

void RasterOutputDevice::updateLineWidth(GraphicsState* state) { rasterizer->setLineWidth(state->getLineWidth()); }

// Deliberately without effect: stroke adjustment comes from the engine settings in beginPage, not
// from the graphics state.
void RasterOutputDevice::updateStrokeAdjust(GraphicsState* state) { (void)state; }

// Picks the gray or the RGB form of a colour by colour mode. Inversion for reverse video is
// applied to the components before they are reduced to bytes.
std::unique_ptr<ColorSource> RasterOutputDevice::makeColorSource(GrayColor gray, const RGBColor& rgb) const {
    ColorComponent g = gray, r = rgb.r, gg = rgb.g, b = rgb.b;
    if (reverseVideo) {
        g = invertClampComponent(g);
        r = invertClampComponent(r);
        gg = invertClampComponent(gg);
        b = invertClampComponent(b);
    }
    switch (colorMode) {
    case ColorMode::Bilevel:
    case ColorMode::Gray8: {
        const uint8_t v = componentToByte(g);
        return std::make_unique<SolidColor>(v, v, v);
    }
    case ColorMode::Rgb24:
    // Both 24-bit modes pass red, green, blue here; the byte order of the bitmap plays no part in
    // making the source.
    case ColorMode::Bgr24: return std::make_unique<SolidColor>(componentToByte(r), componentToByte(gg), componentToByte(b));
    }
    // Reached only if colorMode holds none of the four values; the callers then keep the pattern
    // already set.
    return nullptr;
}

void RasterOutputDevice::updateFillColor(GraphicsState* state) {
    // A d1 glyph is a shape painted in the colour of the text that shows it.
    if (inShapeOnlyGlyph()) return;
    const ColorSpace* space = state->getFillColorSpace();
    // Without a colour space the values cannot be converted, so the current fill pattern stays in
    // force.
    if (!space) return;
    GrayColor gray;
    RGBColor rgb;
    space->toGray(state->getFillColor(), &gray);
    space->toRGB(state->getFillColor(), &rgb);
    if (auto source = makeColorSource(gray, rgb)) rasterizer->setFillPattern(std::move(source));
}

void RasterOutputDevice::updateStrokeColor(GraphicsState* state) {
    // The same rule as for the fill colour: strokes inside such a glyph keep the text's colour.
    if (inShapeOnlyGlyph()) return;
    const ColorSpace* space = state->getStrokeColorSpace();
    if (!space) return;
    GrayColor gray;
    RGBColor rgb;
    space->toGray(state->getStrokeColor(), &gray);
    space->toRGB(state->getStrokeColor(), &rgb);
    if (auto source = makeColorSource(gray, rgb)) rasterizer->setStrokePattern(std::move(source));
}

void RasterOutputDevice::updateBlendMode(GraphicsState* state) {
    rasterizer->setBlendFunction(RasterBlend::forMode(state->getBlendMode()));
}

void RasterOutputDevice::updateFillOpacity(GraphicsState* state) { rasterizer->setFillAlpha(state->getFillOpacity()); }

void RasterOutputDevice::updateStrokeOpacity(GraphicsState* state) {
    rasterizer->setStrokeAlpha(state->getStrokeOpacity());
}

void RasterOutputDevice::updateFont(GraphicsState* state) {
    (void)state;
    needFontUpdate = true;
}

bool RasterOutputDevice::isVectorAntialias() { return rasterizer->getVectorAntialias(); }

// Affects the current rasterizer only. The vectorAntialias member is unchanged, so the next
// beginPage returns to its value.
void RasterOutputDevice::setVectorAntialias(bool on) { rasterizer->setVectorAntialias(on); }

// Gives another rasterizer the same paint, line and blend settings. The matrix is not among the
// copied fields, so the caller has to set it separately.
void RasterOutputDevice::copyDrawingState(const Rasterizer& from, Rasterizer& to) {
    const RasterState& s = *from.getState();
    RasterState& d = *to.getState();
    // Patterns are cloned so that each state has its own. Both source patterns must be set, as
    // they are dereferenced unchecked; beginPage sees to that for the page's rasterizer.
    d.strokePattern = s.strokePattern->copy();
    d.fillPattern = s.fillPattern->copy();
    d.blendFunction = s.blendFunction;
    d.strokeAlpha = s.strokeAlpha;
    d.fillAlpha = s.fillAlpha;
    d.lineWidth = s.lineWidth;
    d.lineCap = s.lineCap;
    d.lineJoin = s.lineJoin;
    d.miterLimit = s.miterLimit;
    d.flatness = s.flatness;
    // An empty dash is passed as a null pointer with count 0, the same form beginPage uses for a
    // line without dashes.
    d.setLineDash(s.lineDash.empty() ? nullptr : s.lineDash.data(), s.lineDash.empty() ? 0 : s.lineDashCount,
                  s.lineDashPhase);
    d.strokeAdjust = s.strokeAdjust;
}
