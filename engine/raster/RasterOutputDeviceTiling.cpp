// Raster output device: tiling pattern cells drawn once into a bitmap of their own and repeated.
#include <cmath>

#include "engine/graphics/GraphicsState.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

// A cell larger than this is drawn tile by tile instead (its copies would cost more than the tiles).
constexpr int64_t maxCellPixels = int64_t(1) << 22;

} // namespace

bool RasterOutputDevice::getClipBounds(double* box) {
    int32_t x0, y0, x1, y1;
    if (!rasterizer->clipPixelBox(&x0, &y0, &x1, &y1)) {
        box[0] = box[1] = 0, box[2] = box[3] = -1;
        return true;
    }
    box[0] = x0, box[1] = y0, box[2] = x1 + 1.0, box[3] = y1 + 1.0;
    return true;
}

bool RasterOutputDevice::beginTilingCell(GraphicsState* state, const double* box) {
    if (!repeatsTilingCells()) return false;
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(box[i]) < 1e7)) return false;
    // One pixel of margin for the anti-aliased edges.
    const int32_t x0 = int32_t(std::floor(box[0])) - 1, y0 = int32_t(std::floor(box[1])) - 1;
    const int32_t x1 = int32_t(std::ceil(box[2])) + 1, y1 = int32_t(std::ceil(box[3])) + 1;
    const int64_t w = int64_t(x1) - x0 + 1, h = int64_t(y1) - y0 + 1;
    if (w * h > maxCellPixels) return false;

    auto entry = std::make_unique<TilingCellEntry>();
    entry->x = x0;
    entry->y = y0;
    entry->bitmap = std::make_unique<PageBitmap>(int32_t(w), int32_t(h), bitmapRowPad, colorMode, true, bitmapTopDown);
    entry->savedBitmap = bitmap;
    entry->savedRasterizer = std::move(rasterizer);
    bitmap = entry->bitmap.get();
    rasterizer = makeRasterizer(bitmap, vectorAntialias, entry->savedRasterizer->getScreen());
    copyDrawingState(*entry->savedRasterizer, *rasterizer);
    // The cell's content is blended with the page when the copies are painted, not inside the cell.
    rasterizer->setBlendFunction(nullptr);
    const uint8_t black[3] = {0, 0, 0};
    rasterizer->clear(black, 0);
    entry->next = std::move(cellStack);
    cellStack = std::move(entry);
    state->shiftCTM(-x0, -y0);
    state->setClipBBox(0, 0, double(w), double(h));
    updateTransform(state, 1, 0, 0, 1, 0, 0);
    return true;
}

void RasterOutputDevice::endTilingCell(GraphicsState* state, int32_t columns, int32_t rows, const double* steps) {
    (void)state;
    if (!cellStack) return;
    std::unique_ptr<TilingCellEntry> entry = std::move(cellStack);
    cellStack = std::move(entry->next);
    rasterizer = std::move(entry->savedRasterizer);
    bitmap = entry->savedBitmap;
    rasterizer->repeatCell(*entry->bitmap, entry->x, entry->y, columns, rows, steps);
}
