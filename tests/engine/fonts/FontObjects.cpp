// Font dictionaries read from small PDF files: kinds, descriptors, encodings, widths, Unicode values,
// TrueType glyph tables, composite fonts and the resource table.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../core/PdfTestFile.h"
#include "CffTestUtil.h"
#include "FontTestUtil.h"
#include "SfntTestUtil.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/CompositeFont.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/FontObjectCache.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/fonts/SimpleFontTables.h"
#include "engine/fonts/TrueTypeFontFile.h"

namespace {

// Each fixture test describes PDF objects as strings, has them written to a real file, reopens
// that file as a document and checks what the font code derives from its dictionaries. Most tests
// go through `make`, which builds one font and keeps it and its document alive in the fixture; the
// resource-table and cache tests write their own documents, because they need several fonts
// sharing one cross-reference table. The helpers below the fixture decode the first character of a
// byte string, so tests can compare its code, Unicode value and advance. Font building depends on
// the global `engineSettings`, so `SetUp` must run before the first font is made, and fonts must
// go before the documents they were read from.
class FontObjects : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<EngineSettings>(nullptr);
        // The global is a plain pointer into the object `settings` owns. Tests may change
        // `settings` before calling `make`, and the font code sees the change through this
        // pointer.
        engineSettings = settings.get();
    }
    void TearDown() override {
        // Fonts go first, while the documents and cross-reference tables they were built from
        // still exist.
        fonts.clear();
        documents.clear();
        engineSettings = nullptr;
    }

    // Objects 1.. (object 1 is a catalog); the font is made from object `fontObject`.
    Font* make(const std::vector<std::string>& objects, int fontObject = 2) {
        // The page tree is written last, so its number depends on how many objects are passed:
        // with three, the catalog is object 1, they are objects 2 to 4, and the page tree is
        // object 5.
        std::string pages = std::to_string(objects.size() + 2);
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages " + pages + " 0 R >>"};
        bodies.insert(bodies.end(), objects.begin(), objects.end());
        bodies.push_back("<< /Type /Pages /Kids [] /Count 0 >>");
        // Adding the count of documents made so far gives each `make` call of one test its own
        // file, so a second call does not overwrite the file of a document that is still open.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           std::to_string(documents.size()) + ".pdf";
        auto document = std::make_unique<PdfDocument>(new ByteString(pdftest::writePdf(name, bodies).c_str()),
                                                      nullptr, nullptr);
        EXPECT_TRUE(document->isOk());
        PdfObject dict;
        loadIndirectObject(document->xref(), fontObject, 0, &dict);
        EXPECT_TRUE(dict.isDictionary());
        Font* font;
        {
            // The capture covers just the building of the font, so `lastErrors` excludes reports
            // from opening the document or loading the dictionary.
            ErrorCapture errors;
            font = Font::make(document->xref(), "F1", fontObject, 0, dict.getDictionary());
            lastErrors = errors.count();
        }
        dict.release();
        // The fixture takes ownership here; the pointer returned to the test stays valid until
        // `TearDown`.
        fonts.emplace_back(font);
        documents.push_back(std::move(document));
        return font;
    }
    // Belongs to the latest `make` call. Read a font's embedded file through it before making
    // another font, or the object numbers will be looked up in the wrong document.
    CrossReferenceTable* lastXref() { return documents.back()->xref(); }

    // `/Length` counts just the given bytes; the line break before `endstream` lies outside it.
    // The data may contain zero bytes, since its size comes from the string and not from a
    // terminator.
    static std::string stream(const std::string& dict, const std::string& bytes) {
        return "<< " + dict + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream";
    }

    // Declared before the settings, so it exists before `SetUp` creates them and is destroyed
    // after them.
    fonttest::IsolatedHome home;
    std::unique_ptr<EngineSettings> settings;
    std::vector<std::unique_ptr<PdfDocument>> documents;
    std::vector<std::unique_ptr<Font>> fonts;
    // Number of reports made while the latest font was being built; each `make` call overwrites
    // it.
    size_t lastErrors = 0;
};

// Gives null for a font of another class. The tests dereference the result directly, so use it
// where the dictionary is known to produce a simple font; the same holds for `composite` below.
SimpleFont* simple(Font* f) { return dynamic_cast<SimpleFont*>(f); }
CompositeFont* composite(Font* f) { return dynamic_cast<CompositeFont*>(f); }

// Unicode value of the first character in `bytes`, or 0 when the font has none for it. For a
// character with several values, such as a ligature, the rest are dropped, so call `nextChar`
// directly to see them.
uint32_t firstUnicode(Font* font, const std::string& bytes) {
    uint32_t code, u[8];
    int32_t n = 0;
    double dx, dy, ox, oy;
    font->nextChar(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), &code, u, 8, &n, &dx,
                   &dy, &ox, &oy);
    return n > 0 ? u[0] : 0;
}

struct Advance {
    uint32_t code;
    int32_t consumed;
    double dx, dy, ox, oy;
};
// Decodes a single character, however many bytes are passed; `consumed` tells how many of them it
// used. With a one-byte encoding, "AB" yields the code of A and a count of 1.
Advance advance(Font* font, const std::string& bytes) {
    Advance a{};
    uint32_t u[8];
    int32_t n;
    a.consumed = font->nextChar(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), &a.code,
                                u, 8, &n, &a.dx, &a.dy, &a.ox, &a.oy);
    return a;
}

} // namespace

TEST_F(FontObjects, KindsFromSubtypeAndDescriptor) {
    // The one-byte program is no valid font. The cases can use it because the kind comes from the
    // dictionaries: the font's Subtype, the descriptor key and, for `/FontFile3`, the stream's own
    // Subtype.
    const std::string program = stream("", "x");
    // An empty `font` selects the composite dictionary built in the loop, and an empty
    // `descriptor` or `file` is written as a null object. Where the Subtype and the program key
    // disagree, one error is expected and the font remains usable: a TrueType font with
    // `/FontFile` becomes Type1 and keeps its program, while a CIDFontType2 font with just
    // `/FontFile` keeps its kind and loses the program.
    struct Case {
        const char* what;
        std::string font, descendant, descriptor, file;
        FontKind kind;
        bool embedded;
        // Exact number of reports expected while the font is built, so a conflict reported twice
        // fails as well.
        size_t errors;
    } cases[] = {
        {"no Subtype", "<< /Type /Font /BaseFont /Foo >>", "", "", "", FontKind::Unknown, false, 1},
        {"TrueType with FontFile", "<< /Subtype /TrueType /FontDescriptor 3 0 R >>", "",
         "<< /FontFile 4 0 R >>", program, FontKind::Type1, true, 1},
        {"Type1C program", "<< /Subtype /Type1 /FontDescriptor 3 0 R >>", "", "<< /FontFile3 4 0 R >>",
         stream("/Subtype /Type1C", "x"), FontKind::Cff, true, 0},
        {"OpenType under Type1", "<< /Subtype /Type1 /FontDescriptor 3 0 R >>", "", "<< /FontFile3 4 0 R >>",
         stream("/Subtype /OpenType", "x"), FontKind::CffOpenType, true, 0},
        {"CIDFontType0 with OpenType", "", "/CIDFontType0", "<< /FontFile3 4 0 R >>",
         stream("/Subtype /OpenType", "x"), FontKind::CidCffOpenType, true, 0},
        {"CIDFontType0 with CIDFontType0C", "", "/CIDFontType0", "<< /FontFile3 4 0 R >>",
         stream("/Subtype /CIDFontType0C", "x"), FontKind::CidCff, true, 0},
        {"CIDFontType2 with OpenType", "", "/CIDFontType2", "<< /FontFile3 4 0 R >>",
         stream("/Subtype /OpenType", "x"), FontKind::CidTrueTypeOpenType, true, 0},
        {"CIDFontType0 with FontFile2", "", "/CIDFontType0", "<< /FontFile2 4 0 R >>", program,
         FontKind::CidTrueType, true, 1},
        // A composite font keeps a CID kind whatever program the descriptor names.
        {"CIDFontType2 with FontFile", "", "/CIDFontType2", "<< /FontFile 4 0 R >>", program, FontKind::CidTrueType,
         false, 1},
        {"CIDFontType2 with FontFile and FontFile2", "", "/CIDFontType2", "<< /FontFile 4 0 R /FontFile2 4 0 R >>",
         program, FontKind::CidTrueType, true, 1},
        {"CIDFontType0 with Type1C", "", "/CIDFontType0", "<< /FontFile3 4 0 R >>", stream("/Subtype /Type1C", "x"),
         FontKind::CidCff, true, 1},
        {"CIDFontType2 with FontFile3 TrueType", "", "/CIDFontType2", "<< /FontFile3 4 0 R >>",
         stream("/Subtype /TrueType", "x"), FontKind::CidTrueType, true, 0},
        {"direct FontFile is ignored", "<< /Subtype /Type1 /FontDescriptor 3 0 R >>", "",
         "<< /FontFile << /Length 0 >> >>", "null", FontKind::Type1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string fontDict = c.font;
        std::vector<std::string> objects;
        if (fontDict.empty()) {
            fontDict = "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R] >>";
        }
        // The strings become objects 2 to 5: font, descriptor, program, descendant. The references
        // in the table above rely on this order. The descendant is written for simple fonts too,
        // but nothing refers to it there.
        objects = {fontDict, c.descriptor.empty() ? "null" : c.descriptor, c.file.empty() ? "null" : c.file,
                   "<< /Subtype " + (c.descendant.empty() ? std::string("/CIDFontType0") : c.descendant) +
                       " /FontDescriptor 3 0 R /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                       "/Supplement 0 >> >>"};
        Font* font = make(objects);
        // Even the cases that report an error must give a usable font.
        ASSERT_TRUE(font->isOk());
        EXPECT_EQ(font->getKind(), c.kind);
        // A negative object number means that no embedded program was accepted.
        EXPECT_EQ(font->getEmbeddedFile().num >= 0, c.embedded);
        EXPECT_EQ(lastErrors, c.errors);
        // A case names a descendant exactly when its font is composite, so the field also serves
        // as the expected answer here.
        EXPECT_EQ(font->isCIDFont(), !c.descendant.empty());
    }
}

TEST_F(FontObjects, DescriptorMetrics) {
    Font* font = make({"<< /Subtype /Type1 /BaseFont /Unusual /FontDescriptor 3 0 R >>",
                       "<< /Flags 6 /FontName /Other /Ascent 0 /Descent 200 /MissingWidth 250 "
                       "/FontBBox [-100 -200 1000 /x] >>"});
    EXPECT_DOUBLE_EQ(font->getAscent(), 0.95); // 0 leaves the default
    // The file gives a positive 200; the sign is turned so that the descent lies below the
    // baseline, and the value is divided by 1000.
    EXPECT_DOUBLE_EQ(font->getDescent(), -0.2);
    // Kept in the file's units of 1/1000, unlike the ascent, the descent and the box. It is scaled
    // when it fills a gap in the width table, as `WidthsAndDifferences` shows with 0.25.
    EXPECT_DOUBLE_EQ(font->getMissingWidth(), 250);
    EXPECT_EQ(font->getFlags(), 6);
    // No program is embedded, so the name comes from the descriptor's `/FontName` and not from
    // `/BaseFont`.
    EXPECT_STREQ(font->getEmbeddedName()->cString(), "Other");
    const double* box = font->getBoundingBox();
    EXPECT_DOUBLE_EQ(box[0], -0.1);
    EXPECT_DOUBLE_EQ(box[2], 1.0);
    // The fourth box entry is a name, not a number. It reads as 0 and leaves the other three
    // intact, so -100 still becomes -0.1 and 1000 becomes 1.0.
    EXPECT_DOUBLE_EQ(box[3], 0.0);
}

TEST_F(FontObjects, AlternativeNamesTakeStandardFontsAndWidths) {
    Font* font = make({"<< /Subtype /TrueType /BaseFont /Arial,Bold >>"});
    // The base name is replaced by the standard font's name, while the declared name keeps the
    // spelling in the file. Code that needs the document's own name must ask for the latter.
    EXPECT_STREQ(font->getBaseName()->cString(), "Helvetica-Bold");
    EXPECT_STREQ(font->getDeclaredName()->cString(), "Arial,Bold");
    SimpleFont* s = simple(font);
    // The dictionary has no `/Widths`, so these are the advances of Helvetica-Bold: 722/1000 for A
    // and 278/1000 for the space.
    EXPECT_DOUBLE_EQ(s->getWidths()['A'], 0.722);
    EXPECT_DOUBLE_EQ(s->getWidths()[' '], 0.278);
    EXPECT_NEAR(font->getAscent(), 0.718, 0.05);
    // `#20` is the PDF escape for a space in a name, so the lookup must see "Times New Roman" with
    // real spaces.
    Font* spaced = make({"<< /Subtype /TrueType /BaseFont /Times#20New#20Roman >>"});
    EXPECT_STREQ(spaced->getBaseName()->cString(), "Times-Roman");
    EXPECT_EQ(spaced->getBaseName(), spaced->getBaseName());
}

// Each name must be strictly greater than the one before it in `strcmp` order, that is by byte
// value, with capitals before small letters. Strict order also rules out duplicates, for which a
// binary search could return either entry.
TEST(AlternativeFontNames, SortedForBinarySearch) {
    for (int i = 1; i < alternativeFontNameCount; ++i)
        EXPECT_LT(std::strcmp(alternativeFontNames[i - 1].alternative, alternativeFontNames[i].alternative), 0)
            << alternativeFontNames[i].alternative;
}

TEST_F(FontObjects, WidthsAndDifferences) {
    // `/LastChar` promises six widths but the array holds two, so codes 67 to 70 have none. The
    // Differences number restarts at 300, which puts `/x` at 300 and `/C` at 301, both beyond a
    // one-byte code.
    Font* font = make({"<< /Subtype /Type1 /BaseFont /Custom /FirstChar 65 /LastChar 70 /Widths [500 600] "
                       "/FontDescriptor 3 0 R /Encoding << /BaseEncoding /WinAnsiEncoding "
                       "/Differences [65 /B /A 300 /x /C] >> >>",
                       "<< /MissingWidth 250 /Flags 32 >>"});
    SimpleFont* s = simple(font);
    EXPECT_DOUBLE_EQ(s->getWidths()[65], 0.5);
    EXPECT_DOUBLE_EQ(s->getWidths()[66], 0.6);
    // Code 67 is inside the declared range but past the end of the array, and 64 below is outside
    // the range; both take the missing width, 250/1000.
    EXPECT_DOUBLE_EQ(s->getWidths()[67], 0.25);
    EXPECT_DOUBLE_EQ(s->getWidths()[64], 0.25);
    // Flags 32 marks a nonsymbolic font; the fixed-pitch flag has the value 1 and is not set.
    EXPECT_FALSE(font->isFixedPitch());
    EXPECT_STREQ(s->getEncoding()[65], "B");
    EXPECT_STREQ(s->getEncoding()[66], "A");
    EXPECT_STREQ(s->getEncoding()[67], "C"); // WinAnsi's C: the Differences past 255 changed nothing
    // A code the Differences do not touch keeps its name from the base encoding; 0x80 is the euro
    // sign in WinAnsi.
    EXPECT_STREQ(s->getEncoding()[0x80], "Euro");
    EXPECT_TRUE(s->getHasEncoding());
    // Code 65 is named `B` by the Differences, and the Unicode value follows the glyph name, not
    // the code.
    EXPECT_EQ(firstUnicode(font, "A"), uint32_t('B'));
    Advance a = advance(font, "AB");
    EXPECT_EQ(a.consumed, 1);
    EXPECT_EQ(a.code, 65u);
    EXPECT_DOUBLE_EQ(a.dx, 0.5);
}

TEST_F(FontObjects, NumericGlyphNames) {
    // The digits after the letters are the character value. `/cFF` can only be hexadecimal, and
    // `/g41` is then read the same way, as 0x41 and not as decimal 41.
    Font* hex = make({"<< /Subtype /Type1 /BaseFont /Custom /Encoding << /Differences [1 /g41 /cFF /g20] >> >>"});
    EXPECT_EQ(firstUnicode(hex, "\x01"), 0x41u);
    EXPECT_EQ(firstUnicode(hex, "\x02"), 0xFFu);
    // No name here needs hexadecimal, so the numbers are decimal: `/g65` is 65, where hexadecimal
    // would give 0x65. In `/ab67` the leading letters are skipped although both are also
    // hexadecimal digits.
    Font* decimal = make({"<< /Subtype /Type1 /BaseFont /Custom /Encoding << /Differences [1 /g65 /x66 /ab67] >> >>"});
    EXPECT_EQ(firstUnicode(decimal, "\x01"), 65u);
    EXPECT_EQ(firstUnicode(decimal, "\x02"), 66u);
    EXPECT_EQ(firstUnicode(decimal, "\x03"), 67u);
}

TEST_F(FontObjects, ToUnicodeStreamReplacesEntries) {
    std::string cmap = "begincmap\n1 beginbfchar\n<41> <263A>\nendbfchar\nendcmap\n";
    Font* font = make({"<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 3 0 R >>", stream("", cmap)});
    EXPECT_EQ(firstUnicode(font, "A"), 0x263Au);
    // The stream maps code 0x41 alone. Codes it leaves out keep the value derived from the
    // encoding.
    EXPECT_EQ(firstUnicode(font, "B"), uint32_t('B'));
}

TEST_F(FontObjects, EmbeddedProgramsGiveNameAndEncoding) {
    // A clear-text header is enough here, because the name and the encoding of a Type 1 program
    // both stand before its encrypted part.
    std::string type1 = "%!PS-AdobeFont-1.0: Embedded\n/FontName /Embedded-Test def\n/Encoding 256 array\n"
                        "dup 65 /B put\nreadonly def\n";
    Font* font = make({"<< /Subtype /Type1 /BaseFont /ABCDEF+Embedded /FontDescriptor 3 0 R >>",
                       "<< /FontName /ABCDEF+Embedded /FontFile 4 0 R >>", stream("", type1)});
    // The name inside the program wins over the descriptor's `/FontName`.
    EXPECT_STREQ(font->getEmbeddedName()->cString(), "Embedded-Test");
    EXPECT_STREQ(simple(font)->getEncoding()[65], "B");
    // A Type 1 program with its own encoding array leaves unlisted codes without a name. The
    // Type1C font below behaves differently: its gaps are filled.
    EXPECT_EQ(simple(font)->getEncoding()[66], nullptr);
    int32_t n = 0;
    // Returns a new buffer that the caller must release with `freeMemory`, and sets the length
    // through the second argument.
    char* bytes = font->readEmbeddedFontFile(lastXref(), &n);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size_t(n)), type1);
    freeMemory(bytes);

    // A Type1C program: codes its encoding leaves empty take the StandardEncoding names.
    cfftest::CffBuilder b;
    // A format 1 charset: a range starting at string number 100 with 2 more after it, so glyphs 1
    // to 3 take the names 100 to 102. Number 100 is `yen` among the CFF standard strings.
    b.charset = std::string{1} + cfftest::u16(100) + char(2);
    // A format 0 encoding with one entry: glyph 1 has the code of B. Together with the charset
    // this makes B show as `yen`, while A has no entry and falls back to its standard name.
    b.encoding = std::string{0, 1, 'B'};
    Font* cff = make({"<< /Subtype /Type1C /BaseFont /Foo /FontDescriptor 3 0 R >>",
                      "<< /FontFile3 4 0 R >>", stream("/Subtype /Type1C", b.build())});
    EXPECT_EQ(cff->getKind(), FontKind::Cff);
    EXPECT_STREQ(cff->getEmbeddedName()->cString(), "Test");
    EXPECT_STREQ(simple(cff)->getEncoding()['B'], "yen");
    EXPECT_STREQ(simple(cff)->getEncoding()['A'], "A");
    // The bytes read for the encoding are handed over once, for the first load of the glyphs.
    EXPECT_EQ(font->takeEmbeddedProgram(&n), nullptr);
    // The caller owns the returned bytes. After that, a further call gives null and a length of 0,
    // so the program cannot be released twice. The Type 1 font above had nothing to hand over.
    bytes = cff->takeEmbeddedProgram(&n);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size_t(n)), b.build());
    freeMemory(bytes);
    EXPECT_EQ(cff->takeEmbeddedProgram(&n), nullptr);
    EXPECT_EQ(n, 0);

    // A descriptor program that is not a stream.
    Font* broken = make({"<< /Subtype /Type1 /FontDescriptor 3 0 R >>", "<< /FontFile 4 0 R >>", "42"});
    // Created after `make`, so it counts just the report caused by the explicit read, not the one
    // made while the font was built.
    ErrorCapture errors;
    EXPECT_EQ(broken->readEmbeddedFontFile(lastXref(), &n), nullptr);
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_EQ(broken->getEmbeddedFile().num, -1);
    // It is dropped when the font is built, whatever its kind (the font does not change afterwards): one
    // report, and the font is drawn as one without a program.
    for (const char* descendant : {"", "CIDFontType2", "CIDFontType0"}) {
        Font* font =
            *descendant ? make({std::string("<< /Subtype /Type0 /BaseFont /B /Encoding /Identity-H /DescendantFonts [3 0 R] >>"),
                                std::string("<< /Subtype /") + descendant +
                                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                                    "/FontDescriptor 4 0 R >>",
                                std::string("<< ") + (descendant[9] == '2' ? "/FontFile2" : "/FontFile") + " 5 0 R >>", "42"})
                        : make({"<< /Subtype /TrueType /BaseFont /T /FontDescriptor 3 0 R >>", "<< /FontFile2 4 0 R >>", "42"});
        ASSERT_TRUE(font->isOk()) << descendant;
        EXPECT_EQ(font->getEmbeddedFile().num, -1) << descendant;
        EXPECT_EQ(lastErrors, 1u) << descendant;
    }
}

TEST_F(FontObjects, TrueTypeGlyphTables) {
    using namespace sfnttest;
    // Builds a cmap table from pairs of platform and encoding numbers with their subtables.
    // Records keep the order given, which the case with two Unicode subtables depends on.
    auto cmapOf = [](std::vector<std::pair<std::pair<int, int>, std::string>> subtables) {
        std::string head = be16(0) + be16(uint32_t(subtables.size())), body;
        // Offsets count from the start of the cmap table, past the 4-byte header and 8 bytes per
        // record: with two subtables the first starts at 4 + 16 = 20. The body size is read before
        // a subtable is added, which makes it that subtable's own start.
        uint32_t offset = 4 + 8 * uint32_t(subtables.size());
        for (auto& [id, sub] : subtables) {
            head += be16(uint32_t(id.first)) + be16(uint32_t(id.second)) + be32(offset + uint32_t(body.size()));
            body += sub;
        }
        return head + body;
    };
    // Format 6 subtables: first code and glyphs.
    auto format6 = [](uint32_t first, std::vector<uint32_t> glyphs) {
        // The header is five 16-bit fields: format, length, language, first code and count. That
        // makes 10 bytes plus 2 per glyph, so `format6(0xF041, {2, 3})` is 14 bytes long and maps
        // 0xF041 to glyph 2 and 0xF042 to glyph 3.
        std::string s = be16(6) + be16(10 + 2 * uint32_t(glyphs.size())) + be16(0) + be16(first) +
                        be16(uint32_t(glyphs.size()));
        for (uint32_t g : glyphs) s += be16(g);
        return s;
    };
    // Holds the program bytes until the test ends, because `fromBuffer` is given a pointer into
    // them. When the vector grows it moves the strings, and strings of this length keep their heap
    // buffer when moved.
    std::vector<std::string> programs;
    auto ttf = [&](const std::string& cmap) {
        // The font has four glyphs, so 0 to 3 are the valid indices. With an empty `cmap` argument
        // no such table is added.
        Tables t = minimalFont({0, 20, 40, 60, 80}, 4);
        if (!cmap.empty()) t["cmap"] = cmap;
        programs.push_back(writeTables(t));
        return std::unique_ptr<TrueTypeFontFile>(
            TrueTypeFontFile::fromBuffer(programs.back().data(), int32_t(programs.back().size())));
    };
    // Flags 4 marks the font as symbolic. With no Encoding either, the glyph table is looked up by
    // code and not by glyph name.
    Font* symbolic = make({"<< /Subtype /TrueType /BaseFont /Sym /FontDescriptor 3 0 R >>", "<< /Flags 4 >>"});
    {
        // Symbolic, no Encoding, only (3,0): 0x41 through 0x41, then 0xF041.
        auto file = ttf(cmapOf({{{3, 0}, format6(0xF041, {2, 3})}}));
        // The subtable has no entry for 0x41 itself; the glyph is found at 0xF000 + 0x41. Code
        // 0x43 is in neither place and gives glyph 0. The table belongs to the caller, hence the
        // `freeMemory` in each block.
        uint16_t* table = simple(symbolic)->codeToGlyphTable(file.get());
        EXPECT_EQ(table[0x41], 2);
        EXPECT_EQ(table[0x42], 3);
        EXPECT_EQ(table[0x43], 0);
        freeMemory(table);
    }
    {
        // No cmap at all: codes are glyph indices.
        auto file = ttf("");
        uint16_t* table = simple(symbolic)->codeToGlyphTable(file.get());
        EXPECT_EQ(table[2], 2);
        EXPECT_EQ(table[3], 3);
        EXPECT_EQ(table[4], 0); // beyond the four glyphs
        freeMemory(table);
    }
    Font* named = make({"<< /Subtype /TrueType /BaseFont /Plain /Encoding /WinAnsiEncoding >>"});
    {
        // Two Unicode subtables: the readable one is used even though an unreadable one comes later.
        std::string format2 = be16(2) + be16(6) + be16(0);
        // Both records carry the same platform and encoding numbers, so the choice between them
        // must rest on whether the subtable can be read. A takes glyph 1 and C, two codes later,
        // glyph 3.
        auto file = ttf(cmapOf({{{3, 1}, format6(0x41, {1, 2, 3})}, {{3, 1}, format2}}));
        uint16_t* table = simple(named)->codeToGlyphTable(file.get());
        EXPECT_EQ(table['A'], 1);
        EXPECT_EQ(table['C'], 3);
        freeMemory(table);
    }
    {
        // Mac Roman names: WinAnsi 0xE9 eacute is Mac Roman 0x8E.
        std::vector<uint32_t> glyphs(0x8F, 0);
        glyphs[0x8E] = 3;
        auto file = ttf(cmapOf({{{1, 0}, format6(0, glyphs)}}));
        uint16_t* table = simple(named)->codeToGlyphTable(file.get());
        EXPECT_EQ(table[0xE9], 3);
        freeMemory(table);
    }
}

TEST_F(FontObjects, CompositeWidthsAndVerticalMetrics) {
    // Produces objects 2 and 3: the composite font and its descendant. Further objects can be
    // appended and referred to from 4 on.
    auto type0 = [](const std::string& encoding, const std::string& descendantExtra) {
        return std::vector<std::string>{
            "<< /Subtype /Type0 /BaseFont /Cid /Encoding /" + encoding + " /DescendantFonts [3 0 R] >>",
            "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> " +
                descendantExtra + " >>"};
    };
    // `/W` mixes both forms: `1 [500 600]` gives CID 1 and CID 2 a width each, and `10 20 1000`
    // gives one width to CIDs 10 to 20. That makes three ranges, one per listed width and one for
    // the run.
    Font* h = make(type0("Identity-H", "/DW 300 /W [1 [500 600] 10 20 1000]"));
    ASSERT_TRUE(h->isOk());
    CompositeFont* c = composite(h);
    ASSERT_EQ(c->getWidthRanges().size(), 3u);
    EXPECT_EQ(h->writingMode(), 0);
    // The length is passed because the first byte is zero; without it the string would be empty.
    // The two bytes form code 15, which lies in the run 10 to 20.
    Advance a = advance(h, std::string("\x00\x0F", 2));
    EXPECT_EQ(a.code, 15u);
    EXPECT_EQ(a.consumed, 2);
    EXPECT_DOUBLE_EQ(a.dx, 1.0);
    EXPECT_DOUBLE_EQ(advance(h, std::string("\x00\x02", 2)).dx, 0.6);
    // CID 5 is in none of the ranges and takes the default width `/DW`, 300/1000.
    EXPECT_DOUBLE_EQ(advance(h, std::string("\x00\x05", 2)).dx, 0.3);
    // Null means that no map is stored and a CID serves as the glyph index, so callers must test
    // for it before indexing.
    EXPECT_EQ(c->getCIDToGID(), nullptr);

    // A `/W2` entry lists the vertical advance, then the x and y of the origin offset. CID 1 thus
    // moves by -1.0 and has its origin at (0.5, 0.88).
    Font* v = make(type0("Identity-V", "/W2 [1 [-1000 500 880]] /CIDToGIDMap /Identity"));
    ASSERT_TRUE(v->isOk());
    EXPECT_EQ(v->writingMode(), 1);
    a = advance(v, std::string("\x00\x01", 2));
    EXPECT_DOUBLE_EQ(a.dx, 0);
    EXPECT_DOUBLE_EQ(a.dy, -1.0);
    EXPECT_DOUBLE_EQ(a.ox, 0.5);
    EXPECT_DOUBLE_EQ(a.oy, 0.88);
    // CID 2 has no `/W2` entry and shows the defaults: an advance of -1.0, a height of 0.88 and an
    // x offset derived from the horizontal width.
    a = advance(v, std::string("\x00\x02", 2));
    EXPECT_DOUBLE_EQ(a.dy, -1.0);
    EXPECT_DOUBLE_EQ(a.ox, 0.5); // half the default width of 1.0
    EXPECT_DOUBLE_EQ(a.oy, 0.88);

    std::vector<std::string> objects = type0("Identity-H", "/CIDToGIDMap 4 0 R");
    // Seven bytes hold three big-endian glyph indices, 1, 2 and 0x100; the odd last byte is
    // ignored. The value 0x100 would come out as 1 if the byte order were reversed.
    objects.push_back("<< /Length 7 >>\nstream\n" + std::string("\x00\x01\x00\x02\x01\x00\x07", 7) + "\nendstream");
    Font* mapped = make(objects);
    ASSERT_TRUE(mapped->isOk());
    ASSERT_EQ(composite(mapped)->getCIDToGIDLength(), 3);
    EXPECT_EQ(composite(mapped)->getCIDToGID()[2], 0x100);

    ErrorCapture errors;
    // Without a known CMap, codes cannot be split into CIDs, so the font is refused and not merely
    // reported.
    EXPECT_FALSE(make(type0("NoSuchCMap-H", ""))->isOk());
    // Here the CMap is valid, but the descendant has no `/CIDSystemInfo`, which also makes the
    // font unusable.
    EXPECT_FALSE(make({"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [3 0 R] >>",
                       "<< /Subtype /CIDFontType2 >>"})
                     ->isOk());
}

TEST_F(FontObjects, ResourceTableIdentities) {
    auto document = std::make_unique<PdfDocument>(
        new ByteString(pdftest::writePdf("resource-table.pdf",
                                         {"<< /Type /Catalog /Pages 5 0 R >>",
                                          "<< /A << /Subtype /Type1 /BaseFont /Helvetica >> "
                                          "/B << /Subtype /Type1 /BaseFont /Courier >> /C 3 0 R /D 4 0 R "
                                          "/E << /Subtype /Type0 /Encoding /NoSuchCMap >> >>",
                                          "<< /Subtype /TrueType /BaseFont /Arial >>", "42",
                                          "<< /Type /Pages /Kids [] /Count 0 >>"})
                           .c_str()),
        nullptr, nullptr);
    ASSERT_TRUE(document->isOk());
    PdfObject resources;
    loadIndirectObject(document->xref(), 2, 0, &resources);
    // Placed before the three tables, so it collects the reports of all of them.
    ErrorCapture errors;
    FontResourceTable direct(document->xref(), nullptr, resources.getDictionary());
    FontResourceTable other(document->xref(), nullptr, resources.getDictionary());
    PdfObject owner;
    // Names object 2, the resource dictionary itself, as the owner. Fonts written directly in an
    // owned dictionary take their generation from it.
    owner.initRef(2, 0);
    FontResourceTable owned(document->xref(), &owner, resources.getDictionary());
    // The size counts entries, including D and E, whose lookups give null. Callers that go through
    // the entries must expect null fonts.
    ASSERT_EQ(direct.size(), 5);
    ASSERT_NE(direct.lookup("A"), nullptr);
    // A direct font has no object number of its own. It gets its position in the dictionary as the
    // number, 0 for A and 1 for B, and a generation shared by the whole table.
    EXPECT_EQ(direct.lookup("A")->getId().num, 0);
    EXPECT_EQ(direct.lookup("B")->getId().num, 1);
    EXPECT_EQ(direct.lookup("A")->getId().gen, direct.lookup("B")->getId().gen);
    // Tables without an owner never share identities of direct fonts.
    EXPECT_NE(direct.lookup("A")->getId().gen, other.lookup("A")->getId().gen);
    // With an owner the generation is fixed by the owner's reference, so it can be predicted,
    // unlike that of the two tables without one.
    EXPECT_EQ(owned.lookup("A")->getId().gen, 100002);
    // An indirect font keeps its real reference, 3 0, whichever table it is found through.
    EXPECT_EQ(direct.lookup("C")->getId().num, 3);
    EXPECT_EQ(direct.lookup("C")->getId().gen, 0);
    EXPECT_EQ(direct.lookup("D"), nullptr); // not a dictionary
    EXPECT_EQ(direct.lookup("E"), nullptr); // not usable
    EXPECT_EQ(direct.lookup("Z"), nullptr);
    EXPECT_GE(errors.count(), 2u);
    resources.release();
}

// An embedded font that is not a standard font and has no Widths takes its program's advances: the
// Greek letters of a symbol font are in no standard text font's table. The installed URW metrics are the
// oracle.
TEST_F(FontObjects, WithoutWidthsAnEmbeddedProgramGivesItsOwnAdvances) {
    const std::string dir = "/usr/share/fonts/type1/urw-base35/";
    const std::string program = sfnttest::readFile(dir + "StandardSymbolsPS.t1");
    std::ifstream afm(dir + "StandardSymbolsPS.afm");
    // The test needs font files of the host system and is skipped, not failed, where either of
    // them is missing.
    if (program.empty() || !afm) GTEST_SKIP() << "fonts-urw-base35 absent";
    std::map<std::string, int> metrics;
    // Picks the width and the glyph name from each character line. The code may be negative, since
    // AFM files write -1 for glyphs outside the font's encoding.
    const std::regex metric("^C -?\\d+ ; WX (\\d+) ; N (\\S+) ;");
    std::string line;
    std::smatch m;
    while (std::getline(afm, line))
        if (std::regex_search(line, m, metric)) metrics.emplace(m[2], std::stoi(m[1]));
    // Codes 65 to 68 take the four Greek names. Code 70 gets a name that the program does not
    // define, and 69 is left out of the Differences.
    Font* font = make({"<< /Subtype /Type1 /BaseFont /ABCDEF+Greek /FontDescriptor 3 0 R "
                       "/Encoding << /Differences [65 /alpha /beta /gamma /Alpha 70 /notinthefont] >> >>",
                       "<< /FontName /ABCDEF+Greek /Flags 34 /FontFile 4 0 R >>", stream("", program)});
    const double* widths = simple(font)->getWidths();
    const char* names[] = {"alpha", "beta", "gamma", "Alpha"};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(widths[65 + i], 0.001 * metrics[names[i]]) << names[i];
    EXPECT_DOUBLE_EQ(widths[' '], 0.001 * metrics["space"]);
    EXPECT_DOUBLE_EQ(widths[70], 0.0); // no glyph, and in no table: the missing width
}

TEST_F(FontObjects, LongClearTextOfEmbeddedType1IsReadToItsEnd) {
    // The program is read in growing prefixes: a name or encoding line cut by a prefix, or an encoding
    // that runs past it, must come out as from the whole program.
    auto padding = [](size_t length) { return "%" + std::string(length - 2, 'x') + "\n"; };
    // The names are stretched by 80 letters so that the 256 lines take roughly 25 KB, more than
    // the growth of a single small prefix.
    std::string longEncoding = "/Encoding 256 array\n";
    for (int code = 0; code < 256; ++code)
        longEncoding += "dup " + std::to_string(code) + " /g" + std::to_string(code) + std::string(80, 'n') + " put\n";
    longEncoding += "readonly def\n";
    // Marks the end of the clear text, followed by bytes that are not text, as in a real program.
    const std::string eexec = "currentfile eexec\n" + std::string(3000, '\x9c') + "\r\n";
    // The offsets decide what is cut. Padding of 4096 - 5 bytes leaves `/Font` before the 4 KiB
    // mark and `Name` after it. Padding of 16383 puts the CR in the last byte of the first 16 KiB
    // and the LF in the next. In the last case the encoding starts near byte 60020 and ends near
    // 84900, so it crosses 65536.
    struct Case {
        const char* what;
        std::string program;
        const char* name;
        // Code whose glyph name is compared. For the long encoding it is 255, the last line of the
        // array, which is reached only when the array has been read completely.
        int code;
        std::string glyph;
    } cases[] = {
        {"name line across 4 KiB", padding(4096 - 5) + "/FontName /Straddling-Name def\n/Encoding StandardEncoding def\n" + eexec,
         "Straddling-Name", 'A', "A"},
        {"name line across 16 KiB", padding(16384 - 5) + "/FontName /Straddling-Name def\n/Encoding StandardEncoding def\n" + eexec,
         "Straddling-Name", 'A', "A"},
        {"CR LF across 16 KiB", padding(16383) + "\r\n/FontName /After-CR def\n" + longEncoding + eexec, "After-CR", 255,
         "g255" + std::string(80, 'n')},
        {"encoding past 64 KiB", "/FontName /Long def\n" + padding(60000) + longEncoding + eexec, "Long", 255,
         "g255" + std::string(80, 'n')},
    };
    for (const Case& c : cases) {
        Font* font = make({"<< /Subtype /Type1 /BaseFont /X /FontDescriptor 3 0 R >>", "<< /FontFile 4 0 R >>",
                           stream("", c.program)});
        ASSERT_NE(font->getEmbeddedName(), nullptr) << c.what;
        EXPECT_STREQ(font->getEmbeddedName()->cString(), c.name) << c.what;
        ASSERT_NE(simple(font)->getEncoding()[c.code], nullptr) << c.what;
        EXPECT_EQ(std::string(simple(font)->getEncoding()[c.code]), c.glyph) << c.what;
    }
}

TEST_F(FontObjects, DocumentCacheSharesFontsByReference) {
    auto document = std::make_unique<PdfDocument>(
        new ByteString(pdftest::writePdf("font-cache.pdf",
                                         {"<< /Type /Catalog /Pages 7 0 R >>",
                                          // Two pages' Font dictionaries: one font under two names.
                                          "<< /F1 4 0 R /D << /Subtype /Type1 /BaseFont /Courier >> /Bad 5 0 R >>",
                                          "<< /X 4 0 R /Y 6 0 R /Bad 5 0 R >>",
                                          "<< /Subtype /Type1 /BaseFont /Helvetica >>",
                                          "<< /Subtype /Type0 /Encoding /NoSuchCMap >>",
                                          "<< /Subtype /TrueType /BaseFont /Arial >>",
                                          "<< /Type /Pages /Kids [] /Count 0 >>"})
                           .c_str()),
        nullptr, nullptr);
    ASSERT_TRUE(document->isOk());
    // The two dictionaries overlap: objects 4 and 5 occur in both, object 6 only in the second and
    // the direct font D only in the first.
    PdfObject first, second;
    loadIndirectObject(document->xref(), 2, 0, &first);
    loadIndirectObject(document->xref(), 3, 0, &second);
    // One capture spans both tables, so the count after the second shows whether object 5 was
    // reported again.
    ErrorCapture errors;
    // The cache and the tables sit in smart pointers so that the end of the test can destroy them
    // in a chosen order.
    auto cache = std::make_unique<FontObjectCache>(document->xref());
    auto page1 = std::make_unique<FontResourceTable>(document->xref(), nullptr, first.getDictionary(), cache.get());
    const size_t errorsOfFirstPage = errors.count();
    EXPECT_GE(errorsOfFirstPage, 1u); // the Type0 font without a CMap
    auto page2 = std::make_unique<FontResourceTable>(document->xref(), nullptr, second.getDictionary(), cache.get());
    // A font that is not usable is reported once, not again for every page naming it.
    EXPECT_EQ(errors.count(), errorsOfFirstPage);
    Font* shared = page1->lookup("F1");
    ASSERT_NE(shared, nullptr);
    // Equal pointers: the name in the resource dictionary plays no part in the cache key, the
    // object reference does.
    EXPECT_EQ(page2->lookup("X"), shared);
    EXPECT_EQ(shared->getId().num, 4);
    // Each table finds the font by its own name only.
    EXPECT_EQ(page2->lookup("F1"), nullptr);
    EXPECT_EQ(page1->lookup("X"), nullptr);
    EXPECT_EQ(page1->lookup("Bad"), nullptr);
    EXPECT_EQ(page2->lookup("Bad"), nullptr);
    EXPECT_NE(page2->lookup("Y"), nullptr);
    // Direct font dictionaries are not cached.
    EXPECT_NE(page1->lookup("D"), nullptr);
    // The three entries are objects 4, 5 and 6. The unusable font 5 counts as well, which is how a
    // second page avoids building and reporting it again.
    EXPECT_EQ(cache->size(), 3);

    // Another document's table is not served by this cache.
    FontObjectCache otherCache(nullptr);
    // A table uses a cache only if both belong to the same cross-reference table, since object
    // numbers mean nothing across documents. Here the table builds its own font and leaves the
    // cache empty.
    FontResourceTable unshared(document->xref(), nullptr, second.getDictionary(), &otherCache);
    EXPECT_NE(unshared.lookup("X"), shared);
    EXPECT_EQ(otherCache.size(), 0);

    // Fonts held by a table outlive the other tables and the cache (the sanitizer build checks the reads).
    page1.reset();
    cache.reset();
    // The first table and the cache are gone, and the second table alone keeps the font alive.
    EXPECT_EQ(page2->lookup("X"), shared);
    EXPECT_STREQ(shared->getBaseName()->cString(), "Helvetica");
    // This lets go of the last table that holds `shared`, so the pointer must not be used from
    // here on.
    page2.reset();
    first.release();
    second.release();
}

TEST_F(FontObjects, DocumentCacheDropsTheLeastRecentlyUsed) {
    // maxEntries + 1 fonts, one resource dictionary each; the first stays in use by its table.
    const int n = FontObjectCache::maxEntries + 1;
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages " + std::to_string(2 * n + 2) + " 0 R >>"};
    for (int i = 0; i < n; ++i) {
        // Font i has its resource dictionary in object 2i + 2 and itself in object 2i + 3: 2 and 3
        // for the first font, 4 and 5 for the second. The page tree follows as object 2n + 2, the
        // number given in the catalog.
        bodies.push_back("<< /F " + std::to_string(2 * i + 3) + " 0 R >>");
        // The width i + 1 marks each font, so a test can tell which dictionary a font was built
        // from although all share one base name.
        bodies.push_back("<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [" +
                         std::to_string(i + 1) + "] >>");
    }
    bodies.push_back("<< /Type /Pages /Kids [] /Count 0 >>");
    auto document = std::make_unique<PdfDocument>(
        new ByteString(pdftest::writePdf("font-cache-many.pdf", bodies).c_str()), nullptr, nullptr);
    ASSERT_TRUE(document->isOk());
    FontObjectCache cache(document->xref());
    std::vector<std::unique_ptr<FontResourceTable>> tables;
    // Tables are made in order and nothing is looked up again in between, so font 0 is the least
    // recently used when the last one arrives.
    for (int i = 0; i < n; ++i) {
        PdfObject dict;
        loadIndirectObject(document->xref(), 2 * i + 2, 0, &dict);
        tables.push_back(std::make_unique<FontResourceTable>(document->xref(), nullptr, dict.getDictionary(), &cache));
        dict.release();
    }
    EXPECT_EQ(cache.size(), FontObjectCache::maxEntries);
    // The evicted first font lives on in its table.
    Font* firstFont = tables[0]->lookup("F");
    ASSERT_NE(firstFont, nullptr);
    // The first font's own width of 1/1000, which proves that the font is intact and was not
    // replaced by another.
    EXPECT_DOUBLE_EQ(simple(firstFont)->getWidths()['A'], 0.001);
    // Asked again, it is built anew: a new object of the same dictionary.
    PdfObject dict;
    loadIndirectObject(document->xref(), 2, 0, &dict);
    FontResourceTable again(document->xref(), nullptr, dict.getDictionary(), &cache);
    dict.release();
    ASSERT_NE(again.lookup("F"), nullptr);
    // The pointers differ but the object number is the same, so code must compare references, not
    // addresses, to tell whether two fonts come from the same dictionary.
    EXPECT_NE(again.lookup("F"), firstFont);
    EXPECT_EQ(again.lookup("F")->getId().num, firstFont->getId().num);
}

TEST_F(FontObjects, Type3GlyphProceduresAndWidths) {
    Font* font = make({"<< /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FontBBox [0 0 500 600] "
                       "/CharProcs << /a 3 0 R >> /Resources << /ProcSet [/PDF] >> "
                       "/Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [500 250] >>",
                       stream("", "0 0 m 10 10 l f")});
    SimpleFont* s = simple(font);
    EXPECT_EQ(font->getKind(), FontKind::Type3);
    // Widths of a Type 3 font are in its own glyph space: 500 × 0.002 = 1.0, where the usual
    // division by 1000 would give 0.5.
    EXPECT_DOUBLE_EQ(s->getWidths()['a'], 1.0); // scaled by the font matrix
    EXPECT_DOUBLE_EQ(s->getWidths()['b'], 0.5);
    // The box is not scaled but kept in glyph space, in contrast to the box of a descriptor.
    EXPECT_DOUBLE_EQ(font->getBoundingBox()[3], 600);
    EXPECT_DOUBLE_EQ(font->getFontMatrix()[0], 0.002);
    ASSERT_NE(s->type3Resources(), nullptr);
    PdfObject proc;
    // `charProc` fills the object passed in and returns it. The stream must be released before the
    // object is used for the next call.
    EXPECT_TRUE(s->charProc('a', &proc)->isStream());
    proc.release();
    EXPECT_TRUE(s->charProc('b', &proc)->isNull()); // named, but no procedure
    // Code c has no glyph name in the Differences and no procedure, and gives a null object just
    // like b.
    EXPECT_TRUE(s->charProc('c', &proc)->isNull());
}

TEST_F(FontObjects, CompositeToUnicodeIsKeyedByCid) {
    // CID 1 maps to one character and CID 3 to two, `f` and `i`. CID 2 lies inside the codespace
    // but has no mapping. With Identity-H the code and the CID are the same number.
    std::string cmap = "begincmap\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                       "2 beginbfchar\n<0001> <0041>\n<0003> <00660069>\nendbfchar\nendcmap\n";
    Font* font = make({"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [3 0 R] /ToUnicode 4 0 R >>",
                       "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                       "/Supplement 0 >> >>",
                       stream("", cmap)});
    ASSERT_TRUE(font->isOk());
    EXPECT_EQ(firstUnicode(font, std::string("\x00\x01", 2)), 0x41u);
    uint32_t code, u[8];
    int32_t n;
    double dx, dy, ox, oy;
    // Called directly because `firstUnicode` would hide the second value. The length is given as
    // 2, so the leading zero byte is no obstacle.
    font->nextChar(reinterpret_cast<const unsigned char*>("\x00\x03"), 2, &code, u, 8, &n, &dx, &dy, &ox, &oy);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(u[1], 0x69u);
    // Without an entry there is no Unicode value at all; the CID is not passed off as one.
    EXPECT_EQ(firstUnicode(font, std::string("\x00\x02", 2)), 0u);
}

TEST_F(FontObjects, ExternalProgramIsPreferredForType1) {
    // This local directory hides the fixture's `fonts` member within the test; `make` still stores
    // its fonts in the member.
    fonttest::TempDir fonts;
    fonts.write("ExtFont.pfa", "%!PS-AdobeFont-1.0: ExtFont\n/FontName /From-Disk def\n/Encoding 256 array\n"
                               "dup 66 /C put\nreadonly def\n");
    fonts.write("ExtTrue.ttf", "not read here");
    // Must come before `make`, because the search for an external file happens while the font is
    // built.
    settings->fontDirectories.append(new ByteString(fonts.path.c_str()));
    std::string embedded = "/FontName /Embedded def\n/Encoding StandardEncoding def\n";
    // The name and encoding show which program was read: the file on disk names code 66 `C`,
    // whereas the embedded one would name the font `Embedded` and use the standard encoding.
    Font* font = make({"<< /Subtype /Type1 /BaseFont /ExtFont /FontDescriptor 3 0 R >>", "<< /FontFile 4 0 R >>",
                       stream("", embedded)});
    ASSERT_NE(font->getExternalFile(), nullptr);
    EXPECT_EQ(std::string(font->getExternalFile()->cString()), fonts.file("ExtFont.pfa"));
    EXPECT_STREQ(font->getEmbeddedName()->cString(), "From-Disk");
    EXPECT_STREQ(simple(font)->getEncoding()[66], "C");
    Font* trueType = make({"<< /Subtype /TrueType /BaseFont /ExtTrue >>"});
    // A TrueType font gets the path even though the file holds no valid font, so finding the file
    // does not involve parsing it.
    ASSERT_NE(trueType->getExternalFile(), nullptr);
    // Names from the document never leave the font directories.
    Font* escaping = make({"<< /Subtype /Type1 /BaseFont /..#2FExtFont >>"});
    EXPECT_EQ(escaping->getExternalFile(), nullptr);
    // `ExtFont.pfa` exists under this very name, yet a composite font does not take it as its
    // external file.
    Font* composite = make({"<< /Subtype /Type0 /BaseFont /ExtFont /Encoding /Identity-H /DescendantFonts [3 0 R] >>",
                            "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                            "/Supplement 0 >> >>"});
    EXPECT_EQ(composite->getExternalFile(), nullptr);
}

TEST_F(FontObjects, EmbeddedCMapStreamMapsCodesToCids) {
    // The codespace has one-byte codes, unlike Identity-H. The range sends 0x41 to CID 10, 0x42 to
    // 11 and 0x43 to 12.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CMapName /Embedded def /WMode 1 def\n"
                             "1 begincodespacerange <00> <FF> endcodespacerange\n"
                             "1 begincidrange <41> <43> 10 endcidrange\n"
                             "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    Font* font = make({"<< /Subtype /Type0 /BaseFont /Cid /Encoding 4 0 R /DescendantFonts [3 0 R] >>",
                       "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                       "/Supplement 0 >> /W [10 [700 800]] >>",
                       stream("/Type /CMap /CMapName /Embedded", cmap)});
    ASSERT_TRUE(font->isOk());
    // The writing mode comes from `/WMode` inside the CMap data, as the stream dictionary does not
    // mention it.
    EXPECT_EQ(font->writingMode(), 1);
    Advance a = advance(font, "B");
    // B is 0x42, one past the start of the range, so its CID is 10 + 1. The code reported for a
    // composite font is the CID, not the byte read.
    EXPECT_EQ(a.code, 11u);
    EXPECT_EQ(a.consumed, 1);

    // Anything but a name or a stream is still refused.
    Font* bad = make({"<< /Subtype /Type0 /BaseFont /Cid /Encoding 5 /DescendantFonts [3 0 R] >>",
                      "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                      "/Supplement 0 >> >>"});
    EXPECT_FALSE(bad->isOk());
}
