// Coordinates and parameters from damaged files: nothing may crash, hang or write outside the page.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RasterTestUtil.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes one sample, enough for the 1 x 1 images drawn with it.
bool oneRow(void*, uint8_t* row) {
    row[0] = 1;
    return true;
}

// The alpha row is left unwritten, as the images drawn with this source are declared to have none.
bool oneColour(void*, uint8_t* row, uint8_t*) {
    row[0] = 0;
    return true;
}

TEST(RasterHostile, AbsurdCoordinates) {
    // 3e9 is an ordinary double but lies beyond a 32-bit int (2147483647), and 1e300 becomes
    // infinite when squared.
    const double values[] = {kNaN, kInf, -kInf, 1e300, -1e300, 3e9, -3e9};
    for (bool aa : {false, true}) {
        // One page serves all the values, so each starts from the state the one before left
        // behind; the test passes when every call returns.
        GrayPage page(16, 16, aa);
        for (double v : values) {
            RasterPath p;
            p.moveTo(1, 1);
            p.lineTo(v, 5);
            p.curveTo(v, v, 3, v, 8, 8);
            p.lineTo(2, v);
            p.close();
            page.raster->fill(p, false);
            page.raster->fill(p, true);
            page.raster->setLineWidth(0);
            page.raster->stroke(p);
            page.raster->setLineWidth(2);
            page.raster->setLineJoin(1);
            page.raster->setLineCap(1);
            page.raster->stroke(p);
            page.raster->setLineWidth(v);
            page.raster->stroke(p);
            const double dash[2] = {v, 1};
            page.raster->setLineDash(dash, 2, v);
            page.raster->stroke(p);
            // Back to solid lines, or the next value's first strokes would still be dashed.
            page.raster->setLineDash(nullptr, 0, 0);

            GlyphBitmap g;
            uint8_t bits[2] = {0xFF, 0xFF};
            g.width = 4;
            g.height = 2;
            g.data = bits;
            page.raster->fillGlyph(v, v, g);

            // The value stands in turn as a scale, a shear, the translation and the whole linear
            // part.
            const double matrices[][6] = {{v, 0, 0, 4, 1, 1}, {4, v, 0, 4, 1, 1}, {4, 0, 0, 4, v, v}, {v, v, v, v, 0, 0}};
            for (const auto& m : matrices) {
                page.raster->fillImageMask(oneRow, nullptr, 1, 1, m, false);
                page.raster->drawImage(oneColour, nullptr, ColorMode::Gray8, false, 1, 1, m);
            }
            // Without the save and restore, a clip that comes out empty would stay and the later
            // fills would paint nothing.
            page.raster->saveState();
            page.raster->clipToPath(p, false);
            page.raster->fill(rectPath(0, 0, 15, 15), false);
            page.raster->restoreState();
            page.raster->saveState();
            page.raster->clipToRect(v, v, 8, 8);
            page.raster->fill(rectPath(0, 0, 15, 15), false);
            page.raster->restoreState();
        }
        // Comes after the loop because the alpha stays set.
        page.raster->setFillAlpha(kNaN);
        page.raster->fill(rectPath(0, 0, 4, 4), false);
    }
}

TEST(RasterHostile, HugeImagesAreRefusedOrBounded) {
    GrayPage page(8, 8);
    const double m[6] = {8, 0, 0, 8, 0, 0};
    // Row buffers of more than 2^31 bytes are refused before anything is read.
    EXPECT_EQ(page.raster->fillImageMask(oneRow, nullptr, 0x40000000, 0x40000000, m, false), 9);
    // The width is the largest 32-bit int, so adding even one to it overflows that type.
    EXPECT_EQ(page.raster->drawImage(oneColour, nullptr, ColorMode::Gray8, false, 0x7FFFFFFF, 16, m), 9);
}

} // namespace
