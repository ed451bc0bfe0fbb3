// Whole-row conversion must give exactly the bytes of the per-pixel conversion, whatever shortcut a
// space takes (byte tables, repeated pixels, remembered conversions).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/graphics/ImageSampleConverter.h"
#include "engine/graphics/TestObjects.h"

namespace {

// One converter setup. `space` and `decode` are PDF object text that the test parses, with @0 and
// @1 in `space` naming the streams built there. `components` is the number of samples per pixel
// the parsed space must report, so an Indexed space has 1 even over an RGB base.
struct RowCase {
    const char* space;
    const char* decode;
    int bits;
    int components;
};

class ImageSampleRows : public testing::TestWithParam<RowCase> {};

TEST_P(ImageSampleRows, RowBytesMatchPerPixelConversion) {
    const RowCase rc = GetParam();
    Obj d = pdf(rc.decode);
    // @0: a three-component profile stream; @1: a function of five inputs and three outputs.
    std::vector<Obj> streams = objs(pdfStream("<< /N 3 >>", "profile"),
                                    pdfStream("<< /FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1] "
                                              "/Range [0 1 0 1 0 1] >>",
                                              "{ pop 0.5 mul exch 2 mul }"));
    Obj cs = pdf(rc.space, &streams);
    ImageSampleConverter conv(rc.bits, *d, ColorSpace::parse(*cs));
    ASSERT_TRUE(conv.isOk());
    // Must hold before the buffers are built: `nc` is the stride of every pixel below.
    ASSERT_EQ(conv.getComponentCount(), rc.components);
    const int nc = rc.components;
    // Samples take one byte each even at 16 bits, so the top value stays 255 there; 4 bits give 15
    // and 1 bit gives 1.
    const int maxSample = rc.bits >= 8 ? 255 : (1 << rc.bits) - 1;

    // Runs of equal pixels, a few colours over and over, and enough distinct ones that remembered
    // conversions are displaced; wide rows see past-the-maximum bytes too.
    std::mt19937 rng(7);
    const int width = 20000;
    std::vector<unsigned char> samples(size_t(width) * nc);
    for (int x = 0; x < width; ++x) {
        unsigned char* px = &samples[size_t(x) * nc];
        // Bands of 500 pixels: x 0 to 499 is kind 0, 500 to 999 kind 1, 1000 to 1499 kind 2, and
        // 1500 starts over.
        const int kind = x / 500 % 3;
        // About a quarter of the pixels copy their left neighbour, which makes the runs; x = 0 has
        // none to copy.
        if (x > 0 && rng() % 4 == 0) {
            std::copy(px - nc, px, px);
            continue;
        }
        for (int k = 0; k < nc; ++k) {
            // At most four values per component: 0, 60, 120 and 180 at 8 bits, which wrap to 0,
            // 12, 8 and 4 at 4 bits.
            if (kind == 0) px[k] = uint8_t(rng() % 4 * 60 % (maxSample + 1));
            else if (kind == 1) px[k] = uint8_t(rng() % (maxSample + 1));
            else px[k] = uint8_t(rng() % 256);
        }
    }
    // Later passes start with conversions remembered, and after some 260000 pixels in a larger store.
    for (int pass = 0; pass < 15; ++pass) {
        // Fresh zeroed rows each pass, so bytes left from an earlier pass can't hide a pixel that
        // was not written.
        std::vector<uint8_t> rgbRow(size_t(width) * 3);
        std::vector<uint8_t> grayRow(static_cast<size_t>(width));
        conv.toRGBBytes(samples.data(), width, rgbRow.data());
        conv.toGrayBytes(samples.data(), width, grayRow.data());
        int wrong = 0;
        // Failures here don't end the test, so each pass stops after five mismatches to keep the
        // output short.
        for (int x = 0; x < width && wrong < 5; ++x) {
            RGBColor rgb;
            GrayColor gray;
            conv.toRGB(&samples[size_t(x) * nc], &rgb);
            conv.toGray(&samples[size_t(x) * nc], &gray);
            // Both sides are compared as final bytes, with no tolerance.
            const uint8_t want[4] = {componentToByte(rgb.r), componentToByte(rgb.g), componentToByte(rgb.b),
                                     componentToByte(gray)};
            const uint8_t got[4] = {rgbRow[size_t(3 * x)], rgbRow[size_t(3 * x + 1)], rgbRow[size_t(3 * x + 2)],
                                    grayRow[size_t(x)]};
            if (!std::equal(want, want + 4, got)) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << " pass " << pass << ": got " << int(got[0]) << "," << int(got[1])
                              << "," << int(got[2]) << " / " << int(got[3]) << ", want " << int(want[0]) << ","
                              << int(want[1]) << "," << int(want[2]) << " / " << int(want[3]);
            }
        }
    }
    // An empty row writes nothing.
    uint8_t untouched[3] = {7, 7, 7};
    conv.toRGBBytes(samples.data(), 0, untouched);
    EXPECT_EQ(untouched[0], 7);
}

// Decode holds a pair per component: [1 0 0 1 0.2 0.7] inverts the first, keeps the second and
// narrows the third, while [-0.5 1.5 0 2 1 -1] reaches outside 0 to 1.
INSTANTIATE_TEST_SUITE_P(
    Spaces, ImageSampleRows,
    testing::Values(RowCase{"/DeviceRGB", "null", 8, 3}, RowCase{"/DeviceRGB", "[1 0 0 1 0.2 0.7]", 8, 3},
                    RowCase{"/DeviceRGB", "[-0.5 1.5 0 2 1 -1]", 4, 3}, RowCase{"/DeviceRGB", "null", 16, 3},
                    RowCase{"/DeviceCMYK", "null", 8, 4}, RowCase{"/DeviceCMYK", "[1 0 1 0 1 0 1 0]", 2, 4},
                    RowCase{"/DeviceGray", "null", 8, 1}, RowCase{"/DeviceGray", "[1 0]", 1, 1},
                    RowCase{"[/ICCBased @0]", "null", 8, 3}, RowCase{"[/CalRGB << /WhitePoint [0.95 1 1.09] >>]", "null", 8, 3},
                    RowCase{"[/Lab << /WhitePoint [0.95 1 1.09] >>]", "null", 8, 3},
                    RowCase{"[/Indexed /DeviceRGB 3 <000000 ff0000 00ff00 0000ff>]", "null", 8, 1},
                    RowCase{"[/DeviceN [/A /B /C /D /E] /DeviceRGB @1]", "null", 8, 5}));

} // namespace
