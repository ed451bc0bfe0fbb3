/*
 * Paints small shapes with known results and checks exact pixels, bounds and return codes. Most
 * tests draw through a GrayPage's raster and read the page back, where 0 is fully painted and 255
 * untouched; clips are set before the fill they should limit. Others work on the layers below: a
 * path becomes an EdgeList, which is scaled for anti-aliasing if needed, then sorted, then given
 * to a SpanScanner, in that order. The expected values rest on two rules: without anti-aliasing a
 * pixel touched by an edge is painted, and with it coverage is counted on a 4 by 4 grid per pixel.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RasterTestUtil.h"
#include "engine/raster/ClipRegion.h"
#include "engine/raster/EdgeList.h"
#include "engine/raster/SpanScanner.h"

namespace {

// Edges at 10 and 20 give 11 columns and 11 rows, because the pixel that starts at 20 is touched
// too. The modified region is inclusive and so ends at 20, not 21.
TEST(RasterFill, RectangleIncludesPixelsTouchedByEdges) {
    GrayPage page(24, 24);
    EXPECT_EQ(page.raster->fill(rectPath(10, 10, 20, 20), false), 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            bool in = x >= 10 && x <= 20 && y >= 10 && y <= 20;
            ASSERT_EQ(page.at(x, y), in ? 0 : 255) << x << "," << y;
        }
    int32_t x0, y0, x1, y1;
    page.raster->getModifiedRegion(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(y0, 10);
    EXPECT_EQ(x1, 20);
    EXPECT_EQ(y1, 20);
}

TEST(RasterFill, EmptyPathAndPathOutsideClip) {
    GrayPage page(8, 8);
    RasterPath empty;
    // A path without points is reported with code 2, whereas a shape that merely lies off the page
    // is a success that paints nothing.
    EXPECT_EQ(page.raster->fill(empty, false), 2);
    EXPECT_EQ(page.raster->fill(rectPath(20, 20, 30, 30), false), 0);
    int32_t x0, y0, x1, y1;
    page.raster->getModifiedRegion(&x0, &y0, &x1, &y1);
    // With nothing painted the region stays reversed, from the page width 8 down to -1, which no
    // painted pixel could produce.
    EXPECT_EQ(x0, 8);
    EXPECT_EQ(x1, -1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(page.at(x, y), 255);
}

// The slanted edge moves left by 6 / 5 = 1.2 per row. In row 0 it runs from 6.5 to 5.9 and touches
// column 6, giving 7 pixels; in row 5 it runs from 1.1 to 0.5, giving 2.
TEST(RasterFill, TriangleRowsNonAntialiased) {
    GrayPage page(8, 6);
    RasterPath p;
    p.moveTo(0.5, 0.5);
    p.lineTo(6.5, 0.5);
    p.lineTo(0.5, 5.5);
    p.close();
    page.raster->fill(p, false);
    EXPECT_EQ(page.picture(), rows({"#######.", "######..", "#####...", "####....", "###.....", "##......"}));
}

// Two squares drawn in the same direction: the winding rule decides the inner one.
TEST(RasterFill, EvenOddAndNonZero) {
    for (bool evenOdd : {false, true}) {
        GrayPage page(10, 10);
        RasterPath p = rectPath(0.5, 0.5, 8.5, 8.5);
        RasterPath inner = rectPath(3.5, 3.5, 5.5, 5.5);
        p.append(inner);
        page.raster->fill(p, evenOdd);
        // Both outlines enclose this pixel, so its winding number is 2: non-zero, hence painted,
        // but even, hence a hole under the even-odd rule.
        EXPECT_EQ(page.at(4, 4), evenOdd ? 255 : 0) << evenOdd;
        EXPECT_EQ(page.at(1, 1), 0);
        EXPECT_EQ(page.at(3, 4), 0); // touched by the inner edge
    }
}

TEST(RasterFill, AntialiasedCoverage) {
    GrayPage page(8, 4, true);
    // Sub-pixels touched by an edge count as covered: x 4..13 and y 6..11 at four times the
    // resolution, so column 3 and row 1 are half covered.
    page.raster->fill(rectPath(1, 1.5, 3.25, 2.75), false);
    // Coverage is not linear: the covered share is raised to the power 1.5. Half coverage gives
    // 0.3536 * 255, rounded to 90, so the pixel reads 165 and not about 127.
    const double half = std::pow(0.5, 1.5);
    const int partial = int(std::floor(half * 255 + 0.5));
    EXPECT_EQ(page.at(1, 2), 0);
    EXPECT_EQ(page.at(2, 2), 0);
    EXPECT_EQ(page.at(3, 2), 255 - partial); // 8 of 16 sub-pixels
    EXPECT_EQ(page.at(1, 1), 255 - partial);
    // A quarter of the sub-pixels gives 0.125 * 255 = 31.875, rounded to 32, so the corner reads
    // 223.
    int corner = int(std::floor(std::pow(0.25, 1.5) * 255 + 0.5));
    EXPECT_EQ(page.at(3, 1), 255 - corner); // 4 of 16
    EXPECT_EQ(page.at(0, 2), 255);
    EXPECT_EQ(page.at(4, 2), 255);
    EXPECT_EQ(page.at(1, 3), 255);
    // The table is indexed by the number of covered sub-pixels, 0 to 16, and a full pixel must
    // come out as exactly 1.0 to be painted opaque.
    EXPECT_EQ(page.raster->coverageTable[16], 1.0);
    EXPECT_NEAR(page.raster->coverageTable[8], 0.3536, 1e-4);
}

// Anti-aliased, an edge on a pixel border leaves the pixel beyond it alone: the shape covers exactly the
// pixels inside it, whether the edge belongs to the fill, a clip rectangle or a clip path. Inside a pixel
// the sub-pixels an edge touches still count. Without anti-aliasing every pixel an edge touches counts,
// for fills and clips alike.
TEST(RasterFill, EdgesOnPixelBordersCoverThePixelsInside) {
    enum Clip { None, Rect, QuarterRect, Path };
    struct Case {
        const char* name;
        bool aa;
        double x0, y0, x1, y1; // the fill
        Clip clip;             // to 2, 1 .. 6, 4 (2.25 .. 5.75 across for QuarterRect)
        const char* picture;
    };
    const char* inside = "........\n..####..\n..####..\n..####..\n........\n";
    // The same edges at 6 and 4 now take in column 6 and row 4 as well, one more column and row
    // than the picture above.
    const char* touched = "........\n..#####.\n..#####.\n..#####.\n..#####.\n";
    const Case cases[] = {
        {"anti-aliased fill", true, 2, 1, 6, 4, None, inside},
        {"quarter-pixel edges", true, 2.25, 1, 5.75, 3.5, None, "........\n..+###..\n..+###..\n..++++..\n........\n"},
        {"clip rectangle", true, 0, 0, 8, 5, Rect, inside},
        {"quarter-pixel clip rectangle", true, 0, 0, 8, 5, QuarterRect, "........\n..+###..\n..+###..\n..+###..\n........\n"},
        {"clip path", true, 0, 0, 8, 5, Path, inside},
        {"fill without anti-aliasing", false, 2, 1, 6, 4, None, touched},
        {"clip rectangle without anti-aliasing", false, 0, 0, 7.5, 4.5, Rect, touched},
    };
    for (const Case& c : cases) {
        GrayPage page(8, 5, c.aa);
        // The clip has to be in place before the fill. In these cases the fill is larger than the
        // clip, so the picture shows the clip's edges alone.
        if (c.clip == Rect) page.raster->clipToRect(2, 1, 6, 4);
        if (c.clip == QuarterRect) page.raster->clipToRect(2.25, 1, 5.75, 4);
        if (c.clip == Path) {
            // A point halfway along the top keeps it from being taken as a rectangle.
            RasterPath clip;
            clip.moveTo(2, 1);
            clip.lineTo(4, 1);
            clip.lineTo(6, 1);
            clip.lineTo(6, 4);
            clip.lineTo(2, 4);
            clip.close();
            page.raster->clipToPath(clip, false);
            // Confirms that the clip really is kept as a path; as a plain rectangle it would only
            // repeat the earlier case.
            ASSERT_EQ(page.raster->getClip().pathCount(), 1) << c.name;
        }
        page.raster->fill(rectPath(c.x0, c.y0, c.x1, c.y1), false);
        EXPECT_EQ(page.picture(), c.picture) << c.name;
    }
    // The quarter-pixel edges: column 2 has 3 of its 4 sub-columns, row 3 the sub-rows 12, 13 and the
    // touched 14; the edge at x = 5.75 keeps sub-column 23, all of column 5.
    GrayPage page(8, 5, true);
    page.raster->fill(rectPath(2.25, 1, 5.75, 3.5), false);
    // Turns a count of covered sub-pixels into the expected gray: 12 of 16 gives 0.6495 * 255,
    // rounded to 166, so 89.
    const auto shade = [&](int n) { return 255 - int(std::floor(page.raster->coverageTable[n] * 255 + 0.5)); };
    EXPECT_EQ(page.at(2, 1), shade(12));
    EXPECT_EQ(page.at(5, 2), 0);
    EXPECT_EQ(page.at(3, 3), shade(12));
    // The corner pixel has 3 sub-columns and 3 sub-rows covered, 3 * 3 = 9 of 16.
    EXPECT_EQ(page.at(2, 3), shade(9));
    int32_t x0, y0, x1, y1;
    page.raster->getModifiedRegion(&x0, &y0, &x1, &y1);
    // The region stops at the last painted pixels; column 6 and row 4 must not be included.
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 3);
}

TEST(RasterFill, AntialiasedFillAtRightEdgeStaysInItsRow) {
    GrayPage page(8, 4, true);
    // Reaches past the right edge; nothing may spill into column 0 of the oversampling strip.
    page.raster->fill(rectPath(6, 0, 40, 2), false);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(page.at(0, y), 255) << y;
    EXPECT_EQ(page.at(7, 0), 0);
    // The left edge lies exactly on the border at 6, so column 5 gets no coverage.
    EXPECT_EQ(page.at(5, 0), 255);
}

TEST(RasterFill, ClipToRectangleAndPath) {
    GrayPage page(12, 12);
    page.raster->clipToRect(2, 2, 9.5, 9.5);
    page.raster->fill(rectPath(0, 0, 11, 11), false);
    EXPECT_EQ(page.at(1, 5), 255);
    EXPECT_EQ(page.at(2, 5), 0);
    // The clip edge at 9.5 lies inside pixel 9, which therefore counts as inside; pixel 10 is the
    // first one outside.
    EXPECT_EQ(page.at(9, 9), 0);
    EXPECT_EQ(page.at(10, 9), 255);

    GrayPage tri(12, 12);
    RasterPath clip;
    clip.moveTo(0, 0);
    clip.lineTo(11.9, 0);
    clip.lineTo(0, 11.9);
    clip.close();
    tri.raster->clipToPath(clip, false);
    // A triangle cannot be reduced to bounds, so it is kept as a path and consulted during the
    // fill.
    EXPECT_EQ(tri.raster->getClip().pathCount(), 1);
    tri.raster->fill(rectPath(0, 0, 11, 11), false);
    EXPECT_EQ(tri.at(1, 1), 0);
    EXPECT_EQ(tri.at(10, 10), 255);
    EXPECT_EQ(tri.at(11, 0), 0);
    EXPECT_EQ(tri.at(0, 11), 0);
    // The diagonal is x + y = 11.9. Pixel (6, 6) starts at a sum of 12 and is just missed, while
    // (11, 0) starts at 11 and is touched.
    EXPECT_EQ(tri.at(6, 6), 255);
}

TEST(RasterFill, AntialiasedClipPath) {
    GrayPage page(12, 12, true);
    RasterPath clip;
    clip.moveTo(0, 0);
    clip.lineTo(12, 0);
    clip.lineTo(0, 12);
    clip.close();
    page.raster->clipToPath(clip, false);
    page.raster->fill(rectPath(0, 0, 12, 12), false);
    EXPECT_EQ(page.at(2, 2), 0);
    EXPECT_EQ(page.at(9, 9), 255);
    // On the diagonal the clip leaves part of each pixel.
    EXPECT_GT(page.at(6, 5), 0);
    EXPECT_LT(page.at(6, 5), 255);
    // Nothing outside the clip's own pixels is touched.
    EXPECT_EQ(page.at(11, 11), 255);
}

TEST(RasterFill, RectangleClipPathNarrowsRectangleEitherDirection) {
    for (bool clockwise : {true, false}) {
        ClipRegion clip(0, 0, 19.999, 19.999, false);
        RasterPath p;
        if (clockwise) {
            p = rectPath(2, 3, 8, 9);
        } else {
            p.moveTo(2, 3);
            p.lineTo(2, 9);
            p.lineTo(8, 9);
            p.lineTo(8, 3);
            p.close();
        }
        clip.clipToPath(p, RasterMatrix(), 1.0, false);
        // The rectangle must go entirely into the bounds, whichever way round it is drawn, leaving
        // no path to test per pixel.
        EXPECT_FALSE(clip.hasPaths());
        EXPECT_EQ(clip.xMin, 2);
        EXPECT_EQ(clip.yMin, 3);
        EXPECT_EQ(clip.xMax, 8);
        EXPECT_EQ(clip.yMax, 9);
    }
}

TEST(RasterFill, EmptyClipPathEmptiesClip) {
    GrayPage page(6, 6);
    RasterPath lone;
    lone.moveTo(1, 1);
    // A lone point encloses nothing, so the clip lets nothing through; ignoring such a path would
    // leave the whole page open.
    page.raster->clipToPath(lone, false);
    ClipRegion& c = page.raster->getClip();
    EXPECT_EQ(c.testRect(0, 0, 5, 5), ClipRegion::AllOutside);
    EXPECT_FALSE(c.test(0, 0));
    page.raster->fill(rectPath(0, 0, 5, 5), false);
    EXPECT_EQ(page.at(2, 2), 255);
}

// The bounds end at 9.999, so column 9 belongs to the clip without being covered to its end. A
// single pixel there passes the test, but a range that reaches it is only Partial, and AllInside
// needs a range ending at 8.
TEST(RasterFill, DefaultClipLastColumnIsPartial) {
    ClipRegion clip(0, 0, 9.999, 9.999, false);
    EXPECT_EQ(clip.testRect(0, 0, 8, 8), ClipRegion::AllInside);
    EXPECT_EQ(clip.testRect(0, 0, 9, 8), ClipRegion::Partial);
    EXPECT_EQ(clip.testSpan(0, 9, 3), ClipRegion::Partial);
    EXPECT_TRUE(clip.test(9, 9));
    EXPECT_EQ(clip.testSpan(10, 12, 3), ClipRegion::AllOutside);
}

TEST(SpanScanner, HorizontalSegmentCoversWithoutWinding) {
    RasterPath p;
    p.moveTo(1, 2);
    p.lineTo(5, 2);
    EdgeList edges(p, RasterMatrix(), 1.0, false);
    edges.sort();
    SpanScanner s(&edges, false);
    // The flat segment covers the pixels it touches but adds no winding, so nothing to its right
    // counts as inside.
    EXPECT_TRUE(s.test(3, 2));
    EXPECT_TRUE(s.testSpan(1, 5, 2));
    EXPECT_FALSE(s.testSpan(1, 6, 2)); // reaches past the last intersection
    EXPECT_FALSE(s.test(6, 2));
    int32_t a, b;
    // Spans come one per call until the row has no more. The tests made before on the same row do
    // not use up its span.
    ASSERT_TRUE(s.getNextSpan(2, &a, &b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(s.getNextSpan(2, &a, &b));
}

TEST(SpanScanner, AntialiasRowNotTouchedReportsEmptyRange) {
    // The strip holds one pixel row at four times the resolution: 4 sub-rows of 40 sub-pixels,
    // enough for 10 pixels.
    PageBitmap strip(40, 4, 1, ColorMode::Bilevel, false, true);
    RasterPath p = rectPath(1, 1, 3, 2);
    EdgeList edges(p, RasterMatrix(), 1.0, true);
    edges.scaleForAntialias();
    edges.sort();
    SpanScanner s(&edges, false);
    int32_t x0, x1;
    s.renderAALine(&strip, &x0, &x1, 5);
    // An untouched row is reported by a range whose start lies after its end, so callers must
    // check for that before using it.
    EXPECT_GT(x0, x1);
    s.renderAALine(&strip, &x0, &x1, 1);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(x1, 2); // the right edge runs along column 3's border
}

TEST(EdgeList, StrokeAdjustHintSnapsToWholePixels) {
    RasterPath p;
    p.moveTo(10.4, 0);
    p.lineTo(10.4, 5);
    p.lineTo(11.05, 5);
    p.lineTo(11.7, 5);
    p.lineTo(11.7, 0);
    p.close();
    // Ties the left edge, segment 0, to the right edge, segment 3, so that both are moved as a
    // pair.
    p.addHint(0, 3, 0, 5);
    EdgeList edges(p, RasterMatrix(), 1.0, true);
    ASSERT_GE(edges.count, 4);
    EXPECT_EQ(edges.segments[0].x0, 10);
    // The point halfway between the edges, 11.05, moves along to the middle of the new ones: (10 +
    // 10.99) / 2 = 10.495. The right edge stays just below 11, so it still falls in pixel 10.
    EXPECT_DOUBLE_EQ(edges.segments[1].x1, 10.495);
    EXPECT_DOUBLE_EQ(edges.segments[3].x0, 10.99);
}

TEST(EdgeList, CurveWithControlsOnChordIsOneSegment) {
    RasterPath p;
    p.moveTo(0, 0);
    p.curveTo(1, 1, 2, 2, 3, 3);
    EdgeList edges(p, RasterMatrix(), 1.0, false);
    // The control points lie on the line between the ends, so the curve is flat at once and needs
    // no splitting.
    EXPECT_EQ(edges.count, 1);
    RasterPath q;
    q.moveTo(0, 0);
    q.curveTo(0, 100, 100, 100, 100, 0);
    EdgeList bent(q, RasterMatrix(), 1.0, false);
    EXPECT_GT(bent.count, 8);
    EXPECT_LE(bent.count, 1024);
    // The last piece must end exactly on the curve's end point, or the outline would have a gap
    // there.
    EXPECT_EQ(bent.segments[size_t(bent.count - 1)].x1, 100);
}

TEST(Rasterizer, StateOperations) {
    GrayPage page(4, 4);
    page.raster->setFlatness(0.25);
    // A flatness of 0.25 does not take effect; the state still reads 1.0.
    EXPECT_EQ(page.raster->getState()->flatness, 1.0);
    // Restoring with nothing saved gives code 4 and does not disturb the save and restore that
    // follow.
    EXPECT_EQ(page.raster->restoreState(), 4);
    page.raster->saveState();
    page.raster->setLineWidth(3);
    EXPECT_EQ(page.raster->restoreState(), 0);
    EXPECT_EQ(page.raster->getState()->lineWidth, 0);
}

TEST(Rasterizer, ClearByMode) {
    PageBitmap rgb(3, 2, 1, ColorMode::Rgb24, true, false);
    Rasterizer r(&rgb, false, nullptr);
    const uint8_t c[3] = {10, 20, 30};
    r.clear(c, 77);
    // Byte 3 starts the second pixel of the row. In Rgb24 the three components are stored in the
    // reverse of the order in which clear receives them.
    EXPECT_EQ(rgb.rowPointer(1)[3], 30);
    EXPECT_EQ(rgb.rowPointer(1)[4], 20);
    EXPECT_EQ(rgb.rowPointer(1)[5], 10);
    EXPECT_EQ(rgb.alphaPlane[5], 77);
    int32_t x0, y0, x1, y1;
    r.getModifiedRegion(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(y1, 1);
    PageBitmap mono(9, 1, 1, ColorMode::Bilevel, false, true);
    Rasterizer m(&mono, false, nullptr);
    const uint8_t grey[3] = {128, 0, 0};
    m.clear(grey, 0);
    EXPECT_EQ(mono.rows[0], 0xFF);
    // Nine pixels need two bytes, and the seven spare bits of the second are set along with the
    // rest.
    EXPECT_EQ(mono.rows[1], 0xFF);
}

TEST(CompositePipe, OpaqueAndHalfAlphaOverWhite) {
    PageBitmap bgr(2, 1, 1, ColorMode::Bgr24, true, false);
    Rasterizer r(&bgr, false, nullptr);
    const uint8_t white[3] = {255, 255, 255};
    r.clear(white, 255);
    r.fill(rectPath(0, 0, 0.5, 0.5), false);
    EXPECT_EQ(bgr.rowPointer(0)[0], 0);
    EXPECT_EQ(bgr.alphaPlane[0], 255);

    PageBitmap gray(2, 1, 1, ColorMode::Gray8, false, false);
    Rasterizer g(&gray, false, nullptr);
    g.clear(white, 0);
    g.setFillAlpha(0.5);
    g.fill(rectPath(0, 0, 0.5, 0.5), false);
    // Alpha 0.5 becomes 128 of 255, so black over white leaves 255 - 128 = 127. The neighbour
    // shows that the shape stops within the first pixel.
    EXPECT_EQ(gray.rowPointer(0)[0], 127);
    EXPECT_EQ(gray.rowPointer(0)[1], 255);
}

// The result alpha of a fully opaque source is 255 over any destination alpha; the fast painters
// rely on it.
TEST(CompositePipe, OpaqueSourceGivesOpaqueResult) {
    // The sum is exact only if div255 returns precisely aD for 255 * aD: with aD = 128 it is 255 +
    // 128 - 128. All 256 values are tried, since a rounding error of one in any of them would
    // break the shortcut.
    for (int aD = 0; aD < 256; ++aD) ASSERT_EQ(255 + aD - div255(255 * aD), 255) << aD;
}

} // namespace
