// The base output device: coordinate conversions, the order of updateAll, and the defaults that still
// consume inline image data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/graphics/OutputDevice.h"
#include "engine/graphics/TestObjects.h"

namespace {

// Each update override appends its own word to calls, so one string shows which hooks ran and in
// which order. drawImage also records whether the image came in as inline.
class OrderDevice : public OutputDevice {
public:
    bool hasTopDownYAxis() override { return false; }
    bool wantsGlyphCalls() override { return false; }
    bool runsType3Glyphs() override { return false; }
    void updateLineDash(GraphicsState*) override { calls += "dash "; }
    void updateFillColorSpace(GraphicsState*) override { calls += "fillcs "; }
    void updateFillColor(GraphicsState*) override { calls += "fill "; }
    void updateStrokeColorSpace(GraphicsState*) override { calls += "strokecs "; }
    void updateStrokeColor(GraphicsState*) override { calls += "stroke "; }
    void updateTransfer(GraphicsState*) override { calls += "transfer "; }
    void updateFont(GraphicsState*) override { calls += "font"; }
    void drawImage(GraphicsState* s, PdfObject* r, Stream* str, int w, int h, ImageSampleConverter* c, const int* m,
                   bool inl) override {
        calls += inl ? "inline " : "plain ";
        // The base version still has to run, because the second test measures how far it reads the
        // inline data.
        OutputDevice::drawImage(s, r, str, w, h, c, m, inl);
    }
    std::string calls;
};

} // namespace

TEST(OutputDeviceBase, CoordinateConversions) {
    OrderDevice d;
    double m[6] = {2, 0, 0, -2, 10, 100};
    d.setDefaultTransform(m);
    int x, y;
    // x = 2 * 1 + 10 = 12 and y = -2 * 2 + 100 = 96, so this matrix also flips the y axis.
    d.userToDevice(1, 2, &x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 96);
    // -0.7 + 0.5 truncates toward zero.
    d.userToDevice(-5.35, 50, &x, &y);
    // Rounding down would give -1 here.
    EXPECT_EQ(x, 0);
    double ux, uy;
    d.deviceToUser(12, 96, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, 1);
    EXPECT_DOUBLE_EQ(uy, 2);
    // A singular transform has no inverse: points map back to the origin instead of to infinity.
    double singular[6] = {1, 2, 2, 4, 5, 5};
    // The determinant is 1 * 4 - 2 * 2 = 0.
    d.setDefaultTransform(singular);
    d.deviceToUser(12, 96, &ux, &uy);
    EXPECT_EQ(ux, 0);
    EXPECT_EQ(uy, 0);
}

TEST(OutputDeviceBase, UpdateAllOrderAndImageFallbacks) {
    OrderDevice d;
    double box[4] = {0, 0, 10, 10};
    GraphicsState state(72, 72, box, 0, false);
    d.updateAll(&state);
    // Each colour space is announced before the colour expressed in it. The font word has no
    // trailing space, so any hook after it would show up joined to it.
    EXPECT_EQ(d.calls, "dash fillcs fill strokecs stroke transfer font");

    // Masked images fall back to plain ones, never inline.
    d.calls.clear();
    Obj image = pdfStream("<< >>", "abcdef");
    PdfObject noDecode;
    noDecode.initNull();
    ImageSampleConverter conv(8, noDecode, std::make_unique<DeviceRGBColorSpace>());
    ASSERT_TRUE(conv.isOk());
    d.drawMaskedImage(&state, nullptr, image->getStream(), 2, 1, &conv, image->getStream(), 2, 1, false);
    d.drawSoftMaskedImage(&state, nullptr, image->getStream(), 2, 1, &conv, image->getStream(), 2, 1, &conv);
    EXPECT_EQ(d.calls, "plain plain ");

    // An undrawn inline image is read through: height x row bytes.
    Obj data = pdfStream("<< >>", "abcdefgh");
    d.drawImage(&state, nullptr, data->getStream(), 1, 2, &conv, nullptr, true);
    // One 8-bit RGB pixel makes a 3-byte row and two rows make 6 bytes, so the next character is
    // the seventh, g.
    EXPECT_EQ(data->getStream()->readChar(), 'g');
    Obj mask = pdfStream("<< >>", "abcdefgh");
    d.drawImageMask(&state, nullptr, mask->getStream(), 9, 3, false, true);
    // Nine 1-bit pixels round up to 2 bytes a row, and three rows again use 6 bytes.
    EXPECT_EQ(mask->getStream()->readChar(), 'g');
}
