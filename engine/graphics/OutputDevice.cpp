#include "engine/graphics/OutputDevice.h"

#include "engine/graphics/Color.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/stream/Stream.h"

#include <cmath>

void OutputDevice::setDefaultTransform(const double* m) {
    for (int i = 0; i < 6; ++i) defaultTransform[i] = m[i];
    // The inverse comes from the adjugate divided by the determinant. For the matrix 2 0 0 -2 0
    // 800 the determinant is -4 and the inverse is 0.5 0 0 -0.5 0 400, so device y 0 maps back to
    // user y 400.
    double det = m[0] * m[3] - m[1] * m[2];
    // A singular page transform has no inverse; device points then map back to the origin.
    if (det == 0 || !std::isfinite(det)) {
        // Only the inverse is cleared. The forward matrix keeps the singular values, so
        // userToDevice still uses them.
        for (double& v : defaultInverse) v = 0;
        return;
    }
    // From here on det holds the reciprocal, which the six products below multiply by.
    det = 1 / det;
    defaultInverse[0] = m[3] * det;
    defaultInverse[1] = -m[1] * det;
    defaultInverse[2] = -m[2] * det;
    defaultInverse[3] = m[0] * det;
    // The translation has to be undone after the linear part, so it is the negated offset run
    // through the inverted 2x2 block.
    defaultInverse[4] = (m[2] * m[5] - m[3] * m[4]) * det;
    defaultInverse[5] = (m[1] * m[4] - m[0] * m[5]) * det;
}

bool OutputDevice::acceptPage(Page* page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                              int sliceX, int sliceY, int sliceW, int sliceH, bool printing, Catalog* catalog,
                              AbortCheckFunction abortCheck, void* abortCheckData) {
    (void)page, (void)hDPI, (void)vDPI, (void)rotate, (void)useMediaBox, (void)crop, (void)sliceX, (void)sliceY;
    (void)sliceW, (void)sliceH, (void)printing, (void)catalog, (void)abortCheck, (void)abortCheckData;
    return true;
}

void OutputDevice::deviceToUser(double dx, double dy, double* ux, double* uy) {
    const double* i = defaultInverse;
    *ux = dx * i[0] + dy * i[2] + i[4];
    *uy = dx * i[1] + dy * i[3] + i[5];
}

void OutputDevice::userToDevice(double ux, double uy, int* dx, int* dy) {
    const double* m = defaultTransform;
    *dx = saturatingDoubleToInt(ux * m[0] + uy * m[2] + m[4] + 0.5);
    *dy = saturatingDoubleToInt(ux * m[1] + uy * m[3] + m[5] + 0.5);
}

// Replays state to the device through the virtual update calls, so overrides are reached. The
// transform and the text parameters other than the font are not part of it; those have update
// calls of their own.
void OutputDevice::updateAll(GraphicsState* state) {
    updateLineDash(state);
    updateFlatness(state);
    updateLineJoin(state);
    updateLineCap(state);
    updateMiterLimit(state);
    updateLineWidth(state);
    updateStrokeAdjust(state);
    // The space goes before the colour, for fill and stroke alike, so a device already knows how
    // to read the components when the colour update arrives.
    updateFillColorSpace(state);
    updateFillColor(state);
    updateStrokeColorSpace(state);
    updateStrokeColor(state);
    updateBlendMode(state);
    updateFillOpacity(state);
    updateStrokeOpacity(state);
    updateFillOverprint(state);
    updateStrokeOverprint(state);
    updateTransfer(state);
    updateFont(state);
}

void OutputDevice::fillTilingPattern(GraphicsState* state, const PdfObject* contentStream, int paintType,
                                     Dictionary* resources, const double* matrix, const double* bbox, int x0,
                                     int y0, int x1, int y1, double xStep, double yStep) {
    (void)state, (void)contentStream, (void)paintType, (void)resources, (void)matrix, (void)bbox;
    (void)x0, (void)y0, (void)x1, (void)y1, (void)xStep, (void)yStep;
}

void OutputDevice::drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                             double originY, int32_t code, int byteCount, const uint32_t* unicode,
                             int unicodeCount) {
    (void)state, (void)x, (void)y, (void)dx, (void)dy, (void)originX, (void)originY, (void)code;
    (void)byteCount, (void)unicode, (void)unicodeCount;
}

bool OutputDevice::beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy, int32_t code,
                                   const uint32_t* unicode, int unicodeCount) {
    (void)state, (void)x, (void)y, (void)dx, (void)dy, (void)code, (void)unicode, (void)unicodeCount;
    // False means the glyph is not drawn yet, so its procedure has to run.
    return false;
}

// Reads in blocks of at most 4096 bytes: a count of 10000 takes 4096, 4096 and 1808 if each read
// is filled. A count of zero or less reads nothing, yet the stream is still reset and closed.
void OutputDevice::skipInlineData(Stream* str, int64_t count) {
    str->reset();
    unsigned char buffer[4096];
    while (count > 0) {
        // The comparison is made in 64 bits and only then narrowed, since count can exceed the int
        // range.
        int want = count > (int64_t)sizeof(buffer) ? (int)sizeof(buffer) : (int)count;
        int got = str->readBlock(buffer, want);
        // Data that ends early must stop the loop, because count would no longer fall.
        if (got <= 0) break;
        count -= got;
    }
    str->close();
}

void OutputDevice::drawImageMask(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                                 bool invert, bool inlineImage) {
    (void)state, (void)reference, (void)invert;
    // A mask has one bit per pixel and each row is padded to a whole byte: 10 by 3 pixels is 2
    // bytes a row, 6 in all. The casts keep the product in 64 bits.
    if (inlineImage) skipInlineData(str, (int64_t)height * (((int64_t)width + 7) / 8));
}

void OutputDevice::drawImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                             ImageSampleConverter* converter, const int* maskColors, bool inlineImage) {
    (void)state, (void)reference, (void)maskColors;
    // The converter is used only past this point, so a call for an image that is not inline does
    // not touch it.
    if (!inlineImage) return;
    int64_t bitsPerRow =
        (int64_t)width * converter->getComponentCount() * converter->getBitsPerComponent();
    // Rows are rounded up to whole bytes one by one, not the image as a whole: 5 pixels of one
    // 4-bit component are 20 bits, so 3 bytes a row.
    skipInlineData(str, (int64_t)height * ((bitsPerRow + 7) / 8));
}

void OutputDevice::drawMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                                   ImageSampleConverter* converter, Stream* maskStr, int maskWidth, int maskHeight,
                                   bool maskInvert) {
    (void)maskStr, (void)maskWidth, (void)maskHeight, (void)maskInvert;
    // The mask is dropped and its stream left unread. Passing false for inlineImage means the base
    // drawImage consumes nothing either.
    drawImage(state, reference, str, width, height, converter, nullptr, false);
}

void OutputDevice::drawSoftMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width,
                                       int height, ImageSampleConverter* converter, Stream* maskStr, int maskWidth,
                                       int maskHeight, ImageSampleConverter* maskConverter) {
    (void)maskStr, (void)maskWidth, (void)maskHeight, (void)maskConverter;
    drawImage(state, reference, str, width, height, converter, nullptr, false);
}
