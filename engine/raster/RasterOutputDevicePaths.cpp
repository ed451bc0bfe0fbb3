// Raster output device: paths, fills, strokes and clips.
#include "engine/raster/RasterOutputDevice.h"

#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/Path.h"

// Copies coordinates unchanged, with no matrix applied here. A null path yields an empty path
// rather than a null pointer, so the callers dereference the result unchecked.
std::unique_ptr<RasterPath> RasterOutputDevice::convertPath(const Path* path) {
    auto out = std::make_unique<RasterPath>();
    if (!path) return out;
    for (int i = 0; i < path->subpathCount(); ++i) {
        const Subpath* sub = path->getSubpath(i);
        const int n = sub->pointCount();
        // A subpath without points is dropped, since getX(0) below needs at least one.
        if (n < 1) continue;
        out->moveTo(sub->getX(0), sub->getY(0));
        int j = 1;
        while (j < n) {
            // A curve takes three points: two controls and an end. With n = 4 and j = 1, 3 < 4
            // holds and points 1 to 3 form one curve; with n = 3 the test fails and the leftover
            // points become lines, so no index passes n - 1.
            if (sub->isCurvePoint(j) && j + 2 < n) {
                out->curveTo(sub->getX(j), sub->getY(j), sub->getX(j + 1), sub->getY(j + 1), sub->getX(j + 2),
                             sub->getY(j + 2));
                j += 3;
            } else {
                out->lineTo(sub->getX(j), sub->getY(j));
                ++j;
            }
        }
        if (sub->isClosed()) out->close();
    }
    return out;
}

void RasterOutputDevice::strokePath(GraphicsState* state) {
    std::unique_ptr<RasterPath> path = convertPath(state->getPath());
    // Joins the text clip before the non-marking test, because a stroke that paints nothing must
    // still clip.
    if (inClipShapeGlyph()) addToTextClip(*rasterizer->makeStrokePath(*path, true));
    const ColorSpace* space = state->getStrokeColorSpace();
    if (space && space->isNonMarking()) return;
    rasterizer->stroke(*path);
}

void RasterOutputDevice::fillPath(GraphicsState* state) { fillWithRule(state, false); }

void RasterOutputDevice::fillPathEvenOdd(GraphicsState* state) { fillWithRule(state, true); }

void RasterOutputDevice::fillWithRule(GraphicsState* state, bool evenOdd) {
    std::unique_ptr<RasterPath> path = convertPath(state->getPath());
    const ColorSpace* space = state->getFillColorSpace();
    // A missing colour space counts as marking, so the fill is painted.
    if (!space || !space->isNonMarking()) rasterizer->fill(*path, evenOdd);
    // The text clip is one path under the non-zero rule: an even-odd fill joins it as it is.
    if (inClipShapeGlyph()) addToTextClip(*path);
}

void RasterOutputDevice::clipPath(GraphicsState* state) {
    std::unique_ptr<RasterPath> path = convertPath(state->getPath());
    rasterizer->clipToPath(*path, false);
}

void RasterOutputDevice::clipPathEvenOdd(GraphicsState* state) {
    std::unique_ptr<RasterPath> path = convertPath(state->getPath());
    rasterizer->clipToPath(*path, true);
}

void RasterOutputDevice::clipToStroke(GraphicsState* state) {
    std::unique_ptr<RasterPath> path = convertPath(state->getPath());
    std::unique_ptr<RasterPath> outline = rasterizer->makeStrokePath(*path, true);
    // The stroke's outline is clipped to as an area, under the non-zero rule so that overlapping
    // parts wound the same way stay inside.
    rasterizer->clipToPath(*outline, false);
}
