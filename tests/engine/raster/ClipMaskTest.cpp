// An anti-aliased clip keeps the bits it leaves of each row between calls. Whatever the strip holds,
// whatever columns are asked and in whatever row order, the strip must come out as a scan of the clip
// paths afresh gives it; and a clip that changes (or a copy that changes) must not use rows kept before.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/raster/ClipRegion.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterPath.h"
#include "engine/raster/RasterState.h"

namespace {

const RasterMatrix identity = {1, 0, 0, 1, 0, 0};

struct Strip {
    explicit Strip(int32_t width) : bitmap(width * 4, 4, 1, ColorMode::Bilevel, false, true) {}
    PageBitmap bitmap;
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(bitmap.rows, bitmap.rows + size_t(bitmap.rowSize) * 4);
    }
};

RasterPath star(std::mt19937& rng, double w, double h) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    RasterPath path;
    for (int sub = 0; sub < 2; ++sub) {
        path.moveTo(uni(-5, w + 5), uni(-5, h + 5));
        for (int k = 0; k < 9; ++k) path.lineTo(uni(-5, w + 5), uni(-5, h + 5));
        path.close();
    }
    return path;
}

// One clipAALine on both regions from the same strip contents; the bits and the column range must agree.
void expectSameClip(ClipRegion& cached, ClipRegion& fresh, std::mt19937& rng, int32_t width, int32_t height,
                    const char* what) {
    Strip a(width), b(width);
    for (int call = 0; call < 300; ++call) {
        for (int32_t i = 0; i < a.bitmap.rowSize * 4; ++i) a.bitmap.rows[i] = uint8_t(rng() % 3 ? 0xFF : rng());
        std::memcpy(b.bitmap.rows, a.bitmap.rows, size_t(a.bitmap.rowSize) * 4);
        // Rows downwards, repeated, backwards and off the page; columns in part or wholly off the strip.
        const int32_t y = int32_t(rng() % uint32_t(height + 6)) - 3;
        int32_t x0 = int32_t(rng() % uint32_t(width + 4)) - 2, x1 = x0 + int32_t(rng() % uint32_t(width + 2)) - 1;
        if (call % 7 == 0) {
            x0 = 0;
            x1 = width - 1;
        }
        int32_t ax0 = x0, ax1 = x1, bx0 = x0, bx1 = x1;
        cached.clipAALine(&a.bitmap, &ax0, &ax1, y);
        fresh.clipAALine(&b.bitmap, &bx0, &bx1, y);
        ASSERT_EQ(a.bytes(), b.bytes()) << what << ": row " << y << " columns " << x0 << ".." << x1;
        ASSERT_EQ(ax0, bx0) << what;
        ASSERT_EQ(ax1, bx1) << what;
    }
}

TEST(ClipMaskTest, KeptRowsClipAsAFreshScan) {
    std::mt19937 rng(11);
    for (int scene = 0; scene < 24; ++scene) {
        const int32_t width = 37 + scene % 3, height = 30; // strips of 148..156 bits, not all whole bytes
        ClipRegion cached(0.3 + scene % 4, 0.7, width - 0.4 - scene % 5, height - 1.2, true);
        ClipRegion fresh = cached;
        fresh.setMaskCache(false);
        const int paths = 1 + scene % 3;
        for (int p = 0; p < paths; ++p) {
            const RasterPath path = star(rng, width, height);
            const bool evenOdd = (scene + p) % 2;
            cached.clipToPath(path, identity, 1.0, evenOdd);
            fresh.clipToPath(path, identity, 1.0, evenOdd);
        }
        ASSERT_TRUE(cached.hasPaths());
        expectSameClip(cached, fresh, rng, width, height, "first clip");

        // Narrowed after rows were kept: by a rectangle, then by another path.
        cached.clipToRect(2.5, 1.5, width - 6.25, height - 3.5);
        fresh.clipToRect(2.5, 1.5, width - 6.25, height - 3.5);
        expectSameClip(cached, fresh, rng, width, height, "narrowed by a rectangle");
        const RasterPath more = star(rng, width, height);
        cached.clipToPath(more, identity, 1.0, false);
        fresh.clipToPath(more, identity, 1.0, false);
        expectSameClip(cached, fresh, rng, width, height, "narrowed by a path");
    }
}

// A saved state's copy shares the kept rows; narrowing the copy must leave the original's rows alone
// and must not make the copy use them.
TEST(ClipMaskTest, CopiesKeepTheirOwnClip) {
    std::mt19937 rng(5);
    const int32_t width = 41, height = 24;
    ClipRegion outer(0, 0, width - 0.001, height - 0.001, true);
    outer.clipToPath(star(rng, width, height), identity, 1.0, false);
    ClipRegion outerFresh = outer;
    outerFresh.setMaskCache(false);
    expectSameClip(outer, outerFresh, rng, width, height, "outer");

    ClipRegion inner = outer; // shares the rows just kept
    ClipRegion innerFresh = outerFresh;
    const RasterPath more = star(rng, width, height);
    inner.clipToPath(more, identity, 1.0, true);
    innerFresh.clipToPath(more, identity, 1.0, true);
    expectSameClip(inner, innerFresh, rng, width, height, "inner after narrowing");
    expectSameClip(outer, outerFresh, rng, width, height, "outer after the copy narrowed");

    // Narrowed by a rectangle only: same paths, other bounds.
    ClipRegion moved = outer;
    moved.clipToRect(3.5, 2, width / 2.0, height - 2.5);
    ClipRegion movedFresh = outerFresh;
    movedFresh.clipToRect(3.5, 2, width / 2.0, height - 2.5);
    expectSameClip(moved, movedFresh, rng, width, height, "moved bounds");
}

TEST(ClipMaskTest, CopiesShareTheirClipPaths) {
    // One saved state per clip path, as content that clips and saves over and over makes: a copy takes
    // the list of paths whole, and the list is freed without a stack frame per path.
    std::mt19937 rng(9);
    const int32_t width = 30, height = 20;
    const RasterPath path = star(rng, width, height);
    std::vector<ClipRegion> saved;
    ClipRegion clip(0, 0, width - 0.001, height - 0.001, false);
    for (int i = 0; i < 3; ++i) {
        clip.clipToPath(path, identity, 1.0, false);
        saved.push_back(clip);
    }
    EXPECT_EQ(saved[2].top, clip.top);
    EXPECT_EQ(saved[1].top, clip.top->below);
    EXPECT_EQ(saved[1].pathCount(), 2);
    ClipRegion copy = clip;
    copy.clipToPath(path, identity, 1.0, false);
    EXPECT_EQ(copy.top->below, clip.top);
    EXPECT_EQ(clip.pathCount(), 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(copy.test(x, y), saved[0].test(x, y)) << x << "," << y;

    auto deep = std::make_unique<ClipRegion>(0, 0, width - 0.001, height - 0.001, false);
    for (int i = 0; i < 100000; ++i) deep->clipToPath(path, identity, 1.0, false);
    EXPECT_EQ(deep->pathCount(), 100000);
    deep.reset();
}

} // namespace
