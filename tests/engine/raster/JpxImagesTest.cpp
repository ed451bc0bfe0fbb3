// JPX images whose code stream carries more than the image dictionary says (an opacity channel,
// 16-bit samples, its own colour space), drawn from tests/data/raster/jpx (written by
// make_fixtures.py) at 72 dpi, one pixel per point.
#include "tests/engine/raster/FixturePageTest.h"

namespace {

class JpxImages : public FixturePageTest {
protected:
    JpxImages() : FixturePageTest("jpx", ColorMode::Rgb24) {}
};

TEST_F(JpxImages, OpacityChannelsAndDepthsComeFromTheCodeStream) {
    render("channels.pdf");
    struct Case {
        const char* name;
        int x, y;  // device pixel in the middle of an image pixel
        Rgb want;
    };
    const Case cases[] = {
        // Without SMaskInData the opacity channel is no part of the image.
        {"RGBA under DeviceRGB, blue", 10, 15, {0, 0, 255}},
        {"RGBA under DeviceRGB, green", 20, 15, {0, 255, 0}},
        // SMaskInData 1: a quarter green over the red page.
        {"SMaskInData 1, opaque", 40, 15, {0, 0, 255}},
        {"SMaskInData 1, alpha 64", 50, 15, {191, 64, 0}},
        // SMaskInData 2: green blended with the white matte at half opacity is green again.
        {"SMaskInData 2, opaque", 70, 15, {0, 0, 255}},
        {"SMaskInData 2, matte removed", 80, 15, {128, 128, 0}},
        // Two 16-bit channels under DeviceGray 8: the first, at its own depth.
        {"16-bit gray 0x4000", 10, 40, {64, 64, 64}},
        {"16-bit gray 0xC000", 20, 40, {192, 192, 192}},
        // A JPX soft mask without BitsPerComponent and ColorSpace.
        {"JPX soft mask, opaque", 40, 40, {0, 0, 0}},
        {"JPX soft mask, transparent", 50, 40, {255, 0, 0}},
        // Gray and opacity without ColorSpace: DeviceGray from the code stream.
        {"gray with opacity, opaque", 70, 40, {0, 0, 0}},
        {"gray with opacity, half", 80, 40, {255, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb got = pixel(c.x, c.y);
        EXPECT_NEAR(got.r, c.want.r, 2);
        EXPECT_NEAR(got.g, c.want.g, 2);
        EXPECT_NEAR(got.b, c.want.b, 2);
    }
}

}  // namespace
