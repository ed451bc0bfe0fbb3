// An upright image lands on a grid whose pixels do not depend on where the grid lies: the device keeps a
// soft mask drawn once at its device size and places it again, and that must give the pixels a new
// drawing would.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RasterTestUtil.h"
#include "engine/raster/ScaledMaskCache.h"

namespace {

struct GrayRows {
    const std::vector<uint8_t>* samples;
    int width, row = 0;
};

bool grayRow(void* p, uint8_t* out, uint8_t* alpha) {
    auto* r = static_cast<GrayRows*>(p);
    std::memcpy(out, r->samples->data() + size_t(r->row++) * size_t(r->width), size_t(r->width));
    std::memset(alpha, 255, size_t(r->width));
    return true;
}

// Draws the samples through m into a cleared w x h page, anti-aliased as the device's mask rasterizer is.
std::unique_ptr<PageBitmap> draw(const std::vector<uint8_t>& samples, int sw, int sh, const double* m, int w, int h) {
    auto page = std::make_unique<PageBitmap>(w, h, 1, ColorMode::Gray8, false, true);
    Rasterizer raster(page.get(), true, nullptr);
    const uint8_t zero[3] = {0, 0, 0};
    raster.clear(zero, 0);
    GrayRows rows{&samples, sw};
    raster.drawImage(grayRow, &rows, ColorMode::Gray8, false, sw, sh, m);
    return page;
}

TEST(ImageGrid, PlacedGridGivesThePixelsOfADrawing) {
    // Samples that differ everywhere, so any shifted box shows.
    const int sw = 37, sh = 23;
    std::vector<uint8_t> samples(size_t(sw) * sh);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 97 + (i / sw) * 31);
    struct Placement {
        double m[6];
    };
    const Placement cases[] = {
        {{20.3, 0, 0, -12.7, 5.2, 40.6}},    // shrunk, first row at the top as images are
        {{20.3, 0, 0, -12.7, 41.71, 33.05}}, // the same size at another fraction
        {{-20.3, 0, 0, -12.7, 90.5, 40.2}},  // mirrored
        {{20.3, 0, 0, 12.7, 10.4, 30.9}},    // upside down
        {{74.2, 0, 0, -45.9, 3.5, 50.25}},   // enlarged
        {{37, 0, 0, -23, 60, 30}},           // one sample a pixel
    };
    for (const Placement& c : cases) {
        int32_t x0, y0, w, h, xs, ys;
        ASSERT_TRUE(Rasterizer::uprightImageGrid(c.m, &x0, &y0, &w, &h, &xs, &ys));
        const auto page = draw(samples, sw, sh, c.m, 100, 60);
        const double unit[6] = {double(w), 0, 0, double(h), 0, 0};
        const auto grid = draw(samples, sw, sh, unit, w, h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                ASSERT_EQ(page->rowPointer(y0 + i * ys)[x0 + j * xs], grid->rowPointer(i)[j])
                    << "matrix " << c.m[0] << " " << c.m[3] << " " << c.m[4] << " " << c.m[5] << " pixel " << j
                    << "," << i;
        // Nothing beside the grid.
        int painted = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) painted += page->rowPointer(y)[x] != 0;
        int inGrid = 0;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) inGrid += grid->rowPointer(i)[j] != 0;
        EXPECT_EQ(painted, inGrid);
    }
    const double sheared[6] = {20, 3, 0, -12, 5, 40}, turned[6] = {0, 20, -12, 0, 40, 5};
    int32_t x0, y0, w, h, xs, ys;
    EXPECT_FALSE(Rasterizer::uprightImageGrid(sheared, &x0, &y0, &w, &h, &xs, &ys));
    EXPECT_FALSE(Rasterizer::uprightImageGrid(turned, &x0, &y0, &w, &h, &xs, &ys));
}

TEST(ScaledMaskCache, KeepsWithinTheBudgetOldestFirst) {
    ScaledMaskCache cache;
    const int32_t side = 2048; // 4 MB a grid
    auto grid = [&](int32_t num) {
        return ScaledMaskCache::Grid{num, 0, side, side, std::vector<uint8_t>(size_t(side) * side, uint8_t(num))};
    };
    const int fit = int(ScaledMaskCache::budget / (int64_t(side) * side));
    for (int n = 1; n <= fit + 2; ++n) {
        ScaledMaskCache::Grid g = grid(n);
        ASSERT_NE(cache.keep(g), nullptr);
        EXPECT_LE(cache.size(), ScaledMaskCache::budget);
    }
    EXPECT_EQ(cache.find(1, 0, side, side), nullptr);
    EXPECT_EQ(cache.find(2, 0, side, side), nullptr);
    ASSERT_NE(cache.find(3, 0, side, side), nullptr);
    EXPECT_EQ(cache.find(3, 0, side, side)->bytes[0], 3);
    EXPECT_EQ(cache.find(3, 1, side, side), nullptr);
    EXPECT_EQ(cache.find(3, 0, side, side - 1), nullptr);
    // A grid over the whole budget is handed back, and nothing kept is dropped for it.
    ScaledMaskCache::Grid huge{99, 0, 1, 1, std::vector<uint8_t>(size_t(ScaledMaskCache::budget) + 1)};
    EXPECT_EQ(cache.keep(huge), nullptr);
    EXPECT_EQ(huge.bytes.size(), size_t(ScaledMaskCache::budget) + 1);
    EXPECT_NE(cache.find(fit + 2, 0, side, side), nullptr);
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.find(fit + 2, 0, side, side), nullptr);
}

} // namespace
