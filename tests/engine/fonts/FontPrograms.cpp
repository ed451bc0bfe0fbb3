// The font-program parsers against FreeType reading the same files.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Memory.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/FontFile.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"

namespace {

// The URW fonts are looked up at fixed system paths. The comparisons that use them skip when no
// matching file is found, so these tests do not fail on a machine without the fonts.
const char* const urwDirectory = "/usr/share/fonts/type1/urw-base35";
const char* const urwOpenTypeDirectory = "/usr/share/fonts/opentype/urw-base35";

// Walks each directory with its subfolders and gathers the paths whose extension equals ext, dot
// included (".t1", not "t1"). A directory that doesn't exist is passed over, so an empty result
// means nothing is installed, which callers turn into a skip.
std::vector<std::string> filesWithExtension(const std::vector<std::string>& directories, const std::string& ext) {
    std::vector<std::string> out;
    for (const std::string& d : directories) {
        std::error_code ec;
        if (!std::filesystem::is_directory(d, ec)) continue;
        for (auto& entry : std::filesystem::recursive_directory_iterator(d, ec))
            if (entry.path().extension() == ext) out.push_back(entry.path().string());
    }
    // Directory iteration has no specified order; sorting keeps the sequence of files, and so of
    // failures, the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// A file that can't be opened gives an empty string rather than an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own FreeType library. Tests release their faces with FT_Done_Face at the end
// of each round; a face left open when an ASSERT leaves the test early is released along with the
// library in TearDown.
class FreeTypeOracle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
    void TearDown() override { FT_Done_FreeType(library); }
    // Opens the first face of the file. EXPECT is used because ASSERT can't return from a function
    // with a result, so a failure comes back as null and the caller has to assert on it before
    // use. The caller owns the face.
    FT_Face open(const std::string& path) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
        return face;
    }
    // A nonzero result from FreeType is an error, reported here as an empty name; callers can't
    // tell it from a glyph whose name is empty.
    static std::string glyphName(FT_Face face, FT_UInt glyph) {
        char buffer[256] = {};
        if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer)) return "";
        return buffer;
    }
    FT_Library library = nullptr;
};

// A bare FontFile over a given buffer, so that the inherited readers can be called without any
// font format on top.
struct Probe : FontFile {
    Probe(const char* d, int32_t n) : FontFile(d, n, false) {}
};

} // namespace

// A read past either end must return 0 and clear ok. The flag is set back to true after each
// expected failure so that the next one is seen on its own.
TEST(FontFileReaders, BoundsAndWidths) {
    const char bytes[] = {'\x12', '\x34', '\x56', '\x78', '\xFF', '\xFE'};
    Probe p(bytes, 6);
    bool ok = true;
    // The same two bytes, FF FE, read both ways: 65534 unsigned, and 65534 - 65536 = -2 signed.
    EXPECT_EQ(p.readU16(4, &ok), 0xFFFE);
    EXPECT_EQ(p.readS16(4, &ok), -2);
    EXPECT_TRUE(ok);
    // Offset 5 holds the last byte, so a two-byte read there would need byte 6, which is outside
    // the buffer.
    EXPECT_EQ(p.readU16(5, &ok), 0);
    EXPECT_FALSE(ok);
    ok = true;
    // Bytes 1 to 3 are joined with the highest first: 34 56 78. A width of zero reads nothing,
    // yields 0 and does not count as a failure.
    EXPECT_EQ(p.readUVar(1, 3, &ok), 0x345678u);
    EXPECT_EQ(p.readUVar(1, 0, &ok), 0u);
    // Four bytes from offset 2 end exactly at the sixth byte; from offset 3 they would run one
    // past it.
    EXPECT_EQ(p.readU32(2, &ok), 0x5678FFFEu);
    EXPECT_TRUE(ok);
    EXPECT_EQ(p.readU32(3, &ok), 0u);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(p.readU8(-1, &ok), 0);
    EXPECT_FALSE(ok);
    // Arguments are start and length: 0 + 6 just fits, 1 + 6 does not. The last two cases have
    // sums that overflow 32 and 64 bits, so a check that compared a wrapped sum with the file
    // length would wrongly accept them.
    EXPECT_TRUE(p.checkRegion(0, 6));
    EXPECT_FALSE(p.checkRegion(1, 6));
    EXPECT_FALSE(p.checkRegion(0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_FALSE(p.checkRegion(INT64_MAX, 2));
}

TEST(FontFileReaders, EmptyFileIsNoProgram) {
    std::string path = std::filesystem::temp_directory_path() / "qm-empty-font.bin";
    { std::ofstream(path, std::ios::binary); }
    // Starts at -1 so that the 0 expected below can only have been written by the call.
    int32_t length = -1;
    // An empty file still gives a block, which the caller must release with freeMemory; null is
    // kept for a file that can't be read, as the last check shows. The font factories, in
    // contrast, return null for the empty file.
    char* block = FontFile::readFontFile(path.c_str(), &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 0);
    freeMemory(block);
    EXPECT_EQ(CffFontFile::fromFile(path.c_str()), nullptr);
    EXPECT_EQ(TrueTypeFontFile::fromFile(path.c_str()), nullptr);
    std::filesystem::remove(path);
    EXPECT_EQ(FontFile::readFontFile("/nonexistent/font.pfa", &length), nullptr);
}

// The entries mix the line endings LF, CR LF and CR, and write one code in octal: 8#101 is 65. 255
// is the highest code accepted.
TEST(Type1Header, EncodingLines) {
    const std::string text =
        "%!PS-AdobeFont-1.0: Test\n"
        "/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\n"
        "dup 8#101 /A put\r\n"
        "\tdup 66 /B put\r"
        "dup 300 /x put\n"
        "dup 256 /y put\n"
        "dup 255 /ydieresis put\n"
        "readonly def\n"
        "dup 67 /C put\n"
        "/FontName /Test-Font def\n";
    std::unique_ptr<Type1FontFile> file(Type1FontFile::fromBuffer(text.data(), int32_t(text.size())));
    ASSERT_NE(file->name(), nullptr);
    EXPECT_STREQ(file->name()->cString(), "Test-Font");
    const char* const* enc = file->encoding();
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(enc[65], "A");
    EXPECT_STREQ(enc[66], "B");
    EXPECT_STREQ(enc[255], "ydieresis");
    // The entry for 67 stands after the def that closes the encoding, so it must not be taken up.
    EXPECT_EQ(enc[67], nullptr);
    // 300 cut to eight bits would be 300 - 256 = 44, so a name here would betray a wrapped code.
    // It also shows that the .notdef loop leaves its codes null.
    EXPECT_EQ(enc[44], nullptr); // 300 and 256 are out of range
}

// The clear text is read as tokens: entries may share a line, and comments and strings hide what
// looks like a key inside them.
TEST(Type1Header, EncodingTokensWhateverTheLines) {
    // In the third case the percent sign hides the entry for 65 up to the line end, and the string
    // runs past the nested pair and the escaped parenthesis, hiding both the entry for 67 and the
    // name Z. In the fourth, the doubled dup still yields A, 66 is lost for want of a name while
    // 67 is kept, and 68 has no name either.
    const struct {
        const char* text;
        const char* name;
        const char* codes[4]; // names at codes 65 to 68, "" for none
    } cases[] = {
        {"/FontName /One def /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put "
         "dup 66 /B put dup 67 /C put readonly def\n",
         "One",
         {"A", "B", "C", ""}},
        {"/FontName /Two def\n/Encoding 256 array\ndup 65 /A put dup 66 /B put\ndup 67/C put dup 68 /D\nput\n"
         "readonly def\n",
         "Two",
         {"A", "B", "C", "D"}},
        {"/Encoding 256 array\n% dup 65 /X put\ndup 66 /B put\n/Notice (dup 67 /Y put (nested) \\) /FontName /Z)"
         " readonly def\n/FontName /Three def\n",
         "Three",
         {"", "B", "", ""}},
        // A broken entry does not swallow the entry after it.
        {"/Encoding 256 array dup dup 65 /A put dup 66 dup 67 /C put dup 68 put def /FontName /Four def",
         "Four",
         {"A", "", "C", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        std::unique_ptr<Type1FontFile> file(Type1FontFile::fromBuffer(text.data(), int32_t(text.size())));
        ASSERT_NE(file->name(), nullptr);
        EXPECT_STREQ(file->name()->cString(), c.name);
        const char* const* enc = file->encoding();
        ASSERT_NE(enc, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_STREQ(enc[65 + i] ? enc[65 + i] : "", c.codes[i]) << 65 + i;
    }
}

// An embedded program is first read in part: an encoding line cut off by the end of the part asks for more.
TEST(Type1Header, EncodingCutByTheEndOfThePartAsksForMore) {
    const std::string text = "/FontName /Cut def /Encoding 256 array dup 65 /A put dup 66 /B put readonly def\n";
    // The cuts fall at different places: 30 characters end inside the number 256, 50 inside the
    // first put, and 60 after the code 66 but before its name.
    for (size_t n : {size_t(30), size_t(50), size_t(60)}) {
        std::unique_ptr<Type1FontFile> part(Type1FontFile::fromBuffer(text.data(), int32_t(n)));
        // Called only for its effect: the shortage is noted while the encoding is being read, so
        // ranOutOfData is asked afterwards.
        part->encoding();
        EXPECT_TRUE(part->ranOutOfData()) << n;
    }
    std::unique_ptr<Type1FontFile> whole(Type1FontFile::fromBuffer(text.data(), int32_t(text.size())));
    ASSERT_NE(whole->encoding(), nullptr);
    EXPECT_STREQ(whole->encoding()[66], "B");
    EXPECT_FALSE(whole->ranOutOfData());
}

TEST(Type1Header, EncodingBeyondHundredLinesIsNotSeen) {
    std::string text = "/FontName /Late def\n";
    for (int i = 0; i < 120; ++i) text += "% filler\n";
    text += "/Encoding StandardEncoding def\n";
    std::unique_ptr<Type1FontFile> file(Type1FontFile::fromBuffer(text.data(), int32_t(text.size())));
    EXPECT_STREQ(file->name()->cString(), "Late");
    EXPECT_EQ(file->encoding(), nullptr);
}

TEST_F(FreeTypeOracle, UrwType1NamesAndEncodings) {
    auto files = filesWithExtension({urwDirectory}, ".t1");
    if (files.empty()) GTEST_SKIP() << "no URW Type 1 fonts installed";
    int agreed = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::unique_ptr<Type1FontFile> file(Type1FontFile::fromFile(path.c_str()));
        ASSERT_NE(file, nullptr);
        FT_Face face = open(path);
        ASSERT_NE(face, nullptr);
        ASSERT_NE(file->name(), nullptr);
        EXPECT_STREQ(file->name()->cString(), FT_Get_Postscript_Name(face));
        const char* const* enc = file->encoding();
        ASSERT_NE(enc, nullptr);
        // FreeType offers the custom charmap for a font with its own encoding array and the
        // standard one for a font that uses StandardEncoding, so one of the two has to be there.
        if (FT_Select_Charmap(face, FT_ENCODING_ADOBE_CUSTOM) != 0) {
            ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_ADOBE_STANDARD), 0);
        }
        for (int code = 0; code < 256; ++code) {
            FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(code));
            // Glyph 0 means FreeType has nothing at this code. Such codes are skipped, so extra
            // names in our table go unnoticed here.
            if (glyph == 0) continue;
            ASSERT_NE(enc[code], nullptr) << code;
            EXPECT_EQ(glyphName(face, glyph), enc[code]) << code;
        }
        FT_Done_Face(face);
        ++agreed;
    }
    // Demands the complete set of 35 fonts; a partial installation fails instead of passing on
    // fewer files.
    EXPECT_EQ(agreed, 35);
}

TEST_F(FreeTypeOracle, UrwOpenTypeCffNamesCharsetsAndCounts) {
    auto files = filesWithExtension({urwOpenTypeDirectory}, ".otf");
    if (files.empty()) GTEST_SKIP() << "no URW OpenType fonts installed";
    int agreed = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::fromFile(path.c_str()));
        ASSERT_NE(tt, nullptr);
        EXPECT_TRUE(tt->isOpenTypeCff());
        FT_Face face = open(path);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(tt->glyphCount(), face->num_glyphs);
        int32_t n = 0;
        EXPECT_EQ(tt->getCIDToGIDMap(&n), nullptr); // name-keyed
        EXPECT_EQ(n, 0);
        // FreeType adds a synthetic charmap (platform 7) for the CFF encoding after the file's own.
        ASSERT_LE(tt->cmapCount(), face->num_charmaps);
        for (int32_t i = 0; i < tt->cmapCount(); ++i) {
            FT_CharMap cm = face->charmaps[i];
            EXPECT_EQ(tt->cmapPlatform(i), cm->platform_id);
            EXPECT_EQ(tt->cmapEncoding(i), cm->encoding_id);
            if (!tt->cmapReadable(i)) continue;
            FT_Set_Charmap(face, cm);
            // Unmapped codes are compared too: both sides must answer 0 for them.
            for (uint32_t code = 0; code < 0x10000; ++code)
                ASSERT_EQ(tt->mapCodeToGlyph(i, code), int32_t(FT_Get_Char_Index(face, code))) << code;
        }
        // CFF outlines need none of the TrueType repairs: the program goes through unchanged.
        std::string bytes = readAll(path);
        std::string copy;
        // The output arrives in pieces through a callback, with the target string passed as its
        // context pointer.
        tt->rewrite([](void* c, const char* b, int32_t k) { static_cast<std::string*>(c)->append(b, size_t(k)); }, &copy);
        EXPECT_EQ(copy, bytes);
        // The CFF table itself: name, glyph count and the charset's names (standard strings included).
        FT_ULong cffLength = 0;
        // With a zero length and no buffer FreeType only reports the table's size; the second call
        // fills the buffer.
        ASSERT_EQ(FT_Load_Sfnt_Table(face, FT_MAKE_TAG('C', 'F', 'F', ' '), 0, nullptr, &cffLength), 0);
        std::vector<char> cff(cffLength);
        FT_Load_Sfnt_Table(face, FT_MAKE_TAG('C', 'F', 'F', ' '), 0, reinterpret_cast<FT_Byte*>(cff.data()), &cffLength);
        std::unique_ptr<CffFontFile> parser(CffFontFile::fromBuffer(cff.data(), int32_t(cff.size())));
        ASSERT_NE(parser, nullptr);
        EXPECT_STREQ(parser->name()->cString(), FT_Get_Postscript_Name(face));
        EXPECT_EQ(parser->glyphCount(), face->num_glyphs);
        ASSERT_NE(parser->encoding(), nullptr);
        // A glyph's name takes two steps: the charset gives its string number, then that number is
        // looked up among the strings.
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            bool ok = true;
            ASSERT_EQ(parser->stringForSID(parser->charsetEntry(int32_t(g)), &ok).cString(), glyphName(face, FT_UInt(g)))
                << g;
        }
        FT_Done_Face(face);
        ++agreed;
    }
    EXPECT_EQ(agreed, 35);
}

TEST_F(FreeTypeOracle, InstalledTrueTypeCountsCmapsAndPostNames) {
    auto files = filesWithExtension({"/usr/share/fonts/truetype"}, ".ttf");
    if (files.empty()) GTEST_SKIP() << "no TrueType fonts installed";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::fromFile(path.c_str()));
        ASSERT_NE(tt, nullptr);
        EXPECT_FALSE(tt->isOpenTypeCff());
        FT_Face face = open(path);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(tt->glyphCount(), face->num_glyphs);
        ASSERT_EQ(tt->cmapCount(), face->num_charmaps);
        for (int32_t i = 0; i < tt->cmapCount(); ++i) {
            FT_CharMap cm = face->charmaps[i];
            EXPECT_EQ(tt->cmapPlatform(i), cm->platform_id);
            EXPECT_EQ(tt->cmapEncoding(i), cm->encoding_id);
            if (!tt->cmapReadable(i)) continue;
            FT_Set_Charmap(face, cm);
            // Format 12 holds 32-bit codes, so its sweep covers the first three Unicode planes;
            // the others stop at the end of the first.
            uint32_t top = tt->cmapFormat(i) == 12 ? 0x30000 : 0x10000;
            for (uint32_t code = 0; code < top; ++code)
                ASSERT_EQ(tt->mapCodeToGlyph(i, code), int32_t(FT_Get_Char_Index(face, code))) << code;
        }
        if (FT_HAS_GLYPH_NAMES(face)) {
            for (FT_Long g = 0; g < face->num_glyphs; ++g) {
                std::string name = glyphName(face, FT_UInt(g));
                if (name.empty()) continue;
                int32_t found = tt->glyphIndexByName(name.c_str());
                // Names are compared, not glyph numbers, because several glyphs may share a name
                // and the lookup may settle on another of them.
                EXPECT_EQ(glyphName(face, FT_UInt(found)), name) << g;
            }
        }
        FT_Done_Face(face);
    }
}

// Most of what the parsers return is ignored: the point is that damaged input brings no crash or
// stray read, which shows best under a memory checker.
TEST(FontProgramDamage, RealProgramsTruncatedAndFlippedStayInBounds) {
    struct Program {
        std::string path;
        int kind; // 0 Type 1, 1 CFF (the table of an OpenType file), 2 TrueType
    } programs[] = {
        {std::string(urwDirectory) + "/NimbusSans-Regular.t1", 0},
        {std::string(urwOpenTypeDirectory) + "/NimbusSans-Regular.otf", 1},
        {std::string(urwOpenTypeDirectory) + "/NimbusSans-Regular.otf", 2},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 2},
    };
    uint32_t seed = 12345;
    // A fixed seed repeats the same damage in each run, and the unsigned product wraps by
    // definition. The sequence runs on across programs, so a font that is not installed shifts the
    // damage done to those after it.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const Program& p : programs) {
        if (!std::filesystem::exists(p.path)) continue;
        SCOPED_TRACE(p.path);
        std::string bytes = readAll(p.path);
        if (p.kind == 1) {
            // The CFF table, found through the directory.
            uint32_t n = (uint8_t(bytes[4]) << 8) | uint8_t(bytes[5]);
            for (uint32_t i = 0; i < n; ++i) {
                // Directory records of 16 bytes follow a 12-byte header, so the second starts at
                // 28. The table's offset is at byte 8 of a record and its length at byte 12.
                size_t r = 12 + 16 * i;
                if (bytes.compare(r, 4, "CFF ") != 0) continue;
                auto u32 = [&](size_t q) {
                    return (uint32_t(uint8_t(bytes[q])) << 24) | (uint32_t(uint8_t(bytes[q + 1])) << 16) |
                           (uint32_t(uint8_t(bytes[q + 2])) << 8) | uint8_t(bytes[q + 3]);
                };
                // The table replaces the whole file in bytes, so the directory is gone and the
                // loop has to stop here.
                bytes = bytes.substr(u32(r + 8), u32(r + 12));
                break;
            }
        }
        for (int round = 0; round < 120; ++round) {
            std::string m = bytes;
            // Of the 120 rounds, 40 truncate and 80 overwrite bytes. The remainder is below the
            // size, so a truncated copy is always shorter and may be empty.
            if (round % 3 == 0) {
                m.resize(next() % m.size());
            } else {
                // Damage the front, where the directories and headers are, more often.
                for (int k = 0; k < 8; ++k) {
                    size_t at = (k & 1) ? next() % std::min<size_t>(m.size(), 4096) : next() % m.size();
                    // The top byte is used because the low bits of such a generator repeat after
                    // short periods.
                    m[at] = char(next() >> 24);
                }
            }
            // Shrinking a string keeps its capacity, so the bytes behind the cut would still be
            // readable there. A separate block leaves them out; its one spare byte is not counted
            // in the length passed on.
            std::unique_ptr<char[]> exact(new char[m.size() + 1]);
            std::memcpy(exact.get(), m.data(), m.size());
            int32_t n = int32_t(m.size());
            if (p.kind == 0) {
                std::unique_ptr<Type1FontFile> f(Type1FontFile::fromBuffer(exact.get(), n));
                f->name();
                f->encoding();
            } else if (p.kind == 1) {
                std::unique_ptr<CffFontFile> f(CffFontFile::fromBuffer(exact.get(), n));
                if (f) {
                    bool ok = true;
                    // The glyph count comes from the damaged data, and whether each lookup
                    // succeeds doesn't matter. Every seventh glyph keeps the rounds short.
                    for (int32_t g = 0; g < f->glyphCount(); g += 7) f->stringForSID(f->charsetEntry(g), &ok);
                    int32_t len = 0;
                    // The map belongs to the caller and may be null, as it is for name-keyed
                    // fonts.
                    freeMemory(f->getCIDToGIDMap(&len));
                }
            } else {
                std::unique_ptr<TrueTypeFontFile> f(TrueTypeFontFile::fromBuffer(exact.get(), n));
                if (f) {
                    // Unlike the comparisons with FreeType, this also maps through cmaps that
                    // cmapReadable would reject.
                    for (int32_t i = 0; i < f->cmapCount(); ++i)
                        for (uint32_t code = 0; code < 0x3000; code += 37) f->mapCodeToGlyph(i, code);
                    f->glyphIndexByName("A");
                    int32_t len = 0;
                    freeMemory(f->getCIDToGIDMap(&len));
                    size_t written = 0;
                    f->rewrite([](void* c, const char*, int32_t k) { *static_cast<size_t*>(c) += size_t(k); },
                               &written);
                    // Whatever damage the factory lets through, rewriting must still produce some
                    // output.
                    EXPECT_GT(written, 0u);
                }
            }
        }
    }
}
