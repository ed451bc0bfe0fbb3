/*
 * Loads a fixture PDF, draws it and reads pixels back for the tests to compare. render() calls
 * open(), which makes a new document and a new device, then draws the one into the other; pixel()
 * and count() read that device's bitmap, so a render must come first. The global engine settings
 * are set up once a suite, before a document is opened.
 */
#pragma once
// Page 1 of a small PDF under tests/data/raster/<folder> drawn through the interpreter into the raster
// device at 72 dpi, one pixel per point, as the render session draws it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

struct Rgb {
    int r, g, b;
};

class FixturePageTest : public ::testing::Test {
protected:
    FixturePageTest(const char* folder, ColorMode mode) : folder(folder), mode(mode) {}

    static void SetUpTestSuite() {
        // Settings that already exist are used as they are; ownsSettings records that this suite
        // made them, so the tear-down deletes only its own.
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
            ownsSettings = false;
        }
    }

    void open(const char* name, bool drawText = true) {
        const std::string path = std::string(QM_TEST_DATA_DIR) + "/raster/" + folder + "/" + name;
        document = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(document->isOk()) << path;
        const uint8_t white[3] = {255, 255, 255};
        device = std::make_unique<RasterOutputDevice>(mode, 1, false, white, false, true);
        device->setDrawText(drawText);
        device->beginDocument(document->xref());
    }
    void render(const char* name, bool drawText = true) {
        open(name, drawText);
        document->displayPage(device.get(), 1, 72, 72, 0, false, true, true);
    }

    Rgb pixel(int x, int y) const {
        uint8_t p[3];
        device->getBitmap()->getPixel(x, y, p);
        return {p[0], p[1], p[2]};
    }
    // Pixels of the box (inclusive, device rows from the top) within tolerance levels of the colour.
    int count(int x0, int y0, int x1, int y1, Rgb c, int tolerance = 40) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Rgb p = pixel(x, y);
                // Each channel is compared by itself: at the default 40, green {0, 255, 0} takes
                // in {40, 215, 40} but not {0, 214, 0}.
                n += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
                     std::abs(p.b - c.b) <= tolerance;
            }
        return n;
    }

    static inline bool ownsSettings = false;
    // Only the pointer is kept, so the name must outlive the fixture, as a string literal does.
    const char* folder;
    ColorMode mode;
    // Declared before the device, so the device, which was given this document's xref, is
    // destroyed first.
    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<RasterOutputDevice> device;
};
