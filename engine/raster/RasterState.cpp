/*
 * Builds, duplicates and releases the graphics state. A copy clones both patterns but shares the
 * halftone screen and the soft mask. Only a state with softMaskOwned set deletes the mask, so the
 * owner must outlive its copies.
 */
#include "engine/raster/RasterState.h"

// The upper clip edge stays just inside the bitmap: width 100 gives 99.999, which floors to column
// 99.
RasterState::RasterState(int32_t width, int32_t height, bool antialias, const ScreenParams* params)
    : strokePattern(std::make_unique<SolidColor>(0, 0, 0)),
      fillPattern(std::make_unique<SolidColor>(0, 0, 0)),
      screen(std::make_shared<const HalftoneScreen>(params)),
      clip(0, 0, width - 0.001, height - 0.001, antialias) {}

RasterState::RasterState(int32_t width, int32_t height, bool antialias, const HalftoneScreen& s)
    : strokePattern(std::make_unique<SolidColor>(0, 0, 0)),
      fillPattern(std::make_unique<SolidColor>(0, 0, 0)),
      screen(std::make_shared<const HalftoneScreen>(s)),
      clip(0, 0, width - 0.001, height - 0.001, antialias) {}

// The unnamed int tells this apart from the deleted copy constructor. next is not taken over, so
// the copy starts outside the stack.
RasterState::RasterState(const RasterState& o, int)
    : matrix(o.matrix), strokePattern(o.strokePattern->copy()), fillPattern(o.fillPattern->copy()),
      screen(o.screen), blendFunction(o.blendFunction),
      strokeAlpha(o.strokeAlpha), fillAlpha(o.fillAlpha), lineWidth(o.lineWidth), lineCap(o.lineCap),
      lineJoin(o.lineJoin), miterLimit(o.miterLimit), flatness(o.flatness), lineDash(o.lineDash),
      lineDashCount(o.lineDash.empty() ? 0 : o.lineDashCount), lineDashPhase(o.lineDashPhase),
      strokeAdjust(o.strokeAdjust), clip(o.clip), softMask(o.softMask), softMaskOwned(0),
      inGroup(o.inGroup) {}

RasterState::~RasterState() {
    if (softMaskOwned) delete softMask;
}

std::unique_ptr<RasterState> RasterState::copy() const {
    return std::unique_ptr<RasterState>(new RasterState(*this, 0));
}

void RasterState::setLineDash(const double* array, int32_t count, double phase) {
    lineDash.clear();
    // With a count of 0 the array is not read, so it may be null.
    if (count > 0) lineDash.assign(array, array + count);
    lineDashCount = count;
    lineDashPhase = phase;
}

void RasterState::setSoftMask(PageBitmap* mask) {
    // Setting the mask already held must not free it.
    if (softMaskOwned && softMask && softMask != mask) delete softMask;
    softMask = mask;
    softMaskOwned = 1;
}
