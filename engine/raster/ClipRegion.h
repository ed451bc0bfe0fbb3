#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/raster/EdgeList.h"
#include "engine/raster/SpanScanner.h"

struct RasterMatrix;
class RasterPath;
class PageBitmap;

// A clip: a rectangle and any number of clip paths. Clip paths never change once added, so copies
// (one per saved state) share them.
class ClipRegion {
public:
    enum TestResult { AllInside = 0, AllOutside = 1, Partial = 2 };

    ClipRegion(double x0, double y0, double x1, double y1, bool antialias);

    int32_t clipToRect(double x0, double y0, double x1, double y1);
    int32_t clipToPath(const RasterPath& path, const RasterMatrix& matrix, double flatness, bool evenOdd);

    bool test(int32_t x, int32_t y);
    int32_t testRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    int32_t testSpan(int32_t x0, int32_t x1, int32_t y);
    void clipAALine(PageBitmap* buffer, int32_t* x0, int32_t* x1, int32_t y);

    bool hasPaths() const { return !paths.empty(); }
    int32_t pathCount() const { return int32_t(paths.size()); }

    struct ClipPath {
        ClipPath(EdgeList&& list, bool eo) : edges(std::move(list)), evenOdd(eo), scanner(&edges, eo) {}
        ClipPath(const ClipPath&) = delete;
        EdgeList edges;
        bool evenOdd;
        SpanScanner scanner; // keeps a row cache only
    };

    bool antialias;
    double xMin, yMin, xMax, yMax;
    int32_t xMinI, yMinI, xMaxI, yMaxI;
    std::vector<std::shared_ptr<ClipPath>> paths;

private:
    void refresh();
};
