// Graphics-state entries and pattern spaces drawn through the interpreter into the raster device
// (fixtures in tests/data/raster/state, written by make_fixtures.py), at 72 dpi, one pixel per point.
#include "tests/engine/raster/FixturePageTest.h"

namespace {

class GraphicsStatePage : public FixturePageTest {
protected:
    GraphicsStatePage() : FixturePageTest("state", ColorMode::Rgb24) {}
};

TEST_F(GraphicsStatePage, LineWidthAndFontComeFromTheDictionary) {
    render("extgstate.pdf");
    const Rgb black{0, 0, 0}, blue{0, 0, 255};
    // "HH" of 30 points drawn with the dictionary's font, though no Tf ran.
    EXPECT_GT(count(5, 15, 45, 40, black), 150);
    // The line is 10 points wide: rows 20-29 (device rows from the top) from x 50 to 94.
    EXPECT_EQ(count(50, 20, 94, 29, blue), 45 * 10);
    EXPECT_EQ(count(50, 31, 94, 35, blue), 0);
}

TEST_F(GraphicsStatePage, PatternsOfAType3GlyphLieInItsGlyphSpace) {
    render("type3-pattern.pdf");
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    // Stripes of 10 points from x = 5 across the 40-point glyph (device rows 5-44).
    for (int stripe = 0; stripe < 4; ++stripe) {
        const int x0 = 5 + 10 * stripe;
        SCOPED_TRACE(stripe);
        EXPECT_GE(count(x0 + 1, 10, x0 + 8, 40, stripe % 2 ? blue : red), 8 * 31 - 8);
    }
}

} // namespace
