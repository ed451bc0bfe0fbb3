/*
 * Checks how a settings object gets its values: from built-in defaults, from a settings file with
 * its includes, and from the files that commands register. Most tests write a small file into a
 * temporary directory, construct an EngineSettings on it and compare fields or lookup results with
 * what the text should produce. Parsing happens in the constructor, so an ErrorCapture that is to
 * see the reports of bad lines has to exist before the object does. The later tests follow
 * registered files further, into Unicode maps with counted references and into font files found by
 * name. Tests that need installed fonts or CMaps skip themselves when these are absent.
 */
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/StandardFontData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/fonts/FontPaths.h"
#include "engine/fonts/SettingsRecords.h"
#include "engine/fonts/StandardFontTable.h"
#include "tests/engine/fonts/FontTestUtil.h"

namespace {

// Holds at most one settings object for a test. Tests that need several, or none from a file,
// build their own on the stack and leave the pointer null.
class EngineSettingsTest : public ::testing::Test {
  protected:
    // Settings read from a file with these lines.
    EngineSettings* withSettings(const std::string& text) {
        // The file name matters: reports carry file name and line number, and the tests search
        // them for text such as "settings:1".
        std::string path = dir.write("settings", text);
        // Call this once per test. The pointer is simply replaced, and TearDown deletes only the
        // object it holds at the end.
        settings = new EngineSettings(path.c_str());
        return settings;
    }
    // Runs before the members are destroyed, so the settings object goes while its directory and
    // home still exist. Deleting a null pointer does nothing, which covers the tests that never
    // call withSettings.
    void TearDown() override { delete settings; }

    // A null or unopenable path makes the settings fall back to a file in the home directory. This
    // separate home keeps a developer's own file from changing the expected defaults.
    fonttest::IsolatedHome home;
    fonttest::TempDir dir;
    EngineSettings* settings = nullptr;
};

TEST_F(EngineSettingsTest, InitialValuesWithoutSettingsFile) {
    // No path is given and the isolated home holds no settings file, so everything below is a
    // built-in value.
    EngineSettings s(nullptr);
    EXPECT_EQ(s.getScreenType(), 0);
    EXPECT_EQ(s.getScreenSize(), -1);
    EXPECT_EQ(s.getScreenDotRadius(), -1);
    EXPECT_EQ(s.getScreenGamma(), 1.0);
    EXPECT_EQ(s.getScreenBlackThreshold(), 0.0);
    EXPECT_EQ(s.getScreenWhiteThreshold(), 1.0);
    EXPECT_EQ(s.getFreeTypeSwitch(), 1);
    EXPECT_EQ(s.getFontAntialias(), 1);
    EXPECT_EQ(s.getVectorAntialias(), 1);
    EXPECT_EQ(s.getStrokeAdjust(), 1);
    EXPECT_EQ(s.getPrintCommands(), 0);
    EXPECT_EQ(s.getMapNumericNames(), 1);
    EXPECT_EQ(s.getMapUnknownNames(), 0);
    EXPECT_FALSE(s.isErrorQuiet());
    // The default page is 612 by 792 points, the same numbers that "letter" gives in the
    // PaperSizes test.
    EXPECT_EQ(s.paperWidth, 612);
    EXPECT_EQ(s.imageableTop, 792);
    EXPECT_EQ(s.outputLevel, 2);
    EXPECT_EQ(s.lineEndStyle, 1);
    EXPECT_EQ(s.unicodeOutputMaps.size(), 6);
    // Stops the test on a wrong count, because entries 1 and 52 are fetched by index next.
    ASSERT_EQ(s.keyBindings.size(), 53);
    // Entry 1, the release of mouse button 1, is the only default with two commands. The loop
    // below therefore skips this index and expects exactly one command elsewhere.
    auto* second = static_cast<KeyBinding*>(s.keyBindings.get(1));
    EXPECT_EQ(second->code, keyMouseRelease + 1);
    EXPECT_EQ(second->commandCount(), 2);
    for (int32_t i = 0; i < s.keyBindings.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(static_cast<KeyBinding*>(s.keyBindings.get(i))->commandCount(), 1);
        }
    }
    auto* last = static_cast<KeyBinding*>(s.keyBindings.get(52));
    EXPECT_EQ(last->code, 'Q');
    // Name tables: a glyph at two MacRoman codes keeps the lower one.
    EXPECT_EQ(s.macRomanCode("A"), 0x41);
    EXPECT_EQ(s.macRomanCode("space"), 0x20);
    EXPECT_EQ(s.macRomanCode("Adieresis"), 0x80);
    // Zero is the answer for an unknown glyph name, so it can't be told apart from a name that is
    // really mapped to 0.
    EXPECT_EQ(s.macRomanCode("nosuchglyph"), 0);
    EXPECT_EQ(s.glyphNameToUnicode("A"), 0x41u);
    EXPECT_EQ(s.glyphNameToUnicode("eacute"), 0xE9u);
    EXPECT_EQ(s.glyphNameToUnicode("fi"), 0xFB01u);
    EXPECT_EQ(s.glyphNameToUnicode("nosuchglyph"), 0u);
    // The built-in list is searched by bisection: every name must be found, first and last included.
    for (int i = 0; i < glyphUnicodeListCount; ++i)
        ASSERT_EQ(s.glyphNameToUnicode(glyphUnicodeList[i].name), glyphUnicodeList[i].unicode)
            << glyphUnicodeList[i].name;
    EXPECT_EQ(s.glyphNameToUnicode(""), 0u);
    EXPECT_EQ(s.glyphNameToUnicode("zzzz"), 0u);
    // The width tables hang on the static font table and not on the settings object, but they must
    // be filled once such an object exists.
    EXPECT_NE(StandardFontTable::fonts[0].widths, nullptr);
}

TEST_F(EngineSettingsTest, SettingsFileCommands) {
    ErrorCapture errors;
    // Order counts in this text. Setting a paper size also sets the imageable area, so paperSize
    // has to come before imageableArea or the 10 20 300 400 would be lost. Repeated names are
    // there on purpose, to show which tables replace an entry and which keep both.
    EngineSettings* s = withSettings("# a comment line\n"
                                     "\"#quoted\" comment too\n"
                                     "screenType clustered\n"
                                     "screenSize 12\n"
                                     "screenDotRadius -3\n"
                                     "screenGamma 1.5\n"
                                     "screenBlackThreshold 1.2.3\n"
                                     "screenWhiteThreshold -\n"
                                     "enableFreeType no\n"
                                     "fontAntialias no\n"
                                     "vectorAntialias no\n"
                                     "strokeAdjust no\n"
                                     "printCommands yes\n"
                                     "mapNumericGlyphNames no\n"
                                     "mapUnknownGlyphNames yes\n"
                                     "outputLevel level3sep\n"
                                     "textLineEnd mac\n"
                                     "paperSize A4\n"
                                     "imageableArea 10 20 300 400\n"
                                     "outputFile 'my output.ps'\n"
                                     "urlCommand \"open %s\"\n"
                                     "textEncoding UTF-8\n"
                                     "outputDuplex yes\n"
                                     "outputASCIIHex yes\n"
                                     "cidToUnicodeFile Adobe-Japan1 /old\n"
                                     "cidToUnicodeFile Adobe-Japan1 /new\n"
                                     "fontDirectory /fonts\n"
                                     "displayFontType1 Foo /foo.pfb\n"
                                     "displayFontTrueType Foo /foo.ttf\n"
                                     "displayNamedCIDFontTrueType MS-Mincho /mincho.ttf\n"
                                     "displayCIDFontType1 Adobe-GB1 /gb.pfb\n"
                                     "outputFont Bar /bar1.pfa\n"
                                     "outputFont Bar /bar2.pfa\n"
                                     "outputNamedCIDFont Baz V a b\n"
                                     "outputCIDFont Adobe-GB1 H a b\n");
    // The first message is printed only when there is one, since indexing an empty list is not
    // allowed.
    EXPECT_EQ(errors.count(), 0u) << (errors.count() ? errors.messages()[0] : "");
    EXPECT_EQ(s->getScreenType(), 2);
    EXPECT_EQ(s->getScreenSize(), 12);
    EXPECT_EQ(s->getScreenDotRadius(), -3);
    EXPECT_EQ(s->getScreenGamma(), 1.5);
    // Numbers are read leniently: "1.2.3" is accepted and reading ends at the second point, giving
    // 1.2. The lone "-" for the white threshold likewise passes without a report and reads as 0.
    EXPECT_EQ(s->getScreenBlackThreshold(), 1.2);
    EXPECT_EQ(s->getScreenWhiteThreshold(), 0.0);
    EXPECT_EQ(s->getFreeTypeSwitch(), 0);
    EXPECT_EQ(s->getFontAntialias(), 0);
    EXPECT_EQ(s->getVectorAntialias(), 0);
    EXPECT_EQ(s->getStrokeAdjust(), 0);
    EXPECT_EQ(s->getPrintCommands(), 1);
    EXPECT_EQ(s->getMapNumericNames(), 0);
    EXPECT_EQ(s->getMapUnknownNames(), 1);
    EXPECT_EQ(s->outputLevel, 5);
    EXPECT_EQ(s->lineEndStyle, 2);
    // A4 is 595 by 842 points. The imageable area keeps its own four numbers, in the order left,
    // bottom, right, top, so the top is 400 and not 842.
    EXPECT_EQ(s->paperWidth, 595);
    EXPECT_EQ(s->paperHeight, 842);
    EXPECT_EQ(s->imageableLeft, 10);
    EXPECT_EQ(s->imageableTop, 400);
    ASSERT_NE(s->outputFileName, nullptr);
    // The quotes are removed and the blank inside them stays, so the name is one argument.
    EXPECT_STREQ(s->outputFileName->cString(), "my output.ps");
    EXPECT_STREQ(s->commandString1->cString(), "open %s");
    EXPECT_STREQ(s->outputEncodingName->cString(), "UTF-8");
    EXPECT_EQ(s->outputSwitch5, 1);
    EXPECT_EQ(s->outputSwitch12, 1);
    // A second cidToUnicodeFile for the same collection replaces the first: "/old" is gone and the
    // table still has one entry.
    EXPECT_STREQ(static_cast<ByteString*>(s->cidToUnicodeFiles.lookupCString("Adobe-Japan1"))->cString(),
                 "/new");
    EXPECT_EQ(s->cidToUnicodeFiles.size(), 1);
    EXPECT_EQ(s->fontDirectories.size(), 1);
    // Both kinds of display font share one table keyed by name. The later TrueType line replaces
    // the Type 1 record as a whole, its kind as well as its path.
    FontFileRecord* foo = s->findFontFile(ByteString("Foo"));
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->kind, FontFileRecord::trueType);
    EXPECT_STREQ(foo->file->cString(), "/foo.ttf");
    EXPECT_EQ(s->displayFonts.size(), 1);
    EXPECT_EQ(s->outputFonts.size(), 2); // both kept, the later shadows the earlier
    auto* bar = static_cast<OutputFontRecord*>(s->outputFonts.lookupCString("Bar"));
    EXPECT_STREQ(bar->second->cString(), "/bar2.pfa");
    ASSERT_EQ(s->outputCIDFontsByName.size(), 1);
    // The "V" of the Baz line is stored as flag 1. The size of 1 also shows that the outputCIDFont
    // line does not end up in the list by name.
    EXPECT_EQ(static_cast<OutputFontRecord*>(s->outputCIDFontsByName.get(0))->flag, 1);
    // CID fonts: by name first, a null name goes straight to the collection.
    ByteString mincho("MS-Mincho"), gb("Adobe-GB1"), japan("Adobe-Japan1");
    // A match by font name wins whatever the collection is, so MS-Mincho gives the same file for
    // Adobe-Japan1 and Adobe-GB1.
    EXPECT_STREQ(s->findCIDFontFile(&mincho, japan)->file->cString(), "/mincho.ttf");
    EXPECT_STREQ(s->findCIDFontFile(&mincho, gb)->file->cString(), "/mincho.ttf");
    EXPECT_STREQ(s->findCIDFontFile(nullptr, gb)->file->cString(), "/gb.pfb");
    ByteString other("Other");
    // An unregistered name falls back to the file of its collection. With neither a name nor a
    // registered collection, the result below is null.
    EXPECT_STREQ(s->findCIDFontFile(&other, gb)->file->cString(), "/gb.pfb");
    EXPECT_EQ(s->findCIDFontFile(nullptr, japan), nullptr);
}

TEST_F(EngineSettingsTest, BadLinesAreReportedAndChangeNothing) {
    // Each entry breaks one rule: a wrong argument count, an unknown word, a number in a form that
    // is not read ("1e5"), or a key out of range. Since "f36" and "mousePress8" are refused, a new
    // bad key has to lie beyond the accepted range too.
    const char* lines[] = {
        "screenSize x",
        "screenSize 1 2",
        "screenGamma 1e5",
        "enableFreeType maybe",
        "screenType round",
        "outputLevel level4",
        "textLineEnd vms",
        "paperSize B5",
        "paperSize 1 x",
        "imageableArea 1 2 3",
        "outputNamedCIDFont Baz X a b",
        "bind",
        "bind x any",
        "bind tab nowhere cmd",
        "bind f36 any cmd",
        "bind mousePress8 any cmd",
        "unbind q",
        "noSuchCommand 1",
        "include",
        "displayFontType1 Foo",
    };
    for (const char* line : lines) {
        ErrorCapture errors;
        EngineSettings s(dir.write("settings", line).c_str());
        EXPECT_GE(errors.count(), 1u) << line;
        EXPECT_NE(errors.messages()[0].find("settings:1"), std::string::npos) << errors.messages()[0];
        EXPECT_EQ(s.getScreenSize(), -1) << line;
        EXPECT_EQ(s.getScreenGamma(), 1.0) << line;
        EXPECT_EQ(s.getFreeTypeSwitch(), 1) << line;
        EXPECT_EQ(s.getScreenType(), 0) << line;
        EXPECT_EQ(s.outputLevel, 2) << line;
        // "paperSize 1 x" has a good width and a bad height. The width must not be stored before
        // both are known to read, or 1 would show up here.
        EXPECT_EQ(s.paperWidth, 612) << line;
        EXPECT_EQ(s.imageableRight, 612) << line;
        // A refused bind adds nothing, and the incomplete "unbind q" removes nothing, so the
        // default count of 53 holds for every line.
        EXPECT_EQ(s.keyBindings.size(), 53) << line;
        EXPECT_EQ(s.outputCIDFontsByName.size(), 0) << line;
        EXPECT_EQ(s.displayFonts.size(), 0) << line;
    }
    // Retired commands add their own notes to the unknown-command report.
    const struct {
        const char* line;
        // The number includes the ordinary unknown-command report. "other" gives just that one,
        // displayFontServer one note more, and type1Control two more, which makes 3.
        size_t reports;
    } retired[] = {{"displayFontServer a b", 2}, {"type1Control x", 3}, {"fontPath /x", 2}, {"other", 1}};
    for (const auto& r : retired) {
        ErrorCapture errors;
        EngineSettings s(dir.write("settings", r.line).c_str());
        EXPECT_EQ(errors.count(), r.reports) << r.line;
    }
}

TEST_F(EngineSettingsTest, TokensQuotesAndLongLines) {
    // The second piece of a 600-character line is a line of its own: it sets the screen size.
    std::string longLine = "#" + std::string(509, 'x') + "screenSize 7" + std::string(78, ' ') + "\n";
    ErrorCapture errors;
    EngineSettings* s = withSettings(longLine + "urlCommand 'unterminated\nmovieCommand \"a b\"'c d'\nbad\n");
    EXPECT_EQ(s->getScreenSize(), 7);
    // An unterminated quote takes the rest of the line, line end included.
    ASSERT_NE(s->commandString1, nullptr);
    EXPECT_STREQ(s->commandString1->cString(), "unterminated\n");
    // A token may follow a closing quote directly: two arguments, a wrong count.
    EXPECT_EQ(s->commandString2, nullptr);
    // The unterminated quote is not an error. The two reports belong to movieCommand and to "bad".
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_NE(errors.messages()[0].find("settings:4"), std::string::npos) << errors.messages()[0];
    EXPECT_NE(errors.messages()[1].find("settings:5"), std::string::npos) << errors.messages()[1];
}

TEST_F(EngineSettingsTest, GlyphNameFileAddsNames) {
    // Each line is a hexadecimal code and a glyph name. The cases cover a new name, a built-in one
    // repeated, a line of one field, a tab with a surplus third word, a zero code, a changed code
    // and a code that is not hexadecimal.
    std::string names = dir.write("names.txt", "E000 myglyph\n0041 A\nbad\n0042\tsecond extra\n"
                                               "0000 eacute\n00E8 fi\nxyz zero\n");
    ErrorCapture errors;
    EngineSettings* s =
        withSettings("glyphNameFile " + names + "\nglyphNameFile " + dir.file("missing") + "\n");
    EXPECT_EQ(s->glyphNameToUnicode("myglyph"), 0xE000u);
    EXPECT_EQ(s->glyphNameToUnicode("A"), 0x41u);
    // A tab separates as well as a blank does, and the word after the name is ignored without a
    // report.
    EXPECT_EQ(s->glyphNameToUnicode("second"), 0x42u);
    // The file's values replace the built-in ones, a 0 (or a value that does not read) too.
    EXPECT_EQ(s->glyphNameToUnicode("fi"), 0xE8u);
    EXPECT_EQ(s->glyphNameToUnicode("eacute"), 0u);
    EXPECT_EQ(s->glyphNameToUnicode("zero"), 0u);
    // Names that the file doesn't mention keep their built-in values.
    EXPECT_EQ(s->glyphNameToUnicode("Aacute"), 0xC1u);
    EXPECT_EQ(errors.count(), 2u); // the one-field line and the missing file
}

TEST_F(EngineSettingsTest, KeyBindings) {
    EngineSettings* s = withSettings("bind ctrl-home any firstPage\n"
                                     "bind shift-alt-f12 fullScreen,window cmd1 cmd2\n"
                                     "bind mouseRelease3 any menu\n"
                                     "unbind q any\n"
                                     "unbind ctrl-x any\n");
    // Three binds and two unbinds leave 54 entries, one more than the defaults.
    EXPECT_EQ(s->keyBindings.size(), 53 + 2 - 1);
    // Compares code, modifiers and context exactly. The context is a set of bits but is not tested
    // for overlap: "any" is stored as 0 and has to be searched as 0.
    auto find = [&](int32_t code, int32_t modifiers, int32_t context) -> KeyBinding* {
        for (int32_t i = 0; i < s->keyBindings.size(); ++i) {
            auto* b = static_cast<KeyBinding*>(s->keyBindings.get(i));
            if (b->code == code && b->modifiers == modifiers && b->context == context) return b;
        }
        return nullptr;
    };
    KeyBinding* home = find(keyHome, modifierControl, 0);
    ASSERT_NE(home, nullptr);
    EXPECT_STREQ(home->command(0)->cString(), "firstPage");
    // Function keys count from f1 at offset 0, so f12 is offset 11. The contexts fullScreen and
    // window set one bit each, together 0x3. Mouse buttons differ: button 3 is offset 3.
    KeyBinding* f12 = find(keyFunction1 + 11, modifierShift | modifierAlt, 0x3);
    ASSERT_NE(f12, nullptr);
    EXPECT_EQ(f12->commandCount(), 2);
    EXPECT_NE(find(keyMouseRelease + 3, 0, 0), nullptr);
    // Upper and lower case are separate key codes, so removing "q" leaves the binding of "Q".
    EXPECT_EQ(find('q', 0, 0), nullptr);
    EXPECT_NE(find('Q', 0, 0), nullptr);
}

TEST_F(EngineSettingsTest, IncludesAreRelativeAndBounded) {
    // An include is resolved against the directory of the file that names it. "deeper/last" is
    // found as conf/deeper/last because inner lies in conf, whatever the current directory is.
    dir.write("conf/inner", "screenSize 5\ninclude deeper/last\n");
    dir.write("conf/deeper/last", "screenDotRadius 4\n");
    dir.write("conf/self", "include self\n");
    ErrorCapture errors;
    std::string outer = dir.write("conf/outer", "include inner\ninclude self\ninclude missing\n");
    {
        EngineSettings s(outer.c_str());
        EXPECT_EQ(s.getScreenSize(), 5);
        EXPECT_EQ(s.getScreenDotRadius(), 4);
    }
    // The self-include stops at the nesting bound; the missing file is reported.
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_NE(errors.messages()[0].find("deep"), std::string::npos) << errors.messages()[0];
    EXPECT_NE(errors.messages()[1].find("missing"), std::string::npos) << errors.messages()[1];
}

TEST_F(EngineSettingsTest, DefaultSettingsFileInHome) {
    home.home.write(" ", "screenSize 9\n");
    EngineSettings s(nullptr);
    EXPECT_EQ(s.getScreenSize(), 9);
    {
        // This second object dies at the end of the block while s lives on. The width checks after
        // it depend on that: its destructor must leave the shared tables alone.
        EngineSettings named(dir.file("missing").c_str()); // a name that does not open falls back too
        EXPECT_EQ(named.getScreenSize(), 9);
    }
    // The width tables stay while a settings object still lives.
    ASSERT_NE(StandardFontTable::fonts[4].widths, nullptr);
    uint16_t width = 0;
    // Looks a glyph up instead of trusting the pointer, so that a table already freed has a chance
    // to show.
    EXPECT_TRUE(StandardFontTable::fonts[4].widths->lookup("A", &width));
}

TEST_F(EngineSettingsTest, PaperSizes) {
    EngineSettings s(nullptr);
    // Goes to another height first, so that the 792 expected for "letter" has to be set again and
    // is not just the initial value.
    EXPECT_TRUE(s.setPaperSize("legal"));
    EXPECT_EQ(s.paperHeight, 1008);
    EXPECT_TRUE(s.setPaperSize("letter"));
    EXPECT_EQ(s.paperWidth, 612);
    EXPECT_EQ(s.paperHeight, 792);
    EXPECT_EQ(s.imageableLeft, 0);
    EXPECT_EQ(s.imageableBottom, 0);
    EXPECT_EQ(s.imageableRight, 612);
    EXPECT_EQ(s.imageableTop, 792);
    // Size names are case-sensitive, and a refused name leaves the current size as it was.
    EXPECT_FALSE(s.setPaperSize("Letter"));
    EXPECT_EQ(s.paperWidth, 612);
    // "match" stores -1 in place of a width, so code that reads paperWidth has to handle a
    // negative value.
    EXPECT_TRUE(s.setPaperSize("match"));
    EXPECT_EQ(s.paperWidth, -1);
    EXPECT_TRUE(s.setPaperSize("A3"));
    EXPECT_EQ(s.imageableTop, 1190);
}

// A CID-to-Unicode file may be written as Adobe writes its resources: a CMap from 2-byte CIDs to UTF-16
// (a pair of surrogates stays two values).
TEST_F(EngineSettingsTest, CidToUnicodeFileWrittenAsCMap) {
    // The first range counts upward: CIDs 1 to 3 become 0x20 to 0x22. CIDs 4 and 0x11 lie just
    // outside the ranges and must give no values.
    std::string cid = dir.write("japan.cmap", "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n"
                                              "begincmap\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                              "2 beginbfrange <0001> <0003> <0020> <0010> <0010> <D840DC0B> endbfrange\n"
                                              "1 beginbfchar <0005> <3042> endbfchar\nendcmap\n");
    // The same command also takes a plain list of codes, as UnicodeMapsFromRegisteredFiles shows.
    // The form is told from the file itself.
    EngineSettings* s = withSettings("cidToUnicodeFile Adobe-Japan1 " + cid + "\n");
    ToUnicodeMap* japan = s->getCIDToUnicode(ByteString("Adobe-Japan1"));
    ASSERT_NE(japan, nullptr);
    const struct {
        uint32_t cid;
        std::vector<uint32_t> values;
    } cases[] = {{1, {0x20}}, {3, {0x22}}, {4, {}}, {5, {0x3042}}, {0x10, {0xD840, 0xDC0B}}, {0x11, {}}};
    for (const auto& c : cases) {
        uint32_t u[8];
        // The result is the number of values written, 0 for an unmapped CID. Only that many
        // entries of the array are compared, because the rest is uninitialised.
        const int n = japan->map(c.cid, u, 8);
        EXPECT_EQ(std::vector<uint32_t>(u, u + n), c.values) << c.cid;
    }
    japan->release();
}

// Without a registered file, the CID-to-Unicode map of an Adobe collection is the system's Adobe-*-UCS2
// CMap; other collections have none.
TEST_F(EngineSettingsTest, SystemCidToUnicodeMapsOfTheAdobeCollections) {
    if (fonttest::systemCMapDirectory().empty()) GTEST_SKIP() << "Ghostscript's CMaps are not installed";
    EngineSettings s(nullptr);
    // CID 1 is the space and CID 34 the "A" of the proportional Latin set of each collection.
    for (const char* collection : {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1"}) {
        ErrorCapture errors;
        ToUnicodeMap* map = s.getCIDToUnicode(ByteString(collection));
        ASSERT_NE(map, nullptr) << collection;
        EXPECT_EQ(errors.count(), 0u) << collection;
        // A large length shows that the whole CMap was read; the two CIDs tested below could come
        // from its first lines.
        EXPECT_GT(map->length(), 10000u) << collection;
        uint32_t u[8];
        ASSERT_EQ(map->map(1, u, 8), 1) << collection;
        EXPECT_EQ(u[0], 0x20u) << collection;
        ASSERT_EQ(map->map(34, u, 8), 1) << collection;
        EXPECT_EQ(u[0], 0x41u) << collection;
        map->release();
    }
    EXPECT_EQ(s.getCIDToUnicode(ByteString("Adobe-Test")), nullptr);
    // A name with a path in it must not reach the CMap file, though its last part is a known
    // collection.
    EXPECT_EQ(s.getCIDToUnicode(ByteString("../Adobe-Japan1")), nullptr);
}

TEST_F(EngineSettingsTest, UnicodeMapsFromRegisteredFiles) {
    // The plain form has one hexadecimal code per line, and the position from 0 is the CID. CID 2
    // is therefore the third line, 0021.
    std::string cid = dir.write("japan.cid", "0000\n0020\n0021\n");
    std::string first = dir.write("first.u2u", "0041 0061\n");
    std::string second = dir.write("second.u2u", "0041 0062\n");
    EngineSettings* s =
        withSettings("cidToUnicodeFile Adobe-Japan1 " + cid + "\n" + "unicodeToUnicodeFile Bold " + first +
                     "\n" + "unicodeToUnicodeFile Helvet " + second + "\n");
    ToUnicodeMap* japan = s->getCIDToUnicode(ByteString("Adobe-Japan1"));
    ASSERT_NE(japan, nullptr);
    uint32_t u[8];
    ASSERT_EQ(japan->map(2, u, 8), 1);
    EXPECT_EQ(u[0], 0x21u);
    // Each call hands out a reference of its own, even when the map comes from the cache, so both
    // pointers are released.
    ToUnicodeMap* again = s->getCIDToUnicode(ByteString("Adobe-Japan1"));
    EXPECT_EQ(again, japan); // from the cache
    again->release();
    japan->release();

    // A name with two registered fragments takes the one met first in the table's iteration order.
    StringHashTable::Iterator* it = s->unicodeToUnicodeFiles.beginIteration();
    ByteString* key;
    void* value;
    // Hash order doesn't follow the order of registration, so the test asks the table which entry
    // comes first. It stops after one entry, and endIteration closes the unfinished walk.
    ASSERT_TRUE(s->unicodeToUnicodeFiles.nextEntry(it, key, value));
    std::string expected = static_cast<ByteString*>(value)->cString();
    s->unicodeToUnicodeFiles.endIteration(it);
    // Registered names are matched as parts of the font name. "Helvetica-Bold" contains both
    // "Bold" and "Helvet", plain "Helvetica" only the second, and "Times" neither.
    ToUnicodeMap* both = s->getUnicodeToUnicode(ByteString("Helvetica-Bold"));
    ASSERT_NE(both, nullptr);
    // The tag of such a map is the path of its file, which tells which of the two was chosen.
    EXPECT_STREQ(both->getTag()->cString(), expected.c_str());
    both->release();
    ToUnicodeMap* one = s->getUnicodeToUnicode(ByteString("Helvetica"));
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->map(0x41, u, 8), 1);
    EXPECT_EQ(u[0], 0x62u);
    one->release();
    EXPECT_EQ(s->getUnicodeToUnicode(ByteString("Times")), nullptr);
}

TEST_F(EngineSettingsTest, FontFilesByExtensionAndPlainNamesOnly) {
    // The content is a dummy because the search goes by name alone. Outside.ttf lies beside the
    // font directories, where "../Outside" would reach it if names were joined to a directory
    // unchecked.
    dir.write("fonts1/Lato.ttf", "x");
    dir.write("fonts2/Lato.pfb", "x");
    dir.write("Outside.ttf", "x");
    // A directory with a font's extension must not be taken for a font file.
    std::filesystem::create_directories(dir.file("fonts1/Folder.pfb"));
    EngineSettings* s =
        withSettings("fontDirectory " + dir.file("fonts1") + "\nfontDirectory " + dir.file("fonts2") + "\n");
    const char* const extensions[] = {".pfb", ".ttf", nullptr};
    ByteString* found = s->findFontFileByExtensions(ByteString("Lato"), extensions);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->cString()), dir.file("fonts1/Lato.ttf")); // directory order first
    // The caller owns the returned string.
    delete found;
    for (const char* name : {"../Outside", "..", "sub/Lato", "Folder", ""})
        EXPECT_EQ(s->findFontFileByExtensions(ByteString(name), extensions), nullptr) << name;
}

TEST_F(EngineSettingsTest, StandardFontsResolveToInstalledFiles) {
    if (!isRegularFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"))
        GTEST_SKIP() << "fonts-urw-base35 absent";
    EngineSettings* s = withSettings("displayFontTrueType Times-Roman /my/times.ttf\n");
    // Created after the settings file has been read, so it counts just the reports of the font
    // search.
    ErrorCapture errors;
    s->findBaseFontFiles(nullptr);
    EXPECT_EQ(errors.count(), 0u);
    for (const StandardFontEntry& font : StandardFontTable::fonts) {
        FontFileRecord* record = s->findFontFile(ByteString(font.name));
        ASSERT_NE(record, nullptr) << font.name;
        if (std::string(font.name) == "Times-Roman") {
            // The settings file's own choice is kept.
            EXPECT_STREQ(record->file->cString(), "/my/times.ttf");
            continue;
        }
        EXPECT_EQ(record->kind, FontFileRecord::type1) << font.name;
        EXPECT_TRUE(isRegularFile(record->file->cString())) << record->file->cString();
    }
    EXPECT_STREQ(s->findFontFile(ByteString("Helvetica"))->file->cString(),
                 "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    EXPECT_STREQ(s->findFontFile(ByteString("ZapfDingbats"))->file->cString(),
                 "/usr/share/fonts/type1/urw-base35/D050000L.t1");
    // Standard fonts never need the scan of the installed fonts; a name that is no display font does.
    EXPECT_EQ(s->systemFonts, nullptr);
    ASSERT_NE(s->getSystemFonts(), nullptr);
    if (isRegularFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
        FontFileRecord* dejavu = s->findFontFile(ByteString("DejaVu Sans"));
        ASSERT_NE(dejavu, nullptr);
        EXPECT_STREQ(dejavu->file->cString(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    }
}

TEST_F(EngineSettingsTest, GivenTypeOneFolderComesFirst) {
    // A Type 1 folder of the caller's comes first.
    dir.write("t1/NimbusSans-Bold.t1", "x");
    EngineSettings s(nullptr);
    // The file holds one letter, so a match shows that fonts are chosen by file name and that the
    // given folder wins over an installed copy.
    s.findBaseFontFiles(dir.file("t1").c_str());
    FontFileRecord* bold = s.findFontFile(ByteString("Helvetica-Bold"));
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(std::string(bold->file->cString()), dir.file("t1/NimbusSans-Bold.t1"));
}

} // namespace
