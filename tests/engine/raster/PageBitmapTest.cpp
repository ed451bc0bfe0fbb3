/*
 * Checks how a page bitmap lays out its memory, so that the same block can serve as a BMP image.
 * The block starts with a 54-byte header, followed by the pixel rows, while an alpha plane exists
 * only on request. Rows are first stored at the distance the padding asks for; asBmpImage later
 * moves them to the four-byte alignment that the header already describes. The sign of rowSize
 * gives the row order, negative for bottom-up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Memory.h"
#include "engine/raster/PageBitmap.h"

namespace {

// Reads byte by byte because the header fields are not all aligned and the host's byte order
// should not matter. The cast keeps a top byte of 0x80 or more from being shifted into the sign
// bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct Geometry {
    // Row bytes are rounded up to a multiple of padding: 6 gray pixels with padding 4 take 8
    // bytes.
    int32_t width, height, padding;
    ColorMode mode;
    int32_t rowSize;     // as stored (negative bottom-up)
    int32_t aligned;     // A
    int32_t bitsPerPixel;
};

class PageBitmapGeometry : public testing::TestWithParam<Geometry> {};

TEST_P(PageBitmapGeometry, HeaderAndRowLayout) {
    const Geometry g = GetParam();
    PageBitmap bmp(g.width, g.height, g.padding, g.mode, false, false);
    EXPECT_EQ(bmp.rowSize, g.rowSize);
    EXPECT_EQ(bmp.alignedRowSize(), g.aligned);
    EXPECT_EQ(bmp.bmpImageSize(), 54 + g.height * g.aligned);
    const uint8_t* h = bmp.block;
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    // The sizes count aligned rows even before asBmpImage has run: 5 x 3 in 24 bits gives 54 + 3 x
    // 16 = 102, although the rows still lie 15 bytes apart.
    EXPECT_EQ(le32(h + 2), uint32_t(54 + g.height * g.aligned));
    EXPECT_EQ(le32(h + 10), 54u);
    EXPECT_EQ(le32(h + 14), 40u);
    EXPECT_EQ(le32(h + 18), uint32_t(g.width));
    EXPECT_EQ(le32(h + 22), uint32_t(g.height));
    EXPECT_EQ(le16(h + 26), 1);
    EXPECT_EQ(le16(h + 28), g.bitsPerPixel);
    EXPECT_EQ(le32(h + 34), uint32_t(g.height * g.aligned));
    // Bottom-up: row 0 is the last one in memory.
    EXPECT_EQ(bmp.rows, bmp.block + 54 + int64_t(-g.rowSize) * (g.height - 1));
    EXPECT_EQ(bmp.alphaPlane, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, PageBitmapGeometry,
                         testing::Values(Geometry{5, 3, 1, ColorMode::Bgr24, -15, 16, 24},
                                         Geometry{4, 2, 1, ColorMode::Bgr24, -12, 12, 24},
                                         Geometry{10, 2, 1, ColorMode::Bilevel, -2, 4, 1},
                                         Geometry{6, 2, 4, ColorMode::Gray8, -8, 8, 8},
                                         Geometry{7, 1, 1, ColorMode::Rgb24, -21, 24, 24}));

TEST(PageBitmap, TopDownKeepsPositiveHeightAndRowOrder) {
    PageBitmap bmp(3, 4, 1, ColorMode::Gray8, true, true);
    EXPECT_EQ(bmp.rowSize, 3);
    EXPECT_EQ(bmp.rows, bmp.block + 54);
    // The header's height is 4 in either row order.
    EXPECT_EQ(le32(bmp.block + 22), 4u);
    ASSERT_NE(bmp.alphaPlane, nullptr);
}

TEST(PageBitmap, AsBmpImageRealignsRowsOnce) {
    PageBitmap bmp(5, 3, 1, ColorMode::Bgr24, false, false);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 15; ++i) bmp.rowPointer(y)[i] = uint8_t(y * 16 + i);
    // Rows move within the block from 15 to 16 bytes apart. Row 1 in memory then ends on byte 30,
    // where row 2 used to start, so a move without a buffer must begin with the last row.
    uint8_t* block = bmp.asBmpImage();
    ASSERT_EQ(block, bmp.block);
    // Bottom row first, each 16 bytes apart.
    for (int k = 0; k < 3; ++k) {
        int y = 2 - k;
        for (int i = 0; i < 15; ++i) ASSERT_EQ(block[54 + 16 * k + i], uint8_t(y * 16 + i)) << k << " " << i;
    }
    uint8_t copy[54 + 48];
    std::memcpy(copy, block, sizeof copy);
    // A second pass would take the rows from their old 15-byte distance and scramble them;
    // doneMark records that the move is done.
    EXPECT_EQ(bmp.asBmpImage(), block);
    EXPECT_EQ(std::memcmp(copy, block, sizeof copy), 0);
    EXPECT_EQ(bmp.doneMark, PageBitmap::bmpDoneMark);
}

TEST(PageBitmap, AlignedRowsAreNotMoved) {
    // Four pixels of three bytes make 12, already a multiple of four.
    PageBitmap bmp(4, 2, 1, ColorMode::Bgr24, false, false);
    for (int i = 0; i < 24; ++i) bmp.block[54 + i] = uint8_t(i);
    bmp.asBmpImage();
    for (int i = 0; i < 24; ++i) EXPECT_EQ(bmp.block[54 + i], uint8_t(i));
}

TEST(PageBitmap, GetPixelByMode) {
    PageBitmap bgr(2, 2, 1, ColorMode::Bgr24, false, false);
    // The second pixel of row 1, stored blue first; getPixel returns red first.
    uint8_t* p = bgr.rowPointer(1) + 3;
    p[0] = 10;
    p[1] = 20;
    p[2] = 30;
    uint8_t out[3] = {1, 2, 3};
    bgr.getPixel(1, 1, out);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 10);
    uint8_t untouched[3] = {7, 8, 9};
    // Coordinates outside the bitmap leave the output as it was, so a caller must set it
    // beforehand.
    bgr.getPixel(2, 0, untouched);
    bgr.getPixel(0, -1, untouched);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(untouched[2], 9);

    PageBitmap mono(10, 1, 1, ColorMode::Bilevel, false, true);
    mono.rows[0] = 0x00;
    mono.rows[1] = 0x40; // pixel 9
    uint8_t v[3] = {5, 5, 5};
    // Bilevel pixels fill one component only, 255 for a set bit; the other two keep their 5.
    mono.getPixel(9, 0, v);
    EXPECT_EQ(v[0], 255);
    EXPECT_EQ(v[1], 5);
    mono.getPixel(8, 0, v);
    EXPECT_EQ(v[0], 0);
}

TEST(PageBitmap, EmptyWidthGivesNoImage) {
    PageBitmap bmp(0, 5, 1, ColorMode::Bgr24, false, false);
    // Here -1 is no row distance: rows stays right behind the header, although the bitmap is five
    // rows high.
    EXPECT_EQ(bmp.rowSize, -1);
    EXPECT_EQ(le32(bmp.block + 34), 0u);
    EXPECT_EQ(bmp.rows, bmp.block + 54);
}

TEST(PageBitmap, OversizedPageIsRefusedBeforeAllocation) {
    // 100000 x 100000 pixels would need 30 GB; the sizes must not wrap in 32 bits either.
    EXPECT_FALSE(PageBitmap::fitsCap(100000, 100000, ColorMode::Bgr24, false));
    EXPECT_THROW(PageBitmap(100000, 100000, 1, ColorMode::Bgr24, false, false), GMemException);
    // 65536 x 65537 is 2^32 + 65536, which would wrap to a harmless-looking 65536 bytes.
    EXPECT_THROW(PageBitmap(65536, 65537, 1, ColorMode::Gray8, false, false), GMemException);
    // One row alone takes 2.4e9 bytes, more than an int32_t holds.
    EXPECT_THROW(PageBitmap(800000000, 2, 1, ColorMode::Bgr24, false, false), GMemException);
    EXPECT_TRUE(PageBitmap::fitsCap(1275, 1650, ColorMode::Bgr24, true));
}

} // namespace
