/*
 * Tests how installed TrueType fonts are listed, found by the names documents use, and read for
 * their family name. The lookup test fills a list by hand, so its results do not depend on the
 * machine; the others ask fontconfig what is installed and use FreeType as a second, independent
 * reader of the same files. Where fonts are missing, those tests skip, in some cases at the very
 * end so that the checks needing no fonts still run. FreeType and fontconfig objects are released
 * by hand in the reverse order of their creation or close to it, faces before their library.
 */
#include "engine/fonts/SystemFontList.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/fonts/FontPaths.h"

namespace {

// The name goes in as a new ByteString, as the record factory takes a pointer; the file path may
// be null, which the factory answers with a null record.
SystemFontRecord* record(const char* family, bool bold, bool italic, const char* file) {
    return makeSystemFontRecord(new ByteString(family), bold, italic, file);
}

TEST(SystemFontListTest, FindNormalisesNamesAndStyleWords) {
    SystemFontList list;
    list.add(record("Times New Roman", false, false, "/f/times.ttf"));
    list.add(record("Times New Roman", true, false, "/f/timesbd.ttf"));
    list.add(record("Times New Roman", true, true, "/f/timesbi.ttf"));
    list.add(record("Arial", false, false, "/f/arial.ttf"));
    list.add(record("Arial", false, true, "/f/ariali.ttf"));
    list.add(record("Arial", true, false, "/f/arialbd.ttf"));
    list.add(record("Book-Antiqua", false, false, "/f/bkant.ttf"));
    list.add(record("Arial", false, false, "/f/arial-copy.ttf")); // the same face again: dropped
    // Eight records were added and one was dropped. The first of two equal faces stays: "Arial"
    // below still gives arial.ttf, not arial-copy.ttf.
    EXPECT_EQ(list.size(), 7);
    EXPECT_EQ(makeSystemFontRecord(new ByteString("NoFile"), false, false, nullptr), nullptr);

    // Spaces, commas and hyphens do not matter, nor do the "PS" and "MT" parts, so
    // "TimesNewRomanPS-BoldItalicMT" meets "Times New Roman" with both style flags set. Letter
    // case does matter: "arial" is not found. A style has to match exactly; "Arial,BoldItalic"
    // gives null although Arial is listed as bold and as italic.
    const struct {
        const char* name;
        const char* file; // null: not found
    } cases[] = {
        {"Arial", "/f/arial.ttf"},
        {"Arial,Bold", "/f/arialbd.ttf"},
        {"Arial-Italic", "/f/ariali.ttf"},
        {"ArialMT", "/f/arial.ttf"},
        {"Arial-BoldMT", "/f/arialbd.ttf"},
        {"Arial,BoldItalic", nullptr},
        {"Arial Bold", "/f/arialbd.ttf"},
        {"TimesNewRomanPS-BoldItalicMT", "/f/timesbi.ttf"},
        {"TimesNewRomanPSMT", "/f/times.ttf"},
        {"Times New Roman,Italic", nullptr}, // listed only as regular, bold and bold italic
        {"BookAntiqua", "/f/bkant.ttf"},
        {"Book Antiqua,Bold", nullptr},
        {"arial", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SystemFontRecord* found = list.find(c.name);
        if (!c.file) {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_STREQ(found->file->cString(), c.file) << c.name;
        EXPECT_EQ(found->kind, FontFileRecord::trueType);
    }
}

TEST(SystemFontListTest, FontconfigListsTrueTypeFacesByTheirOwnFamily) {
    SystemFontList* list = SystemFontList::fromFontconfig();
    ASSERT_NE(list, nullptr);
    for (int32_t i = 0; i < list->size(); ++i) {
        SystemFontRecord* font = list->get(i);
        std::string file(font->file->cString());
        EXPECT_TRUE(isRegularFile(file.c_str())) << file;
        // Type 1 and CFF faces are never listed.
        EXPECT_EQ(file.find(".t1"), std::string::npos) << file;
        EXPECT_EQ(file.find(".otf"), std::string::npos) << file;
        // The stored name has to be free of the separators that lookup ignores, otherwise a name
        // such as "DejaVu Sans" could not match its record.
        EXPECT_EQ(font->name->view().find_first_of(" ,-"), std::string_view::npos) << file;
    }
    if (!isRegularFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
        // The list belongs to the caller, and GTEST_SKIP returns at once, so it is deleted here as
        // well as at the end.
        delete list;
        GTEST_SKIP() << "fonts-dejavu-core absent";
    }
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"DejaVuSans-Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
        {"DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    };
    for (const auto& c : cases) {
        SystemFontRecord* found = list->find(c.name);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_STREQ(found->file->cString(), c.file) << c.name;
    }
    // The condensed face may be missing from an otherwise usable installation. Where present, it
    // has to keep a family of its own and not be merged into "DejaVu Sans", which would lose it as
    // a duplicate or give the wrong file.
    if (isRegularFile("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf")) {
        SystemFontRecord* condensed = list->find("DejaVu Sans Condensed");
        ASSERT_NE(condensed, nullptr);
        EXPECT_STREQ(condensed->file->cString(), "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf");
    }
    delete list;
}

// The same choice made over the names FreeType reads from the face.
std::string familyThroughFreeType(FT_Library library, const char* file) {
    FT_Face face;
    if (FT_New_Face(library, file, 0, &face) != 0) return "(no face)";
    std::string windowsEnglish, windowsAny, mac;
    for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(face); ++i) {
        FT_SfntName entry;
        if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != TT_NAME_ID_FONT_FAMILY) continue;
        if (entry.platform_id == TT_PLATFORM_MICROSOFT) {
            std::string text;
            // Windows names hold big-endian 16-bit units, and the string has no terminating zero,
            // so string_len bounds the loop; an odd last byte is ignored.
            for (FT_UInt k = 0; k + 1 < entry.string_len; k += 2) {
                uint32_t u = uint32_t(entry.string[k]) << 8 | entry.string[k + 1];
                // Turns the unit into UTF-8. 0xE9 becomes C3 A9 (0xE9 >> 6 is 3, the low six bits
                // are 0x29), and 0x3042 becomes E3 81 82. Units are taken singly, so a surrogate
                // pair comes out as two three-byte sequences, not one of four bytes.
                if (u < 0x80) {
                    text += char(u);
                } else if (u < 0x800) {
                    text += char(0xC0 | u >> 6);
                    text += char(0x80 | (u & 0x3F));
                } else {
                    text += char(0xE0 | u >> 12);
                    text += char(0x80 | (u >> 6 & 0x3F));
                    text += char(0x80 | (u & 0x3F));
                }
            }
            if (entry.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES && windowsEnglish.empty())
                windowsEnglish = text;
            else if (windowsAny.empty())
                windowsAny = text;
        } else if (entry.platform_id == TT_PLATFORM_MACINTOSH && entry.encoding_id == TT_MAC_ID_ROMAN && mac.empty()) {
            // Copies the bytes as they are, without converting Mac Roman to UTF-8; for ASCII names
            // the two are the same.
            mac.assign(reinterpret_cast<const char*>(entry.string), entry.string_len);
        }
    }
    FT_Done_Face(face);
    return !windowsEnglish.empty() ? windowsEnglish : !windowsAny.empty() ? windowsAny : mac;
}

TEST(SystemFontListTest, FamilyNamesReadAsFreeTypeReadsThem) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    // Every installed TrueType file (collections too) against FreeType's reading of it.
    FcConfig* config = FcInitLoadConfigAndFonts();
    ASSERT_NE(config, nullptr);
    FcPattern* pattern = FcPatternCreate();
    // The argument list ends at a null pointer. The cast is needed because the function is
    // variadic and would otherwise get no pointer type to go by.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr));
    FcFontSet* set = FcFontList(config, pattern, objects);
    int compared = 0;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        // The string belongs to the pattern and dies with the font set, hence the copy.
        const std::string path(reinterpret_cast<const char*>(file));
        // The length is tested first, since size() - 4 would wrap around for a shorter path. The
        // endings are compared in lower case alone.
        if (path.size() < 4 || (path.compare(path.size() - 4, 4, ".ttf") != 0 && path.compare(path.size() - 4, 4, ".ttc") != 0))
            continue;
        EXPECT_EQ(trueTypeFamilyName(path.c_str()), familyThroughFreeType(library, path.c_str())) << path;
        ++compared;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);

    // Damaged files: cut short anywhere, the reader gives a name or nothing, never reads past the end.
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (isRegularFile(dejavu)) {
        std::ifstream in(dejavu, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::string cut = std::string(QM_BINARY_DIR) + "/cut-font.ttf";
        for (size_t length : {size_t(0), size_t(11), size_t(100), bytes.size() / 2, bytes.size() - 1}) {
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before it is read below. Opening it again truncates it, so no bytes
            // of the previous length remain.
            std::ofstream(cut, std::ios::binary) << bytes.substr(0, length);
            const std::string name = trueTypeFamilyName(cut.c_str());
            EXPECT_TRUE(name.empty() || name == "DejaVu Sans") << length;
        }
        std::remove(cut.c_str());
    }
    EXPECT_EQ(trueTypeFamilyName("/nonexistent/font.ttf"), "");
    FT_Done_FreeType(library);
    // Comes last, so that the damaged and missing files are checked even on a machine without
    // fonts.
    if (!compared) GTEST_SKIP() << "no TrueType fonts installed";
}

// The font fontconfig finds for a language covers it: the face it names has the language's letters.
TEST(SystemFontListTest, LanguageFontsCoverTheirLanguage) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const struct {
        const char* language;
        uint32_t letter;
    } cases[] = {{"ja", 0x3042}, {"zh-cn", 0x4E2D}, {"zh-tw", 0x570B}, {"ko", 0xD55C}};
    int found = 0;
    for (const auto& c : cases) {
        for (bool serif : {false, true}) {
            // The caller owns the record; the unique_ptr frees it on every way out of the loop
            // body, the early continue and failed assertions included.
            std::unique_ptr<FontFileRecord> record(findLanguageFont(c.language, serif));
            if (!record) continue; // nothing installed for it
            ++found;
            ASSERT_NE(record->file, nullptr);
            EXPECT_TRUE(record->collectionSubstitute);
            EXPECT_EQ(record->kind, FontFileRecord::trueType);
            FT_Face face = nullptr;
            // faceIndex matters because one collection file can hold several faces; opening face 0
            // might test the face of another language.
            ASSERT_EQ(FT_New_Face(library, record->file->cString(), record->faceIndex, &face), 0)
                << record->file->cString();
            // Glyph index 0 is what FreeType returns for a character the face lacks.
            EXPECT_NE(FT_Get_Char_Index(face, c.letter), 0u) << c.language << " " << record->file->cString();
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(library);
    // No language of that name: nothing covers it.
    EXPECT_EQ(findLanguageFont("qqq", false), nullptr);
    if (found == 0) GTEST_SKIP() << "no CJK fonts installed (fonts-noto-cjk)";
}

} // namespace
