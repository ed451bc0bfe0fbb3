/*
 * Checks BMP reading, rotation, resampling and colour reduction on small images whose right result
 * can be worked out by hand. BMP files are built in memory, and the refusal test spoils them one
 * header field at a time. The transform tests compare sizes, pixels or palette indices read back
 * as one flat list. The quantizer tests reduce a 24-bit image, with a palette computed from it
 * where more than two colours are wanted, and look at the result. Colours are written red, green,
 * blue while 24-bit rows hold blue, green, red, so expected values look reversed beside the bytes.
 */
#include "converter/ImagingImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "converter/ColourQuantizer.h"

namespace {

// A BMP file of the given rows (top row first, B, G, R bytes for 24 bits), stored bottom-up.
std::vector<uint8_t> bmpFile(int width, int height, int bits, const std::vector<std::vector<uint8_t>>& rows,
                             const std::vector<ImagingColor>& table = {}) {
    // Rows are padded to whole 32-bit words: two 24-bit pixels are 48 bits, (48 + 31) / 32 = 2
    // words, so 8 bytes for 6 bytes of colour.
    size_t stride = (size_t(bits) * size_t(width) + 31) / 32 * 4;
    // The pixels follow the 14-byte file header, the 40-byte info header and four bytes per table
    // entry.
    size_t offset = 54 + table.size() * 4;
    // Zero filling supplies the row padding, the fourth byte of each table entry and the header
    // fields not set below, among them the compression field, where zero means uncompressed.
    std::vector<uint8_t> b(offset + stride * size_t(height), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, uint32_t(offset));
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    b[26] = 1;
    b[28] = uint8_t(bits);
    // Without a table this count is zero and the pixels start right at byte 54, which is how the
    // tests below make a file with no colour table.
    put32(46, uint32_t(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        b[54 + 4 * i] = table[i].b;
        b[55 + 4 * i] = table[i].g;
        b[56 + 4 * i] = table[i].r;
    }
    // Row 0 lands in the last stride of the file. Each source row must fit in a stride, since its
    // whole length is copied.
    for (int y = 0; y < height; ++y)
        std::memcpy(b.data() + offset + size_t(height - 1 - y) * stride, rows[size_t(y)].data(), rows[size_t(y)].size());
    return b;
}

// Takes one byte per pixel at every depth, so a 4-bit image is also given as w * h whole bytes and
// not as packed nibbles.
ImagingImage indexedImage(int w, int h, int bits, std::vector<uint8_t> pixels, std::vector<ImagingColor> palette) {
    ImagingImage image = ImagingImage::create(w, h, bits);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.row(y), pixels.data() + size_t(y) * size_t(w), size_t(w));
    // The palette gets exactly one entry per possible index, 16 for 4 bits and 256 for 8, so a
    // test needs to list only the entries it cares about.
    palette.resize(size_t(1) << bits);
    image.palette = palette;
    return image;
}

// Copies width() bytes per row and so leaves out any padding between rows. It suits images with
// one byte per pixel; for 24 bits it would return only a third of each row.
std::vector<uint8_t> indices(const ImagingImage& image) {
    std::vector<uint8_t> out;
    for (int y = 0; y < image.height(); ++y)
        out.insert(out.end(), image.row(y), image.row(y) + image.width());
    return out;
}

}  // namespace

TEST(ImagingImageFromBmp, ReadsThePageForms) {
    // 24 bits, bottom-up: row(0) is the top row, read in place.
    std::vector<uint8_t> b24 = bmpFile(2, 2, 24, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    ImagingImage image = ImagingImage::fromBmp(b24.data(), b24.size());
    ASSERT_TRUE(image.valid());
    // The image points into b24, so the vector has to outlive it and must not be resized while the
    // image is in use.
    EXPECT_FALSE(image.owned());
    // The second pixel of the top row is stored as 4, 5, 6 in blue, green, red order, hence red 6.
    EXPECT_EQ(image.pixel(1, 0), (ImagingColor{6, 5, 4}));
    EXPECT_EQ(image.pixel(0, 1), (ImagingColor{9, 8, 7}));

    // 8 bits without a colour table are grey levels; 1 bit without one has white for a set bit.
    std::vector<uint8_t> b8 = bmpFile(3, 1, 8, {{0, 100, 255}});
    image = ImagingImage::fromBmp(b8.data(), b8.size());
    ASSERT_TRUE(image.valid());
    EXPECT_TRUE(image.isGreyRamp());
    EXPECT_EQ(image.pixel(1, 0), (ImagingColor{100, 100, 100}));
    // The highest bit is the leftmost pixel: 0x80 sets pixel 0, and 0x40 in the second byte sets
    // pixel 8 + 1 = 9.
    std::vector<uint8_t> b1 = bmpFile(10, 1, 1, {{0x80, 0x40}});
    image = ImagingImage::fromBmp(b1.data(), b1.size());
    ASSERT_EQ(image.bits(), 1);
    EXPECT_EQ(image.pixel(0, 0), (ImagingColor{255, 255, 255}));
    EXPECT_EQ(image.pixel(1, 0), (ImagingColor{0, 0, 0}));
    EXPECT_EQ(image.pixel(9, 0), (ImagingColor{255, 255, 255}));

    // A colour table is used when there is one.
    std::vector<uint8_t> bt = bmpFile(2, 1, 8, {{0, 1}}, {{10, 20, 30}, {40, 50, 60}});
    image = ImagingImage::fromBmp(bt.data(), bt.size());
    EXPECT_EQ(image.pixel(1, 0), (ImagingColor{40, 50, 60}));
}

TEST(ImagingImageFromBmp, RefusesBlocksThatAreNotSuchABmp) {
    std::vector<uint8_t> good = bmpFile(4, 4, 24, std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(12, 7)));
    ASSERT_TRUE(ImagingImage::fromBmp(good.data(), good.size()).valid());
    EXPECT_FALSE(ImagingImage::fromBmp(nullptr, 0).valid());
    // One byte less than the two headers need.
    EXPECT_FALSE(ImagingImage::fromBmp(good.data(), 53).valid());
    EXPECT_FALSE(ImagingImage::fromBmp(good.data(), good.size() - 1).valid());  // rows cut short
    struct Patch {
        // Each entry spoils one thing: the signature, the depth (16), the compression, the width,
        // the height, the info header size (12), and a pixel offset of 200 in a block of only 54 +
        // 4 * 12 = 102 bytes.
        size_t at;
        uint8_t value;
    } patches[] = {{0, 'X'}, {28, 16}, {30, 1}, {18, 0}, {22, 0}, {14, 12}, {10, 200}};
    for (const Patch& p : patches) {
        std::vector<uint8_t> bad = good;
        bad[p.at] = p.value;
        // Width and height are four bytes long, so the whole field is cleared to make it truly
        // zero.
        if (p.at == 18 || p.at == 22)
            bad[p.at + 1] = bad[p.at + 2] = bad[p.at + 3] = 0;
        EXPECT_FALSE(ImagingImage::fromBmp(bad.data(), bad.size()).valid()) << "byte " << p.at;
    }
    // A huge width whose rows the block cannot hold.
    std::vector<uint8_t> wide = good;
    // Byte 21 is the top byte of the width, which becomes 0x7F000004. That is still positive as a
    // signed number, but its row size in bits no longer fits in 32 bits.
    wide[21] = 0x7F;
    EXPECT_FALSE(ImagingImage::fromBmp(wide.data(), wide.size()).valid());
}

TEST(ImagingImageTransforms, QuarterTurnsAreClockwise) {
    // 3 x 2:  0 1 2
    //         3 4 5
    ImagingImage image = indexedImage(3, 2, 8, {0, 1, 2, 3, 4, 5}, {});
    image.xDpi = 100;
    image.yDpi = 200;
    ImagingImage q1 = imagingRotateQuarters(image, 1);
    EXPECT_EQ(q1.width(), 2);
    EXPECT_EQ(q1.height(), 3);
    // The left column read upwards becomes the top row: 3, 0, then 4, 1 and 5, 2.
    EXPECT_EQ(indices(q1), (std::vector<uint8_t>{3, 0, 4, 1, 5, 2}));
    // The sides change places, so the two resolutions must do so as well.
    EXPECT_EQ(q1.xDpi, 200);
    EXPECT_EQ(indices(imagingRotateQuarters(image, 2)), (std::vector<uint8_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(indices(imagingRotateQuarters(image, 3)), (std::vector<uint8_t>{2, 5, 1, 4, 0, 3}));

    // 24 bits over a tile boundary: four quarter turns give the image back.
    ImagingImage colour = ImagingImage::create(70, 65, 24);
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 210; ++x)
            colour.row(y)[x] = uint8_t(x * 7 + y * 13);
    ImagingImage turned = imagingRotateQuarters(colour, 1);
    for (int i = 0; i < 3; ++i)
        turned = imagingRotateQuarters(turned, 1);
    // 210 is 70 pixels of three bytes; row padding is left out of the comparison.
    for (int y = 0; y < 65; ++y)
        ASSERT_EQ(std::memcmp(turned.row(y), colour.row(y), 210), 0) << y;
}

TEST(ImagingImageTransforms, AnyAngleKeepsPaletteImagesIndexed) {
    std::vector<ImagingColor> palette = {{0, 0, 0}, {255, 255, 255}, {250, 10, 10}};
    ImagingImage image = indexedImage(20, 10, 8, std::vector<uint8_t>(200, 0), palette);
    ImagingImage turned = imagingRotateAngle(image, 30, {255, 0, 0});
    EXPECT_EQ(turned.bits(), 8);
    EXPECT_EQ(turned.palette[2], palette[2]);
    // The squared distance from the fill to {250, 10, 10} is 25 + 100 + 100 = 225, far below that
    // of black or white. Index 2 occurs nowhere in the source, so it can only come from the fill.
    EXPECT_EQ(turned.row(0)[0], 2);  // the corner takes the entry nearest to the fill colour
    EXPECT_EQ(turned.row(turned.height() / 2)[turned.width() / 2], 0);
    // The bounding box is 17.32 + 5 = 22.32 wide, so 23 pixels. The small subtraction keeps
    // rounding noise from adding a pixel when the sum is a whole number.
    EXPECT_EQ(turned.width(), int(std::ceil(20 * std::cos(M_PI / 6) + 10 * 0.5 - 1e-6)));
}

TEST(ImagingImageTransforms, ResamplingAveragesAndKeepsIndices) {
    // Shrinking a 2 x 2 checker to one pixel averages it.
    ImagingImage grey = indexedImage(2, 2, 8, {0, 255, 255, 0}, {});
    // With the ramp an index is its own grey level, so averaging has a meaning. The exact mean is
    // 127.5, hence the tolerance of 1 below.
    grey.setGreyRamp();
    ImagingImage one = imagingResample(grey, 1, 1);
    EXPECT_NEAR(one.row(0)[0], 128, 1);
    // A solid colour stays solid when grown.
    ImagingImage solid = ImagingImage::create(3, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; x += 3) {
            solid.row(y)[x] = 10;
            solid.row(y)[x + 1] = 20;
            solid.row(y)[x + 2] = 30;
        }
    // Neither side grows by a whole factor, so uneven weights are in play; they must still add up
    // to one for the colour to come out exactly.
    ImagingImage grown = imagingResample(solid, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(grown.pixel(x, y), (ImagingColor{30, 20, 10}));
    // A palette image takes the nearest pixel and keeps its palette.
    ImagingImage mapped = indexedImage(2, 1, 4, {1, 2}, {{0, 0, 0}, {9, 9, 9}, {200, 0, 0}});
    ImagingImage wide = imagingResample(mapped, 4, 2);
    // Each source pixel covers a 2 x 2 block. Blending indices 1 and 2 would name unrelated
    // palette entries.
    EXPECT_EQ(indices(wide), (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2}));
    EXPECT_EQ(wide.palette, mapped.palette);
}

TEST(ColourQuantizerTest, PalettesHaveTheirSizeAndKeepFewColoursExactly) {
    ImagingImage image = ImagingImage::create(16, 16, 24);
    // Two pairs differ by no more than a few levels, so a quantizer that drops low bits or merges
    // neighbours would fail the exact comparison.
    const ImagingColor colours[5] = {{255, 255, 255}, {0, 0, 0}, {200, 30, 40}, {201, 30, 40}, {3, 3, 4}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ImagingColor c = colours[(x + y) % 5];
            uint8_t* p = image.row(y) + 3 * x;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    for (int entries : {16, 256}) {
        std::vector<ImagingColor> palette = ColourQuantizer(entries, 8).palette(image);
        // The palette is full size even though the image has only five colours.
        ASSERT_EQ(palette.size(), size_t(entries));
        ImagingImage reduced = imagingDecreaseBpp(image, entries == 16 ? 4 : 8, &palette);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(reduced.pixel(x, y), image.pixel(x, y)) << x << "," << y;
    }
}

TEST(ColourQuantizerTest, GreyPagesKeepTheirLevels) {
    // 300 distinct colours would overflow the exact count; all grey, the 256 levels stay exact.
    ImagingImage image = ImagingImage::create(256, 2, 24);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 2; ++y)
            std::memset(image.row(y) + 3 * x, x, 3);
    std::vector<ImagingColor> palette = ColourQuantizer(256, 7).palette(image);
    ImagingImage reduced = imagingDecreaseBpp(image, 8, &palette);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(reduced.pixel(x, 1), image.pixel(x, 1));
    // Sixteen entries spread over the levels.
    palette = ColourQuantizer(16, 8).palette(image);
    // Red alone can serve as the key because the page is grey. The strict comparison below then
    // proves that all the entries differ.
    std::sort(palette.begin(), palette.end(), [](auto a, auto b) { return a.r < b.r; });
    for (size_t i = 1; i < palette.size(); ++i)
        EXPECT_GT(palette[i].r, palette[i - 1].r);
}

TEST(ColourQuantizerTest, OneBitIsAThreshold) {
    ImagingImage image = ImagingImage::create(4, 1, 24);
    // 127 and 128 lie on either side of the threshold.
    const uint8_t levels[4] = {0, 127, 128, 255};
    for (int x = 0; x < 4; ++x)
        std::memset(image.row(0) + 3 * x, levels[x], 3);
    // No palette is passed for one bit; the result brings its own, with black at 0 and white at 1.
    ImagingImage bilevel = imagingDecreaseBpp(image, 1, nullptr);
    EXPECT_EQ(indices(bilevel), (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(bilevel.palette, (std::vector<ImagingColor>{{0, 0, 0}, {255, 255, 255}}));
}
