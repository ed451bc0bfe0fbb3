// Fonts drawn with a display font in place of a program that is missing or cannot be used (fixtures of
// tests/data/fonts, written by make_fixtures.py), through the raster device at 72 dpi.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FontPageTest.h"
#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontPaths.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

class SubstituteFonts : public FontPageTest {
protected:
    void SetUp() override { useSettings(""); }
    void TearDown() override {
        document.reset();
        FontPageTest::TearDown();
    }
    // Settings read from a file of these lines.
    void useSettings(const std::string& lines) {
        document.reset();
        makeSettings(dir.write("settings", lines).c_str());
    }
    void open(const char* name) {
        const std::string path = std::string(QM_TEST_DATA_DIR) + "/fonts/" + name;
        document = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(document->isOk()) << path;
        device->beginDocument(document->xref());
    }
    std::vector<uint8_t> render(int page, int* ink = nullptr) { return FontPageTest::render(*document, page, ink); }

    fonttest::TempDir dir;
    std::unique_ptr<PdfDocument> document;
};

// A program whose Flate stream ends early (a TrueType one, a Type 1 one) cannot be loaded: the text is
// drawn with the display font of the font's name, exactly as for the same font without a program.
TEST_F(SubstituteFonts, CutOffProgramsGiveWayToTheDisplayFont) {
    if (!settings->findFontFile(ByteString("Helvetica"))) GTEST_SKIP() << "no display font for Helvetica";
    open("cut-programs.pdf");
    int ink = 0;
    const std::vector<uint8_t> withoutProgram = render(3, &ink);
    EXPECT_GT(ink, 100);
    EXPECT_EQ(render(1), withoutProgram) << "TrueType";
    EXPECT_EQ(render(2), withoutProgram) << "Type 1";
}

// A CID font of an Adobe collection without a program, and without a CID font in the settings, is drawn
// with an installed font for the collection's language, its CIDs mapped through the collection's
// CID-to-Unicode map; a serif one (Ryumin) with a serif design. A collection without a language draws
// nothing.
TEST_F(SubstituteFonts, InstalledFontsStandInForTheAdobeCollections) {
    if (!settings->findSystemCIDFont(ByteString("Adobe-Japan1"), false) ||
        !settings->findSystemCIDFont(ByteString("Adobe-Japan1"), true) ||
        !settings->findSystemCIDFont(ByteString("Adobe-GB1"), false))
        GTEST_SKIP() << "no CJK fonts installed (fonts-noto-cjk)";
    ToUnicodeMap* japan = settings->getCIDToUnicode(ByteString("Adobe-Japan1"));
    if (!japan) GTEST_SKIP() << "no CID-to-Unicode maps";
    japan->release();
    open("collection-substitutes.pdf");
    int serifInk = 0, sansInk = 0, chineseInk = 0, noneInk = 0;
    const std::vector<uint8_t> serif = render(1, &serifInk), sans = render(2, &sansInk);
    render(3, &chineseInk);
    render(4, &noneInk);
    // "ABC" at 16 points.
    EXPECT_GT(serifInk, 60);
    EXPECT_GT(sansInk, 60);
    EXPECT_GT(chineseInk, 60);
    EXPECT_NE(serif, sans);
    EXPECT_EQ(noneInk, 0);
}

// A CID font that the settings register for the collection wins over the installed one.
TEST_F(SubstituteFonts, TheSettingsCidFontWins) {
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!settings->findSystemCIDFont(ByteString("Adobe-Japan1"), false) || !isRegularFile(dejaVu.c_str()))
        GTEST_SKIP() << "no CJK fonts or no DejaVu Sans installed";
    open("collection-substitutes.pdf");
    const std::vector<uint8_t> installed = render(2);
    useSettings("displayCIDFontTrueType Adobe-Japan1 " + dejaVu + "\n");
    open("collection-substitutes.pdf");
    int ink = 0;
    EXPECT_NE(render(2, &ink), installed);
    EXPECT_GT(ink, 60);
}

} // namespace
