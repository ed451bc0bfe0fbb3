#pragma once
// Pages drawn through the raster device at 72 dpi, one pixel per point, with settings of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FontTestUtil.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

class FontPageTest : public ::testing::Test {
protected:
    void TearDown() override {
        device.reset();
        engineSettings = nullptr;
    }

    // New settings (read from the settings file of that name, may be null), with the standard fonts found,
    // and a new device.
    void makeSettings(const char* settingsFile) {
        device.reset();
        engineSettings = nullptr;
        settings = std::make_unique<EngineSettings>(settingsFile);
        engineSettings = settings.get();
        settings->findBaseFontFiles(nullptr);
        const uint8_t white[3] = {255, 255, 255};
        device = std::make_unique<RasterOutputDevice>(ColorMode::Bgr24, 1, false, white, false, true);
    }

    // The pixels of a page (BGR rows), and the number of dark ones.
    std::vector<uint8_t> render(PdfDocument& document, int page, int* ink = nullptr) {
        document.displayPage(device.get(), page, 72, 72, 0, false, true, true);
        const PageBitmap* bitmap = device->getBitmap();
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < bitmap->height; ++y)
            pixels.insert(pixels.end(), bitmap->rowPointer(y), bitmap->rowPointer(y) + 3 * bitmap->width);
        if (ink) {
            *ink = 0;
            for (size_t i = 0; i < pixels.size(); i += 3) *ink += pixels[i] < 128;
        }
        return pixels;
    }

    fonttest::IsolatedHome home;
    std::unique_ptr<EngineSettings> settings;
    std::unique_ptr<RasterOutputDevice> device;
};
