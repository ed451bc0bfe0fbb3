// Pages whose rendering disagreed with an independent renderer, reduced to small fixtures
// (tests/data/raster/quality, written by make_fixtures.py) and drawn at 72 dpi, one pixel per point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

struct Rgb {
    int r, g, b;
};

class RenderAgreement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!engineSettings) {
            engineSettings = new EngineSettings("");
            engineSettings->findBaseFontFiles(nullptr);
            ownsSettings = true;
        }
    }
    static void TearDownTestSuite() {
        if (ownsSettings) {
            delete engineSettings;
            engineSettings = nullptr;
        }
    }

    void render(const char* name) {
        const std::string path = std::string(QM_TEST_DATA_DIR) + "/raster/quality/" + name;
        document = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(document->isOk()) << path;
        const uint8_t white[3] = {255, 255, 255};
        device = std::make_unique<RasterOutputDevice>(ColorMode::Bgr24, 1, false, white, false, true);
        device->beginDocument(document->xref());
        document->displayPage(device.get(), 1, 72, 72, 0, false, true, true);
    }

    // Pixels of the box (inclusive, device rows from the top) within 40 levels of the colour.
    int count(int x0, int y0, int x1, int y1, Rgb c) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                uint8_t p[3];
                device->getBitmap()->getPixel(x, y, p);
                n += std::abs(p[0] - c.r) <= 40 && std::abs(p[1] - c.g) <= 40 && std::abs(p[2] - c.b) <= 40;
            }
        return n;
    }

    static inline bool ownsSettings = false;
    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<RasterOutputDevice> device;
};

TEST_F(RenderAgreement, TextFilledWithAPatternPaintsThePatternInsideTheGlyphs) {
    render("pattern-text.pdf");
    const Rgb green{0, 255, 0}, red{255, 0, 0}, black{0, 0, 0};
    // Three letters of about 29 points from x = 5: each one's stems are green, the second and third
    // where the previous one ended.
    EXPECT_GT(count(5, 10, 33, 40, green), 80);
    EXPECT_GT(count(34, 10, 62, 40, green), 80);
    EXPECT_GT(count(63, 10, 95, 40, green), 20);
    // The pattern stays inside the glyphs: the page above the letters and the counter of the first one
    // are white, and nothing is painted black.
    EXPECT_EQ(count(0, 0, 99, 8, green), 0);
    EXPECT_EQ(count(12, 12, 25, 20, green), 0);
    EXPECT_EQ(count(0, 0, 99, 49, black), 0);
    // Fill-and-stroke mode still strokes, and only the third letter.
    EXPECT_GT(count(63, 10, 95, 40, red), 20);
    EXPECT_EQ(count(0, 0, 60, 49, red), 0);
}

}  // namespace
