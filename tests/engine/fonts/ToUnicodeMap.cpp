/*
 * Tests how ToUnicodeMap is built from CMap text, from a table and from two kinds of text file,
 * and what a code then maps to. Most tests follow one path: build a map, read codes through
 * valuesOf, count the reported errors, then release the map. Maps are reference counted, so each
 * one obtained here, from a factory or from the cache, is released by the test. An unmapped code
 * shows as an empty list of values. The usecmap test also depends on the global engineSettings,
 * which it sets before parsing and clears at the end.
 */
#include "engine/fonts/ToUnicodeMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/fonts/EngineSettings.h"
#include "tests/engine/fonts/FontTestUtil.h"

namespace {

using fonttest::memoryStream;
using Values = std::vector<uint32_t>;

// The stream dies on return while the map lives on, so parsing has to be complete by then.
// codeBits fixes how many hex digits a code must have: 8 bits means two, 16 means four, 32 means
// eight. The caller releases the map.
ToUnicodeMap* fromText(const std::string& text, int codeBits) {
    auto stream = memoryStream(text);
    return ToUnicodeMap::fromCMapText(&stream, codeBits);
}

// room must not exceed 8, the size of the buffer. map returns how many values it wrote, and the
// vector holds just those.
Values valuesOf(const ToUnicodeMap* map, uint32_t code, int room = 8) {
    uint32_t out[8] = {};
    int n = map->map(code, out, room);
    return Values(out, out + n);
}

TEST(ToUnicodeMapTest, BfcharAndBfrangeMapAsThePdfStandardSays) {
    // In a range the distance from its first code is added to the last value: code 0x12 in <0010>
    // to <0012> from <0061> gives 0x61 + 2 = 0x63. With an array, codes take its items in turn; a
    // code past the last item stays unmapped, and surplus items are skipped without upsetting the
    // next section. Of a destination of ten values the first eight are kept.
    const struct {
        const char* text;
        int codeBits;
        uint32_t code;
        Values values;
    } cases[] = {
        {"1 beginbfchar <41> <0041> endbfchar", 8, 0x41, Values{0x41}},
        {"1 beginbfchar <41> <0041> endbfchar", 16, 0x41, Values{}}, // two digits, not four
        {"1 beginbfchar <0041> <0042> endbfchar", 16, 0x41, Values{0x42}},
        {"1 beginbfrange <0010> <0012> <0061> endbfrange", 16, 0x10, Values{0x61}},
        {"1 beginbfrange <0010> <0012> <0061> endbfrange", 16, 0x12, Values{0x63}},
        {"1 beginbfrange <0010> <0012> <0061> endbfrange", 16, 0x13, Values{}},
        {"1 beginbfrange <01> <03> [ <0041> <0042> ] endbfrange", 8, 1, Values{0x41}},
        {"1 beginbfrange <01> <03> [ <0041> <0042> ] endbfrange", 8, 2, Values{0x42}},
        {"1 beginbfrange <01> <03> [ <0041> <0042> ] endbfrange", 8, 3, Values{}},
        {"1 beginbfrange <01> <01> [ <0041> <0042> ] endbfrange 1 beginbfchar <02> <0043> endbfchar", 8, 2,
         Values{0x43}},
        {"1 beginbfchar <20> <00660066> endbfchar", 8, 0x20, Values{0x66, 0x66}},
        // Surrogate pairs stay two values; the offset goes to the last one.
        {"1 beginbfchar <01> <D835DC00> endbfchar", 8, 1, Values{0xD835, 0xDC00}},
        {"1 beginbfrange <01> <02> <00660066> endbfrange", 8, 2, Values{0x66, 0x67}},
        {"1 beginbfchar <01> <0041004200430044004500460047004800490050> endbfchar", 8, 1,
         Values{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
        {"1 beginbfchar <00000041> <0042> endbfchar", 32, 0x41, Values{0x42}},
        {"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def\n"
         "1 begincodespacerange <00> <FF> endcodespacerange\n2 beginbfchar\n<03> <0020>\n<24> "
         "<0041>\nendbfchar\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end",
         8, 0x24, Values{0x41}},
    };
    for (const auto& c : cases) {
        ToUnicodeMap* map = fromText(c.text, c.codeBits);
        EXPECT_EQ(valuesOf(map, c.code), c.values) << c.text << " / code " << c.code;
        // A map read from a stream has no tag, unlike those read from files, which are matched by
        // name or path.
        EXPECT_EQ(map->getTag(), nullptr);
        map->release();
    }
}

TEST(ToUnicodeMapTest, RoomForOneValueGivesTheFirst) {
    ToUnicodeMap* map = fromText("1 beginbfchar <20> <00660066> endbfchar", 8);
    // The return value is limited as well: it is 1 here, not the 2 values stored, otherwise
    // valuesOf would give a second element.
    EXPECT_EQ(valuesOf(map, 0x20, 1), Values{0x66});
    map->release();
}

TEST(ToUnicodeMapTest, LaterMappingReplacesEarlier) {
    // Goes through the changes between a single value and several: one to one, several to several,
    // several to one, and one to several by a range. In the last, code 0x20 is one past the start
    // 0x1F, so <00410041> becomes 0x41, 0x42. A leftover of the earlier mapping would show as a
    // wrong or extra value.
    const struct {
        const char* text;
        Values values;
    } cases[] = {
        {"1 beginbfchar <20> <0041> endbfchar 1 beginbfchar <20> <0042> endbfchar", Values{0x42}},
        {"1 beginbfchar <20> <00410041> endbfchar 1 beginbfchar <20> <00420042> endbfchar",
         Values{0x42, 0x42}},
        {"1 beginbfchar <20> <00410041> endbfchar 1 beginbfchar <20> <0043> endbfchar", Values{0x43}},
        {"1 beginbfchar <20> <0043> endbfchar 1 beginbfrange <1F> <20> <00410041> endbfrange",
         Values{0x41, 0x42}},
    };
    for (const auto& c : cases) {
        ToUnicodeMap* map = fromText(c.text, 8);
        EXPECT_EQ(valuesOf(map, 0x20), c.values) << c.text;
        map->release();
    }
}

TEST(ToUnicodeMapTest, MapGrowsToCoverCodes) {
    ToUnicodeMap* map = fromText("1 beginbfchar <01FF> <0041> endbfchar", 16);
    // Code 0x1FF is 511, so 512 places are needed. The next two lookups lie at and far past the
    // end and must come back empty rather than read outside the map.
    EXPECT_EQ(map->length(), 512u);
    EXPECT_EQ(valuesOf(map, 0x1FF), Values{0x41});
    EXPECT_EQ(valuesOf(map, 512), Values{});
    EXPECT_EQ(valuesOf(map, 0xFFFFFFFF), Values{});
    map->release();
}

TEST(ToUnicodeMapTest, OutOfRangeAndMalformedEntriesAreRefused) {
    // Codes end at 0x10FFFF, the last of Unicode, so <00110000> is the first one refused, and a
    // range that reaches beyond is refused too. The rest have bad hex digits, a destination that
    // is not a hex string or is missing, or a code of more than eight digits.
    const struct {
        const char* text;
        int codeBits;
    } cases[] = {
        {"1 beginbfchar <00110000> <0041> endbfchar", 32},
        {"1 beginbfchar <FFFFFFFF> <0041> endbfchar", 32},
        {"1 beginbfrange <0010FFFF> <FFFFFFFF> <0041> endbfrange", 32},
        {"1 beginbfchar <41> <00XY> endbfchar", 8},
        {"1 beginbfchar <41> 65 endbfchar", 8},
        {"1 beginbfchar <41> endbfchar", 8},
        {"1 beginbfrange <41> <42> endbfrange", 8},
        {"1 beginbfrange <41> <42> (x) endbfrange", 8},
        {"1 beginbfchar <0000000041> <0041> endbfchar", 40},
    };
    for (const auto& c : cases) {
        // Made anew for each text, so that the errors of one case cannot satisfy the check of the
        // next.
        ErrorCapture errors;
        ToUnicodeMap* map = fromText(c.text, c.codeBits);
        // The limit matters beyond the lookup: a map that grew to fit <FFFFFFFF> would need
        // billions of places.
        EXPECT_LE(map->length(), 0x110000u) << c.text;
        EXPECT_EQ(valuesOf(map, 0x41), Values{}) << c.text;
        EXPECT_GE(errors.count(), 1u) << c.text;
        map->release();
    }
}

TEST(ToUnicodeMapTest, TableAndSet) {
    uint32_t values[256] = {};
    values[0x41] = 0x391;
    ToUnicodeMap* map = ToUnicodeMap::fromTable(values);
    EXPECT_EQ(valuesOf(map, 0x41), Values{0x391});
    uint32_t pair[2] = {0x66, 0x69};
    // Replaces the single value by two; the call after it goes back from two to one, and 0x66 must
    // not linger.
    map->set(0x41, pair, 2);
    EXPECT_EQ(valuesOf(map, 0x41), (Values{0x66, 0x69}));
    map->set(0x41, pair + 1, 1);
    EXPECT_EQ(valuesOf(map, 0x41), Values{0x69});
    // set does not enlarge the map, whereas parsing CMap text does.
    map->set(300, pair, 1); // beyond the table: ignored
    EXPECT_EQ(valuesOf(map, 300), Values{});
    map->release();
}

TEST(ToUnicodeMapTest, CacheKeepsMostRecentFirst) {
    fonttest::TempDir dir;
    ToUnicodeMapCache cache(2);
    std::vector<ToUnicodeMap*> maps;
    for (const char* name : {"a", "b", "c"}) {
        ToUnicodeMap* map = ToUnicodeMap::fromCidFile(dir.write(name, "0041\n").c_str(), ByteString(name));
        ASSERT_NE(map, nullptr);
        // The cache holds a reference of its own, so the one kept in maps stays valid after
        // eviction. With two places, adding a, b and c pushes out a, the least recent.
        cache.add(map);
        maps.push_back(map);
    }
    EXPECT_EQ(cache.get(ByteString("a")), nullptr); // evicted
    ToUnicodeMap* b = cache.get(ByteString("b"));
    EXPECT_EQ(b, maps[1]);
    // Gives back the reference that get added for its caller; the one in maps is released
    // separately below.
    b->release();
    for (ToUnicodeMap* map : maps)
        map->release();
}

TEST(ToUnicodeMapTest, CidFile) {
    fonttest::TempDir dir;
    std::string longLine = "0041" + std::string(66, ' ');
    // The line number is the CID, counted from 0, so a line that cannot be used still takes up its
    // number. Line ends may be \n, \r\n or a lone \r, and the last line needs none.
    std::string path =
        dir.write("Adobe-Test", "0000\n0041\r\n00e9\rnot hex\n\n110000\n" + longLine + "\n0042");
    ErrorCapture errors;
    ToUnicodeMap* map = ToUnicodeMap::fromCidFile(path.c_str(), ByteString("Adobe-Test"));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->matches(ByteString("Adobe-Test")));
    EXPECT_FALSE(map->matches(ByteString("Adobe-Other")));
    // Lines: 0000, 0041, 00e9, "not hex", "", 110000 (refused), the long line as "0041" and seven
    // blanks, 0042.
    EXPECT_EQ(map->length(), 9u);
    EXPECT_EQ(valuesOf(map, 6), Values{0x41});
    EXPECT_EQ(valuesOf(map, 7), Values{});
    // A value of 0000 means no mapping, and it is not an error.
    EXPECT_EQ(valuesOf(map, 0), Values{});
    EXPECT_EQ(valuesOf(map, 1), Values{0x41});
    EXPECT_EQ(valuesOf(map, 2), Values{0xE9});
    EXPECT_EQ(valuesOf(map, 5), Values{});
    EXPECT_EQ(valuesOf(map, 8), Values{0x42});
    // The four are "not hex", the empty line, 110000 and the blank remainder of the long line.
    EXPECT_EQ(errors.count(), 4u);
    map->release();
    EXPECT_EQ(ToUnicodeMap::fromCidFile(dir.file("missing").c_str(), ByteString("x")), nullptr);
    EXPECT_EQ(ToUnicodeMap::fromCidFile(dir.path.c_str(), ByteString("x")), nullptr); // a folder
}

TEST(ToUnicodeMapTest, UnicodeFile) {
    fonttest::TempDir dir;
    // A line holds a code and then its values, parted by blanks or tabs. Here the code is written
    // out, so unlike in a CID file a bad line does not shift the lines after it.
    std::string path = dir.write(
        "u2u", "0041 0061\n0042 0062 0063\nzz 0041\n0043\n0044 0064 qq 0065\n"
               "2000 0020\n110000 0041\n0046 110000\n0045\t0041 0042 0043 0044 0045 0046 0047 0048 0049\n");
    ErrorCapture errors;
    ToUnicodeMap* map = ToUnicodeMap::fromUnicodeFile(path.c_str());
    ASSERT_NE(map, nullptr);
    // The tag of such a map is the path it was read from.
    EXPECT_TRUE(map->matches(ByteString(path.c_str())));
    // The highest code accepted is 0x2000, hence 0x2001 places; 110000 is refused and does not
    // enlarge the map.
    EXPECT_EQ(map->length(), 0x2001u);
    EXPECT_EQ(valuesOf(map, 0x41), Values{0x61});
    EXPECT_EQ(valuesOf(map, 0x42), (Values{0x62, 0x63}));
    EXPECT_EQ(valuesOf(map, 0x43), Values{});
    // Reading stops at "qq": the value before it is kept and 0065 after it is dropped.
    EXPECT_EQ(valuesOf(map, 0x44), Values{0x64});
    // Nine values are given, and the ninth is dropped.
    EXPECT_EQ(valuesOf(map, 0x45), (Values{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}));
    EXPECT_EQ(valuesOf(map, 0x46), Values{});
    EXPECT_EQ(valuesOf(map, 0x2000), Values{0x20});
    EXPECT_EQ(errors.count(), 6u);
    map->release();
}

// usecmap in a ToUnicode stream reads the named file from the settings' ToUnicode folders.
TEST(ToUnicodeMapTest, UseCMapReadsRegisteredFiles) {
    fonttest::IsolatedHome home;
    fonttest::TempDir dir;
    dir.write("tounicode/Base-UCS2",
              "1 beginbfchar <0001> <0041> endbfchar 1 beginbfchar <0002> <0042> endbfchar");
    dir.write("tounicode/Loop", "/Loop usecmap 1 beginbfchar <0003> <0043> endbfchar");
    // Lies beside the tounicode folder and not in it, so code 4 gets a value only if a name is
    // able to lead out of the folder.
    dir.write("Outside", "1 beginbfchar <0004> <0044> endbfchar");
    std::string settings = dir.write("settings", "toUnicodeDirectory " + dir.path + "/tounicode\n");
    EngineSettings object(settings.c_str());
    // Parsing finds the ToUnicode folders through this global, so it has to be set before the
    // first usecmap is read.
    engineSettings = &object;
    ErrorCapture errors;
    ToUnicodeMap* map = fromText("/Base-UCS2 usecmap 1 beginbfchar <0002> <0062> endbfchar", 16);
    EXPECT_EQ(valuesOf(map, 1), Values{0x41});
    EXPECT_EQ(valuesOf(map, 2), Values{0x62}); // the stream's own entry comes later and wins
    EXPECT_EQ(errors.count(), 0u);
    map->release();

    // The file Loop names itself in its own usecmap. The inner use is refused with one error, and
    // the rest of the file is still read, which gives code 3 its value.
    map = fromText("/Loop usecmap", 16);
    EXPECT_EQ(valuesOf(map, 3), Values{0x43});
    EXPECT_EQ(errors.count(), 1u);
    map->release();

    // Neither a backslash nor a slash in a name may reach Outside, and a name without a file is
    // reported too, leaving the map without an entry for code 4.
    map = fromText("/..\\Outside usecmap /../Outside usecmap /Missing usecmap", 16);
    EXPECT_EQ(valuesOf(map, 4), Values{});
    EXPECT_EQ(errors.count(), 4u);
    map->release();
    // object is about to be destroyed, and the global would otherwise point to it in later tests.
    engineSettings = nullptr;
}

} // namespace
