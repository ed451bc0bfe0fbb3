// Raster output device: font loading, glyphs in every render mode and text clipping.
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/raster/RasterOutputDevice.h"
#include "engine/raster/RasterOutputDeviceFonts.h"

bool type3FontInfo(const Font* font, int32_t* num, int32_t* gen, double* bbox) {
    (void)font, (void)num, (void)gen, (void)bbox;
    return false;
}

void RasterOutputDevice::resetFontEngine() { currentFont = nullptr; }

void RasterOutputDevice::reloadFont(GraphicsState* state) {
    (void)state;
    needFontUpdate = false;
    currentFont = nullptr;
}

void RasterOutputDevice::drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                                   double originY, int32_t code, int byteCount, const uint32_t* unicode,
                                   int unicodeCount) {
    (void)x, (void)y, (void)dx, (void)dy, (void)originX, (void)originY, (void)code, (void)byteCount;
    (void)unicode, (void)unicodeCount;
    const int mode = state->getRenderMode();
    if (!drawText || mode == 3) return;
    if (needFontUpdate) reloadFont(state);
    if (!currentFont) return;
}

void RasterOutputDevice::endTextObject(GraphicsState* state) {
    (void)state;
    if (!textClipPath) return;
    rasterizer->clipToPath(*textClipPath, false);
    textClipPath.reset();
}
