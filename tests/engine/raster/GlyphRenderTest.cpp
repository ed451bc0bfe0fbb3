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

} // namespace
