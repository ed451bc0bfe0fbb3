// The raster output device driven directly with a graphics state: page set-up, colours, fills and clips,
// images, transparency groups, soft masks and blend modes, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Memory.h"
#include "engine/core/PdfObject.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/raster/RasterOutputDevice.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Paper colour given to the device constructor. DevicePage::at() blends over a hard-coded 255, so
// a fixture with another paper colour would need its own way of reading pixels, as
// FinishPageCompositesOverPaper has.
const uint8_t white[3] = {255, 255, 255};

// A device with one page of w x h points at 72 dpi (one pixel per point, y axis down in device space).
struct DevicePage {
    // Leaves the device ready to paint. Both colour spaces are set before updateAll(), so the
    // device picks up a state that already takes three-component colours. Calls made later on the
    // state alone do not push anything to the device, which is why the helpers and tests pair each
    // colour, opacity, width or matrix setter with the matching device update.
    explicit DevicePage(double w = 20, double h = 20, ColorMode mode = ColorMode::Bgr24, bool reverse = false)
        : device(mode, 1, reverse, white, false, true) {
        // Corners of the page as x0, y0, x1, y1. The values go in unchecked because
        // PageBitmapSizes passes a negative width on purpose.
        const double box[4] = {0, 0, w, h};
        state = std::make_unique<GraphicsState>(72, 72, box, 0, true);
        state->setFillColorSpace(std::make_unique<DeviceRGBColorSpace>());
        state->setStrokeColorSpace(std::make_unique<DeviceRGBColorSpace>());
        device.beginPage(1, state.get());
        device.updateAll(state.get());
    }
    // Takes components from 0 to 1 and writes three of them, so the state's fill space has to be
    // the RGB one set in the constructor. The state is changed first because the device update
    // reads the colour from it.
    void fillColor(double r, double g, double b) {
        Color c = {};
        c.c[0] = doubleToComponent(r);
        c.c[1] = doubleToComponent(g);
        c.c[2] = doubleToComponent(b);
        state->setFillColor(&c);
        device.updateFillColor(state.get());
    }
    // A rectangle in user space (y up).
    void rect(double x0, double y0, double x1, double y1) {
        // Appends a closed subpath without clearing what is already there, so two calls build one
        // path with two outlines. With x0 < x1 and y0 < y1 the outline runs counter-clockwise, the
        // same way round on every such call.
        state->moveTo(x0, y0);
        state->lineTo(x1, y0);
        state->lineTo(x1, y1);
        state->lineTo(x0, y1);
        state->closePath();
    }
    // The path lives in the state and outlasts the fill, so it is cleared here; otherwise the next
    // fillRect() would paint this rectangle again.
    void fillRect(double x0, double y0, double x1, double y1) {
        rect(x0, y0, x1, y1);
        device.fillPath(state.get());
        state->clearPath();
    }
    // Nothing here saves or restores the state, so the clip limits all later painting on this
    // page.
    void clipRect(double x0, double y0, double x1, double y1) {
        rect(x0, y0, x1, y1);
        device.clipPath(state.get());
        state->clearPath();
    }
    // Pixel (x, y) in device space, R G B, as the finished page will show it over white paper.
    std::vector<int> at(int x, int y) {
        // Reads the bitmap the device has at this moment. Inside an open group that need not be
        // the page, so the tests call at() once the group has been ended and painted or turned
        // into a mask.
        const PageBitmap* b = device.getBitmap();
        uint8_t p[3];
        b->getPixel(x, y, p);
        // The alpha plane holds one byte per pixel with rows packed at exactly width bytes. A
        // bitmap without the plane counts as opaque.
        const int a = b->alphaPlane ? b->alphaPlane[y * b->width + x] : 255;
        std::vector<int> v(3);
        // Blends a colour that is not premultiplied over white; the 127 rounds the division to the
        // nearest integer. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127, and at
        // alpha 255 the stored value comes back unchanged.
        for (int i = 0; i < 3; ++i) v[size_t(i)] = (p[i] * a + 255 * (255 - a) + 127) / 255;
        return v;
    }
    RasterOutputDevice device;
    std::unique_ptr<GraphicsState> state;
};

std::vector<int> rgb(int r, int g, int b) { return {r, g, b}; }

// A stream over a copy of the bytes.
struct MemStream {
    // Copies the bytes, so the vector may be a temporary. The extra byte keeps the request above
    // zero for an empty vector, and the copy is skipped then because data() may be null.
    explicit MemStream(const std::vector<uint8_t>& bytes) {
        char* buffer = static_cast<char*>(allocMemory(int32_t(bytes.size()) + 1));
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
        PdfObject dict;
        dict.initDictionary(nullptr);
        stream = new MemorySourceStream(buffer, 0, int64_t(bytes.size()), &dict);
        // Hands the buffer to the stream, which is why nothing in MemStream frees it.
        stream->ownsBuffer = true;
        holder.initStream(stream);
    }
    // The stream is given up through the object that holds it, not deleted directly. A MemStream
    // therefore has to outlive the draw call that reads from it.
    ~MemStream() { holder.release(); }
    // Borrowed view of the stream inside holder, kept with its concrete type for the draw calls;
    // not valid after holder is released.
    MemorySourceStream* stream;
    PdfObject holder;
};

// Passes a null object as the second constructor argument and moves the colour space into the
// converter. The caller keeps the returned pointer alive for the whole draw call, since the device
// is given just the raw pointer.
std::unique_ptr<ImageSampleConverter> converterFor(std::unique_ptr<ColorSpace> space, int bits) {
    PdfObject none;
    none.initNull();
    return std::make_unique<ImageSampleConverter>(bits, none, std::move(space));
}

// Sizes round to the nearest pixel and then have a floor of one: 612.5 becomes 613, 3.2 becomes 3,
// 0.4 rounds to 0 and is raised to 1, and -5 is raised to 1 as well.
TEST(RasterOutputDevice, PageBitmapSizes) {
    struct Case {
        double w, h;
        int pw, ph;
    } cases[] = {{0.4, 0.4, 1, 1}, {612.5, 10, 613, 10}, {-5, 3.2, 1, 3}};
    for (const Case& c : cases) {
        DevicePage page(c.w, c.h);
        EXPECT_EQ(page.device.getBitmap()->width, c.pw) << c.w;
        EXPECT_EQ(page.device.getBitmap()->height, c.ph) << c.h;
    }
}

TEST(RasterOutputDevice, SameSizeKeepsTheBitmapAndClearsIt) {
    DevicePage page;
    page.fillColor(1, 0, 0);
    page.fillRect(0, 0, 20, 20);
    // Kept to compare addresses: the second page has the same size, so the device must reuse this
    // very object, and the red must be gone from it.
    PageBitmap* first = page.device.getBitmap();
    EXPECT_EQ(page.at(5, 5), rgb(255, 0, 0));
    page.device.finishPage();
    page.device.beginPage(2, page.state.get());
    EXPECT_EQ(page.device.getBitmap(), first);
    EXPECT_EQ(page.at(5, 5), rgb(255, 255, 255));
}

TEST(RasterOutputDevice, PageOverTheCapFailsAndTheDeviceStaysUsable) {
    DevicePage page;
    // 200000 x 200000 points at 72 dpi is 40,000,000,000 pixels, more than a 32-bit size can
    // express even at one byte per pixel.
    const double huge[4] = {0, 0, 200000, 200000};
    GraphicsState big(72, 72, huge, 0, true);
    EXPECT_THROW(page.device.beginPage(1, &big), GMemException);
    // After the throw the device still holds a bitmap one pixel wide, so getBitmap() can be used
    // without a null check.
    EXPECT_EQ(page.device.getBitmap()->width, 1);
    // Starting an ordinary page and refreshing the whole state is enough to recover. No fill
    // colour has been set on this page, so the expected paint is the initial black; row 17 covers
    // user y 2 to 3, inside the rectangle.
    page.device.beginPage(2, page.state.get());
    page.device.updateAll(page.state.get());
    page.fillRect(0, 0, 5, 5);
    EXPECT_EQ(page.at(2, 17), rgb(0, 0, 0));
}

// The two cases sit on either side of the switch: 300 x 300 gets the clustered stochastic screen,
// and lowering just one axis to 299 is enough to get the dispersed one.
TEST(RasterOutputDevice, ScreenFollowsTheResolution) {
    struct Case {
        double h, v;
        int type, size, radius;
    } cases[] = {{300, 300, ScreenParams::StochasticClustered, 100, 2}, {300, 299, ScreenParams::Dispersed, 4, -1}};
    for (const Case& c : cases) {
        RasterOutputDevice device(ColorMode::Gray8, 1, false, white, false, true);
        const double box[4] = {0, 0, 10, 10};
        GraphicsState state(c.h, c.v, box, 0, true);
        device.beginPage(1, &state);
        EXPECT_EQ(device.getScreenParams().type, c.type);
        EXPECT_EQ(device.getScreenParams().size, c.size);
        // A radius of -1 in the table means the dot radius is not checked for that case.
        if (c.radius >= 0) {
            EXPECT_EQ(device.getScreenParams().dotRadius, c.radius);
        }
    }
}

TEST(RasterOutputDevice, EveryColourMode) {
    DeviceRGBColorSpace rgbSpace;
    Color red = {};
    red.c[0] = colorComponentOne;
    GrayColor redGray;
    // The expected gray comes from the colour space's own conversion, so the test does not depend
    // on the exact weights used for red.
    rgbSpace.toGray(&red, &redGray);
    const int g = componentToByte(redGray);
    struct Case {
        ColorMode mode;
        std::vector<int> painted;
        bool alpha;
    } cases[] = {{ColorMode::Bgr24, {255, 0, 0}, true},
                 {ColorMode::Rgb24, {255, 0, 0}, true},
                 {ColorMode::Gray8, {g, 0, 0}, true},
                 {ColorMode::Bilevel, {0, 0, 0}, false}};
    for (const Case& c : cases) {
        DevicePage page(20, 20, c.mode);
        EXPECT_EQ(page.device.getBitmap()->alphaPlane != nullptr, c.alpha);
        EXPECT_EQ(page.device.isVectorAntialias(), c.mode != ColorMode::Bilevel);
        page.fillColor(1, 0, 0);
        page.fillRect(0, 0, 10, 10);
        // The loop below reads raw pixels and ignores alpha, so the page has to be blended with
        // its paper first. Without this step the unpainted pixel at (15, 5) would not be bound to
        // read 255.
        page.device.finishPage();
        uint8_t p[3] = {0, 0, 0};
        page.device.getBitmap()->getPixel(5, 15, p);
        // The two 24-bit modes give three components, in R, G, B order for both byte layouts,
        // while gray and bilevel give one. The unused places in the table stay uncompared.
        const int n = c.mode == ColorMode::Bgr24 || c.mode == ColorMode::Rgb24 ? 3 : 1;
        for (int i = 0; i < n; ++i) EXPECT_EQ(p[i], c.painted[size_t(i)]) << int(c.mode);
        page.device.getBitmap()->getPixel(15, 5, p);
        EXPECT_EQ(p[0], 255) << int(c.mode);
    }
}

TEST(RasterOutputDevice, ColourConversionAndReverseVideo) {
    RasterOutputDevice plain(ColorMode::Bgr24, 1, false, white, false, true);
    RasterOutputDevice reverse(ColorMode::Gray8, 1, true, white, false, true);
    uint8_t c[3];
    // The first argument is the gray value and the second the RGB value; an RGB device uses the
    // second, a gray device the first. Components are fixed point with 0x10000 as full intensity,
    // so 0x8000 is 127.5 in bytes and rounds up to 128.
    plain.makeColorSource(0, RGBColor{0x8000, 0x10000, 0})->getColor(0, 0, c);
    EXPECT_EQ(c[0], 128);
    EXPECT_EQ(c[1], 255);
    EXPECT_EQ(c[2], 0);
    reverse.makeColorSource(0, RGBColor{0, 0, 0})->getColor(0, 0, c);
    EXPECT_EQ(c[0], 255);
    // Inversion comes before the conversion to bytes: 0x10000 - 0x8000 is 0x8000 again, hence 128.
    // Inverting the finished byte would give 255 - 128 = 127.
    reverse.makeColorSource(0x8000, RGBColor{0, 0, 0})->getColor(0, 0, c);
    EXPECT_EQ(c[0], 128);

    DevicePage page(20, 20, ColorMode::Gray8, true);
    page.fillColor(0, 0, 0);
    page.fillRect(0, 0, 10, 10);
    // The same inversion by way of a path fill: black paint is stored as 255. A gray page has one
    // component, so just the first element is compared.
    EXPECT_EQ(page.at(5, 15)[0], 255);
}

TEST(RasterOutputDevice, FillsAndClipsArePixelExact) {
    DevicePage page;
    page.fillColor(0, 0, 1);
    page.clipRect(4, 4, 16, 16);
    page.fillRect(0, 0, 10, 20);
    // Device rows run top down: user y 4..16 are rows 4..15.
    EXPECT_EQ(page.at(5, 10), rgb(0, 0, 255));
    // The clip leaves columns 4 to 15 and the fill covers columns 0 to 9, so paint lands on
    // columns 4 to 9. This pixel is the top right corner of that area. Of the white ones below,
    // (11, 10) is inside the clip but past the fill, while the other three are inside the fill but
    // cut off by the clip.
    EXPECT_EQ(page.at(9, 4), rgb(0, 0, 255));
    EXPECT_EQ(page.at(3, 10), rgb(255, 255, 255));
    EXPECT_EQ(page.at(11, 10), rgb(255, 255, 255));
    EXPECT_EQ(page.at(5, 2), rgb(255, 255, 255));
    EXPECT_EQ(page.at(5, 17), rgb(255, 255, 255));
}

TEST(RasterOutputDevice, ClipToStrokeAndEvenOddClip) {
    {
        DevicePage page;
        page.state->setLineWidth(4);
        // The stroke outline is built from the width known to the device, so the update has to
        // come before clipToStroke().
        page.device.updateLineWidth(page.state.get());
        page.state->moveTo(2, 10);
        page.state->lineTo(18, 10);
        // A horizontal line of width 4 at y = 10 covers user y 8 to 12, which is rows 8 to 11. The
        // full-page fill below therefore shows at row 10 and not at row 4. Pixel (0, 10) stays
        // white because the stroke ends flat at x = 2; a cap projecting by half the width would
        // reach x = 0.
        page.device.clipToStroke(page.state.get());
        page.state->clearPath();
        page.fillColor(1, 0, 0);
        page.fillRect(0, 0, 20, 20);
        EXPECT_EQ(page.at(10, 10), rgb(255, 0, 0));
        EXPECT_EQ(page.at(10, 4), rgb(255, 255, 255));
        EXPECT_EQ(page.at(0, 10), rgb(255, 255, 255));
    }
    {
        // A square with a square hole, even-odd: the hole stays unpainted.
        DevicePage page;
        page.rect(0, 0, 20, 20);
        // Both squares run the same way round, so the nonzero rule would count 2 in the middle and
        // keep it. Even-odd treats that count of 2 as outside, which makes the hole.
        page.rect(5, 5, 15, 15);
        page.device.clipPathEvenOdd(page.state.get());
        page.state->clearPath();
        page.fillColor(0, 1, 0);
        page.fillRect(0, 0, 20, 20);
        EXPECT_EQ(page.at(2, 2), rgb(0, 255, 0));
        EXPECT_EQ(page.at(10, 10), rgb(255, 255, 255));
    }
}

TEST(RasterOutputDevice, NonMarkingFillDrawsNothing) {
    DevicePage page;
    page.fillColor(0, 0, 0);
    // A state restore may drop the colour space; nothing is painted without a marking space.
    struct NonMarking : DeviceGrayColorSpace {
        bool isNonMarking() const override { return true; }
    };
    // Set on the state with no device update after it, so the device still has black as its fill
    // colour. A fill that did not ask the state's colour space would turn the page black.
    page.state->setFillColorSpace(std::make_unique<NonMarking>());
    page.fillRect(0, 0, 20, 20);
    EXPECT_EQ(page.at(10, 10), rgb(255, 255, 255));
}

TEST(RasterOutputDevice, DashArraysKeepTwentyEntriesWithoutNegatives) {
    DevicePage page;
    // Five entries more than the device keeps, with a negative one among the first twenty so that
    // clamping shows separately from truncation.
    std::vector<double> dash(25, 2.0);
    dash[3] = -1;
    page.state->setLineDash(dash, 1.5);
    page.device.updateLineDash(page.state.get());
    const RasterState* rs = page.device.getRasterizer()->getState();
    // Asserted, not just expected, because the next lines index up to entry 19.
    ASSERT_EQ(rs->lineDashCount, 20);
    EXPECT_EQ(rs->lineDash[3], 0);
    EXPECT_EQ(rs->lineDash[19], 2.0);
    EXPECT_EQ(rs->lineDashPhase, 1.5);
}

TEST(RasterOutputDevice, FinishPageCompositesOverPaper) {
    // Three different values, so a swapped channel order in the Bgr24 bitmap would show.
    const uint8_t paper[3] = {200, 100, 50};
    RasterOutputDevice device(ColorMode::Bgr24, 1, false, paper, false, true);
    const double box[4] = {0, 0, 4, 4};
    GraphicsState state(72, 72, box, 0, true);
    device.beginPage(1, &state);
    // Nothing has been painted, so the pixel must be pure paper. It is read straight from the
    // bitmap because at() assumes white paper.
    device.finishPage();
    uint8_t p[3];
    device.getBitmap()->getPixel(1, 1, p);
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 50);
}

TEST(RasterOutputDevice, RgbImageColourKeyAndStencilMask) {
    // 2 x 2 image: red, green / blue, white; first row at the top.
    const std::vector<uint8_t> samples = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    auto place = [](DevicePage& page) {
        // An image fills the unit square, so this matrix puts it at user x 0 to 10 and y 10 to 20,
        // the top left quarter of the page. Each of the 2 x 2 samples covers 5 x 5 pixels: (2, 2)
        // is red, (7, 2) green, (2, 7) blue, and (2, 12) lies below the image.
        page.state->concatCTM(10, 0, 0, 10, 0, 10);
        page.device.updateTransform(page.state.get(), 10, 0, 0, 10, 0, 10);
    };
    {
        DevicePage page;
        place(page);
        MemStream str(samples);
        auto conv = converterFor(std::make_unique<DeviceRGBColorSpace>(), 8);
        page.device.drawImage(page.state.get(), nullptr, str.stream, 2, 2, conv.get(), nullptr, false);
        EXPECT_EQ(page.at(2, 2), rgb(255, 0, 0));
        EXPECT_EQ(page.at(7, 2), rgb(0, 255, 0));
        EXPECT_EQ(page.at(2, 7), rgb(0, 0, 255));
        EXPECT_EQ(page.at(2, 12), rgb(255, 255, 255));
    }
    {
        // The green pixel is keyed out.
        DevicePage page;
        page.fillColor(0, 0, 0);
        page.fillRect(0, 0, 20, 20);
        // Placed after the black background is painted, because the new matrix would scale that
        // rectangle by ten as well.
        place(page);
        MemStream str(samples);
        auto conv = converterFor(std::make_unique<DeviceRGBColorSpace>(), 8);
        // One minimum and maximum pair per component. Green (0, 255, 0) falls inside all three
        // ranges and is dropped, letting the black below show; red is kept because its first
        // component, 255, is outside 0 to 10.
        const int key[6] = {0, 10, 250, 255, 0, 10};
        page.device.drawImage(page.state.get(), nullptr, str.stream, 2, 2, conv.get(), key, false);
        EXPECT_EQ(page.at(2, 2), rgb(255, 0, 0));
        EXPECT_EQ(page.at(7, 2), rgb(0, 0, 0));
    }
    for (int maskSize : {2, 4}) {
        // A stencil mask that hides the right column (sample 1 = not painted); a larger mask goes the
        // soft-mask way with the same result.
        DevicePage page;
        page.fillColor(0, 0, 0);
        page.fillRect(0, 0, 20, 20);
        place(page);
        MemStream str(samples);
        // One byte per mask row, since rows are padded to whole bytes. 0x40 starts with bits 01
        // and hides the right one of two columns; 0x30 starts with 0011 and hides the right two of
        // four, so both masks cover the same half of the image.
        std::vector<uint8_t> maskBits(size_t(maskSize), maskSize == 2 ? 0x40 : 0x30);
        MemStream mask(maskBits);
        auto conv = converterFor(std::make_unique<DeviceRGBColorSpace>(), 8);
        page.device.drawMaskedImage(page.state.get(), nullptr, str.stream, 2, 2, conv.get(), mask.stream, maskSize,
                                    maskSize, false);
        EXPECT_EQ(page.at(2, 2), rgb(255, 0, 0)) << maskSize;
        EXPECT_EQ(page.at(2, 7), rgb(0, 0, 255)) << maskSize;
        EXPECT_EQ(page.at(7, 2), rgb(0, 0, 0)) << maskSize;
        EXPECT_EQ(page.at(7, 7), rgb(0, 0, 0)) << maskSize;
    }
}

TEST(RasterOutputDevice, StencilMaskedImageTooLargeForItsOwnMaskBitmap) {
    // 17000 x 16000 pixels is past the bitmap cap: the mask goes the page-sized soft-mask way instead of
    // failing the page. Missing image data reads as white.
    DevicePage page;
    page.fillColor(0, 0, 0);
    page.fillRect(0, 0, 20, 20);
    // The image runs far below the page, so only its first rows are read.
    page.state->concatCTM(20, 0, 0, 1000, 0, -980);
    // The image spans user y -980 to 20, so its top edge meets the top of the page. With 16000
    // rows over 1000 pixels, 16 image rows fall on each device row and the 20 visible rows need
    // the first 320.
    page.device.updateTransform(page.state.get(), 20, 0, 0, 1000, 0, -980);
    MemStream str({});
    // A single 0 sample stretched over the whole image, meaning paint everywhere. The black page
    // turning white thus shows that the image was drawn and not skipped.
    MemStream mask({0x00});
    auto conv = converterFor(std::make_unique<DeviceGrayColorSpace>(), 1);
    page.device.drawMaskedImage(page.state.get(), nullptr, str.stream, 17000, 16000, conv.get(), mask.stream, 1, 1,
                                false);
    EXPECT_EQ(page.at(10, 5), rgb(255, 255, 255));
    EXPECT_EQ(page.at(10, 19), rgb(255, 255, 255));
}

TEST(RasterOutputDevice, ImageMaskPaintsTheFillColour) {
    DevicePage page;
    page.fillColor(0, 1, 0);
    page.state->concatCTM(10, 0, 0, 10, 0, 10);
    page.device.updateTransform(page.state.get(), 10, 0, 0, 10, 0, 10);
    // Row 0: paint, skip; row 1: skip, paint (0 paints without inversion).
    MemStream str({0x40, 0x80});
    // No converter is passed: the mask has no colours of its own and paints with the green already
    // sent to the device. Each bit covers 5 x 5 pixels, so the paint forms a diagonal of two
    // squares.
    page.device.drawImageMask(page.state.get(), nullptr, str.stream, 2, 2, false, false);
    EXPECT_EQ(page.at(2, 2), rgb(0, 255, 0));
    EXPECT_EQ(page.at(7, 2), rgb(255, 255, 255));
    EXPECT_EQ(page.at(2, 7), rgb(255, 255, 255));
    EXPECT_EQ(page.at(7, 7), rgb(0, 255, 0));
}

// Paints a soft-mask group: a white rectangle over (x0, y0, x1, y1) user space inside the box.
void makeLuminosityMask(DevicePage& page, const double* box, double x0, double y0, double x1, double y1,
                        const ColorSpace* blendSpace, const Color* backdrop) {
    // The last flag is true for a group that will become a mask. Such a group is ended and then
    // consumed by setSoftMask(), where an ordinary group is consumed by paintTransparencyGroup().
    // The order begin, paint, end, set has to be kept.
    page.device.beginTransparencyGroup(page.state.get(), box, blendSpace, false, false, true);
    // White has full luminosity and opens the mask completely. The fill colour stays white
    // afterwards, so callers set their own before painting.
    page.fillColor(1, 1, 1);
    page.fillRect(x0, y0, x1, y1);
    page.device.endTransparencyGroup(page.state.get());
    // The false selects luminosity; AlphaSoftMaskTakesTheGroupAlpha passes true to use the group's
    // alpha instead.
    page.device.setSoftMask(page.state.get(), box, false, nullptr, backdrop);
}

TEST(RasterOutputDevice, LuminositySoftMaskAndItsBackdrop) {
    const double box[4] = {0, 0, 10, 20};
    {
        // The page below the group does not take part: only the white rectangle opens the mask.
        DevicePage page;
        page.fillColor(1, 1, 1);
        // If the page leaked into the group, this white would open the mask over the whole box and
        // (5, 15) would turn red below.
        page.fillRect(0, 0, 20, 20);
        makeLuminosityMask(page, box, 0, 10, 10, 20, nullptr, nullptr);
        page.fillColor(1, 0, 0);
        page.fillRect(0, 0, 20, 20);
        // The white rectangle covers rows 0 to 9 of columns 0 to 9. Pixel (5, 5) is inside it, (5,
        // 15) is in the box but not in the rectangle, and (15, 5) is outside the box, so the mask
        // is closed for the last two.
        EXPECT_EQ(page.at(5, 5), rgb(255, 0, 0));
        EXPECT_EQ(page.at(5, 15), rgb(255, 255, 255));
        EXPECT_EQ(page.at(15, 5), rgb(255, 255, 255));
        page.device.clearSoftMask(page.state.get());
        page.fillRect(0, 0, 20, 20);
        EXPECT_EQ(page.at(15, 5), rgb(255, 0, 0));
    }
    {
        // A white backdrop opens the mask outside the rectangle and outside the group's box.
        DevicePage page;
        DeviceGrayColorSpace gray;
        Color bc = {};
        bc.c[0] = colorComponentOne;
        // The blend space is gray, so the backdrop colour needs just its first component. It
        // replaces the closed default, and both pixels checked below would be white without it.
        makeLuminosityMask(page, box, 0, 10, 10, 20, &gray, &bc);
        page.fillColor(0, 0, 1);
        page.fillRect(0, 0, 20, 20);
        EXPECT_EQ(page.at(5, 15), rgb(0, 0, 255));
        EXPECT_EQ(page.at(15, 15), rgb(0, 0, 255));
    }
}

TEST(RasterOutputDevice, AlphaSoftMaskTakesTheGroupAlpha) {
    DevicePage page;
    const double box[4] = {0, 0, 20, 20};
    page.device.beginTransparencyGroup(page.state.get(), box, nullptr, true, false, true);
    // Black has no luminosity, so only the alpha of this group can open the mask: fully in the
    // upper half of the page, by half in the lower.
    page.fillColor(0, 0, 0);
    page.fillRect(0, 10, 20, 20);
    page.state->setFillOpacity(0.5);
    page.device.updateFillOpacity(page.state.get());
    page.fillRect(0, 0, 20, 10);
    page.device.endTransparencyGroup(page.state.get());
    // Opacity goes back to 1 so that the final fill is weakened by the mask alone. Left at 0.5 it
    // would combine with the mask to 0.25 and give about 191 in place of 127.
    page.state->setFillOpacity(1);
    page.device.updateFillOpacity(page.state.get());
    page.device.setSoftMask(page.state.get(), box, true, nullptr, nullptr);
    page.fillColor(0, 0, 0);
    page.fillRect(0, 0, 20, 20);
    EXPECT_EQ(page.at(5, 5), rgb(0, 0, 0));
    const int half = page.at(5, 15)[0];
    EXPECT_NEAR(half, 127, 2);
}

TEST(RasterOutputDevice, SoftMaskedImageInsideASoftMaskUsesBothAndKeepsTheState) {
    DevicePage page;
    const double box[4] = {0, 0, 20, 20};
    // Graphics-state mask: the left half.
    makeLuminosityMask(page, box, 0, 0, 10, 20, nullptr, nullptr);
    // The matrix changes after the mask is built, because the mask's box and rectangle are in page
    // units. From here the unit square covers the whole page.
    page.state->concatCTM(20, 0, 0, 20, 0, 0);
    page.device.updateTransform(page.state.get(), 20, 0, 0, 20, 0, 0);
    // A 1 x 1 black image whose own mask is the top half.
    MemStream str({0});
    // Two rows of one sample: 255 shows the upper half of the image and 0 hides the lower half.
    MemStream mask({255, 0});
    auto conv = converterFor(std::make_unique<DeviceGrayColorSpace>(), 8);
    auto maskConv = converterFor(std::make_unique<DeviceGrayColorSpace>(), 8);
    page.device.drawSoftMaskedImage(page.state.get(), nullptr, str.stream, 1, 1, conv.get(), mask.stream, 1, 2,
                                    maskConv.get());
    // The two masks multiply, so just the upper left quarter is painted. Pixel (15, 5) is closed
    // by the state's mask and (5, 15) by the image's own.
    EXPECT_EQ(page.at(5, 5), rgb(0, 0, 0));
    EXPECT_EQ(page.at(15, 5), rgb(255, 255, 255));
    EXPECT_EQ(page.at(5, 15), rgb(255, 255, 255));
    // The graphics state's mask is still in force.
    page.state->concatCTM(1.0 / 20, 0, 0, 1.0 / 20, 0, 0);
    page.device.updateTransform(page.state.get(), 1, 0, 0, 1, 0, 0);
    page.fillColor(1, 0, 0);
    page.fillRect(0, 0, 20, 20);
    // Row 15 was hidden by the image's mask, so red here shows that this mask ended with the
    // image. White at (15, 15) shows that the earlier one still applies.
    EXPECT_EQ(page.at(5, 15), rgb(255, 0, 0));
    EXPECT_EQ(page.at(15, 15), rgb(255, 255, 255));
}

TEST(RasterOutputDevice, GroupsStartFromTheCurrentStateAndStayOnThePage) {
    struct Case {
        double box[4];
        bool reaches;
    } cases[] = {{{-10, -10, 10, 10}, true}, {{15, 15, 40, 40}, true}, {{100, 100, 120, 120}, false}};
    for (const Case& c : cases) {
        DevicePage page;
        // The clip matches the group's box and is set on the page before the group begins, so it
        // has to be carried over correctly when drawing moves to the group's own origin.
        page.clipRect(c.box[0], c.box[1], c.box[2], c.box[3]);
        page.fillColor(1, 0, 0);
        page.device.beginTransparencyGroup(page.state.get(), c.box, nullptr, false, false, false);
        // No colour update inside: the group paints with the colour set before it.
        page.fillRect(c.box[0], c.box[1], c.box[2], c.box[3]);
        page.device.endTransparencyGroup(page.state.get());
        page.device.paintTransparencyGroup(page.state.get(), c.box);
        // Picks a pixel just inside the visible corner of the box, with y flipped to device rows.
        // Box (-10, -10) gives (1, 19) and box (15, 15) gives (16, 4). The off-page case yields
        // coordinates outside the bitmap, so it reads the fixed pixel (19, 0) instead.
        const int x = int(std::max(0.0, c.box[0]) + 1), y = 20 - int(std::max(0.0, c.box[1]) + 1);
        if (c.reaches)
            EXPECT_EQ(page.at(x, y), rgb(255, 0, 0)) << c.box[0];
        else
            EXPECT_EQ(page.at(19, 0), rgb(255, 255, 255));
    }
}

TEST(RasterOutputDevice, GroupContentIsClippedToATurnedBox) {
    DevicePage page;
    const double c = std::sqrt(0.5);
    // Turns user space by 45 degrees about the page centre. The box becomes a diamond whose
    // corners lie 5 * sqrt(2), about 7.07, from (10, 10), with device bounds of roughly 2.9 to
    // 17.1.
    page.state->concatCTM(c, c, -c, c, 10, 10);
    page.device.updateTransform(page.state.get(), c, c, -c, c, 10, 10);
    const double box[4] = {-5, -5, 5, 5};
    page.device.beginTransparencyGroup(page.state.get(), box, nullptr, true, false, false);
    page.fillColor(1, 0, 0);
    // Covers the whole page even when turned, so the box alone decides what stays white. The
    // centre of pixel (4, 4) is 5.5 away from the middle on both axes; 5.5 + 5.5 = 11 is beyond
    // the diamond's 7.07.
    page.fillRect(-20, -20, 20, 20);
    page.device.endTransparencyGroup(page.state.get());
    page.device.paintTransparencyGroup(page.state.get(), box);
    EXPECT_EQ(page.at(10, 10), rgb(255, 0, 0));
    // Inside the box's device bounds, outside the turned box.
    EXPECT_EQ(page.at(4, 4), rgb(255, 255, 255));
    EXPECT_EQ(page.at(15, 15), rgb(255, 255, 255));
}

TEST(RasterOutputDevice, GroupsLeftOpenByAPageCutShort) {
    const double box[4] = {0, 0, 10, 10};
    {
        DevicePage page;
        page.device.beginTransparencyGroup(page.state.get(), box, nullptr, false, false, false);
        // A mask group nested in an ordinary one, neither of them ended, as when page content
        // stops halfway.
        page.device.beginTransparencyGroup(page.state.get(), box, nullptr, true, false, true);
        // The next page starts clean.
        const double pageBox[4] = {0, 0, 20, 20};
        GraphicsState next(72, 72, pageBox, 0, true);
        next.setFillColorSpace(std::make_unique<DeviceRGBColorSpace>());
        page.device.beginPage(2, &next);
        page.device.updateAll(&next);
        // The groups' box is 10 wide, so 20 shows that the device is back on a page bitmap and not
        // on one belonging to an open group.
        EXPECT_EQ(page.device.getBitmap()->width, 20);
        next.moveTo(0, 0);
        next.lineTo(5, 0);
        next.lineTo(5, 5);
        next.closePath();
        page.device.fillPath(&next);
        // Unmatched group calls are ignored.
        page.device.endTransparencyGroup(&next);
        page.device.paintTransparencyGroup(&next, box);
        page.device.setSoftMask(&next, box, false, nullptr, nullptr);
    }
    {
        // No pixels are compared: the device is destroyed with the outer group still open and the
        // inner one ended but not painted, and its destructor has to deal with both.
        DevicePage page;
        page.device.beginTransparencyGroup(page.state.get(), box, nullptr, false, false, false);
        page.device.beginTransparencyGroup(page.state.get(), box, nullptr, false, false, false);
        page.device.endTransparencyGroup(page.state.get());
    }
}

TEST(RasterOutputDevice, NonIsolatedGroupOverItsBackdrop) {
    // Translucent white in a non-isolated group over black: the group correction stays in range.
    for (double alpha : {0.3, 0.9}) {
        DevicePage page;
        page.fillColor(0, 0, 0);
        page.fillRect(0, 0, 20, 20);
        const double box[4] = {0, 0, 20, 20};
        page.device.beginTransparencyGroup(page.state.get(), box, nullptr, false, false, false);
        page.state->setFillOpacity(alpha);
        page.device.updateFillOpacity(page.state.get());
        page.fillColor(1, 1, 1);
        page.fillRect(0, 0, 20, 20);
        page.device.endTransparencyGroup(page.state.get());
        // The opacity in force when a group is painted applies to the group as a whole, so it is
        // reset to avoid counting alpha twice.
        page.state->setFillOpacity(1);
        page.device.updateFillOpacity(page.state.get());
        page.device.paintTransparencyGroup(page.state.get(), box);
        // White over black at opacity alpha gives alpha * 255, about 77 for 0.3 and 230 for 0.9.
        // Counting the black backdrop again with the group would make the result darker.
        EXPECT_NEAR(page.at(10, 10)[0], alpha * 255, 3) << alpha;
    }
}

// A group's content comes out the same whatever the size of its box (only the painted part of a group
// is composited), and an isolated group of one fill gives what the fill gives drawn straight, over
// nothing, over opaque and over translucent paint.
TEST(RasterOutputDevice, GroupResultDoesNotDependOnItsBox) {
    struct Bitmap {
        std::vector<uint8_t> rows, alpha;
        bool operator==(const Bitmap&) const = default;
    };
    // box: nullptr draws the content without a group.
    auto render = [](const double* box, bool isolated, double opacity) {
        // Red covers x 0 to 18 and translucent blue x 10 to 34, y 8 to 20, so the triangle drawn
        // later crosses bare page, opaque red and translucent blue.
        DevicePage page(40, 30);
        page.fillColor(0.9, 0.1, 0.1);
        page.fillRect(0, 0, 18, 30);
        page.state->setFillOpacity(0.4);
        page.device.updateFillOpacity(page.state.get());
        page.fillColor(0.1, 0.2, 0.9);
        page.fillRect(10, 8, 34, 20);
        // Begun after the backdrop is painted, so a non-isolated group has something to start
        // from.
        if (box) page.device.beginTransparencyGroup(page.state.get(), box, nullptr, isolated, false, false);
        page.state->setFillOpacity(0.7);
        page.device.updateFillOpacity(page.state.get());
        page.fillColor(0.2, 0.8, 0.3);
        // A slanted triangle: anti-aliased edges in every row. Corners in quarters, so that moving to
        // a group's origin keeps the coordinates exact.
        page.state->moveTo(6.25, 5.25);
        page.state->lineTo(29.5, 9.75);
        page.state->lineTo(14.25, 24.5);
        page.state->closePath();
        page.device.fillPath(page.state.get());
        page.state->clearPath();
        if (box) {
            page.device.endTransparencyGroup(page.state.get());
            // Set between end and paint, so it applies to the group and not to its content. A
            // render without a group ignores the opacity argument.
            page.state->setFillOpacity(opacity);
            page.device.updateFillOpacity(page.state.get());
            page.device.paintTransparencyGroup(page.state.get(), box);
        }
        const PageBitmap* b = page.device.getBitmap();
        Bitmap out;
        // Alpha is compared on its own because at() merges it with colour: opaque white and any
        // colour at alpha 0 both read as 255.
        out.alpha.assign(b->alphaPlane, b->alphaPlane + b->width * b->height);
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x)
                for (int v : page.at(x, y)) out.rows.push_back(uint8_t(v));
        return out;
    };
    // The triangle spans x 6.25 to 29.5 and y 5.25 to 24.5, so the tight box encloses it entirely
    // and cuts off no edge pixels.
    const double tight[4] = {5, 5, 31, 26}, whole[4] = {0, 0, 40, 30};
    EXPECT_TRUE(render(tight, true, 1) == render(nullptr, true, 1));
    EXPECT_TRUE(render(whole, true, 1) == render(nullptr, true, 1));
    // Non-isolated groups and opacity 0.6 are compared between the two boxes and not with straight
    // drawing, which is held equal just for an isolated group at full opacity.
    for (bool isolated : {true, false})
        for (double opacity : {1.0, 0.6})
            EXPECT_TRUE(render(tight, isolated, opacity) == render(whole, isolated, opacity)) << isolated << " " << opacity;
}

TEST(RasterOutputDevice, GroupOpacityComposites) {
    DevicePage page;
    const double box[4] = {0, 0, 20, 20};
    page.device.beginTransparencyGroup(page.state.get(), box, nullptr, true, false, false);
    page.fillColor(0, 0, 0);
    page.fillRect(0, 0, 20, 20);
    page.device.endTransparencyGroup(page.state.get());
    // The content was painted at full opacity, so this 0.5 acts once, on the finished group: black
    // at half strength over white is about 127.
    page.state->setFillOpacity(0.5);
    page.device.updateFillOpacity(page.state.get());
    page.device.paintTransparencyGroup(page.state.get(), box);
    EXPECT_NEAR(page.at(10, 10)[0], 127, 2);
}

struct BlendCase {
    BlendFunction f;
    uint8_t s[3], b[3], r[3];
};

TEST(RasterOutputDevice, BlendFunctions) {
    // The results are exact and pin the integer rounding. Overlay of 200 on 100 is 2 * 200 * 100 /
    // 255 = 156.9, cut to 156; hard light of 200 on 100 is 255 - 2 * 55 * 155 / 255, where 66.9 is
    // cut to 66, giving 189. Dodge with source 255 and burn with source 0 cover the ends where the
    // formula would divide by zero.
    const BlendCase cases[] = {
        {RasterBlend::blendMultiply, {128, 255, 0}, {128, 100, 200}, {64, 100, 0}},
        {RasterBlend::blendScreen, {128, 0, 255}, {128, 100, 10}, {192, 100, 255}},
        {RasterBlend::blendOverlay, {200, 200, 0}, {100, 200, 0}, {156, 232, 0}},
        {RasterBlend::blendDarken, {10, 200, 5}, {20, 100, 5}, {10, 100, 5}},
        {RasterBlend::blendLighten, {10, 200, 5}, {20, 100, 5}, {20, 200, 5}},
        {RasterBlend::blendColorDodge, {255, 0, 128}, {0, 100, 100}, {255, 100, 200}},
        {RasterBlend::blendColorBurn, {0, 255, 128}, {255, 100, 100}, {0, 100, 0}},
        {RasterBlend::blendHardLight, {100, 200, 0}, {200, 100, 0}, {156, 189, 0}},
        {RasterBlend::blendSoftLight, {200, 100, 128}, {100, 100, 50}, {133, 87, 50}},
        {RasterBlend::blendDifference, {10, 200, 0}, {200, 10, 0}, {190, 190, 0}},
        {RasterBlend::blendExclusion, {255, 128, 0}, {255, 128, 7}, {0, 128, 7}},
        // Gray source and backdrop: hue and saturation keep the gray backdrop.
        {RasterBlend::blendHue, {100, 100, 100}, {50, 50, 50}, {50, 50, 50}},
        {RasterBlend::blendSaturation, {255, 0, 0}, {100, 100, 100}, {100, 100, 100}},
        // Color keeps the backdrop's luminosity; luminosity the source's.
        {RasterBlend::blendColor, {128, 128, 128}, {255, 0, 0}, {77, 77, 77}},
        {RasterBlend::blendLuminosity, {255, 255, 255}, {255, 0, 0}, {255, 255, 255}},
        {RasterBlend::blendLuminosity, {0, 0, 0}, {0, 0, 255}, {0, 0, 0}},
    };
    for (const BlendCase& c : cases) {
        uint8_t r[3];
        // Arguments run source, backdrop, result, matching the order of the table's columns.
        c.f(c.s, c.b, r, ColorMode::Rgb24);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i], c.r[i]) << &c - cases << " component " << i;
    }
    // Non-separable modes on a gray device treat gray as three equal components.
    uint8_t s = 200, b = 60, r = 0;
    // In gray mode one byte is read and written per argument. Luminosity takes the source's 200;
    // hue keeps the backdrop's 60, since equal components carry no hue.
    RasterBlend::blendLuminosity(&s, &b, &r, ColorMode::Gray8);
    EXPECT_EQ(r, 200);
    RasterBlend::blendHue(&s, &b, &r, ColorMode::Gray8);
    EXPECT_EQ(r, 60);
    // Modes 0 and 16 lie just outside the range that has functions, so callers must be ready for
    // null.
    EXPECT_EQ(RasterBlend::forMode(0), nullptr);
    EXPECT_EQ(RasterBlend::forMode(15), &RasterBlend::blendLuminosity);
    EXPECT_EQ(RasterBlend::forMode(16), nullptr);
}

TEST(RasterOutputDevice, BlendModeThroughTheDevice) {
    DevicePage page;
    page.fillColor(1, 0.5, 0);
    page.fillRect(0, 0, 20, 20);
    page.state->setBlendMode(blendMultiply);
    page.device.updateBlendMode(page.state.get());
    page.fillColor(0.5, 1, 1);
    page.fillRect(0, 0, 20, 20);
    // The bytes are (255, 128, 0) below and (128, 255, 255) on top. Multiplying and dividing by
    // 255 gives (128, 128, 0), while ordinary painting would leave (128, 255, 255).
    EXPECT_EQ(page.at(10, 10), rgb(128, 128, 0));
}

TEST(RasterOutputDevice, Type3GlyphCallsWithoutAGlyph) {
    DevicePage page;
    // A stray d1 and an unmatched end are ignored.
    page.device.setType3GlyphBox(page.state.get(), 1, 0, 0, 0, 1, 1);
    page.device.endType3Glyph(page.state.get());
    // Painting still reaches the page after the stray calls, in the initial black because no
    // colour was set.
    page.fillRect(0, 0, 5, 5);
    EXPECT_EQ(page.at(2, 17), rgb(0, 0, 0));
    // With text drawing off the glyph counts as drawn, so its procedure does not run.
    page.device.setDrawText(false);
    EXPECT_TRUE(page.device.beginType3Glyph(page.state.get(), 0, 0, 1, 0, 65, nullptr, 0));
}

} // namespace
