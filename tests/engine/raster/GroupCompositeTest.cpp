// Compositing a group bitmap back: the row painter (with its shortcuts for pixels of alpha 0) must give
// exactly the pixels of the per-pixel reference, above all where group and destination both have alpha 0.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/raster/Rasterizer.h"

namespace {

// backdrop decides whether setGroupBackdrop() is called at all; the other fields are passed on as
// they stand. Another raster test has a struct of this name with other fields, and the unnamed
// namespaces keep the two apart.
struct CompositeCase {
    ColorMode mode;
    bool backdrop;
    bool nonIsolated;
    double fillAlpha;
};

class GroupComposite : public testing::TestWithParam<CompositeCase> {};

void fillRandom(PageBitmap& b, std::mt19937& rng) {
    // The row size can be negative, so its magnitude gives the bytes to fill.
    const int rowBytes = std::abs(b.rowSize);
    for (int y = 0; y < b.height; ++y)
        for (int i = 0; i < rowBytes; ++i) b.rowPointer(y)[i] = uint8_t(rng());
    // Half of the alphas 0, so that alpha 0 meets alpha 0 often.
    if (b.alphaPlane)
        for (int i = 0; i < b.width * b.height; ++i) b.alphaPlane[i] = rng() % 2 ? 0 : uint8_t(rng());
}

TEST_P(GroupComposite, AlphaZeroPixelsMatchReference) {
    const CompositeCase c = GetParam();
    const int W = 23, H = 17;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // A generator for each seed lets a failure be repeated from the seed in its message alone.
        std::mt19937 rng(seed);
        PageBitmap fastBmp(W, H, 1, c.mode, true, false), refBmp(W, H, 1, c.mode, true, false);
        fillRandom(fastBmp, rng);
        // Both destinations must start out equal in every byte, since whole rows are compared at
        // the end.
        for (int y = 0; y < H; ++y)
            std::memcpy(refBmp.rowPointer(y), fastBmp.rowPointer(y), size_t(std::abs(fastBmp.rowSize)));
        std::memcpy(refBmp.alphaPlane, fastBmp.alphaPlane, size_t(W * H));
        // The group is 20 x 15 and its offsets reach (4, 3), so at the largest it hangs one pixel
        // over the right and bottom edges of the 23 x 17 page.
        PageBitmap group(W - 3, H - 2, 1, c.mode, true, false);
        fillRandom(group, rng);
        // At 25 x 19 there is room for a 23 x 17 page shifted by the (1, 2) used below.
        PageBitmap backdrop(W + 2, H + 2, 1, ColorMode::Gray8, true, true);
        fillRandom(backdrop, rng);
        // Drawn before the loop over the rasterizers, so both get the same placement and clip
        // flag.
        const int dx = int(rng() % 5), dy = int(rng() % 4);
        const bool noClip = rng() % 2;

        Rasterizer fast(&fastBmp, true, nullptr), ref(&refBmp, true, nullptr);
        ref.setReferenceMode(true);
        for (Rasterizer* r : {&fast, &ref}) {
            r->setFillAlpha(c.fillAlpha);
            if (c.backdrop) r->setGroupBackdrop(&backdrop, 1, 2);
            r->composite(&group, 0, 0, dx, dy, group.width, group.height, noClip, c.nonIsolated);
        }
        bool same = std::memcmp(fastBmp.alphaPlane, refBmp.alphaPlane, size_t(W * H)) == 0;
        for (int y = 0; y < H && same; ++y)
            same = std::memcmp(fastBmp.rowPointer(y), refBmp.rowPointer(y), size_t(std::abs(fastBmp.rowSize))) == 0;
        EXPECT_TRUE(same) << "seed " << seed;
    }
}

// Each colour mode runs once with a backdrop and once without, and the four pairings of backdrop
// and nonIsolated all occur.
INSTANTIATE_TEST_SUITE_P(Cases, GroupComposite,
                         testing::Values(CompositeCase{ColorMode::Gray8, false, false, 1.0},
                                         CompositeCase{ColorMode::Gray8, true, true, 1.0},
                                         CompositeCase{ColorMode::Rgb24, false, true, 0.6},
                                         CompositeCase{ColorMode::Rgb24, true, false, 1.0},
                                         CompositeCase{ColorMode::Bgr24, true, true, 0.6},
                                         CompositeCase{ColorMode::Bgr24, false, false, 1.0},
                                         CompositeCase{ColorMode::Bilevel, false, false, 1.0},
                                         CompositeCase{ColorMode::Bilevel, true, true, 0.6}));

} // namespace
