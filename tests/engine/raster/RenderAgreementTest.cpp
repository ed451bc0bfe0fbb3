// Pages whose rendering disagreed with an independent renderer, reduced to small fixtures
// (tests/data/raster/quality, written by make_fixtures.py) and drawn at 72 dpi, one pixel per point.
#include "tests/engine/raster/FixturePageTest.h"

namespace {

class RenderAgreement : public FixturePageTest {
protected:
    RenderAgreement() : FixturePageTest("quality", ColorMode::Bgr24) {}
};

TEST_F(RenderAgreement, TextFilledWithAPatternPaintsThePatternInsideTheGlyphs) {
    render("pattern-text.pdf");
    const Rgb green{0, 255, 0}, red{255, 0, 0}, black{0, 0, 0};
    // Three letters of about 29 points from x = 5: each one's stems are green, the second and third
    // where the previous one ended.
    EXPECT_GT(count(5, 10, 33, 40, green), 80);
    EXPECT_GT(count(34, 10, 62, 40, green), 80);
    EXPECT_GT(count(63, 10, 95, 40, green), 20);
    // The pattern stays inside the glyphs: the page above the letters and the counter of the first one
    // are white, and nothing is painted black.
    EXPECT_EQ(count(0, 0, 99, 8, green), 0);
    EXPECT_EQ(count(12, 12, 25, 20, green), 0);
    EXPECT_EQ(count(0, 0, 99, 49, black), 0);
    // Fill-and-stroke mode still strokes, and only the third letter.
    EXPECT_GT(count(63, 10, 95, 40, red), 20);
    EXPECT_EQ(count(0, 0, 60, 49, red), 0);
}

}  // namespace
