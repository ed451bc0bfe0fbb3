/*
 * Strokes short paths on small gray pages and checks which pixels turn black, covering thin lines,
 * caps, joins, stroke adjustment and antialiasing. The dash and flattening tests paint nothing:
 * they inspect the path that makeDashedPath or flattenPath returns, so their page only carries the
 * settings. Unless a page asks for antialiasing, a pixel that a wide stroke's edge merely touches
 * is painted too, which decides several of the expected values.
 */
#include <gtest/gtest.h>

#include "RasterTestUtil.h"

namespace {

RasterPath line(double x0, double y0, double x1, double y1) {
    RasterPath p;
    p.moveTo(x0, y0);
    p.lineTo(x1, y1);
    return p;
}

TEST(RasterStroke, ThinHorizontalLine) {
    GrayPage page(8, 6);
    // Both ends lie in row 3, and the columns of both ends are painted: 0 to 5, six pixels.
    page.raster->stroke(line(0.5, 3.2, 5.7, 3.9));
    EXPECT_EQ(page.picture(), rows({"........", "........", "........", "######..", "........", "........"}));
}

TEST(RasterStroke, ThinSteepLineOnePixelPerRow) {
    GrayPage page(6, 12);
    page.raster->stroke(line(2, 0, 3, 10));
    for (int y = 0; y <= 10; ++y) {
        int painted = 0;
        for (int x = 0; x < 6; ++x) painted += page.at(x, y) == 0;
        EXPECT_EQ(painted, 1) << y;
    }
    EXPECT_EQ(page.at(2, 0), 0);
    EXPECT_EQ(page.at(3, 10), 0);
}

TEST(RasterStroke, ThinShallowLineRuns) {
    GrayPage page(12, 4);
    page.raster->stroke(line(0.5, 0.5, 10.5, 2.5));
    // The line climbs 0.2 per column, so it enters row 1 at x = 3 and row 2 at x = 8, where the
    // runs change.
    EXPECT_EQ(page.picture(), rows({"###.........", "...#####....", "........###.", "............"}));
}

// Cut before it is walked, so that it costs the clip and not its length (bench_Raster
// BM_StrokeThinFarOffThePage); the pixels inside stay those of the whole line.
TEST(RasterStroke, ThinLineFarOffThePageIsCutToTheClip) {
    GrayPage page(10, 10);
    page.raster->stroke(line(-3e7, -3e7, 3e7, 3e7));
    page.raster->stroke(line(-1e7, 5.5, 1e7, 5.5));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(page.at(i, i), 0) << i;
    for (int x = 0; x < 10; ++x) EXPECT_EQ(page.at(x, 5), 0) << x;
}

TEST(RasterStroke, LoneMovePaintsNothing) {
    GrayPage page(10, 10);
    page.raster->setLineWidth(4);
    page.raster->setLineCap(1);
    RasterPath p;
    p.moveTo(5, 5);
    // A path with only a move succeeds with 0, even though a round cap is set and nothing is
    // painted; a path without points returns 2.
    EXPECT_EQ(page.raster->stroke(p), 0);
    RasterPath empty;
    EXPECT_EQ(page.raster->stroke(empty), 2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(page.at(x, y), 255);
}

struct CapCase {
    int cap;
    bool at6_10, at6_6, at7_8;
};

class RasterStrokeCaps : public testing::TestWithParam<CapCase> {};

// A line 8 wide from (10, 10): a round cap reaches x = 6 on the axis only, a projecting one is square.
TEST_P(RasterStrokeCaps, LineEnds) {
    const CapCase c = GetParam();
    GrayPage page(30, 20);
    page.raster->setLineWidth(8);
    page.raster->setLineCap(c.cap);
    page.raster->stroke(line(10, 10, 20, 10));
    EXPECT_EQ(page.at(6, 10) == 0, c.at6_10);
    // The pixel's nearest corner, (7, 7), is 4.24 from the line's end, beyond the round cap's
    // radius of 4 but inside the projecting square.
    EXPECT_EQ(page.at(6, 6) == 0, c.at6_6);
    EXPECT_EQ(page.at(7, 8) == 0, c.at7_8);
    EXPECT_EQ(page.at(9, 10) == 0, c.cap != 0);
    EXPECT_EQ(page.at(15, 6), 0);
    // The body spans y from 6 to 14, so row 14 is only touched by the edge and still painted,
    // while row 15 stays white.
    EXPECT_EQ(page.at(15, 14), 0);
    EXPECT_EQ(page.at(15, 15), 255);
}

INSTANTIATE_TEST_SUITE_P(Caps, RasterStrokeCaps,
                         testing::Values(CapCase{0, false, false, false}, CapCase{1, true, false, true},
                                         CapCase{2, true, true, true}));

TEST(RasterStroke, MiterLimitBevelsSharpCorners) {
    // A right angle has a mitre ratio of about 1.414, so a limit of 10 keeps the point and 1.4
    // just cuts it off.
    for (double limit : {10.0, 1.4}) {
        GrayPage page(20, 20);
        page.raster->setLineWidth(4);
        page.raster->setMiterLimit(limit);
        page.raster->stroke(rectPath(5, 5, 15, 15));
        const bool mitred = limit > 1.5;
        EXPECT_EQ(page.at(3, 3) == 0, mitred) << limit;
        EXPECT_EQ(page.at(17, 17) == 0, mitred) << limit;
        EXPECT_EQ(page.at(4, 4), 0) << limit;
        EXPECT_EQ(page.at(10, 3), 0);
        EXPECT_EQ(page.at(10, 10), 255);
    }
}

TEST(RasterStroke, RoundJoinFillsCornerBevelCutsIt) {
    for (int join : {1, 2}) {
        GrayPage page(20, 20);
        page.raster->setLineWidth(4);
        page.raster->setLineJoin(join);
        RasterPath p;
        p.moveTo(5, 15);
        p.lineTo(5, 5);
        p.lineTo(15, 5);
        page.raster->stroke(p);
        EXPECT_EQ(page.at(4, 4), 0);
        // The round join has radius 2 about (5, 5). This pixel's nearest corner is 1.41 away, so
        // it is painted although its centre, at 2.12, lies outside.
        EXPECT_EQ(page.at(3, 3) == 0, join == 1) << join;
        EXPECT_EQ(page.at(2, 2), 255);
    }
}

TEST(RasterStroke, StrokeAdjustSnapsWidthToWholePixels) {
    for (bool adjust : {false, true}) {
        GrayPage page(20, 12);
        page.raster->setLineWidth(1.3);
        page.raster->setStrokeAdjust(adjust);
        page.raster->stroke(line(10.4, 2, 10.4, 9));
        int painted = 0;
        for (int x = 0; x < 20; ++x) painted += page.at(x, 5) == 0;
        // Unadjusted, the stroke runs from x = 9.75 to 11.05 and touches columns 9, 10 and 11;
        // adjusted, it is one column wide.
        EXPECT_EQ(painted, adjust ? 1 : 3) << adjust;
        EXPECT_EQ(page.at(10, 5), 0);
    }
}

// Writes a path as x ranges, with a space before each new subpath and a dash between its points.
// The y values are dropped, so it suits horizontal lines only.
std::string dashes(const RasterPath& p) {
    std::string s;
    for (int i = 0; i < p.count; ++i) {
        if (p.flags[size_t(i)] & RasterPath::First) s += s.empty() ? "" : " ";
        else s += "-";
        char buf[32];
        snprintf(buf, sizeof buf, "%g", p.points[size_t(i)].x);
        s += buf;
    }
    return s;
}

TEST(RasterStroke, DashPhases) {
    GrayPage page(4, 4);
    const double d[2] = {3, 2};
    RasterPath p = line(0, 0, 12, 0);
    // The pattern repeats every 5 units, so phase 5 equals 0 and -1 equals 4. Phase 4 starts one
    // unit into the gap, which leaves one unit before the first dash at x = 1. The line's end at
    // 12 cuts the last dash short.
    struct {
        double phase;
        const char* want;
    } cases[] = {
        {0, "0-3 5-8 10-12"},
        {5, "0-3 5-8 10-12"},
        {4, "1-4 6-9 11-12"},
        {-1, "1-4 6-9 11-12"},
        {1, "0-2 4-7 9-12"},
    };
    for (auto& c : cases) {
        page.raster->setLineDash(d, 2, c.phase);
        EXPECT_EQ(dashes(*page.raster->makeDashedPath(p)), c.want) << c.phase;
    }
}

TEST(RasterStroke, EachSubpathRestartsTheDash) {
    GrayPage page(4, 4);
    const double d[2] = {3, 2};
    page.raster->setLineDash(d, 2, 0);
    RasterPath p = line(0, 0, 4, 0);
    RasterPath q = line(10, 0, 14, 0);
    p.append(q);
    // Carrying the pattern over would enter the second line at phase 4 and give 11-14 instead.
    EXPECT_EQ(dashes(*page.raster->makeDashedPath(p)), "0-3 10-13");
}

TEST(RasterStroke, UnusableDashArraysStrokeSolid) {
    GrayPage page(4, 4);
    RasterPath p = line(0, 0, 1000, 0);
    const double zeros[2] = {0, 0};
    const double tiny[2] = {0.1, 0.1};
    const double negative[2] = {-1, 3};
    const double manyPieces[2] = {0.6, 0.6};
    page.raster->setLineDash(zeros, 2, 0);
    EXPECT_EQ(dashes(*page.raster->makeDashedPath(p)), "0-1000");
    page.raster->setLineDash(tiny, 2, 0);
    EXPECT_EQ(dashes(*page.raster->makeDashedPath(p)), "0-1000");
    page.raster->setLineDash(negative, 2, 0);
    EXPECT_EQ(dashes(*page.raster->makeDashedPath(p)), "0-1000");
    // At 0.6 a piece this line would need about 16.7 million pieces and comes back whole with its
    // two points, while the 1000-unit line needs about 1,667 and is dashed.
    RasterPath longPath = line(0, 0, 1e7, 0);
    page.raster->setLineDash(manyPieces, 2, 0);
    EXPECT_EQ(page.raster->makeDashedPath(longPath)->count, 2);
    // Still dashed when the pieces are few.
    EXPECT_GT(page.raster->makeDashedPath(p)->count, 100);
}

TEST(RasterStroke, FlatteningCurves) {
    GrayPage page(4, 4);
    RasterPath straight;
    straight.moveTo(0, 0);
    straight.curveTo(1, 1, 2, 2, 3, 3);
    // The control points lie on the chord, so the curve becomes a single line.
    EXPECT_EQ(page.raster->flattenPath(straight, RasterMatrix(), 1.0)->count, 2);
    RasterPath bent;
    bent.moveTo(0, 0);
    bent.curveTo(0, 50, 50, 50, 50, 0);
    bent.close();
    auto flat = page.raster->flattenPath(bent, RasterMatrix(), 1.0);
    EXPECT_GT(flat->count, 5);
    EXPECT_EQ(flat->flags[size_t(flat->count - 1)] & RasterPath::Closed, RasterPath::Closed);
    // A finer flatness gives more lines; at most 1024 per curve.
    auto fine = page.raster->flattenPath(bent, RasterMatrix{100, 0, 0, 100, 0, 0}, 1.0);
    // The matrix enlarges the curve 100 times while the flatness stays 1.0, so more lines are
    // needed to follow it.
    EXPECT_GT(fine->count, flat->count);
    // The limit is the start point, 1024 line ends and the point added by closing.
    EXPECT_LE(fine->count, 1026);
}

TEST(RasterStroke, AntialiasedWideLineEdges) {
    GrayPage page(10, 6, true);
    page.raster->setLineWidth(2);
    // Width 2 about y = 3 covers y from 2 to 4, which fills rows 2 and 3 completely and makes them
    // pure black.
    page.raster->stroke(line(1, 3, 9, 3));
    EXPECT_EQ(page.at(5, 2), 0);
    EXPECT_EQ(page.at(5, 3), 0);
    EXPECT_EQ(page.at(5, 5), 255);
    // The line's edge runs along row 4's top border: nothing of row 4 lies inside.
    EXPECT_EQ(page.at(5, 4), 255);
}

} // namespace
