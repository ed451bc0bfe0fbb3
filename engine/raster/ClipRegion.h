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
// (one per saved state) share them: the paths form a list, newest first, that copies share whole.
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

    bool hasPaths() const { return top != nullptr; }
    int32_t pathCount() const { return paths; }

    struct ClipPath {
        ClipPath(EdgeList&& list, bool eo, std::shared_ptr<ClipPath> under)
            : edges(std::move(list)), evenOdd(eo), scanner(&edges, eo), below(std::move(under)) {}
        ClipPath(const ClipPath&) = delete;
        // Frees the paths below that nothing else holds one by one: a long list must not recurse.
        ~ClipPath() {
            std::shared_ptr<ClipPath> next = std::move(below);
            while (next && next.use_count() == 1) next = std::move(next->below);
        }
        EdgeList edges;
        bool evenOdd;
        SpanScanner scanner; // keeps a row cache only
        std::shared_ptr<ClipPath> below; // the path added before this one
    };

    bool antialias;
    double xMin, yMin, xMax, yMax;
    int32_t xMinI, yMinI, xMaxI, yMaxI;
    // The newest clip path and the number of paths.
    std::shared_ptr<ClipPath> top;
    int32_t paths = 0;

private:
    void refresh();
    void clipRowsToRect(uint8_t* rows, int32_t rowSize, int32_t bits, int32_t* x0, int32_t* x1);
    // The bits the clip paths leave of a full strip bits wide at device row y (the rectangle is applied
    // apart, so the rows stay good while only the rectangle narrows).
    // Also gives the first and last bit set in any of its four rows (first > last when none is).
    const uint8_t* maskRow(int32_t bits, int32_t y, int32_t* first, int32_t* last);
    // Whether row y was asked for since the clip last changed (and marks it asked).
    bool askedBefore(int32_t bits, int32_t y);

    // Rows of that mask, kept while the clip stays as it is: the clip paths are scanned once for all the
    // fills and images drawn over the same rows. Copies share it until one of them changes.
    struct MaskCache {
        // What the rows were made for; a clip that differs in any of these makes a new cache.
        size_t pathCount;
        const ClipPath* lastPath;
        int32_t bits, stride;
        // Row y lives in slot (y - firstRow) modulo the slot count: enough slots for the clip's rows (an
        // image drawn column by column visits all of them in turn) within a memory budget.
        int32_t firstRow;
        std::vector<int32_t> row;
        std::vector<int32_t> asked; // the row last asked for in each slot, kept or not
        size_t slotOf(int32_t y) const;
        std::vector<int32_t> first, last; // bits set in each slot's rows lie in first..last
        std::vector<std::unique_ptr<uint8_t[]>> data; // 4 rows of stride bytes each
    };
    std::shared_ptr<MaskCache> maskCache;
    bool maskCacheOn = true;
    MaskCache* cacheFor(int32_t bits);

public:
    // For tests: without the cache every row is scanned afresh (the bits must be the same).
    void setMaskCache(bool on) {
        maskCacheOn = on;
        maskCache.reset();
    }
};
