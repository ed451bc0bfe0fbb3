#pragma once

#include <cstdint>
#include <memory>

#include "engine/raster/ClipRegion.h"
#include "engine/raster/ColorSource.h"
#include "engine/raster/HalftoneScreen.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterVector.h"

// Separable or non-separable blend of a source over a destination colour (both R, G, B) into result.
using BlendFunction = void (*)(const uint8_t* src, const uint8_t* dst, uint8_t* result, ColorMode mode);

struct RasterMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    void apply(double x, double y, double* ox, double* oy) const {
        *ox = a * x + c * y + e;
        *oy = b * x + d * y + f;
    }
};

// The rasterizer's graphics state, already in device terms; saved states form a stack through next.
class RasterState {
public:
    RasterState(int32_t width, int32_t height, bool antialias, const ScreenParams* params);
    RasterState(int32_t width, int32_t height, bool antialias, const HalftoneScreen& screen);
    ~RasterState();
    RasterState(const RasterState&) = delete;
    RasterState& operator=(const RasterState&) = delete;

    // A new state equal to this one; it shares the soft mask without owning it.
    std::unique_ptr<RasterState> copy() const;

    void setStrokePattern(std::unique_ptr<ColorSource> source) { strokePattern = std::move(source); }
    void setFillPattern(std::unique_ptr<ColorSource> source) { fillPattern = std::move(source); }
    void setLineDash(const double* array, int32_t count, double phase);
    void setSoftMask(PageBitmap* mask);

    RasterMatrix matrix;
    std::unique_ptr<ColorSource> strokePattern;
    std::unique_ptr<ColorSource> fillPattern;
    // Never changed once made: saved states share it.
    std::shared_ptr<const HalftoneScreen> screen;
    BlendFunction blendFunction = nullptr;
    double strokeAlpha = 1.0;
    double fillAlpha = 1.0;
    double lineWidth = 0.0;
    int32_t lineCap = 0;  // 0 butt, 1 round, 2 projecting square
    int32_t lineJoin = 0; // 0 miter, 1 round, 2 bevel
    double miterLimit = 10.0;
    double flatness = 1.0;
    RasterVector<double> lineDash; // empty when there is no dash array
    int32_t lineDashCount = 0;
    double lineDashPhase = 0.0;
    int32_t strokeAdjust = 0;
    ClipRegion clip;
    PageBitmap* softMask = nullptr; // Gray8, page size
    int32_t softMaskOwned = 0;
    int32_t inGroup = 0;
    std::unique_ptr<RasterState> next;

private:
    RasterState(const RasterState& other, int);
};
