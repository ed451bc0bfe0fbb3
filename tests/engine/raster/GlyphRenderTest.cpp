// Glyph rendering through the interpreter and the raster device, on the small PDFs of
// tests/data/raster/glyphs (written by make_fixtures.py), at 72 dpi.
#include <gtest/gtest.h>

#include "tests/engine/raster/FixturePageTest.h"

namespace {

class GlyphRender : public FixturePageTest {
protected:
    GlyphRender() : FixturePageTest("glyphs", ColorMode::Bgr24) {}
};

TEST_F(GlyphRender, GlyphsTooLargeForABitmapAreFilledFromTheirOutlines) {
    // Text beyond FreeType's em, and a program whose em is one unit (its glyph would be a bitmap of
    // hundreds of megabytes): each square from (10, 10) covers the page up and right.
    for (const char* file : {"huge-text.pdf", "huge-em.pdf"}) {
        SCOPED_TRACE(file);
        render(file);
        EXPECT_EQ(count(10, 0, 99, 89, {0, 0, 0}, 0), 90 * 90);
        EXPECT_EQ(count(0, 0, 9, 99, {255, 255, 255}, 0), 10 * 100);
        // (Row 90 takes the light edge that any fill ending on a row boundary leaves.)
        EXPECT_EQ(count(10, 91, 99, 99, {255, 255, 255}, 0), 90 * 9);
    }
}

TEST_F(GlyphRender, Type3GlyphsHonourInvisibleAndClippingRenderModes) {
    render("type3-modes.pdf");
    const Rgb white{255, 255, 255}, green{0, 255, 0}, red{255, 0, 0};
    // 3 Tr: nothing painted.
    EXPECT_EQ(count(0, 0, 99, 19, white, 0), 100 * 20);
    // 7 Tr: the glyphs paint nothing; the green fill shows through the square A (x 10..29) and the bar
    // B (x 40..49), rows 30..49, and nowhere else.
    EXPECT_EQ(count(10, 30, 29, 49, green), 20 * 20);
    EXPECT_EQ(count(40, 30, 49, 49, green), 10 * 20);
    EXPECT_EQ(count(0, 20, 99, 54, green), 20 * 20 + 10 * 20);
    EXPECT_EQ(count(0, 20, 99, 54, white), 100 * 35 - 20 * 20 - 10 * 20);
    // 4 Tr: the stroked bar (y 19..21, x 10..30) is painted and then lets the red fill through.
    EXPECT_EQ(count(12, 79, 27, 80, red), 16 * 2);
    EXPECT_EQ(count(0, 60, 99, 95, red, 200), count(8, 77, 31, 82, red, 200));
    EXPECT_EQ(count(0, 60, 99, 76, white, 0), 100 * 17);
}

TEST_F(GlyphRender, BitmapType3GlyphsClipToTheirSetPixels) {
    render("type3-bitmap-clip.pdf");
    const Rgb green{0, 255, 0};
    // Each 20-point glyph, rows 30..49: the top-left and the bottom-right 10 x 10 quarters; A's inline
    // mask from x 10, B's XObject mask from x 50.
    for (int x : {10, 50}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(count(x, 30, x + 9, 39, green), 100);
        EXPECT_EQ(count(x + 10, 40, x + 19, 49, green), 100);
    }
    EXPECT_EQ(count(0, 0, 99, 99, green), 400);
}

TEST_F(GlyphRender, TextInsideClippingType3GlyphsJoinsTheOuterClip) {
    render("type3-text-clip.pdf");
    const Rgb green{0, 255, 0};
    EXPECT_EQ(count(10, 30, 49, 49, green), 40 * 20);
    EXPECT_EQ(count(0, 0, 99, 99, green), 40 * 20);
}

TEST_F(GlyphRender, CachedType3GlyphGoesToTheNearestPixelCorner) {
    render("type3-position.pdf");
    ASSERT_EQ(device->type3CacheCount(), 1);
    const Rgb blue{0, 0, 255};
    EXPECT_EQ(count(11, 40, 20, 49, blue, 0), 100);
    EXPECT_EQ(count(0, 0, 99, 99, blue, 0), 100);
}

} // namespace
