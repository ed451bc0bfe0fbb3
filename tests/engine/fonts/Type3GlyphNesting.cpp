// Type 3 glyphs through the raster device's glyph caches: glyphs drawn from a cache land where their
// procedures painted them, and glyphs whose procedures show text in other Type 3 fonts keep their
// caches valid however many caches the inner text makes (the sanitizer build checks the memory).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/PdfTestFile.h"
#include "FontTestUtil.h"
#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

std::string stream(const std::string& text) {
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// Object 3: font A, whose glyph "a" (object 4) shows glyph "b" of font B (object 5, glyph object 6) at
// `sizes` sizes; the page (object 8) shows "a" twice at 20 points.
std::vector<std::string> nestedFonts(int sizes) {
    std::string inner = "100 0 0 0 100 100 d1 BT ";
    for (int i = 0; i < sizes; ++i) inner += "/B " + std::to_string(10 + i) + " Tf (b) Tj ";
    inner += "ET 0 0 50 50 re f";
    const std::string type3 = "/Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] "
                              "/FirstChar 97 /LastChar 98 /Widths [100 100] ";
    return {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [8 0 R] /Count 1 >>",
            "<< " + type3 + "/Encoding << /Differences [97 /a] >> /CharProcs << /a 4 0 R >> "
                            "/Resources << /Font << /B 5 0 R >> >> >>",
            stream(inner),
            "<< " + type3 + "/Encoding << /Differences [98 /b] >> /CharProcs << /b 6 0 R >> >>",
            stream("100 0 0 0 100 100 d1 0 0 100 100 re f"),
            stream("BT /A 20 Tf 10 10 Td (aa) Tj ET"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Contents 7 0 R "
            "/Resources << /Font << /A 3 0 R >> >> >>"};
}

TEST(Type3GlyphNesting, InnerTextNeverEvictsTheCacheOfAnOpenGlyph) {
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    const uint8_t white[3] = {255, 255, 255};
    for (int sizes : {1, 7, 8, 12}) {
        auto document = std::make_unique<PdfDocument>(
            new ByteString(pdftest::writePdf("type3-nesting-" + std::to_string(sizes) + ".pdf", nestedFonts(sizes))
                               .c_str()),
            nullptr, nullptr);
        ASSERT_TRUE(document->isOk());
        RasterOutputDevice device(ColorMode::Bgr24, 1, false, white, false, true);
        device.beginDocument(document->xref());
        document->displayPage(&device, 1, 72, 72, 0, false, true, true);
        // Glyph "a" fills its lower half of the cell: at 20 points from (10, 10), 10 pixels.
        uint8_t p[3];
        device.getBitmap()->getPixel(12, 80 - 12, p);
        EXPECT_EQ(p[0], 0) << sizes;
        device.getBitmap()->getPixel(32, 80 - 12, p);
        EXPECT_EQ(p[0], 0) << sizes;
        document.reset();
    }
    engineSettings = nullptr;
}

TEST(Type3GlyphNesting, CachedGlyphsKeepTheirPlaceInEveryMode) {
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    // A rectangle inside the glyph box, away from its edges: (30, 20)-(70, 70) in glyph units, 0.2 pixels
    // each at 20 points; the glyph is shown three times, 20 pixels apart, from (10, 10).
    std::vector<std::string> bodies = nestedFonts(0);
    bodies[3] = stream("100 0 0 0 100 100 d1 30 20 40 50 re f");
    bodies[6] = stream("BT /A 20 Tf 10 10 Td (aaa) Tj ET");
    auto document = std::make_unique<PdfDocument>(
        new ByteString(pdftest::writePdf("type3-cached-place.pdf", bodies).c_str()), nullptr, nullptr);
    ASSERT_TRUE(document->isOk());
    const uint8_t white[3] = {255, 255, 255};
    for (ColorMode mode : {ColorMode::Bgr24, ColorMode::Gray8, ColorMode::Bilevel}) {
        RasterOutputDevice device(mode, 1, false, white, false, true);
        device.beginDocument(document->xref());
        document->displayPage(&device, 1, 72, 72, 0, false, true, true);
        const PageBitmap* page = device.getBitmap();
        for (int glyph = 0; glyph < 3; ++glyph) {
            // Ink over x 16..24, rows 56..66 of the first glyph (its pixel edges may be partly covered).
            const int x0 = 16 + 20 * glyph;
            for (int y = 50; y < 72; ++y)
                for (int x = x0 - 4; x < x0 + 12; ++x) {
                    uint8_t p[3] = {0, 0, 0};
                    page->getPixel(x, y, p);
                    const bool inside = x > x0 && x < x0 + 7 && y > 56 && y < 65;
                    const bool outside = x < x0 - 1 || x > x0 + 8 || y < 55 || y > 66;
                    if (inside) {
                        EXPECT_LT(p[0], 128) << int(mode) << " glyph " << glyph << " at " << x << "," << y;
                    }
                    if (outside) {
                        EXPECT_EQ(p[0], 255) << int(mode) << " glyph " << glyph << " at " << x << "," << y;
                    }
                }
        }
    }
    engineSettings = nullptr;
}

} // namespace
