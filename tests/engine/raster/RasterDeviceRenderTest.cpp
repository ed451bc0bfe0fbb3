// Small PDFs (tests/data/raster/device, written by make_fixtures.py) drawn through the interpreter into the
// raster device at 72 dpi, one pixel per point, and checked where the result is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"
#include "tests/engine/raster/FixturePageTest.h"

namespace {

class RasterDeviceRender : public FixturePageTest {
protected:
    RasterDeviceRender() : FixturePageTest("device", ColorMode::Bgr24) {}

    std::vector<int> at(int x, int y) const {
        uint8_t p[3];
        device->getBitmap()->getPixel(x, y, p);
        return {p[0], p[1], p[2]};
    }
    void expectNear(int x, int y, std::vector<int> want, int tolerance = 0) const {
        const std::vector<int> got = at(x, y);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[size_t(i)], want[size_t(i)], tolerance) << "pixel " << x << "," << y << " component " << i;
    }
    int count(int x0, int y0, int x1, int y1, std::vector<int> colour, int tolerance) const {
        return FixturePageTest::count(x0, y0, x1, y1, {colour[0], colour[1], colour[2]}, tolerance);
    }
};

struct Expected {
    int x, y;
    std::vector<int> rgb;
    int tolerance;
};

TEST_F(RasterDeviceRender, FillsEvenOddClipAndStroke) {
    render("fills.pdf");
    ASSERT_EQ(device->getBitmap()->width, 100);
    const std::vector<Expected> cases = {
        {25, 25, {255, 0, 0}, 0},   {55, 5, {0, 0, 255}, 0},     {75, 25, {255, 255, 255}, 0},
        {25, 75, {0, 255, 0}, 0},   {75, 75, {0, 0, 0}, 0},      {75, 60, {255, 255, 255}, 0},
        {52, 75, {255, 255, 255}, 0},
    };
    for (const Expected& e : cases) expectNear(e.x, e.y, e.rgb, e.tolerance);
}

TEST_F(RasterDeviceRender, BlendModes) {
    render("blend.pdf");
    const std::vector<Expected> cases = {
        {12, 50, {128, 128, 0}, 0},
        {37, 50, {255, 255, 255}, 0},
        {62, 50, {127, 127, 255}, 0},
        // Luminosity: the backdrop's hue and saturation at the source's luminosity (clipped into gamut).
        {87, 50, {255, 208, 161}, 2},
    };
    for (const Expected& e : cases) expectNear(e.x, e.y, e.rgb, e.tolerance);
}

TEST_F(RasterDeviceRender, TransparencyGroupCompositesAsAWhole) {
    render("group.pdf");
    expectNear(20, 80, {128, 128, 255}, 2);
    // Where the two squares overlap inside the group, the page still sees one layer.
    expectNear(50, 50, {128, 128, 255}, 2);
    expectNear(5, 5, {255, 255, 255});
}

TEST_F(RasterDeviceRender, LuminositySoftMask) {
    render("smask.pdf");
    expectNear(25, 50, {255, 0, 0});
    expectNear(75, 25, {255, 127, 127}, 2);
    expectNear(75, 75, {255, 255, 255});
}

TEST_F(RasterDeviceRender, SoftMaskedAndInlineImages) {
    render("image.pdf");
    const std::vector<Expected> cases = {
        {12, 12, {255, 0, 0}, 0},   {37, 12, {255, 255, 255}, 0}, {12, 37, {0, 0, 255}, 0},
        {37, 37, {255, 255, 255}, 0}, {62, 62, {255, 0, 0}, 0}, {87, 62, {0, 255, 0}, 0},
        {62, 87, {0, 0, 255}, 0},   {87, 87, {255, 255, 0}, 0},
    };
    for (const Expected& e : cases) expectNear(e.x, e.y, e.rgb, e.tolerance);
}

TEST_F(RasterDeviceRender, SoftMaskDrawnAgainFromItsGrid) {
    render("smask-reuse.pdf");
    // The left half of each image shows (the right half when mirrored).
    const std::vector<Expected> cases = {
        {15, 24, {255, 0, 0}, 0},     {25, 24, {255, 255, 255}, 0}, {55, 24, {255, 0, 0}, 0},
        {65, 24, {255, 255, 255}, 0}, {85, 55, {255, 0, 0}, 0},     {75, 55, {255, 255, 255}, 0},
        {17, 85, {255, 0, 0}, 0},     {33, 85, {255, 255, 255}, 0}, {50, 85, {255, 255, 255}, 0},
    };
    for (const Expected& e : cases) expectNear(e.x, e.y, e.rgb, e.tolerance);
    // A mask grid for each size, and for the three draws of one size an image grid from the second on.
    EXPECT_EQ(device->imageGrids().count(), 3u);
    // The first two differ only in their fraction of a pixel: their rows are alike.
    EXPECT_EQ(count(10, 19, 31, 30, {255, 0, 0}, 0), count(50, 19, 71, 30, {255, 0, 0}, 0));
}

TEST_F(RasterDeviceRender, Type3GlyphsCachedAndUncached) {
    render("type3.pdf");
    // d1 glyphs take the text's fill colour (their own colour operator is ignored); the d0 glyph paints
    // its own colour.
    expectNear(15, 85, {0, 0, 255});
    expectNear(30, 85, {0, 0, 255});
    expectNear(42, 85, {0, 255, 0});
    expectNear(22, 85, {255, 255, 255});
    expectNear(20, 30, {0, 0, 255});
    // A and A at 10 points share one cache; the glyph at 20 points has a cache of its own.
    EXPECT_EQ(device->type3CacheCount(), 2);
}

TEST_F(RasterDeviceRender, Type3CachesKeepTheEightMostRecentTransforms) {
    render("type3-sizes.pdf");
    ASSERT_EQ(device->type3CacheCount(), 8);
    // Most recent first: the 10-point glyph, then 9, ...; the 2-point cache was dropped.
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(device->type3Cache(i)->matrix[0], (10 - i) * 0.001) << i;
    for (int i = 0; i < 8; ++i) {
        const Type3GlyphCache* c = device->type3Cache(i);
        // Anti-aliased glyphs take a byte a pixel; glyphs this small get every set.
        EXPECT_EQ(c->glyphSize, c->glyphW * c->glyphH);
        EXPECT_EQ(c->sets, Type3GlyphCache::maxSets) << i;
    }
    // The 10-point box: 10 pixels square plus the margins.
    EXPECT_EQ(device->type3Cache(0)->glyphW, 13);
    for (int i = 0; i < 9; ++i) expectNear(2 + 10 * i + 1, 48, {0, 0, 255});
}

TEST_F(RasterDeviceRender, Type3CacheKeepsEveryCodeOfAFontOfLargeGlyphs) {
    render("type3-many.pdf");
    ASSERT_EQ(device->type3CacheCount(), 1);
    const Type3GlyphCache* c = device->type3Cache(0);
    ASSERT_GT(c->glyphSize, 1024);
    // The 40 codes stay cached (eight ways of one set would keep the last eight only), within the budget.
    int valid = 0;
    for (int i = 0; i < Type3GlyphCache::ways * c->sets; ++i) valid += c->tagIsValid(i);
    EXPECT_EQ(valid, 40);
    EXPECT_LE(int64_t(c->sets) * Type3GlyphCache::ways * c->glyphSize, Type3GlyphCache::cacheBudget);
    // The widest bar, drawn from the cache the second time, covers x 10..39 of rows 20..49.
    EXPECT_EQ(count(10, 20, 39, 49, {0, 0, 255}, 0), 30 * 30);
    EXPECT_EQ(count(0, 0, 99, 99, {0, 0, 255}, 0), 30 * 30);
}

TEST_F(RasterDeviceRender, Type3GlyphsTooLargeOrOutsideTheirBoxAreDrawnUncached) {
    ErrorCapture errors;
    render("type3-boxes.pdf");
    for (int x : {15, 30}) {
        expectNear(x, 85, {0, 0, 255});
        expectNear(x, 35, {0, 0, 255});
    }
    expectNear(22, 85, {255, 255, 255});
    // No cache for the huge box; the small box has one, and its d1 overflow is reported.
    ASSERT_EQ(device->type3CacheCount(), 1);
    for (int i = 0; i < 8 * device->type3Cache(0)->sets; ++i) EXPECT_FALSE(device->type3Cache(0)->tagIsValid(i));
    EXPECT_GE(errors.count(), 1);
}

TEST_F(RasterDeviceRender, Type3GlyphsNotDrawnWithTextOff) {
    render("type3.pdf", false);
    EXPECT_EQ(count(0, 0, 99, 99, {255, 255, 255}, 0), 100 * 100);
}

TEST_F(RasterDeviceRender, PageOverTheBitmapCapFailsBeforeDrawing) {
    open("huge-page.pdf");
    // At 300 dpi page 1 would be 60000 x 60000 pixels: refused before anything of it is built.
    EXPECT_THROW(document->displayPage(device.get(), 1, 300, 300, 0, false, true, true), GMemException);
    document->displayPage(device.get(), 2, 72, 72, 0, false, true, true);
    ASSERT_EQ(device->getBitmap()->width, 100);
    expectNear(50, 50, {0, 0, 255});
}

TEST_F(RasterDeviceRender, SubstitutedFontsScaleToTheirWidths) {
    render("substitute.pdf");
    // Ink width of the "m" in rows y0..y1.
    auto inkWidth = [&](int y0, int y1) {
        int first = 100, last = -1;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < 100; ++x)
                if (at(x, y)[0] < 128) first = std::min(first, x), last = std::max(last, x);
        return last - first + 1;
    };
    const int standard = inkWidth(5, 30), narrow = inkWidth(35, 60), wide = inkWidth(65, 90);
    ASSERT_GT(standard, 20);
    // A missing font with an "m" of 0.5 is drawn with Helvetica (0.833) narrowed to 0.5 / 0.833 of its width;
    // an "m" of 0.8 is not below 0.9 of Helvetica's, so it keeps the substitute's width.
    EXPECT_NEAR(double(narrow) / standard, 0.5 / 0.833, 0.08);
    EXPECT_NEAR(wide, standard, 1);
}

TEST_F(RasterDeviceRender, StandardFontTextInFillStrokeAndClipModes) {
    render("text.pdf");
    // Filled "Hello" at 24 points on the baseline y = 70 (device row 30).
    EXPECT_GT(count(5, 10, 70, 30, {0, 0, 0}, 60), 80);
    // Stroked outlines: dark edges, white counters.
    EXPECT_GT(count(5, 40, 70, 60, {0, 0, 0}, 120), 40);
    // The green fill shows only through the clip of the "HI" outlines.
    const int green = count(0, 60, 99, 99, {0, 255, 0}, 60);
    EXPECT_GT(green, 100);
    EXPECT_LT(green, 100 * 40 / 2);
    expectNear(95, 65, {255, 255, 255});
}

} // namespace
