#include "engine/fonts/SystemFontList.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/fonts/FontPaths.h"

namespace {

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
    EXPECT_EQ(list.size(), 7);
    EXPECT_EQ(makeSystemFontRecord(new ByteString("NoFile"), false, false, nullptr), nullptr);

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
        EXPECT_EQ(font->name->view().find_first_of(" ,-"), std::string_view::npos) << file;
    }
    if (!isRegularFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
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
    if (isRegularFile("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf")) {
        SystemFontRecord* condensed = list->find("DejaVu Sans Condensed");
        ASSERT_NE(condensed, nullptr);
        EXPECT_STREQ(condensed->file->cString(), "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf");
    }
    delete list;
}

} // namespace
