/*
 * Checks the glyph width tables and code-to-name arrays of the standard fonts, first against fixed
 * values and then against data installed on the machine. The tests that go through
 * StandardFontTable share a fixture, which sets the table up before a test and releases it
 * afterwards; the hash table test and the MacExpert test use their own data or a plain array and
 * run without it. The two comparisons with installed files parse the text into names and numbers,
 * and skip when the files are not there. Several tests rely on position: index i in a local list
 * must mean the same font as index i in StandardFontTable::fonts.
 */
#include "engine/fonts/StandardFontTable.h"

#include <gtest/gtest.h>

#include <glob.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fonts/FontPaths.h"
#include "engine/fonts/SimpleFontTables.h"
#include "engine/fonts/StandardFontData.h"

namespace {

class StandardFontTableTest : public ::testing::Test {
  protected:
    void SetUp() override { StandardFontTable::setUp(); }
    // GoogleTest runs this after a failed ASSERT or a skip in the test body too, so an early
    // return does not leave the table set up for the next test.
    void TearDown() override { StandardFontTable::release(); }
};

TEST(GlyphWidthTableTest, LookupByExactName) {
    // "A" stands here twice on purpose: the later entry has to win, so a lookup gives 3 and not 1.
    // The bucket count is still 5, the number of entries passed in, although there are four
    // distinct names.
    static const GlyphWidthEntry entries[] = {{"A", 1}, {"B", 2}, {"A", 3}, {"space", 4}, {"eacute", 5}};
    GlyphWidthTable table(entries, 5);
    EXPECT_EQ(table.bucketCount(), 5);
    const struct {
        const char* name;
        bool found;
        uint16_t value;
    } cases[] = {{"A", true, 3},       {"B", true, 2},  {"space", true, 4},   {"a", false, 99},
                 {"Space", false, 99}, {"", false, 99}, {"eacut", false, 99}, {"eacutee", false, 99}};
    // 99 is no width in the table, so finding it unchanged after a miss proves that lookup leaves
    // the output alone when it returns false. The misses differ from present names by case ("a",
    // "Space"), by a missing last letter ("eacut") or by an extra one ("eacutee"), so a comparison
    // of prefixes would be caught.
    for (const auto& c : cases) {
        uint16_t value = 99;
        EXPECT_EQ(table.lookup(c.name, &value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // Every absent name, whatever its bucket, is told apart from the names present.
    for (const char* absent : {"C", "D", "E", "F", "G", "H", "I", "J"}) {
        uint16_t value = 99;
        EXPECT_FALSE(table.lookup(absent, &value)) << absent;
    }
}

TEST_F(StandardFontTableTest, EntriesAndBucketCounts) {
    const struct {
        const char* name;
        int buckets;
    } cases[] = {{"Courier", 315},
                 {"Courier-Bold", 315},
                 {"Courier-BoldOblique", 315},
                 {"Courier-Oblique", 315},
                 {"Helvetica", 315},
                 {"Helvetica-Bold", 316},
                 {"Helvetica-BoldOblique", 315},
                 {"Helvetica-Oblique", 315},
                 {"Symbol", 190},
                 {"Times-Bold", 315},
                 {"Times-BoldItalic", 315},
                 {"Times-Italic", 315},
                 {"Times-Roman", 315},
                 {"ZapfDingbats", 202}};
    // Has to stop the test on a mismatch, because the loop below indexes cases with the table's
    // own count.
    ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(StandardFontTable::fontCount));
    for (int i = 0; i < StandardFontTable::fontCount; ++i) {
        const StandardFontEntry& font = StandardFontTable::fonts[i];
        EXPECT_STREQ(font.name, cases[i].name);
        ASSERT_NE(font.widths, nullptr);
        EXPECT_EQ(font.widths->bucketCount(), cases[i].buckets) << font.name;
        // Compares addresses: find hands out the table's own entry, not a copy or an equal one.
        EXPECT_EQ(StandardFontTable::find(font.name), &font);
    }
    EXPECT_EQ(StandardFontTable::find("Arial"), nullptr);
    // The order differs from that of fonts: within a family it runs regular, italic, bold, bold
    // italic. Position is thus 4 * family + 1 for italic + 2 for bold. Times-Bold is at 4 * 2 + 2
    // = 10 here but at index 9 in fonts, so fallback[10] must hold 9.
    const char* fallbackNames[] = {
        "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic"};
    for (int i = 0; i < StandardFontTable::fallbackCount; ++i)
        EXPECT_STREQ(StandardFontTable::fonts[StandardFontTable::fallback[i]].name, fallbackNames[i]);
}

TEST_F(StandardFontTableTest, WidthsAndEncodings) {
    const struct {
        const char* font;
        const char* glyph;
        int width; // -1: absent
    } cases[] = {{"Helvetica", "A", 667},           {"Helvetica", "space", 278},
                 {"Courier-Bold", "W", 600},        {"Times-Roman", "a", 444},
                 {"Symbol", "alpha", 631},          {"ZapfDingbats", "a1", 974},
                 {"Helvetica", "alpha", -1},        {"Symbol", "A", -1},
                 {"Helvetica", "commaaccent", 250}, {"Helvetica-Bold", "nbspace", 278},
                 {"Helvetica", "nbspace", -1}};
    // A width of -1 in a case means that the glyph is absent; 12345 must then survive the call.
    // Font names in the cases have to be ones that find knows, since its result is used directly.
    for (const auto& c : cases) {
        uint16_t width = 12345;
        bool found = StandardFontTable::find(c.font)->widths->lookup(c.glyph, &width);
        EXPECT_EQ(found, c.width >= 0) << c.font << " " << c.glyph;
        EXPECT_EQ(width, c.width >= 0 ? c.width : 12345) << c.font << " " << c.glyph;
    }
    // The codes are picked where the encodings part: 0x27 is quoteright in the standard encoding
    // but quotesingle in WinAnsi, and 0x80 is Euro in WinAnsi but Adieresis in MacRoman. A code
    // without a glyph holds a null pointer, not an empty name.
    EXPECT_STREQ(standardEncoding[0x41], "A");
    EXPECT_STREQ(standardEncoding[0x27], "quoteright");
    EXPECT_STREQ(standardEncoding[0xE1], "AE");
    EXPECT_STREQ(winAnsiEncoding[0x80], "Euro");
    EXPECT_STREQ(winAnsiEncoding[0x27], "quotesingle");
    EXPECT_STREQ(macRomanEncoding[0x80], "Adieresis");
    EXPECT_STREQ(macRomanEncoding[0xDB], "currency");
    EXPECT_STREQ(symbolEncoding[0x61], "alpha");
    EXPECT_STREQ(symbolEncoding[0xF0], "apple");
    EXPECT_STREQ(zapfDingbatsEncoding[0x21], "a1");
    EXPECT_EQ(standardEncoding[0x7F], nullptr);
    EXPECT_EQ(StandardFontTable::find("Symbol")->builtinEncoding, symbolEncoding);
}

// The installed URW metrics are the oracle: each width of the tables equals the AFM width of the same
// glyph in the face that stands in for the standard font.
TEST_F(StandardFontTableTest, WidthsEqualTheInstalledUrwMetrics) {
    const char* dir = "/usr/share/fonts/type1/urw-base35/";
    // Must follow the order of StandardFontTable::fonts, which is not regular, bold, italic
    // throughout: index 9 is Times-Bold and index 12 is Times-Roman, hence NimbusRoman-Bold before
    // NimbusRoman-Regular.
    const char* faces[StandardFontTable::fontCount] = {
        "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
        "NimbusSans-Regular",   "NimbusSans-Bold",   "NimbusSans-BoldItalic",   "NimbusSans-Italic",
        "StandardSymbolsPS",    "NimbusRoman-Bold",  "NimbusRoman-BoldItalic",  "NimbusRoman-Italic",
        "NimbusRoman-Regular",  "D050000L"};
    // Probes the first face alone. If that one is installed and another is missing, the test fails
    // at the empty map below instead of skipping.
    if (!isRegularFile((std::string(dir) + faces[0] + ".afm").c_str()))
        GTEST_SKIP() << "fonts-urw-base35 absent";
    // The code may be negative, as AFM gives -1 to glyphs outside the built-in encoding. "C 65 ;
    // WX 667 ; N A ;" yields the pair A and 667; the code itself is not used.
    const std::regex metric("^C (-?\\d+) ; WX (\\d+) ; N (\\S+) ;");
    int compared = 0;
    for (int i = 0; i < StandardFontTable::fontCount; ++i) {
        std::ifstream afm(std::string(dir) + faces[i] + ".afm");
        std::map<std::string, int> widths;
        std::string line;
        std::smatch m;
        while (std::getline(afm, line)) {
            if (std::regex_search(line, m, metric)) widths.emplace(m[3], std::stoi(m[2]));
        }
        ASSERT_FALSE(widths.empty()) << faces[i];
        const StandardFontEntry& font = StandardFontTable::fonts[i];
        for (int k = 0; k < *font.widthCount; ++k) {
            const GlyphWidthEntry& entry = font.widthEntries[k];
            auto found = widths.find(entry.name);
            // commaaccent and nbspace are not URW glyph names.
            if (found == widths.end()) {
                EXPECT_TRUE(std::string(entry.name) == "commaaccent" || std::string(entry.name) == "nbspace")
                    << font.name << " " << entry.name;
                continue;
            }
            EXPECT_EQ(entry.width, found->second) << font.name << " " << entry.name;
            ++compared;
        }
    }
    // Shows that the loops really compared something: 12 * 314 + 190 + 202 = 4160 glyphs. The
    // names skipped above are not counted, so a table that lost an entry fails here even if its
    // remaining widths agree.
    EXPECT_EQ(compared, 12 * 314 + 190 + 202);
}

// Ghostscript's encoding resource holds the published MacExpertEncoding (".notdef" where a code has no
// glyph): every one of the 256 codes agrees with it.
TEST(NamedEncodingTest, MacExpertEqualsTheInstalledGhostscriptTable) {
    glob_t found;
    std::string path;
    if (glob("/usr/share/ghostscript/*/Resource/Init/gs_mex_e.ps", 0, nullptr, &found) == 0)
        path = found.gl_pathv[0];
    // The path has been copied into a string by now; gl_pathv is gone after this call.
    globfree(&found);
    if (path.empty()) GTEST_SKIP() << "ghostscript absent";
    std::ifstream in(path);
    std::string word;
    // The reading is done in the condition, so the body stays empty. If the word is not found, the
    // stream is exhausted, the next loop adds nothing and the size check fails.
    while (in >> word && word != "/MacExpertEncoding") {
    }
    std::vector<std::string> names;
    // Keeps words that start with a slash and drops the slash, so "/space" gives "space"; other
    // words, such as brackets, are passed over.
    while (in >> word && word != "packedarray")
        if (word.size() > 1 && word[0] == '/') names.push_back(word.substr(1));
    ASSERT_EQ(names.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        const char* ours = macExpertEncoding[code];
        EXPECT_EQ(ours ? ours : ".notdef", names[size_t(code)]) << "code 0x" << std::hex << code;
    }
}

} // namespace
