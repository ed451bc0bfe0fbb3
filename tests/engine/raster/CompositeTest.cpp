/*
 * Paints or composites onto bitmaps one pixel high and compares the resulting bytes with values
 * worked out by hand. The cases cover a blend function, a group composited onto a half-transparent
 * destination, a group backdrop and a soft mask. Results depend on integer rounding, so the
 * expected numbers are exact.
 */
#include <gtest/gtest.h>

#include "RasterTestUtil.h"

namespace {

// Handles three components whatever the mode, so all three pointers need room for three bytes. The
// division truncates.
void multiply(const uint8_t* s, const uint8_t* d, uint8_t* r, ColorMode) {
    for (int i = 0; i < 3; ++i) r[i] = uint8_t(s[i] * d[i] / 255);
}

std::unique_ptr<PageBitmap> greyWithAlpha(int w, uint8_t v, uint8_t a) {
    auto b = std::make_unique<PageBitmap>(w, 1, 1, ColorMode::Gray8, true, false);
    for (int x = 0; x < w; ++x) {
        b->rowPointer(0)[x] = v;
        b->alphaPlane[x] = a;
    }
    return b;
}

TEST(CompositePipe, BlendFunctionOverOpaqueDestination) {
    PageBitmap bmp(2, 1, 1, ColorMode::Gray8, false, false);
    Rasterizer r(&bmp, false, nullptr);
    const uint8_t grey[3] = {100, 100, 100};
    r.clear(grey, 0);
    r.setBlendFunction(multiply);
    r.setFillPattern(std::make_unique<SolidColor>(128, 128, 128));
    // Touches the first pixel only; the second must keep the cleared grey.
    r.fill(rectPath(0, 0, 0.5, 0.5), false);
    EXPECT_EQ(bmp.rowPointer(0)[0], 50); // 128 * 100 / 255
    EXPECT_EQ(bmp.rowPointer(0)[1], 100);
}

TEST(CompositePipe, NonIsolatedGroupCorrection) {
    auto dst = greyWithAlpha(1, 100, 128);
    Rasterizer r(dst.get(), false, nullptr);
    auto src = greyWithAlpha(1, 200, 255);
    r.setFillAlpha(0.5);
    ASSERT_EQ(r.composite(src.get(), 0, 0, 0, 0, 1, 1, true, true), 0);
    // aS = 128, aR = 192, r = 32000 / 192 = 166, corrected by 66 * 128 * 63 / (255 * 192) = 10.
    EXPECT_EQ(dst->rowPointer(0)[0], 176);
    // 128 + 128 - 128 * 128 / 255 rounds to 192. The 32000 above is 64 * 100 + 128 * 200, and 66
    // is 166 - 100.
    EXPECT_EQ(dst->alphaPlane[0], 192);
}

TEST(CompositePipe, GroupBackdropAlphaTakesPart) {
    auto dst = greyWithAlpha(1, 0, 0);
    Rasterizer r(dst.get(), false, nullptr);
    auto backdrop = greyWithAlpha(3, 0, 255);
    r.setGroupBackdrop(backdrop.get(), 2, 0);
    r.setFillAlpha(0.5);
    r.setFillPattern(std::make_unique<SolidColor>(200, 200, 200));
    r.fill(rectPath(0, 0, 0.5, 0.5), false);
    // aR = 128 against the group, 255 with the backdrop: r = 128 * 200 / 255.
    EXPECT_EQ(dst->rowPointer(0)[0], 100);
    // The stored alpha leaves the backdrop out. Dividing by this 128 instead of 255 would have
    // given the colour 200, not 100.
    EXPECT_EQ(dst->alphaPlane[0], 128);
}

TEST(CompositePipe, SoftMaskScalesSourceAlpha) {
    PageBitmap bmp(2, 1, 1, ColorMode::Gray8, false, false);
    Rasterizer r(&bmp, false, nullptr);
    const uint8_t white[3] = {255, 255, 255};
    r.clear(white, 0);
    auto* mask = new PageBitmap(2, 1, 1, ColorMode::Gray8, false, true);
    mask->rows[0] = 255;
    // 51 is a fifth of 255, so the fill covers the second pixel by a fifth and 255 - 51 = 204
    // remains.
    mask->rows[1] = 51;
    r.setSoftMask(mask);
    r.fill(rectPath(0, 0, 1.5, 0.5), false);
    EXPECT_EQ(bmp.rowPointer(0)[0], 0);
    EXPECT_EQ(bmp.rowPointer(0)[1], 204); // 204 * 255 / 255 of white stays
}

} // namespace
