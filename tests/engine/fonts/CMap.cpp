/*
 * Checks how CMap programs turn character codes into CIDs, first from text held in memory and then
 * from files on disk. The in-memory tests build a CMap with parseText, while the file tests ask an
 * EngineSettings object for one by collection and name, which brings usecmap parents and the cache
 * into play. Both kinds then query the result through cidOf, which gives the CID and the number of
 * bytes used. A CMap handed out by a parse or by getCMap carries a reference that the test gives
 * back with release(), and the global engineSettings has to be set before files are requested and
 * cleared before its object goes away.
 */
#include "engine/fonts/CMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/ErrorReport.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontPaths.h"
#include "tests/engine/fonts/FontTestUtil.h"

namespace {

using fonttest::memoryStream;

// The stream is a local that ends with this call, so the returned CMap can't depend on it
// afterwards. The caller owns one reference to the result.
CMap* parseText(const std::string& text, CMapCache* cache = nullptr, const char* name = "Test") {
    auto stream = memoryStream(text);
    return CMap::parseStream(cache, ByteString("Adobe-Test"), ByteString(name), &stream);
}

// Runs one lookup on the given bytes, which may be fewer or more than one code needs. The buffer
// holds eight bytes and nothing checks the length, so a longer list would write past its end.
uint32_t cidOf(const CMap* cmap, std::initializer_list<int> bytes, int* consumed = nullptr) {
    unsigned char buffer[8];
    int n = 0;
    for (int b : bytes)
        buffer[n++] = static_cast<unsigned char>(b);
    // Starts at -1, which no test expects, so a lookup that failed to set the length would show up
    // as a mismatch.
    int used = -1;
    uint32_t cid = cmap->lookup(buffer, n, &used);
    if (consumed) *consumed = used;
    return cid;
}

// Mixes one-byte codes 00..80 with two-byte codes 8140..9FFC. The number before each begin
// operator is not a limit: the code space section says 1 but lists two ranges, and both must take
// effect.
TEST(CMapTest, TwoByteCodeSpaceAndRanges) {
    ErrorCapture errors;
    CMap* cmap = parseText("%!PS-Adobe-3.0 Resource-CMap\n/CMapName /Test def\n"
                           "1 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
                           "1 begincidrange <8140> <817E> 633 endcidrange\n"
                           "1 begincidrange <20> <7E> 1 endcidrange\n"
                           "1 begincidchar <8150> 5000 endcidchar\n");
    ASSERT_NE(cmap, nullptr);
    // CIDs count up from the start of a range: 81 7E is 0x3E = 62 past 81 40, so 633 + 62 = 695,
    // and 41 is 33 past 20, so 1 + 33 = 34. Code 81 50 would be 649 by the range, but the later
    // cidchar replaces it with 5000. An unmapped code still uses up bytes: two once the first byte
    // leads into the two-byte space, even if the second is out of range as in 81 39, but one for
    // A0, which starts no code.
    const struct {
        std::initializer_list<int> bytes;
        uint32_t cid;
        int consumed;
    } cases[] = {
        {{0x81, 0x40}, 633, 2},  {{0x81, 0x7E}, 695, 2}, {{0x81, 0x39}, 0, 2},
        {{0x81, 0x50}, 5000, 2}, {{0x41, 0x81}, 34, 1},  {{0x81}, 0, 1},
        {{0xA0, 0x40}, 0, 1},    {{0x82, 0x40}, 0, 2},   {{0x9F, 0xFC}, 0, 2},
    };
    for (const auto& c : cases) {
        int consumed;
        EXPECT_EQ(cidOf(cmap, c.bytes, &consumed), c.cid);
        EXPECT_EQ(consumed, c.consumed);
    }
    EXPECT_EQ(cmap->getWritingMode(), 0);
    EXPECT_EQ(errors.count(), 0u);
    cmap->release();
}

TEST(CMapTest, OneByteCodeSpaceMakesNoVectors) {
    CMap* cmap = parseText("1 begincodespacerange <00> <FF> endcodespacerange\n"
                           "1 begincidchar <20> 1 endcidchar /WMode 1 def\n");
    ASSERT_NE(cmap, nullptr);
    // The root vector alone is enough for one-byte codes, so a code space of that length must add
    // none.
    EXPECT_EQ(cmap->vectorCount(), 1);
    int consumed;
    // Two bytes are offered but only the first belongs to the code, so the second is left for the
    // next lookup.
    EXPECT_EQ(cidOf(cmap, {0x20, 0x20}, &consumed), 1u);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(cidOf(cmap, {0x21}, &consumed), 0u);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(cmap->getWritingMode(), 1);
    cmap->release();
}

// A bad entry must not make the whole parse fail: each text still yields a CMap, with 81 40
// unmapped and no vector beyond the root. The flag tells whether the entry is also reported, since
// some input is dropped silently.
TEST(CMapTest, MalformedEntriesAreReportedAndSkipped) {
    const struct {
        const char* text;
        bool reported;
    } cases[] = {
        // A range whose codes have no code space.
        {"1 begincidrange <8140> <817E> 633 endcidrange", true},
        {"1 begincidchar <814> 1 endcidchar", true},
        {"1 begincidchar <8140> x endcidchar", true},
        {"1 begincidchar <20> endcidchar", true},
        {"1 begincodespacerange <00> endcodespacerange", true},
        // Codes longer than four bytes are not code spaces: the range below creates nothing.
        {"1 begincodespacerange <0102030405> <0102030406> endcodespacerange", false},
        {"1 begincidrange <20> <7E> 1 endcidrange", false},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        CMap* cmap = parseText(c.text);
        ASSERT_NE(cmap, nullptr) << c.text;
        EXPECT_EQ(errors.count() > 0, c.reported) << c.text;
        EXPECT_EQ(cidOf(cmap, {0x81, 0x40}), 0u) << c.text;
        EXPECT_LE(cmap->vectorCount(), 1) << c.text;
        cmap->release();
    }
}

// A full four-byte code space would need 256 * 256 * 256 vectors at the last level alone. Parsing
// has to stop adding them at maxVectors and report it, yet still return a CMap.
TEST(CMapTest, HugeCodeSpaceIsBounded) {
    ErrorCapture errors;
    CMap* cmap = parseText("1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n"
                           "1 begincidrange <00000041> <0000005A> 10 endcidrange\n");
    ASSERT_NE(cmap, nullptr);
    EXPECT_LE(cmap->vectorCount(), CMap::maxVectors);
    EXPECT_GE(errors.count(), 1u);
    // What was built before the bound still reads as four-byte codes.
    int consumed;
    cidOf(cmap, {0, 0, 0, 0x42}, &consumed);
    EXPECT_EQ(consumed, 4);
    cmap->release();
}

TEST(CMapTest, FourByteCodes) {
    CMap* cmap = parseText("1 begincodespacerange <00000000> <0010FFFF> endcodespacerange\n"
                           "1 begincidrange <00010000> <000100FF> 100 endcidrange\n");
    ASSERT_NE(cmap, nullptr);
    // The unmapped last levels share one vector: root, 1 + 17 levels above them, the shared one and
    // the one that holds the mappings.
    EXPECT_EQ(cmap->vectorCount(), 21);
    int consumed;
    // The range starts at 00 01 00 00, so a last byte of 05 gives 100 + 5 = 105. With only three
    // bytes the lookup ends inside the tree, giving CID 0 and using all three.
    EXPECT_EQ(cidOf(cmap, {0x00, 0x01, 0x00, 0x05}, &consumed), 105u);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(cidOf(cmap, {0x00, 0x01, 0x00}, &consumed), 0u);
    EXPECT_EQ(consumed, 3);
    cmap->release();
}

TEST(CMapTest, IdentityNamesWithoutFile) {
    ErrorCapture errors;
    const struct {
        const char* name;
        int writingMode;
    } cases[] = {{"Identity", 0}, {"Identity-H", 0}, {"Identity-V", 1}};
    for (const auto& c : cases) {
        CMap* cmap = CMap::parse(nullptr, ByteString("Adobe-Identity"), ByteString(c.name));
        ASSERT_NE(cmap, nullptr) << c.name;
        EXPECT_TRUE(cmap->isIdentity());
        EXPECT_EQ(cmap->getWritingMode(), c.writingMode);
        int consumed;
        // Identity takes two bytes, high byte first, as the CID itself, so the third byte is not
        // touched.
        EXPECT_EQ(cidOf(cmap, {0x12, 0x34, 0x56}, &consumed), 0x1234u);
        EXPECT_EQ(consumed, 2);
        EXPECT_EQ(cidOf(cmap, {0x12}, &consumed), 0u);
        EXPECT_EQ(consumed, 1); // never more than the bytes given
        cmap->release();
    }
    EXPECT_EQ(errors.count(), 0u);
    // A name that is neither built in nor found as a file gives null and exactly one report; the
    // count was still zero just before.
    EXPECT_EQ(CMap::parse(nullptr, ByteString("Adobe-Identity"), ByteString("NoSuchCMap")), nullptr);
    EXPECT_EQ(errors.count(), 1u);
}

// CMap files in a temporary folder, registered for the collection Adobe-Test by a settings file.
class CMapFilesTest : public ::testing::Test {
  protected:
    // The settings are read before any test has written a CMap, so the folder is only registered
    // here and its files have to be looked up when they are requested.
    void SetUp() override {
        std::string settings = files.write("settings", "cMapDirectory Adobe-Test " + files.path + "/cmaps\n");
        settingsObject = new EngineSettings(settings.c_str());
        engineSettings = settingsObject;
    }
    void TearDown() override {
        // The global is cleared first so that it never points at a deleted object.
        engineSettings = nullptr;
        delete settingsObject;
    }
    void writeCMap(const std::string& name, const std::string& body) { files.write("cmaps/" + name, body); }

    fonttest::IsolatedHome home;
    fonttest::TempDir files;
    EngineSettings* settingsObject = nullptr;
};

const char* const parentCMap = "1 begincodespacerange <8140> <9FFC> endcodespacerange\n"
                               "1 begincidrange <8140> <817E> 633 endcidrange\n";

// The child declares no code space of its own, so its two-byte code 90 40 works only because
// usecmap brought in the parent's. Entries read after usecmap override inherited ones: 81 41 is
// 634 in the parent but 7887 in the child, while 81 43 keeps the parent's 633 + 3 = 636.
TEST_F(CMapFilesTest, UseCMapPullsInItsParent) {
    writeCMap("Parent-H", parentCMap);
    writeCMap("Child-V", "/CIDInit /ProcSet findresource begin\n/Parent-H usecmap\n/WMode 1 def\n"
                         "1 begincidrange <8141> <8142> 7887 endcidrange\n"
                         "1 begincidchar <9040> 9000 endcidchar\n");
    CMap* child = engineSettings->getCMap(ByteString("Adobe-Test"), ByteString("Child-V"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(cidOf(child, {0x90, 0x40}), 9000u);
    // The parent, still in the cache, is not changed by what the child added.
    CMap* parent = engineSettings->getCMap(ByteString("Adobe-Test"), ByteString("Parent-H"));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(cidOf(parent, {0x90, 0x40}), 0u);
    EXPECT_EQ(cidOf(parent, {0x81, 0x41}), 634u);
    parent->release();
    EXPECT_EQ(cidOf(child, {0x81, 0x40}), 633u);
    EXPECT_EQ(cidOf(child, {0x81, 0x41}), 7887u);
    EXPECT_EQ(cidOf(child, {0x81, 0x43}), 636u);
    EXPECT_EQ(child->getWritingMode(), 1);
    child->release();
}

TEST_F(CMapFilesTest, UseCMapKeepsMappingsMadeBeforeIt) {
    writeCMap("Parent-H", parentCMap);
    // The child maps 81 50 itself before pulling in the parent, whose unmapped entries leave it.
    writeCMap("Early-H", "1 begincodespacerange <8140> <9FFC> endcodespacerange\n"
                         "1 begincidchar <9040> 42 endcidchar /Parent-H usecmap\n");
    CMap* cmap = engineSettings->getCMap(ByteString("Adobe-Test"), ByteString("Early-H"));
    ASSERT_NE(cmap, nullptr);
    // Code 90 40 lies in the parent's code space but has no mapping there, so pulling in the
    // parent must leave the 42 alone while still filling in 81 40.
    EXPECT_EQ(cidOf(cmap, {0x90, 0x40}), 42u);
    EXPECT_EQ(cidOf(cmap, {0x81, 0x40}), 633u);
    cmap->release();
}

// A and B name each other, Self names itself, and Chain0 to Chain20 form a line of usecmap links.
// In each case parsing must end with a report and still deliver the mappings it could reach.
TEST_F(CMapFilesTest, UseCMapCyclesAndDeepChainsStop) {
    writeCMap(
        "A", "/B usecmap 1 begincodespacerange <00> <FF> endcodespacerange 1 begincidchar <41> 1 endcidchar");
    writeCMap("B", "/A usecmap 1 begincidchar <42> 2 endcidchar");
    writeCMap("Self", "/Self usecmap 1 begincidchar <43> 3 endcidchar");
    // The decimal digits are read as hex, so Chain0 maps <10> to 100 and Chain7 maps <17> to 107.
    // Each file has its own code, which lets a lookup show how far down the chain the parser went.
    for (int i = 0; i < 20; ++i)
        writeCMap("Chain" + std::to_string(i), "/Chain" + std::to_string(i + 1) +
                                                   " usecmap 1 begincidchar <" + std::to_string(10 + i) +
                                                   "> " + std::to_string(100 + i) + " endcidchar");
    writeCMap("Chain20", "1 begincidchar <30> 120 endcidchar");
    ErrorCapture errors;
    CMap* a = engineSettings->getCMap(ByteString("Adobe-Test"), ByteString("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cidOf(a, {0x41}), 1u);
    EXPECT_EQ(cidOf(a, {0x42}), 2u);
    CMap* self = engineSettings->getCMap(ByteString("Adobe-Test"), ByteString("Self"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(cidOf(self, {0x43}), 3u);
    size_t before = errors.count();
    // At least one report for each of the two loops. The count is kept so that the chain can be
    // shown to add its own.
    EXPECT_GE(before, 2u);
    CMap* chain = engineSettings->getCMap(ByteString("Adobe-Test"), ByteString("Chain0"));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(cidOf(chain, {0x10}), 100u);
    EXPECT_EQ(cidOf(chain, {0x17}), 107u); // eight levels down
    EXPECT_EQ(cidOf(chain, {0x30}), 0u);   // beyond the bound
    EXPECT_GT(errors.count(), before);
    a->release();
    self->release();
    chain->release();
}

// After C1 to C4 are loaded, touching C2 leaves C3 as the next to go once C1 is evicted by C5.
// Parsing C1 again then evicts C3, so C2 is still the same object at the end. Without the touch,
// C2 would have been evicted instead.
TEST_F(CMapFilesTest, CacheKeepsFourMostRecentlyUsed) {
    for (const char* name : {"C1", "C2", "C3", "C4", "C5"})
        writeCMap(name, parentCMap);
    ByteString collection("Adobe-Test");
    CMap* held = engineSettings->getCMap(collection, ByteString("C1"));
    ASSERT_NE(held, nullptr);
    for (const char* name : {"C2", "C3", "C4"})
        engineSettings->getCMap(collection, ByteString(name))->release();
    // C1 is the least recently used; touching C2 keeps it at the front.
    CMap* again = engineSettings->getCMap(collection, ByteString("C2"));
    again->release();
    engineSettings->getCMap(collection, ByteString("C5"))->release();
    // The evicted C1 is still usable by its holder, and a new request parses a new object.
    EXPECT_EQ(cidOf(held, {0x81, 0x40}), 633u);
    CMap* reparsed = engineSettings->getCMap(collection, ByteString("C1"));
    // The comparison means something because held keeps the old object alive, so its address can't
    // be reused for the new one.
    EXPECT_NE(reparsed, held);
    CMap* cached = engineSettings->getCMap(collection, ByteString("C1"));
    EXPECT_EQ(reparsed, cached);
    CMap* c2 = engineSettings->getCMap(collection, ByteString("C2"));
    EXPECT_EQ(c2, again);
    // reparsed and cached are the same object but two references, so it is released twice.
    for (CMap* c : {held, reparsed, cached, c2})
        c->release();
}

TEST_F(CMapFilesTest, NamesThatAreNotPlainFileNamesOpenNothing) {
    writeCMap("Parent-H", parentCMap);
    // Placed one level above the registered folder, so "../Outside-H" would reach a real CMap if
    // the name were simply joined to the path.
    files.write("Outside-H", parentCMap);
    ErrorCapture errors;
    for (const char* name : {"../Outside-H", "cmaps/Parent-H", "..", "", "Parent-H\\x"}) {
        EXPECT_EQ(engineSettings->findCMapFile(ByteString("Adobe-Test"), ByteString(name)), nullptr) << name;
        EXPECT_EQ(engineSettings->getCMap(ByteString("Adobe-Test"), ByteString(name)), nullptr) << name;
    }
    // The length of 10 takes in the NUL and the x after it. Cut at the NUL, the name would match
    // the existing Parent-H.
    EXPECT_EQ(engineSettings->findCMapFile(ByteString("Adobe-Test"), ByteString("Parent-H\0x", 10)), nullptr);
    // A folder of the CMap's name is not a CMap file.
    files.write("cmaps/Folder-H/file", "x");
    EXPECT_EQ(engineSettings->findCMapFile(ByteString("Adobe-Test"), ByteString("Folder-H")), nullptr);
    FILE* file = engineSettings->findCMapFile(ByteString("Adobe-Test"), ByteString("Parent-H"));
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

// The system's own CMap resources, used when the settings register none.
TEST(SystemCMapTest, ShiftJisCMapAndItsVerticalChild) {
    const std::string root = fonttest::systemCMapDirectory();
    if (!isRegularFile((root + "/90ms-RKSJ-H").c_str())) GTEST_SKIP() << "Ghostscript's CMaps are not installed";
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    ByteString collection("Adobe-Japan1");
    CMap* horizontal = settings.getCMap(collection, ByteString("90ms-RKSJ-H"));
    CMap* vertical = settings.getCMap(collection, ByteString("90ms-RKSJ-V"));
    // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
    // global pointing at a destroyed local.
    engineSettings = nullptr;
    ASSERT_NE(horizontal, nullptr);
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(cidOf(horizontal, {0x81, 0x40}), 633u);
    EXPECT_EQ(cidOf(horizontal, {0x41}), 264u); // single-byte range <20> <7D> from CID 231
    EXPECT_EQ(horizontal->getWritingMode(), 0);
    EXPECT_EQ(vertical->getWritingMode(), 1);
    // The vertical CMap's own forms, and the parent's mappings for everything else.
    EXPECT_NE(cidOf(vertical, {0x81, 0x41}), cidOf(horizontal, {0x81, 0x41}));
    EXPECT_EQ(cidOf(vertical, {0x88, 0x9F}), cidOf(horizontal, {0x88, 0x9F}));
    // Rules out that the two CMaps agree only because neither maps the code.
    EXPECT_NE(cidOf(vertical, {0x88, 0x9F}), 0u);
    horizontal->release();
    vertical->release();
}

// Every predefined CMap of the system parses without a report and in bounded space (the UTF-8 ones have
// the largest code spaces). The folder also holds CMaps to Unicode (the UCS2 ones and UCS2-*), which
// are not CID CMaps.
TEST(SystemCMapTest, EveryInstalledCMapParsesCleanly) {
    const std::string root = fonttest::systemCMapDirectory();
    if (root.empty()) GTEST_SKIP() << "Ghostscript's CMaps are not installed";
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    int parsed = 0;
    for (const auto& file : std::filesystem::directory_iterator(root)) {
        const std::string name = file.path().filename().string();
        // Keeps names with UCS2 in the middle, such as UniJIS-UCS2-H, and skips those that begin
        // or end with it, such as Adobe-Japan1-UCS2.
        if (name.find("UCS2") != std::string::npos && name.find("-UCS2-") == std::string::npos) continue;
        // A new capture for each file, so a report is blamed on the CMap that caused it.
        ErrorCapture errors;
        CMap* cmap = settings.getCMap(ByteString("Adobe-Japan1"), ByteString(name.c_str()));
        ASSERT_NE(cmap, nullptr) << file.path();
        EXPECT_EQ(errors.count(), 0u) << file.path() << ": " << (errors.count() ? errors.messages()[0] : "");
        EXPECT_LT(cmap->vectorCount(), 4096) << file.path();
        cmap->release();
        ++parsed;
    }
    engineSettings = nullptr;
    // Keeps the test from passing when the folder is nearly empty or the name filter skips too
    // much.
    EXPECT_GT(parsed, 100);
}

} // namespace
