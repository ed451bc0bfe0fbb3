// Font objects shared by the pages of a document through the raster device, and dropped with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/PdfTestFile.h"
#include "FontPageTest.h"
#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontObjectCache.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

class DocumentFonts : public FontPageTest {
protected:
    void SetUp() override { makeSettings(nullptr); }

    // Pages each drawing "Hi" with their own Font resource dictionary (text of a Font dictionary);
    // object 3 is a font dictionary that the pages may name.
    std::unique_ptr<PdfDocument> open(const std::string& name, const std::string& font,
                                      const std::vector<std::string>& pageFonts) {
        const int pageCount = int(pageFonts.size());
        std::string kids;
        for (int i = 0; i < pageCount; ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                               std::to_string(pageCount) + " >>",
                                           font, "<< /Length 31 >>\nstream\nBT /F 40 Tf 10 20 Td (Hi) Tj ET\nendstream"};
        for (int i = 0; i < pageCount; ++i) {
            bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Contents 4 0 R /Resources << /Font " +
                             pageFonts[size_t(i)] + " >> >>");
            bodies.push_back("<< /F 3 0 R >>"); // unused, keeps page objects at odd numbers
        }
        auto document = std::make_unique<PdfDocument>(new ByteString(pdftest::writePdf(name, bodies).c_str()),
                                                      nullptr, nullptr);
        EXPECT_TRUE(document->isOk());
        device->beginDocument(document->xref());
        return document;
    }
};

TEST_F(DocumentFonts, PagesShareOneFontObjectPerReference) {
    if (!settings->findFontFile(ByteString("Helvetica"))) GTEST_SKIP() << "no display font for Helvetica";
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    auto document = open("document-fonts.pdf", helvetica,
                         {"<< /F 3 0 R >>", "<< /F 3 0 R /G 3 0 R >>",
                          "<< /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"});
    ASSERT_NE(device->documentFonts(), nullptr);
    const std::vector<uint8_t> first = render(*document, 1);
    const std::vector<uint8_t> second = render(*document, 2);
    EXPECT_EQ(device->documentFonts()->size(), 1);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::vector<uint8_t>(first.size(), 255)); // the text is drawn
    // A direct font dictionary is built for its page and not kept.
    EXPECT_EQ(render(*document, 3), first);
    EXPECT_EQ(device->documentFonts()->size(), 1);

    // The next document starts empty, though its font has the same object number.
    document.reset();
    auto other = open("document-fonts-2.pdf", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                      {"<< /F 3 0 R >>"});
    EXPECT_EQ(device->documentFonts()->size(), 0);
    EXPECT_NE(render(*other, 1), first);
    EXPECT_EQ(device->documentFonts()->size(), 1);
}

} // namespace
