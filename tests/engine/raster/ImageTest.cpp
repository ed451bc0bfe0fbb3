/*
 * Checks, pixel by pixel on tiny pages, how the rasterizer paints glyphs, images and masks and how
 * it copies one bitmap onto another. A gray page starts white (255) and glyphs and masks paint it
 * black (0). Image data is pulled: a test fills a Rows and passes it as an untyped pointer with a
 * callback, which hands out one source row per call, from the first on. The row cursor lives in
 * Rows and is not rewound, so another full draw needs a fresh one. Painting calls return a status,
 * compared here as a bare number, with 0 for success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "RasterTestUtil.h"
#include "engine/core/Memory.h"

namespace {

// pixels holds width * comps bytes a row and alpha width bytes a row, both without padding. An
// empty alpha means the image has none.
struct Rows {
    std::vector<uint8_t> pixels, alpha;
    int width, comps, row = 0;
};

// Hands out one byte per mask pixel, not packed bits, so comps plays no part.
bool maskSource(void* p, uint8_t* out) {
    auto* r = static_cast<Rows*>(p);
    std::memcpy(out, r->pixels.data() + size_t(r->row++) * r->width, size_t(r->width));
    return true;
}

// Colour and alpha must come from the same source row, so the cursor moves on only after both
// copies. Without alpha data the alpha buffer is left as it was, not filled.
bool imageSource(void* p, uint8_t* out, uint8_t* alpha) {
    auto* r = static_cast<Rows*>(p);
    std::memcpy(out, r->pixels.data() + size_t(r->row) * r->width * r->comps, size_t(r->width * r->comps));
    if (!r->alpha.empty()) std::memcpy(alpha, r->alpha.data() + size_t(r->row) * r->width, size_t(r->width));
    ++r->row;
    return true;
}

TEST(RasterGlyph, MonoGlyphIgnoresPaddingBits) {
    GrayPage page(12, 3);
    // Nine pixels take two bytes a row, and the last seven bits of the second byte are padding.
    // They are set in row 0, so painting whole bytes would also blacken columns 10 and 11.
    uint8_t data[4] = {0xAA, 0xFF, 0x00, 0x80}; // row 0: 10101010 1(ignored 7 bits); row 1: pixel 8 only
    GlyphBitmap g;
    g.width = 9;
    g.height = 2;
    g.data = data;
    g.x = 0;
    g.y = 0;
    EXPECT_EQ(page.raster->fillGlyph(1, 0, g), 0);
    EXPECT_EQ(page.picture(), rows({".#.#.#.#.#..", ".........#..", "............"}));
}

TEST(RasterGlyph, AntialiasedGlyphCoverage) {
    GrayPage page(4, 2);
    uint8_t data[3] = {255, 0, 128};
    GlyphBitmap g;
    g.width = 3;
    g.height = 1;
    g.antialiased = true;
    g.data = data;
    g.x = 1; // the origin lies one pixel right of the bitmap's left edge
    g.y = 0;
    // The position is cut down to whole pixels: 1.7 gives 1, less g.x = 1 puts the left edge in
    // column 0, and 1.2 gives row 1. Rounding 1.7 up to 2 would move the glyph one column right.
    page.raster->fillGlyph(1.7, 1.2, g);
    EXPECT_EQ(page.at(0, 1), 0);
    EXPECT_EQ(page.at(1, 1), 255);
    EXPECT_EQ(page.at(2, 1), 127); // shape 128/255 of black over white
    EXPECT_EQ(page.at(0, 0), 255);
}

TEST(RasterGlyph, GlyphClippedToRectangle) {
    GrayPage page(8, 2);
    // The right edge at 4.5 cuts through column 4, which still counts as inside: of eight set
    // pixels, columns 2, 3 and 4 remain.
    page.raster->clipToRect(2, 0, 4.5, 2);
    uint8_t data[1] = {0xFF};
    GlyphBitmap g;
    g.width = 8;
    g.height = 1;
    g.data = data;
    page.raster->fillGlyph(0, 0, g);
    EXPECT_EQ(page.picture(), rows({"..###...", "........"}));
}

// Has no base class, so fillChar has to be a template that finds these members by name; their
// signatures must stay in step with what it calls. The counters record whether a glyph was asked
// for and at which quarter pixel.
struct FakeFont {
    int calls = 0, lastFx = -1;
    bool subpixelPositions() const { return true; }
    bool getGlyph(int32_t code, int32_t fx, int32_t, GlyphBitmap* out) {
        ++calls;
        lastFx = fx;
        // Code 0 plays the glyph that cannot be had, which fillChar reports as status 6.
        if (code == 0) return false;
        out->width = 1;
        out->height = 1;
        out->antialiased = true;
        out->data = static_cast<uint8_t*>(allocMemory(1));
        out->data[0] = 255;
        out->ownsData = true; // freed by the rasterizer
        return true;
    }
};

TEST(RasterGlyph, FillCharAsksForQuarterPixelPosition) {
    GrayPage page(4, 4);
    FakeFont font;
    // The whole part of 2.6 picks column 2 and the fraction goes to the font in quarters: 0.6 x 4
    // = 2.4, cut to 2.
    EXPECT_EQ(page.raster->fillChar(2.6, 1.0, 65, &font), 0);
    EXPECT_EQ(font.lastFx, 2);
    EXPECT_EQ(page.at(2, 1), 0);
    EXPECT_EQ(page.raster->fillChar(1, 1, 0, &font), 6);
}

TEST(RasterGlyph, FillCharFarOffThePageAsksForNoGlyph) {
    GrayPage page(4, 4);
    FakeFont font;
    // 1e12, -1e15 and NaN have no int32_t value, so converting them would be undefined behaviour.
    // 2e8 would fit, which shows that the early exit covers more than overflow. All of them count
    // as success with nothing drawn.
    for (auto [x, y] : {std::pair{1e12, 1.0}, {1.0, -1e15}, {std::nan(""), 1.0}, {2e8, 2e8}}) {
        EXPECT_EQ(page.raster->fillChar(x, y, 65, &font), 0) << x << "," << y;
    }
    EXPECT_EQ(font.calls, 0);
}

TEST(RasterImage, SingularMatrixAndWrongMode) {
    GrayPage page(4, 4);
    Rows r{{1}, {}, 1, 1};
    // The determinant is 2 x 2 - 4 x 1 = 0: the image collapses to a line and the matrix has no
    // inverse, which gives status 8.
    const double singular[6] = {2, 4, 1, 2, 0, 0};
    EXPECT_EQ(page.raster->fillImageMask(maskSource, &r, 1, 1, singular, false), 8);
    EXPECT_EQ(page.raster->drawImage(imageSource, &r, ColorMode::Gray8, false, 1, 1, singular), 8);
    // With an invertible matrix, status 7 can only come from the colour mode: three components for
    // a one-component page.
    const double ok[6] = {2, 0, 0, 2, 0, 0};
    EXPECT_EQ(page.raster->drawImage(imageSource, &r, ColorMode::Bgr24, false, 1, 1, ok), 7);
}

// A 2 x 2 image with values A=10, B=20 (top row), C=30, D=40, drawn over a 10 x 10 square at (1, 1)
// of a 12 x 12 page in each orientation; the quadrants tell where each source pixel landed.
struct Orientation {
    const char* name;
    // Maps the unit square of the image to device space: x = m[0]u + m[2]v + m[4] and y = m[1]u +
    // m[3]v + m[5], where v = 0 is the first source row and device y runs down.
    double m[6];
    uint8_t topLeft, topRight, bottomLeft, bottomRight;
};

class RasterImageOrientation : public testing::TestWithParam<Orientation> {};

TEST_P(RasterImageOrientation, QuadrantsAndSize) {
    const Orientation o = GetParam();
    GrayPage page(12, 12);
    Rows r{{10, 20, 30, 40}, {}, 2, 1};
    ASSERT_EQ(page.raster->drawImage(imageSource, &r, ColorMode::Gray8, false, 2, 2, o.m), 0);
    EXPECT_EQ(page.at(3, 3), o.topLeft) << o.name;
    EXPECT_EQ(page.at(8, 3), o.topRight) << o.name;
    EXPECT_EQ(page.at(3, 8), o.bottomLeft) << o.name;
    EXPECT_EQ(page.at(8, 8), o.bottomRight) << o.name;
    // The image keeps its size: 5 x 5 device pixels per source pixel, nothing outside 1..10.
    EXPECT_EQ(page.at(1, 1), o.topLeft) << o.name;
    // The square spans 1 to 11 and its halves meet at 6, so pixel 5 is the last of the first half
    // and pixel 6 the first of the second.
    EXPECT_EQ(page.at(5, 5), o.topLeft) << o.name;
    EXPECT_EQ(page.at(6, 6), o.bottomRight) << o.name;
    EXPECT_EQ(page.at(10, 10), o.bottomRight) << o.name;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(page.at(i, 0), 255) << o.name << i;
        EXPECT_EQ(page.at(i, 11), 255) << o.name << i;
        EXPECT_EQ(page.at(0, i), 255) << o.name << i;
        EXPECT_EQ(page.at(11, i), 255) << o.name << i;
    }
}

// For "quarter", x = 11 - 10v and y = 1 + 10u. A has u and v from 0 to 0.5, so it covers x 6 to 11
// and y 1 to 6: the top right quadrant, hence 10 in second place.
INSTANTIATE_TEST_SUITE_P(
    Turns, RasterImageOrientation,
    testing::Values(Orientation{"upright", {10, 0, 0, 10, 1, 1}, 10, 20, 30, 40},
                    Orientation{"flipped", {10, 0, 0, -10, 1, 11}, 30, 40, 10, 20},
                    Orientation{"mirrored", {-10, 0, 0, 10, 11, 1}, 20, 10, 40, 30},
                    Orientation{"half turn", {-10, 0, 0, -10, 11, 11}, 40, 30, 20, 10},
                    Orientation{"quarter", {0, 10, -10, 0, 11, 1}, 30, 10, 40, 20},
                    Orientation{"three quarters", {0, -10, 10, 0, 1, 11}, 20, 40, 10, 30},
                    Orientation{"quarter mirrored", {0, 10, 10, 0, 1, 1}, 10, 30, 20, 40}));

TEST(RasterImage, DownscaleAveragesWithIntegerDivision) {
    GrayPage page(12, 12);
    Rows r{std::vector<uint8_t>(100 * 100), {}, 100, 1};
    // A checkerboard puts 50 white samples into each 10 x 10 block wherever the block starts, so
    // the first and last image pixels must agree.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) r.pixels[size_t(y * 100 + x)] = (x + y) % 2 ? 255 : 0;
    const double m[6] = {10, 0, 0, 10, 1, 1};
    page.raster->drawImage(imageSource, &r, ColorMode::Gray8, false, 100, 100, m);
    EXPECT_EQ(page.at(1, 1), 127); // 50 x 255 / 100
    EXPECT_EQ(page.at(10, 10), 127);
    EXPECT_EQ(page.at(11, 11), 255);

    // 153 / 3 is exactly 51; a multiplication by a rounded 1/3 would give 50.
    GrayPage one(2, 2);
    Rows three{{51, 51, 51}, {}, 3, 1};
    const double unit[6] = {1, 0, 0, 1, 0, 0};
    one.raster->drawImage(imageSource, &three, ColorMode::Gray8, false, 3, 1, unit);
    EXPECT_EQ(one.at(0, 0), 51);
    EXPECT_EQ(one.at(1, 0), 255);
}

// An image reaching far beyond the page reads each source row once and paints each page pixel once
// (how long it takes: bench_Raster BM_DrawImageFarBeyondThePage).
TEST(RasterImage, HugeScaleIsLimitedToTheClip) {
    for (double sign : {1.0, -1.0}) {
        GrayPage page(10, 10);
        Rows r{{10, 20, 30, 40}, {}, 2, 1};
        // Both axes put the middle of the image at device 5 (0.5 x 4e7 - 2e7 + 5), so all four
        // source pixels show on the page. A negative sign turns the image over, which brings C to
        // the top left and B to the bottom right.
        const double m[6] = {4e7, 0, 0, sign * 4e7, -2e7 + 5, sign * -2e7 + 5};
        int64_t painted = 0;
        page.raster->setPaintCounter(&painted);
        page.raster->drawImage(imageSource, &r, ColorMode::Gray8, false, 2, 2, m);
        EXPECT_EQ(r.row, 2);
        EXPECT_EQ(painted, 100);
        EXPECT_EQ(page.at(0, 0), sign > 0 ? 10 : 30);
        EXPECT_EQ(page.at(9, 9), sign > 0 ? 40 : 20);
    }
    // Sheared, so rows cannot be skipped wholesale.
    GrayPage page(10, 10);
    Rows r{{10, 20, 30, 40}, {}, 2, 1};
    // m[1] = 1 lowers the right edge by one pixel against the left. The four source pixels now
    // meet at x = 5, y = 5.5.
    const double m[6] = {2e6, 1, 0, 2e6, -1e6 + 5, -1e6 + 5};
    int64_t painted = 0;
    page.raster->setPaintCounter(&painted);
    page.raster->drawImage(imageSource, &r, ColorMode::Gray8, false, 2, 2, m);
    EXPECT_EQ(r.row, 2);
    EXPECT_EQ(painted, 100);
    EXPECT_EQ(page.at(4, 4), 10);
    EXPECT_EQ(page.at(5, 5), 40);
}

// Rows above the page are read past; the visible ones still get their own source rows.
TEST(RasterImage, RowsAboveThePageAreSkippedInOrder) {
    for (bool flipped : {false, true}) {
        // Over 20 device rows these heights give one source row per device row, two per device
        // row, and rows stretched over nearly three.
        for (int height : {20, 40, 7}) {
            GrayPage page(4, 10);
            Rows r{std::vector<uint8_t>(size_t(height)), {}, 1, 1};
            // The largest value is 39 x 5 = 195, so no two source rows share a value through
            // wrapping.
            for (int i = 0; i < height; ++i) r.pixels[size_t(i)] = uint8_t(i * 5);
            // 20 device rows, the first 10 above the page (or below it when flipped).
            const double m[6] = {4, 0, 0, flipped ? -20.0 : 20.0, 0, flipped ? 20.0 : -10.0};
            GrayPage whole(4, 20);
            // Copied before either draw, so that both start at source row 0.
            Rows r2 = r;
            const double m2[6] = {4, 0, 0, flipped ? -20.0 : 20.0, 0, flipped ? 20.0 : 0.0};
            page.raster->drawImage(imageSource, &r, ColorMode::Gray8, false, 1, height, m);
            whole.raster->drawImage(imageSource, &r2, ColorMode::Gray8, false, 1, height, m2);
            for (int y = 0; y < 10; ++y)
                EXPECT_EQ(page.at(1, y), whole.at(1, flipped ? y : y + 10)) << flipped << " " << height << " " << y;
        }
    }
}

TEST(RasterImage, AlphaGivesShape) {
    PageBitmap bmp(2, 1, 1, ColorMode::Bgr24, false, false);
    Rasterizer r(&bmp, false, nullptr);
    const uint8_t white[3] = {255, 255, 255};
    r.clear(white, 255);
    // Both pixels are black, so only the alpha values 255 and 0 can make them come out
    // differently.
    Rows img{{0, 0, 0, 0, 0, 0}, {255, 0}, 2, 3};
    const double m[6] = {2, 0, 0, 1, 0, 0};
    r.drawImage(imageSource, &img, ColorMode::Bgr24, true, 2, 1, m);
    EXPECT_EQ(bmp.rowPointer(0)[0], 0);
    EXPECT_EQ(bmp.rowPointer(0)[3], 255);
}

TEST(RasterImageMask, PaintsFillColourWhereSet) {
    GrayPage page(8, 4);
    Rows r{{1, 0}, {}, 2, 1};
    // Each mask pixel covers 2 x 2 device pixels from (1, 1). The 0 byte leaves columns 3 and 4
    // unpainted.
    const double m[6] = {4, 0, 0, 2, 1, 1};
    page.raster->fillImageMask(maskSource, &r, 2, 1, m, false);
    EXPECT_EQ(page.picture(), rows({"........", ".##.....", ".##.....", "........"}));
}

TEST(RasterImageMask, GlyphModeRoundsToPixelEdges) {
    GrayPage page(12, 2);
    Rows r{{1}, {}, 1, 1};
    // The box runs from 0.4 to 10.4. Rounding both edges gives columns 0 to 9, while taking in
    // each touched pixel would add column 10.
    const double m[6] = {10, 0, 0, 1, 0.4, 0};
    page.raster->fillImageMask(maskSource, &r, 1, 1, m, true);
    EXPECT_EQ(page.picture(), rows({"##########..", "............"}));
}

TEST(RasterImageMask, PartialBoxGivesPartialShape) {
    GrayPage page(2, 1);
    Rows r{{1, 0, 1, 1}, {}, 4, 1};
    const double m[6] = {2, 0, 0, 1, 0, 0};
    page.raster->fillImageMask(maskSource, &r, 4, 1, m, false);
    EXPECT_EQ(page.at(0, 0), 127); // half the box: source alpha 128 of black over white
    EXPECT_EQ(page.at(1, 0), 0);
}

TEST(RasterComposite, GroupsBackgroundsAndCopies) {
    PageBitmap dst(3, 1, 1, ColorMode::Bgr24, true, false);
    Rasterizer r(&dst, false, nullptr);
    const uint8_t white[3] = {255, 255, 255};
    r.clear(white, 255);
    PageBitmap grey(3, 1, 1, ColorMode::Gray8, false, false);
    EXPECT_EQ(r.composite(&grey, 0, 0, 0, 0, 3, 1, false, false), 7);
    EXPECT_EQ(r.blitTransparent(&grey, 0, 0, 0, 0, 3, 1), 7);

    PageBitmap src(3, 1, 1, ColorMode::Bgr24, true, false);
    uint8_t* s = src.rowPointer(0);
    for (int i = 0; i < 9; ++i) s[i] = uint8_t(i * 10);
    src.alphaPlane[0] = 255;
    src.alphaPlane[1] = 0;
    src.alphaPlane[2] = 255;
    EXPECT_EQ(r.composite(&src, 0, 0, 0, 0, 3, 1, false, false), 0);
    const uint8_t* d = dst.rowPointer(0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[2], 20);
    EXPECT_EQ(d[3], 255); // shape 0 leaves white
    EXPECT_EQ(d[8], 80);

    // Copies from source pixel 1 to destination pixel 0, two pixels wide. The colours arrive
    // unblended and the alpha becomes 0 for both, even where the source has 255; pixel 2 lies
    // outside and keeps its own.
    EXPECT_EQ(r.blitTransparent(&src, 1, 0, 0, 0, 2, 1), 0);
    EXPECT_EQ(d[0], 30);
    EXPECT_EQ(d[5], 80);
    EXPECT_EQ(dst.alphaPlane[0], 0);
    EXPECT_EQ(dst.alphaPlane[1], 0);
    EXPECT_EQ(dst.alphaPlane[2], 255);

    // Over white: alpha 0 turns white, alpha 255 stays.
    r.compositeBackground(white);
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[5], 255);
    // Pixel 2 still holds the 60 that composite put there.
    EXPECT_EQ(d[6], 60);
}

} // namespace
