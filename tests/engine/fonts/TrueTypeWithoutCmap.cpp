// Embedded TrueType programs without a cmap table: which glyph each code of a simple font takes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/PdfTestFile.h"
#include "FontTestUtil.h"
#include "SfntTestUtil.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/fonts/TrueTypeFontFile.h"

namespace {

using namespace sfnttest;

// A post table of format 2 giving glyph g the standard name index names[g].
std::string postFormat2(const std::vector<uint32_t>& names) {
    std::string s = be32(0x00020000) + std::string(28, '\0') + be16(uint32_t(names.size()));
    for (uint32_t n : names) s += be16(n);
    return s;
}

TEST(TrueTypeWithoutCmap, GlyphsFollowTheEncodingNamesWhenTheFontIsNotSymbolic) {
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    struct Case {
        const char* what;
        const char* flags;
        uint32_t glyphs;
        std::vector<uint32_t> post; // empty: no post table
        int code, glyph;
    } cases[] = {
        // Subsets that keep the indices of Arial: no post, the standard Macintosh order.
        {"no post", "32", 40, {}, 'A', 36},
        {"no post, space", "32", 40, {}, ' ', 3},
        // post names win over the order.
        {"post names", "32", 6, {0, 0, 0, 3, 0, 36}, 'A', 5},
        // Names that find nothing leave the codes as glyph indices.
        {"names find nothing", "32", 3, {}, 2, 2},
        // Symbolic fonts take the codes as glyph indices.
        {"symbolic", "4", 70, {}, 'A', 'A'},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> loca(c.glyphs + 1);
        for (uint32_t g = 0; g <= c.glyphs; ++g) loca[g] = 4 * g;
        Tables tables = minimalFont(loca, c.glyphs);
        if (!c.post.empty()) tables["post"] = postFormat2(c.post);
        const std::string program = writeTables(tables);
        std::unique_ptr<TrueTypeFontFile> file(
            TrueTypeFontFile::fromBuffer(program.data(), int32_t(program.size())));
        ASSERT_TRUE(file);
        ASSERT_EQ(file->cmapCount(), 0);

        const std::string name = std::string("ttnocmap") + std::to_string(n++) + ".pdf";
        PdfDocument document(new ByteString(pdftest::writePdf(name, {
            "<< /Type /Catalog /Pages 4 0 R >>",
            "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding "
            "/FontDescriptor 3 0 R >>",
            std::string("<< /Type /FontDescriptor /Flags ") + c.flags + " >>",
            "<< /Type /Pages /Kids [] /Count 0 >>"}).c_str()), nullptr, nullptr);
        ASSERT_TRUE(document.isOk());
        PdfObject dict;
        loadIndirectObject(document.xref(), 2, 0, &dict);
        ASSERT_TRUE(dict.isDictionary());
        std::unique_ptr<Font> font(Font::make(document.xref(), "F1", 2, 0, dict.getDictionary()));
        dict.release();
        ASSERT_TRUE(font);
        uint16_t* table = static_cast<SimpleFont*>(font.get())->codeToGlyphTable(file.get());
        EXPECT_EQ(table[c.code], c.glyph);
        freeMemory(table);
    }
    engineSettings = nullptr;
}

} // namespace
