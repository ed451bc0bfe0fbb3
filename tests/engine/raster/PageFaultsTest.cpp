// Pages drawn plainly differently from an independent renderer, reduced to small fixtures
// (tests/data/raster/faults, written by make_fixtures.py) and drawn at 72 dpi, one pixel per point.
#include "tests/engine/raster/FixturePageTest.h"

namespace {

class PageFaults : public FixturePageTest {
protected:
    PageFaults() : FixturePageTest("faults", ColorMode::Rgb24) {}
    Rgb at(int x, int y) const { return pixel(x, y); }
};

void expectNear(Rgb got, Rgb want, const char* where) {
    EXPECT_NEAR(got.r, want.r, 2) << where;
    EXPECT_NEAR(got.g, want.g, 2) << where;
    EXPECT_NEAR(got.b, want.b, 2) << where;
}

TEST_F(PageFaults, SixteenBitImagesUseTheHighByteOfTheirSamples) {
    render("image-16bit.pdf");
    expectNear(at(25, 12), {255, 255, 255}, "16-bit white");
    expectNear(at(75, 12), {128, 0, 255}, "16-bit RGB");
    // The colour key's 16-bit range hides the black sample, not the dark gray one.
    expectNear(at(25, 37), {255, 0, 0}, "keyed sample");
    expectNear(at(75, 37), {64, 64, 64}, "16-bit gray");
}

TEST_F(PageFaults, OptionalContentOffInTheDefaultConfigurationIsNotDrawn) {
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
    // Squares of 10 points along the top (device rows 0-9): what each one shows.
    const Rgb squares[8] = {red, white, white, green, white, green, white, green};
    for (const char* name : {"oc-default.pdf", "oc-base-off.pdf"}) {
        SCOPED_TRACE(name);
        render(name);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(count(10 * i + 2, 2, 10 * i + 7, 7, squares[i]), 36) << "square " << i;
        EXPECT_EQ(count(0, 0, 99, 9, blue), 0);
        // The hidden "HH" moves the text position on: only the third letter, from about x = 27, shows.
        EXPECT_EQ(count(0, 25, 25, 49, black), 0);
        EXPECT_GT(count(27, 25, 40, 49, black), 20);
    }
}

TEST_F(PageFaults, PatternCellsOfPatternFilledTextDrawTheirOwnText) {
    render("pattern-text-cell.pdf");
    const Rgb black{0, 0, 0};
    // The cells' letters show inside the three glyphs and nowhere else.
    EXPECT_GT(count(5, 11, 95, 40, black), 150);
    EXPECT_EQ(count(0, 0, 99, 9, black), 0);
    EXPECT_EQ(count(0, 42, 99, 49, black), 0);
}

TEST_F(PageFaults, BlendModesInANonIsolatedGroupBlendWithThePageBelow) {
    render("group-blend.pdf");
    expectNear(at(25, 25), {0, 0, 0}, "multiply over black");
    expectNear(at(75, 25), {255, 0, 0}, "multiply over white");
}

TEST_F(PageFaults, EdgesOnPixelBordersCoverExactlyThePixelsInside) {
    render("pixel-borders.pdf");
    const Rgb white{255, 255, 255};
    // Panels of 20 x 30 pixels from device row 10: a fill under a clip rectangle, a shading under one, a
    // plain fill, an image under one.
    for (int x0 : {10, 40, 70, 100}) {
        SCOPED_TRACE(x0);
        EXPECT_EQ(count(x0, 10, x0 + 19, 39, white, 100), 0);
        EXPECT_EQ(count(x0 - 1, 10, x0 - 1, 39, white, 0), 30);
        EXPECT_EQ(count(x0 + 20, 10, x0 + 20, 39, white, 0), 30);
        EXPECT_EQ(count(x0, 9, x0 + 19, 9, white, 0), 20);
        EXPECT_EQ(count(x0, 40, x0 + 19, 40, white, 0), 20);
    }
}

} // namespace
