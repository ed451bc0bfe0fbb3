// The TrueType parser and its repaired copy, checked against FreeType where FreeType reads the result.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SfntTestUtil.h"
#include "engine/fonts/TrueTypeFontFile.h"

using namespace sfnttest;

namespace {

const char* const dejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The parser keeps pointing into the bytes: they are kept for the whole run.
std::unique_ptr<TrueTypeFontFile> parse(const std::string& bytes) {
    // A deque never moves its elements on push_back, so pointers into earlier strings stay valid;
    // a vector would relocate them as it grows.
    static std::deque<std::string> kept;
    kept.push_back(bytes);
    return std::unique_ptr<TrueTypeFontFile>(TrueTypeFontFile::fromBuffer(kept.back().data(), int32_t(bytes.size())));
}

// rewrite hands its output over in pieces. The lambda captures nothing and finds the string to
// append to through the context pointer.
std::string rewritten(const TrueTypeFontFile& file) {
    std::string out;
    file.rewrite([](void* c, const char* b, int32_t n) { static_cast<std::string*>(c)->append(b, size_t(n)); }, &out);
    return out;
}

// A format 4 cmap (platform 3, encoding 1) of the given segments plus the final 0xFFFF one.
struct Segment {
    uint32_t start, end, delta;
};
// Segments must be in ascending order and below 0xFFFF, because they are written as given and the
// final one is simply appended. The binary search fields of the header stay 0.
std::string format4Cmap(const std::vector<Segment>& segments) {
    std::vector<Segment> s = segments;
    s.push_back({0xFFFF, 0xFFFF, 1});
    uint32_t n = uint32_t(s.size());
    // Length is sixteen fixed bytes (seven header words and the pad after the end codes) plus four
    // 16-bit arrays. One segment and the final one make n = 2, so 16 + 8 * 2 = 32.
    std::string sub = be16(4) + be16(16 + 8 * n) + be16(0) + be16(2 * n) + be16(0) + be16(0) + be16(0);
    for (auto& g : s) sub += be16(g.end);
    sub += be16(0);
    for (auto& g : s) sub += be16(g.start);
    for (auto& g : s) sub += be16(g.delta);
    // A range offset of 0 means that no glyph array is used: the glyph is the code plus delta,
    // modulo 65536.
    for (size_t i = 0; i < s.size(); ++i) sub += be16(0);
    // The subtable offset 12 counts the 4-byte cmap header and its single 8-byte encoding record.
    return be16(0) + be16(1) + be16(3) + be16(1) + be32(12) + sub;
}

struct Outline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    // FT_Vector has no comparison of its own, so points are compared field by field. The size
    // check comes first because the loop indexes both lists.
    bool operator==(const Outline& o) const {
        if (points.size() != o.points.size() || tags != o.tags || contours != o.contours) return false;
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
        return true;
    }
};

class FreeTypeLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
    void TearDown() override { FT_Done_FreeType(library); }
    // Returns null when FreeType refuses the data. FreeType reads from the caller's bytes without
    // copying them, and the caller closes the face with FT_Done_Face.
    FT_Face openMemory(const std::string& bytes) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face))
            return nullptr;
        return face;
    }
    // Takes the outlines in font units without hinting, so only the stored shapes count. They are
    // copied because loading the next glyph overwrites the slot. A glyph that fails to load adds
    // an empty outline, which keeps list positions equal to glyph indices.
    static std::vector<Outline> outlines(FT_Face face) {
        std::vector<Outline> out;
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            Outline o;
            if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
                FT_Outline& ol = face->glyph->outline;
                o.points.assign(ol.points, ol.points + ol.n_points);
                o.tags.assign(ol.tags, ol.tags + ol.n_points);
                o.contours.assign(ol.contours, ol.contours + ol.n_contours);
            }
            out.push_back(std::move(o));
        }
        return out;
    }
    FT_Library library = nullptr;
};

} // namespace

TEST(TrueTypeProgram, Format4DeltaAndMissingTables) {
    Tables extra;
    extra["cmap"] = format4Cmap({{0x40, 0x50, 0xFFFF}});
    auto file = parse(writeTables(minimalFont({0, 20, 40, 60}, 3, extra)));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->cmapCount(), 1);
    EXPECT_EQ(file->cmapFormat(0), 4);
    // The delta 0xFFFF acts as -1: 0x42 + 0xFFFF = 0x10041, and the low 16 bits are 0x41. The
    // result isn't limited to the font's three glyphs.
    EXPECT_EQ(file->mapCodeToGlyph(0, 0x42), 0x41);
    EXPECT_EQ(file->mapCodeToGlyph(0, 0x3F), 0);
    EXPECT_EQ(file->mapCodeToGlyph(0, 0x51), 0);
    // There is only cmap 0; an index past the last one maps to glyph 0 and doesn't fail.
    EXPECT_EQ(file->mapCodeToGlyph(1, 0x42), 0);
    EXPECT_EQ(file->glyphCount(), 3);
    EXPECT_EQ(file->glyphIndexByName("A"), 0); // no post table
}

TEST(TrueTypeProgram, RepairsAddDefaultTables) {
    auto file = parse(writeTables(minimalFont({0, 20, 40, 60}, 3)));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->cmapCount(), 0);
    std::string out = rewritten(*file);
    Tables t = readTables(out);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t["cmap"].size(), 36u);
    EXPECT_EQ(t["name"].size(), 8u);
    EXPECT_EQ(t["post"].size(), 32u);
    EXPECT_EQ(t["OS/2"].size(), 86u);
    auto again = parse(out);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->cmapCount(), 1);
    // The default cmap maps these codes to themselves, even far beyond the three glyphs of the
    // font.
    for (uint32_t code : {0u, 0x41u, 0x1234u, 0xFFFEu}) EXPECT_EQ(again->mapCodeToGlyph(0, code), int32_t(code));
    // Directory sorted by tag, checksum adjustment making the file sum 0xB1B0AFBA.
    uint32_t previous = 0;
    for (uint32_t i = 0; i < get16(out, 4); ++i) {
        uint32_t tag = get32(out, 12 + 16 * i);
        // Strictly greater also rules out two records with the same tag.
        EXPECT_GT(tag, previous);
        previous = tag;
        // A directory record is 16 bytes after a 12-byte header, with the table offset at byte 8;
        // tables must start on a multiple of 4.
        EXPECT_EQ(get32(out, 12 + 16 * i + 8) % 4, 0u);
    }
    EXPECT_EQ(checksum(out), 0xB1B0AFBAu);
    // The repaired copy is sound: rewriting it again changes nothing.
    EXPECT_EQ(rewritten(*again), out);
}

// Glyph 1 spans 100 to 105, and five bytes can't hold the 10-byte glyph header. The other optional
// tables are supplied so that the glyph repair is what changes the file.
TEST(TrueTypeProgram, ShortGlyphIsEmptiedAndGlyfRelaid) {
    Tables extra;
    extra["cmap"] = format4Cmap({});
    extra["name"] = std::string(8, '\0');
    extra["post"] = be32(0x00030000) + std::string(28, '\0');
    extra["OS/2"] = std::string(86, '\0');
    auto file = parse(writeTables(minimalFont({0, 100, 105, 300}, 3, extra)));
    ASSERT_NE(file, nullptr);
    Tables t = readTables(rewritten(*file));
    const std::string& loca = t["loca"];
    ASSERT_EQ(loca.size(), 16u);
    EXPECT_EQ(get32(loca, 0), 0u);
    EXPECT_EQ(get32(loca, 4), 108u); // glyph 0 took the five stray bytes, padded
    EXPECT_EQ(get32(loca, 8), 108u); // glyph 1 empty
    // Glyph 2 keeps its 195 bytes (105 to 300): 108 + 195 = 303, padded to 304.
    EXPECT_EQ(get32(loca, 12), 304u);
    EXPECT_EQ(t["glyf"].size(), 304u);
}

// With fewer full metrics than glyphs, hmtx ends in bare side bearings. The rewrite gives each
// glyph a full pair, repeating the last advance (500) and keeping each glyph's own bearing.
TEST(TrueTypeProgram, MetricsExtended) {
    struct Case {
        uint32_t hMetrics;
        std::vector<uint32_t> expected; // advance, lsb per glyph
    } cases[] = {
        {1, {500, 10, 500, 21, 500, 22}},
        {0, {0, 20, 0, 21, 0, 22}}, // no advance to repeat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hMetrics);
        Tables extra;
        extra["cmap"] = format4Cmap({});
        auto file = parse(writeTables(minimalFont({0, 20, 40, 60}, c.hMetrics, extra)));
        ASSERT_NE(file, nullptr);
        Tables t = readTables(rewritten(*file));
        // Three glyphs at four bytes each; the count of full metrics at offset 34 of hhea has to
        // rise to 3 with it, or the table would be read with the old layout.
        ASSERT_EQ(t["hmtx"].size(), 12u);
        EXPECT_EQ(get16(t["hhea"], 34), 3u);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(get16(t["hmtx"], 2 * i), c.expected[i]) << i;
    }
}

TEST(TrueTypeProgram, DamagedDirectoriesAreRefused) {
    Tables good = minimalFont({0, 20, 40, 60}, 3);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    Tables noHead = good;
    noHead.erase("head");
    cases.push_back({"no head", writeTables(noHead)});
    Tables shortLoca = good;
    shortLoca["loca"] = be32(0); // numGlyphs would be 0
    cases.push_back({"loca of one entry", writeTables(shortLoca)});
    std::string pastEnd = writeTables(good);
    // The directory header takes 12 bytes, and the length is the last field of a record, again 12
    // bytes in.
    pastEnd.replace(12 + 12, 4, be32(0x7FFFFFFF)); // first record's length
    cases.push_back({"table past the end", pastEnd});
    std::string manyTables = writeTables(good);
    // Offset 4 holds the table count. 65535 records of 16 bytes would need about a megabyte of
    // directory, far more than the file has.
    set16(manyTables, 4, 0xFFFF);
    cases.push_back({"table count past the end", manyTables});
    for (const Case& c : cases) EXPECT_EQ(parse(c.bytes), nullptr) << c.what;
}

TEST(TrueTypeProgram, GlyphsBeyondGlyfBecomeEmpty) {
    Tables t = minimalFont({0, 20, 40, 80, 100}, 4);
    t["glyf"] = std::string(60, char(0xAA)); // glyph 2 runs past the end, glyph 3 starts beyond it
    t["cmap"] = format4Cmap({});
    t["name"] = std::string(8, '\0');
    t["post"] = be32(0x00030000) + std::string(28, '\0');
    t["OS/2"] = std::string(86, '\0');
    auto file = parse(writeTables(t));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->glyphCount(), 4);
    Tables out = readTables(rewritten(*file));
    std::vector<uint32_t> loca;
    for (size_t i = 0; i < 5; ++i) loca.push_back(get32(out["loca"], 4 * i));
    // Glyph 2 is cut from 40..80 to the 20 bytes that exist, 40..60. Glyph 3 would start at 80, so
    // it gets equal offsets, 60 and 60, which mean no outline.
    EXPECT_EQ(loca, (std::vector<uint32_t>{0, 20, 40, 60, 60}));
    EXPECT_EQ(out["glyf"].size(), 60u);
}

TEST(TrueTypeProgram, CmapRepairLengthStaysInsideTheFile) {
    Tables extra;
    std::string cmap = format4Cmap({{0x41, 0x5A, 0}});
    // The subtable starts at 12 and its length is its second word.
    set16(cmap, 12 + 2, 0xFFF0); // subtable length far beyond the file
    extra["cmap"] = cmap;
    std::string bytes = writeTables(minimalFont({0, 20, 40, 60}, 3, extra));
    auto file = parse(bytes);
    ASSERT_NE(file, nullptr);
    std::string out = rewritten(*file);
    // The margin leaves room for added default tables and their directory records, but not for the
    // 65520 bytes that the subtable claims.
    EXPECT_LT(out.size(), bytes.size() + 200 + 1000);
}

TEST(TrueTypeProgram, TruncatedAndFlippedProgramsStayInBounds) {
    Tables extra;
    extra["cmap"] = format4Cmap({{0x40, 0x50, 0xFFFF}, {0x60, 0x70, 3}});
    // A format 2 post table: a 32-byte header, the glyph count, one name index per glyph, then
    // length-prefixed strings. Indices from 258 on select those strings, so 258 is foo and 259 is
    // bar.
    std::string post = be32(0x00020000) + std::string(28, '\0') + be16(3) + be16(0) + be16(258) + be16(259) +
                       std::string{3, 'f', 'o', 'o', 3, 'b', 'a', 'r'};
    extra["post"] = post;
    std::string good = writeTables(minimalFont({0, 20, 40, 60}, 1, extra));
    {
        auto file = parse(good);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->glyphIndexByName("foo"), 1);
        EXPECT_EQ(file->glyphIndexByName("bar"), 2);
        EXPECT_EQ(file->glyphIndexByName(".notdef"), 0);
    }
    // Runs the parser, its lookups and the rewrite on one damaged program. Results are ignored and
    // a refusal is fine; what counts is that no access leaves the buffer.
    auto exercise = [](const std::string& bytes) {
        // A heap block of nearly the program's size lets a memory checker notice reads past its
        // end. It is declared before the parser, so it is freed after the parser that points into
        // it.
        std::unique_ptr<char[]> exact(new char[bytes.size() + 1]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        std::unique_ptr<TrueTypeFontFile> f(TrueTypeFontFile::fromBuffer(exact.get(), int32_t(bytes.size())));
        if (!f) return;
        for (int32_t i = 0; i < f->cmapCount(); ++i)
            for (uint32_t code : {0u, 0x41u, 0x65u, 0xFFFFu}) f->mapCodeToGlyph(i, code);
        f->glyphIndexByName("foo");
        rewritten(*f);
    };
    // Tries each prefix, from the empty file to the one lacking only its last byte.
    for (size_t n = 0; n < good.size(); ++n) exercise(good.substr(0, n));
    // Sets each byte in turn to four values, among them both extremes, so counts, offsets and
    // lengths anywhere in the file become too small or too large.
    for (size_t i = 0; i < good.size(); ++i)
        for (int v : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string m = good;
            m[i] = char(v);
            exercise(m);
        }
}

TEST_F(FreeTypeLibrary, SubsetWithoutCmapPostOrFullMetricsIsRepaired) {
    if (!std::filesystem::exists(dejaVuSans)) GTEST_SKIP() << "DejaVu Sans not installed";
    std::string original = readFile(dejaVuSans);
    Tables t = readTables(original);
    Tables subset;
    for (const char* tag : {"head", "hhea", "maxp", "loca", "glyf", "cvt ", "fpgm", "prep"})
        if (t.count(tag)) subset[tag] = t[tag];
    set16(subset["hhea"], 34, 1);
    uint32_t glyphs = get16(t["maxp"], 4);
    std::string hmtx = t["hmtx"].substr(0, 4);
    // Only the first advance survives; the left side bearings stay (FreeType places outlines by them).
    uint32_t fullMetrics = get16(t["hhea"], 34);
    // hmtx stores 4-byte pairs for the first fullMetrics glyphs and 2-byte bearings after them.
    // With 10 pairs, the bearing of glyph 3 lies at 4 * 3 + 2 = 14 and that of glyph 12 at 40 + 2
    // * 2 = 44.
    for (uint32_t g = 1; g < glyphs; ++g)
        hmtx += g < fullMetrics ? t["hmtx"].substr(4 * g + 2, 2) : t["hmtx"].substr(4 * fullMetrics + 2 * (g - fullMetrics), 2);
    subset["hmtx"] = hmtx;
    std::string bytes = writeTables(subset);
    auto file = parse(bytes);
    ASSERT_NE(file, nullptr);
    std::string out = rewritten(*file);
    FT_Face repaired = openMemory(out);
    ASSERT_NE(repaired, nullptr);
    FT_Face reference = openMemory(original);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(repaired->num_glyphs, reference->num_glyphs);
    // Outline holds no advance widths, so the advances dropped above don't disturb the comparison.
    EXPECT_TRUE(outlines(repaired) == outlines(reference));
    FT_Done_Face(repaired);
    FT_Done_Face(reference);
}

TEST_F(FreeTypeLibrary, InstalledFontsPassThroughOrKeepTheirOutlines) {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code passed in, a missing directory gives an empty range and no exception,
    // and the test is then skipped.
    for (auto& e : std::filesystem::recursive_directory_iterator("/usr/share/fonts/truetype", ec))
        if (e.path().extension() == ".ttf") files.push_back(e.path().string());
    if (files.empty()) GTEST_SKIP() << "no TrueType fonts installed";
    int identical = 0, repaired = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::string bytes = readFile(path);
        auto file = parse(bytes);
        ASSERT_NE(file, nullptr);
        std::string out = rewritten(*file);
        if (out == bytes) {
            ++identical;
            continue;
        }
        ++repaired;
        FT_Face a = openMemory(out), b = openMemory(bytes);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(outlines(a) == outlines(b));
        FT_Done_Face(a);
        FT_Done_Face(b);
    }
    std::printf("rewrite: %d of %zu installed fonts byte-identical, %d repaired\n", identical, files.size(), repaired);
    // A sound file that needs nothing goes through byte for byte.
    Tables sound = minimalFont({0, 20, 40, 60}, 3);
    // This part doesn't depend on the installed fonts, but runs only when some exist, because the
    // skip above returns early.
    sound["cmap"] = format4Cmap({});
    sound["name"] = std::string(8, '\0');
    sound["post"] = be32(0x00030000) + std::string(28, '\0');
    sound["OS/2"] = std::string(86, '\0');
    std::string bytes = writeTables(sound);
    EXPECT_EQ(rewritten(*parse(bytes)), bytes);
}

TEST_F(FreeTypeLibrary, CollectionYieldsItsFirstFont) {
    if (!std::filesystem::exists(dejaVuSans)) GTEST_SKIP() << "DejaVu Sans not installed";
    std::string ttf = readFile(dejaVuSans);
    // The collection header is four 4-byte fields: tag, version, font count and the offset of the
    // first font, 16. writeTables gets the same 16, because table offsets in a collection count
    // from the start of the file.
    std::string ttc = "ttcf" + be32(0x00010000) + be32(1) + be32(16) + writeTables(readTables(ttf), 0x00010000, 16);
    auto single = parse(ttf), first = parse(ttc);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->glyphCount(), single->glyphCount());
    ASSERT_EQ(first->cmapCount(), single->cmapCount());
    for (uint32_t code = 0x20; code < 0x2000; ++code)
        ASSERT_EQ(first->mapCodeToGlyph(0, code), single->mapCodeToGlyph(0, code));
    EXPECT_EQ(first->glyphIndexByName("A"), single->glyphIndexByName("A"));
    FT_Face face = openMemory(rewritten(*first));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->num_glyphs, single->glyphCount());
    FT_Done_Face(face);
}
