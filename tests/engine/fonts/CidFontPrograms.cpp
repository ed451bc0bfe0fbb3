// Which embedded program a CID font takes from its descriptor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../core/PdfTestFile.h"
#include "FontTestUtil.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/Font.h"

namespace {

// The stream is a single byte, so the expected kind follows from the font's subtype and the
// descriptor's keys, not from the program's contents. FontFile alone serves a CIDFontType0 but is
// reported and left unused for a CIDFontType2. When FontFile2 is there too it wins, and the kind
// becomes CidTrueType even though the subtype says CIDFontType0.
TEST(CidFontPrograms, ACIDFontType0TakesAType1Program) {
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    struct Case {
        const char* what;
        const char* subtype;
        const char* descriptor;
        FontKind kind;
        bool embedded;
        size_t errors;
    } cases[] = {
        {"CIDFontType0 with FontFile", "/CIDFontType0", "<< /FontFile 4 0 R >>", FontKind::CidType0, true, 0},
        // A Type 1 program never serves TrueType glyphs.
        {"CIDFontType2 with FontFile", "/CIDFontType2", "<< /FontFile 4 0 R >>", FontKind::CidTrueType, false, 1},
        // Beside a program of the CID kinds it is passed over.
        {"CIDFontType0 with FontFile and FontFile2", "/CIDFontType0", "<< /FontFile 4 0 R /FontFile2 4 0 R >>",
         FontKind::CidTrueType, true, 2},
    };
    // Gives each case its own file name.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("cidprogram") + std::to_string(n++) + ".pdf";
        // Objects are numbered by their place in the list: 2 is the Type0 font, 3 the descriptor,
        // 4 the program stream and 5 the CID font. The references in the texts depend on this
        // order.
        PdfDocument document(
            new ByteString(pdftest::writePdf(
                               name, {"<< /Type /Catalog /Pages 6 0 R >>",
                                      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R] >>",
                                      c.descriptor, "<< /Length 1 >>\nstream\nx\nendstream",
                                      std::string("<< /Subtype ") + c.subtype +
                                          " /FontDescriptor 3 0 R /CIDSystemInfo << /Registry (Adobe) "
                                          "/Ordering (Identity) /Supplement 0 >> >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>"})
                               .c_str()),
            nullptr, nullptr);
        ASSERT_TRUE(document.isOk());
        PdfObject dict;
        loadIndirectObject(document.xref(), 2, 0, &dict);
        ASSERT_TRUE(dict.isDictionary());
        // Starts after the document and the font dictionary are loaded, so only reports from
        // Font::make count.
        ErrorCapture errors;
        std::unique_ptr<Font> font(Font::make(document.xref(), "F1", 2, 0, dict.getDictionary()));
        dict.release();
        ASSERT_TRUE(font && font->isOk());
        EXPECT_EQ(font->getKind(), c.kind);
        // A negative object number means that no embedded program was taken.
        EXPECT_EQ(font->getEmbeddedFile().num >= 0, c.embedded);
        EXPECT_EQ(errors.count(), c.errors);
    }
    engineSettings = nullptr;
}

} // namespace
