/*
 * Checks the threshold matrices that turn gray levels into single bits, and the painting done with
 * them. The tests build a screen from parameters, or from none for the default, and look at its
 * size, entries and limits. The last two go on to use a screen: one fills a bilevel page through
 * the rasterizer, the other holds the bits of writeBits() against test(), which serves as the
 * reference.
 */
#include <gtest/gtest.h>

#include "RasterTestUtil.h"
#include "engine/raster/HalftoneScreen.h"

namespace {

std::vector<int> entries(const HalftoneScreen& s) { return std::vector<int>(s.matrix().begin(), s.matrix().end()); }

TEST(HalftoneScreen, DefaultIsTwoByTwoDispersed) {
    HalftoneScreen s(nullptr);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(entries(s), (std::vector<int>{85, 170, 255, 1}));
    // A pixel is set when the value is at least the cell's entry: cell (0, 0) holds 85, so 84
    // leaves it clear and 85 sets it. With entries from 1 to 255, value 0 sets nothing and 255
    // sets everything.
    EXPECT_FALSE(s.test(0, 0, 84));
    EXPECT_TRUE(s.test(0, 0, 85));
    EXPECT_TRUE(s.test(1, 1, 1));
    EXPECT_FALSE(s.test(1, 1, 0));
    EXPECT_TRUE(s.test(1, 0, 255));
    // Negative coordinates take the cell of their magnitude.
    EXPECT_EQ(s.cellIndex(-1, -1), 3);
}

TEST(HalftoneScreen, FourByFourDispersed) {
    ScreenParams p;
    // A dispersed size of 3 is raised to 4.
    p.size = 3;
    HalftoneScreen s(&p);
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(entries(s), (std::vector<int>{17, 255, 34, 204, 153, 85, 170, 102, 51, 221, 1, 238, 187, 119, 136, 68}));
    // Column 5 wraps to 1 and row 6 to 2, which gives index 9.
    EXPECT_EQ(s.cellIndex(5, 6), 2 * 4 + 1);
}

TEST(HalftoneScreen, Thresholds) {
    ScreenParams black;
    black.size = 4;
    black.blackThreshold = 0.5;
    HalftoneScreen b(&black);
    // No entry lies below 128, so values up to 127 set no pixel.
    for (int v : entries(b)) EXPECT_GE(v, 128);
    EXPECT_EQ(b.minValue(), 128);
    ScreenParams white;
    white.size = 4;
    white.whiteThreshold = 0.5;
    HalftoneScreen w(&white);
    // Here no entry lies above 128, so values from 128 up set every pixel.
    for (int v : entries(w)) EXPECT_LE(v, 128);
    EXPECT_EQ(w.maxValue(), 128);
    EXPECT_EQ(w.minValue(), 1);
}

TEST(HalftoneScreen, ClusteredSizes) {
    // An odd clustered size goes down to the even one, 7 to 6, but never below 2.
    for (auto [requested, size] : {std::pair{7, 6}, std::pair{1, 2}, std::pair{8, 8}}) {
        ScreenParams p;
        p.type = ScreenParams::Clustered;
        p.size = requested;
        HalftoneScreen s(&p);
        EXPECT_EQ(s.size(), size) << requested;
        for (int v : entries(s)) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 255);
        }
    }
}

TEST(HalftoneScreen, StochasticIsRepeatable) {
    ScreenParams p;
    p.type = ScreenParams::StochasticClustered;
    p.size = 4;
    // The size of 4 grows to 6, twice the dot radius; 32 with a radius of 2 stays as it is.
    p.dotRadius = 3;
    HalftoneScreen a(&p), b(&p);
    EXPECT_EQ(a.size(), 6);
    EXPECT_EQ(entries(a), entries(b));
    EXPECT_EQ(a.maxValue(), 255);
    p.size = 32;
    p.dotRadius = 2;
    HalftoneScreen big(&p), again(&p);
    EXPECT_EQ(entries(big), entries(again));
    EXPECT_EQ(big.size(), 32);
}

// Sizes come from the settings; a huge one must neither overflow the doubling nor take forever.
TEST(HalftoneScreen, OversizedRequestsAreCapped) {
    ScreenParams p;
    p.size = 1 << 30;
    HalftoneScreen dispersed(&p);
    EXPECT_EQ(dispersed.size(), kMaxScreenSize);
    p.type = ScreenParams::Clustered;
    p.size = 100000;
    HalftoneScreen clustered(&p);
    EXPECT_EQ(clustered.size(), kMaxScreenSize);
    EXPECT_EQ(clustered.minValue(), 1);
}

TEST(HalftoneScreen, BilevelGreyThroughDefaultScreen) {
    PageBitmap bmp(8, 4, 1, ColorMode::Bilevel, false, true);
    Rasterizer r(&bmp, false, nullptr);
    const uint8_t black[3] = {0, 0, 0};
    r.clear(black, 0);
    r.setFillPattern(std::make_unique<SolidColor>(128, 128, 128));
    // 128 reaches 85 and 1 but not 170 or 255, so even rows set the even columns (10101010) and
    // odd rows the odd ones (01010101).
    r.fill(rectPath(0, 0, 7.5, 3.5), false);
    // Thresholds 85 170 / 255 1: cells (0, 0) and (1, 1) are set.
    EXPECT_EQ(bmp.rows[0], 0xAA);
    EXPECT_EQ(bmp.rowPointer(1)[0], 0x55);
    EXPECT_EQ(bmp.rowPointer(2)[0], 0xAA);
    r.setFillPattern(std::make_unique<SolidColor>(255, 255, 255));
    r.fill(rectPath(0, 0, 7.5, 0.5), false);
    EXPECT_EQ(bmp.rows[0], 0xFF);
}

// Row writes assemble whole bytes along a cell row that wraps: they must match test() bit for bit and leave
// the bits around the range alone, for ranges inside a byte, across byte edges and over many wraps.
TEST(HalftoneScreen, RowBitsMatchTest) {
    ScreenParams p;
    p.type = ScreenParams::Clustered;
    p.size = 6;
    HalftoneScreen s(&p);
    ASSERT_EQ(s.size(), 6);
    struct Range {
        int x0, x1, y;
    };
    // Ten bytes hold 80 pixels. Range 5..12 crosses the byte edge at 8, and rows 7 and 11 wrap to
    // cell rows 1 and 5.
    for (const Range r : {Range{0, 0, 0}, Range{3, 5, 1}, Range{5, 12, 7}, Range{8, 15, 2}, Range{1, 70, 11},
                          Range{13, 13, 4}, Range{0, 79, 5}}) {
        for (int value : {0, 1, 60, 128, 200, 254, 255}) {
            // Both fills are needed: a stray set bit is invisible on 0xFF, a stray cleared one on
            // 0x00.
            for (uint8_t before : {uint8_t(0x00), uint8_t(0xFF)}) {
                std::vector<uint8_t> row(10, before);
                s.writeBits(row.data(), r.x0, r.x1, r.y, uint8_t(value));
                for (int x = 0; x < 80; ++x) {
                    // The leftmost pixel is the high bit: x 10 is mask 0x20 of byte 1.
                    const bool bit = row[size_t(x / 8)] & (0x80 >> (x % 8));
                    const bool expected = x < r.x0 || x > r.x1 ? before != 0 : s.test(x, r.y, uint8_t(value));
                    EXPECT_EQ(bit, expected) << r.x0 << ".." << r.x1 << " y " << r.y << " value " << value << " x " << x;
                }
            }
        }
    }
}

} // namespace
