// An upright image lands on a grid whose pixels do not depend on where the grid lies: the device keeps an
// image or a soft mask averaged once to its device size and draws that again, which must give the pixels
// a new drawing from the samples would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "RasterTestUtil.h"
#include "engine/raster/ScaledImageCache.h"

namespace {

struct SampleRows {
    const std::vector<uint8_t>* samples;
    int width, channels, row = 0;
};

bool sampleRow(void* p, uint8_t* out, uint8_t* alpha) {
    auto* r = static_cast<SampleRows*>(p);
    const size_t rowBytes = size_t(r->width) * size_t(r->channels);
    std::memcpy(out, r->samples->data() + size_t(r->row++) * rowBytes, rowBytes);
    std::memset(alpha, 255, size_t(r->width));
    return true;
}

// Samples that differ everywhere, so any shifted box shows.
std::vector<uint8_t> samplesOf(int w, int h, int channels) {
    std::vector<uint8_t> s(size_t(w) * h * channels);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 97 + (i / size_t(w)) * 31);
    return s;
}

// Draws the samples through m into a cleared w x h page, anti-aliased as the device's rasterizers are;
// a page (RGB with an alpha plane) gets an octagonal clip, a mask (gray) none.
std::unique_ptr<PageBitmap> draw(const std::vector<uint8_t>& samples, int sw, int sh, const double* m, int w, int h,
                                 bool page) {
    auto bitmap = std::make_unique<PageBitmap>(w, h, 1, page ? ColorMode::Rgb24 : ColorMode::Gray8, page, true);
    Rasterizer raster(bitmap.get(), true, nullptr);
    const uint8_t zero[3] = {0, 0, 0};
    raster.clear(zero, 0);
    if (page) {
        RasterPath octagon;
        for (int k = 0; k < 8; ++k) {
            const double a = (k + 0.5) * M_PI / 4, x = 50 + 37.3 * std::cos(a), y = 30 + 26.1 * std::sin(a);
            k == 0 ? octagon.moveTo(x, y) : octagon.lineTo(x, y);
        }
        octagon.close();
        raster.clipToPath(octagon, false);
    }
    SampleRows rows{&samples, sw, page ? 3 : 1};
    raster.drawImage(sampleRow, &rows, bitmap->colorMode, false, sw, sh, m);
    return bitmap;
}

struct Placement {
    double m[6];
};
const Placement placements[] = {
    {{20.3, 0, 0, -12.7, 5.2, 40.6}},    // shrunk, first row at the top as images are
    {{20.3, 0, 0, -12.7, 41.71, 33.05}}, // the same size at another fraction
    {{-20.3, 0, 0, -12.7, 90.5, 40.2}},  // mirrored
    {{20.3, 0, 0, 12.7, 10.4, 30.9}},    // upside down
    {{74.2, 0, 0, -45.9, 3.5, 50.25}},   // enlarged
    {{37, 0, 0, -23, 60, 30}},           // one sample a pixel
    {{60.6, 0, 0, -40.2, 60.4, 50.7}},   // partly off the page
};

TEST(ImageGrid, PlacedGridGivesThePixelsOfADrawing) {
    const int sw = 37, sh = 23;
    const std::vector<uint8_t> samples = samplesOf(sw, sh, 1);
    for (const Placement& c : placements) {
        int32_t x0, y0, w, h, xs, ys;
        ASSERT_TRUE(Rasterizer::uprightImageGrid(c.m, &x0, &y0, &w, &h, &xs, &ys));
        const auto page = draw(samples, sw, sh, c.m, 100, 60, false);
        const double unit[6] = {double(w), 0, 0, double(h), 0, 0};
        const auto grid = draw(samples, sw, sh, unit, w, h, false);
        int inGrid = 0;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const int x = x0 + j * xs, y = y0 + i * ys;
                if (x < 0 || x >= 100 || y < 0 || y >= 60) continue;
                ASSERT_EQ(page->rowPointer(y)[x], grid->rowPointer(i)[j])
                    << "matrix " << c.m[0] << " " << c.m[3] << " " << c.m[4] << " " << c.m[5] << " pixel " << j
                    << "," << i;
                inGrid += grid->rowPointer(i)[j] != 0;
            }
        // Nothing beside the grid.
        int painted = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) painted += page->rowPointer(y)[x] != 0;
        EXPECT_EQ(painted, inGrid);
    }
    const double sheared[6] = {20, 3, 0, -12, 5, 40}, turned[6] = {0, 20, -12, 0, 40, 5};
    int32_t x0, y0, w, h, xs, ys;
    EXPECT_FALSE(Rasterizer::uprightImageGrid(sheared, &x0, &y0, &w, &h, &xs, &ys));
    EXPECT_FALSE(Rasterizer::uprightImageGrid(turned, &x0, &y0, &w, &h, &xs, &ys));
}

TEST(ImageGrid, GridDrawnAgainThroughAClipGivesThePixelsOfADrawing) {
    const int sw = 37, sh = 23;
    const std::vector<uint8_t> samples = samplesOf(sw, sh, 3);
    for (const Placement& c : placements) {
        int32_t x0, y0, w, h, xs, ys;
        ASSERT_TRUE(Rasterizer::uprightImageGrid(c.m, &x0, &y0, &w, &h, &xs, &ys));
        const auto page = draw(samples, sw, sh, c.m, 100, 60, true);
        // The grid as the device keeps it: averaged at the origin, unclipped, then drawn one sample a pixel.
        const double unit[6] = {double(w), 0, 0, double(h), 0, 0};
        auto grid = std::make_unique<PageBitmap>(w, h, 1, ColorMode::Rgb24, false, true);
        {
            Rasterizer raster(grid.get(), true, nullptr);
            const uint8_t zero[3] = {0, 0, 0};
            raster.clear(zero, 0);
            SampleRows rows{&samples, sw, 3};
            raster.drawImage(sampleRow, &rows, ColorMode::Rgb24, false, sw, sh, unit);
        }
        std::vector<uint8_t> kept(size_t(w) * h * 3);
        for (int i = 0; i < h; ++i) std::memcpy(kept.data() + size_t(i) * w * 3, grid->rowPointer(i), size_t(w) * 3);
        double placed[6];
        Rasterizer::uprightGridMatrix(x0, y0, w, h, xs, ys, placed);
        const auto again = draw(kept, w, h, placed, 100, 60, true);
        for (int y = 0; y < 60; ++y) {
            ASSERT_EQ(std::memcmp(page->rowPointer(y), again->rowPointer(y), 300), 0)
                << "matrix " << c.m[0] << " " << c.m[3] << " " << c.m[4] << " " << c.m[5] << " row " << y;
            ASSERT_EQ(std::memcmp(page->alphaPlane + y * 100, again->alphaPlane + y * 100, 100), 0) << "row " << y;
        }
    }
}

TEST(ScaledImageCache, KeepsWithinTheBudgetOldestFirst) {
    ScaledImageCache cache;
    const int32_t side = 2048; // 4 MB a grid
    auto key = [&](int32_t num) { return ScaledImageCache::Key{num, 0, false, side, side}; };
    auto grid = [&](int32_t num) {
        return ScaledImageCache::Grid{key(num), 1, std::vector<uint8_t>(size_t(side) * side, uint8_t(num))};
    };
    const int fit = int(ScaledImageCache::budget / (int64_t(side) * side));
    for (int n = 1; n <= fit + 2; ++n) {
        ScaledImageCache::Grid g = grid(n);
        ASSERT_NE(cache.keep(g), nullptr);
        EXPECT_LE(cache.size(), ScaledImageCache::budget);
    }
    EXPECT_EQ(cache.find(key(1)), nullptr);
    EXPECT_EQ(cache.find(key(2)), nullptr);
    ASSERT_NE(cache.find(key(3)), nullptr);
    EXPECT_EQ(cache.find(key(3))->bytes[0], 3);
    // Generation, kind and size are all part of the key.
    EXPECT_EQ(cache.find({3, 1, false, side, side}), nullptr);
    EXPECT_EQ(cache.find({3, 0, true, side, side}), nullptr);
    EXPECT_EQ(cache.find({3, 0, false, side, side - 1}), nullptr);
    // A grid over the whole budget is handed back, and nothing kept is dropped for it.
    ScaledImageCache::Grid huge{{99, 0, false, 1, 1}, 1, std::vector<uint8_t>(size_t(ScaledImageCache::budget) + 1)};
    EXPECT_EQ(cache.keep(huge), nullptr);
    EXPECT_EQ(huge.bytes.size(), size_t(ScaledImageCache::budget) + 1);
    EXPECT_NE(cache.find(key(fit + 2)), nullptr);
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.find(key(fit + 2)), nullptr);
}

TEST(ScaledImageCache, FirstSightOnceAKeyWithinTheLastSightings) {
    ScaledImageCache cache;
    const ScaledImageCache::Key a{7, 0, false, 20, 10};
    EXPECT_TRUE(cache.firstSight(a));
    EXPECT_FALSE(cache.firstSight(a));
    EXPECT_TRUE(cache.firstSight({7, 0, true, 20, 10}));
    for (int32_t n = 0; n < int32_t(ScaledImageCache::maxSightings); ++n) cache.firstSight({100 + n, 0, false, 1, 1});
    // Forgotten after as many other sightings; forgotten at a clear.
    EXPECT_TRUE(cache.firstSight(a));
    cache.clear();
    EXPECT_TRUE(cache.firstSight(a));
}

} // namespace
