/*
 * Checks path building through its return codes and its raw point and flag arrays, then how a
 * raster state and its copy share one soft mask. In the flags, 1 marks the first point of a
 * subpath, 2 its last, 4 both ends of a closed one and 8 a curve's control points.
 */
#include <gtest/gtest.h>

#include "engine/raster/RasterPath.h"
#include "engine/raster/RasterState.h"

namespace {

TEST(RasterPath, LineWithoutCurrentPointFails) {
    RasterPath p;
    EXPECT_EQ(p.lineTo(1, 1), 1);
    EXPECT_EQ(p.curveTo(1, 1, 2, 2, 3, 3), 1);
    EXPECT_EQ(p.close(), 1);
    EXPECT_EQ(p.count, 0);
}

TEST(RasterPath, SecondMoveInARowIsRefused) {
    RasterPath p;
    EXPECT_EQ(p.moveTo(1, 2), 0);
    // Refused, not replaced: the first point stays (1, 2).
    EXPECT_EQ(p.moveTo(3, 4), 3);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.points[0].x, 1);
}

TEST(RasterPath, CloseAddsLineBackAndEndsSubpath) {
    RasterPath p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    p.lineTo(10, 10);
    EXPECT_EQ(p.close(), 0);
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.points[3].x, 0);
    EXPECT_EQ(p.points[3].y, 0);
    EXPECT_EQ(p.flags[0], 1 | 4);
    EXPECT_EQ(p.flags[1], 0);
    EXPECT_EQ(p.flags[2], 0);
    EXPECT_EQ(p.flags[3], 2 | 4);
    // Closing leaves no current point, so a line fails with 1 as on an empty path.
    EXPECT_EQ(p.lineTo(5, 5), 1);
    double x, y;
    EXPECT_FALSE(p.getCurrentPoint(&x, &y));
}

TEST(RasterPath, CloseAtStartPointAddsNothing) {
    RasterPath p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    p.lineTo(0, 0);
    p.close();
    EXPECT_EQ(p.count, 3);
    RasterPath lone;
    lone.moveTo(5, 5);
    lone.close();
    // A lone move still gets a second point, though it equals the start, so the start and end
    // flags sit on separate points.
    ASSERT_EQ(lone.count, 2);
    EXPECT_EQ(lone.points[1].x, 5);
    EXPECT_EQ(lone.flags[1], 2 | 4);
}

TEST(RasterPath, CurvesAppendOffsetAndGrowth) {
    RasterPath p;
    p.moveTo(0, 0);
    p.curveTo(1, 1, 2, 2, 3, 3);
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.flags[0], 1);
    EXPECT_EQ(p.flags[1], 8);
    EXPECT_EQ(p.flags[2], 8);
    EXPECT_EQ(p.flags[3], 2);
    RasterPath q;
    q.moveTo(100, 100);
    for (int i = 0; i < 100; ++i) q.lineTo(i, i);
    EXPECT_EQ(q.capacity, 128);
    EXPECT_EQ(p.append(q), 101);
    EXPECT_EQ(p.count, 105);
    // The appended subpath starts after p's own four points, at index 4, and the total is 4 + 101
    // = 105.
    EXPECT_EQ(p.currentSubpath, 4);
    p.offset(1, -1);
    EXPECT_EQ(p.points[4].x, 101);
    EXPECT_EQ(p.points[4].y, 99);
    double x, y;
    ASSERT_TRUE(p.getCurrentPoint(&x, &y));
    EXPECT_EQ(x, 100);
    for (int i = 0; i < 9; ++i) p.addHint(0, 1, 2, 3);
    EXPECT_EQ(p.hintCount, 9);
    EXPECT_EQ(p.hintCapacity, 16);
}

TEST(RasterState, CopySharesSoftMaskWithoutOwningIt) {
    RasterState state(10, 10, false, nullptr);
    auto* mask = new PageBitmap(10, 10, 1, ColorMode::Gray8, false, true);
    state.setSoftMask(mask);
    const double dash[2] = {3, 2};
    state.setLineDash(dash, 2, 1.5);
    {
        // The inner scope destroys the copy before the mask is written to below.
        std::unique_ptr<RasterState> copy = state.copy();
        EXPECT_EQ(copy->softMask, mask);
        EXPECT_EQ(copy->softMaskOwned, 0);
        ASSERT_EQ(copy->lineDash.size(), 2u);
        EXPECT_EQ(copy->lineDash[1], 2);
        EXPECT_EQ(copy->lineDashPhase, 1.5);
    }
    // The mask is still alive (the sanitizer build would catch a use after free here).
    mask->rows[0] = 7;
    EXPECT_EQ(state.softMaskOwned, 1);
    state.setLineDash(nullptr, 0, 0);
    EXPECT_TRUE(state.lineDash.empty());
}

} // namespace
