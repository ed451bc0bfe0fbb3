// The font engine on the installed fonts: glyph bitmaps drawn by the rasterizer, outlines, the caches
// and the temporary files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CffTestUtil.h"
#include "SfntTestUtil.h"
#include "engine/core/Memory.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/FontEngine.h"
#include "engine/fonts/FreeTypeEngine.h"
#include "engine/fonts/StandardFontData.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterPath.h"
#include "engine/raster/Rasterizer.h"

using namespace sfnttest;
namespace fs = std::filesystem;

namespace {

// Installed fonts shared by the tests below, which skip or pass over a font that is absent. These
// paths go to the engine only with the delete flag off; where a test wants deletion it works on a
// copy in a temporary folder. Keep it that way, since a true flag here would make the engine
// remove a system font.
const std::string type1Path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const std::string openTypePath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string trueTypePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Keys compare by id and not by address, so a temporary TestKey(1) finds the program that was
// loaded with another TestKey(1) object.
struct TestKey : FontFileKeyBase {
    explicit TestKey(int v) : id(v) {}
    bool equals(const FontFileKeyBase& other) const override {
        // The pointer form of dynamic_cast gives null for a key of another class, which then
        // counts as unequal instead of throwing.
        auto* o = dynamic_cast<const TestKey*>(&other);
        return o && o->id == id;
    }
    int id;
};

// TMPDIR pointed at a fresh folder for the test, so leftovers can be counted.
class TemporaryFolder {
public:
    // Declare this object before any engine in a test. Locals die in reverse order, so the engine
    // then removes its own files while the folder still exists and TMPDIR still names it.
    TemporaryFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and the
        // template has to end in them.
        std::string pattern = (fs::temp_directory_path() / "qm-fontengine-XXXXXX").string();
        path = mkdtemp(pattern.data());
        const char* old = std::getenv("TMPDIR");
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the variable changes. The flag keeps a variable that was unset
        // apart from one that was set to an empty string.
        if (old) saved = old, hadOld = true;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolder() {
        // TMPDIR is restored to its earlier state, including being unset, so that later tests in
        // the same process don't write to a folder that is about to vanish.
        if (hadOld)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(path);
    }
    // Counts the direct entries of the folder; a subfolder would count as one.
    size_t count() const { return size_t(std::distance(fs::directory_iterator(path), fs::directory_iterator())); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;

private:
    std::string saved;
    bool hadOld = false;
};

// Builds a table from the codes 0 to 255, read as Unicode values, to glyph numbers. The caller
// gets a block from allocArray and passes it on to loadTrueTypeFont; no test frees it afterwards.
// Null means the font could not be parsed.
uint16_t* unicodeGlyphTable(const std::string& path) {
    std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::fromFile(path.c_str()));
    if (!tt) return nullptr;
    auto* table = static_cast<uint16_t*>(allocArray(256, sizeof(uint16_t)));
    int32_t sub = 0;
    // Platform 3 with encoding 1 is the Windows Unicode cmap. If several match, the last one wins;
    // if none does, subtable 0 is used.
    for (int32_t i = 0; i < tt->cmapCount(); ++i)
        if (tt->cmapPlatform(i) == 3 && tt->cmapEncoding(i) == 1) sub = i;
    for (int c = 0; c < 256; ++c) table[c] = uint16_t(tt->mapCodeToGlyph(sub, uint32_t(c)));
    return table;
}

// Gray page of w x h, white, black fill.
struct Page {
    // The rasterizer draws into the bitmap through a raw pointer, so the bitmap is created first.
    // Clearing to white and filling in black lets the tests read a gray value directly as
    // darkness.
    Page(int w, int h) : bitmap(std::make_unique<PageBitmap>(w, h, 1, ColorMode::Gray8, false, false)) {
        raster = std::make_unique<Rasterizer>(bitmap.get(), false, nullptr);
        const uint8_t white[3] = {255, 255, 255};
        raster->clear(white, 0);
        raster->setFillPattern(std::make_unique<SolidColor>(0, 0, 0));
    }
    // Counts the pixels darker than mid-gray in a half-open box: x0 and y0 are inside, x1 and y1
    // are not. The box is clipped to the page, so a box that reaches over the edge is allowed and
    // one wholly outside gives 0.
    int ink(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(bitmap->height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(bitmap->width, x1); ++x) n += bitmap->rowPointer(y)[x] < 128;
        return n;
    }
    // The order of these two members matters: raster is destroyed first, while the bitmap it
    // points to is still alive.
    std::unique_ptr<PageBitmap> bitmap;
    std::unique_ptr<Rasterizer> raster;
};

// Scale 1 with y turned over, since glyphs are described with y up and the rows of the page grow
// downwards. With it, a text matrix of {24, 0, 0, 24} asks for upright glyphs at 24 pixels per em.
const double identityTransform[6] = {1, 0, 0, -1, 0, 0};

} // namespace

TEST(FontEngine, WordFromEachProgramKindHasInkWhereTheGlyphsAre) {
    for (const auto& p : {type1Path, openTypePath, trueTypePath})
        if (!fs::exists(p)) GTEST_SKIP() << p << " not installed";
    TemporaryFolder temporary;
    // The programs as the raster device hands them over: copies marked for deletion.
    std::string type1Copy = temporary.file("a.t1"), cffCopy = temporary.file("b.cff"),
                ttfCopy = temporary.file("c.ttf"), ttcCopy = temporary.file("d.ttc");
    fs::copy_file(type1Path, type1Copy);
    // The OpenType file is only a wrapper here: its "CFF " table is itself a complete bare CFF
    // program, which is written out as a file of its own.
    Tables otf = readTables(readFile(openTypePath));
    writeFile(cffCopy, otf["CFF "]);
    fs::copy_file(trueTypePath, ttfCopy);
    std::string ttf = readFile(trueTypePath);
    // Wraps the font as a collection with one member. The header is four fields of 4 bytes (tag,
    // version, font count, offset of the first font), so the font starts at byte 16. The same 16
    // goes to writeTables because table offsets in a collection count from the start of the file,
    // not of the font.
    writeFile(ttcCopy, "ttcf" + be32(0x00010000) + be32(1) + be32(16) + writeTables(readTables(ttf), 0x00010000, 16));

    for (bool antialias : {true, false}) {
        SCOPED_TRACE(antialias);
        // The first pass ends with all four copies deleted by the engine, so the second pass has
        // to put them back. The two copies of installed fonts are restored in the loop; the CFF
        // and collection files have no source path there and are written again after it.
        if (!antialias) {
            for (auto& f : {type1Copy, cffCopy, ttfCopy, ttcCopy}) {
                std::string src = f == type1Copy ? type1Path : f == ttfCopy ? trueTypePath : "";
                if (!src.empty()) fs::copy_file(src, f, fs::copy_options::overwrite_existing);
            }
            writeFile(cffCopy, otf["CFF "]);
            writeFile(ttcCopy, "ttcf" + be32(0x00010000) + be32(1) + be32(16) +
                                   writeTables(readTables(ttf), 0x00010000, 16));
        }
        auto engine = std::make_unique<FontEngine>(true, antialias);
        ASSERT_TRUE(engine->hasFreeType());
        std::vector<EngineFontFile*> programs;
        {
            // The parsed file lives only to the end of this block, before any glyph is drawn.
            // Loading must therefore be finished with the encoding names when it returns.
            std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Copy.c_str()));
            programs.push_back(engine->loadType1Font(new TestKey(1), type1Copy.c_str(), true, t1->encoding()));
        }
        {
            std::unique_ptr<CffFontFile> cff(CffFontFile::fromFile(cffCopy.c_str()));
            ASSERT_NE(cff, nullptr);
            programs.push_back(engine->loadType1Font(new TestKey(2), cffCopy.c_str(), true, cff->encoding()));
        }
        programs.push_back(engine->loadTrueTypeFont(new TestKey(3), ttfCopy.c_str(), true,
                                                    unicodeGlyphTable(trueTypePath), 256));
        programs.push_back(engine->loadTrueTypeFont(new TestKey(4), ttcCopy.c_str(), true,
                                                    unicodeGlyphTable(trueTypePath), 256));
        for (EngineFontFile* p : programs) ASSERT_NE(p, nullptr);
        // The TrueType sources are gone at once (their repaired copies live in memory); the other two remain.
        EXPECT_FALSE(fs::exists(ttfCopy));
        EXPECT_FALSE(fs::exists(ttcCopy));
        // What remains is the Type 1 copy and the CFF copy, which stay until the engine is
        // destroyed.
        EXPECT_EQ(temporary.count(), 2u);

        const double textMatrix[4] = {24, 0, 0, 24};
        for (size_t k = 0; k < programs.size(); ++k) {
            SCOPED_TRACE(k);
            EngineFont* font = engine->getFont(programs[k], textMatrix, identityTransform);
            ASSERT_NE(font, nullptr);
            Page page(120, 40);
            const char* word = "Ink";
            // The origins are at x = 10, 40 and 70 on the baseline at row 30, and fillChar returns
            // 0 on success. The ink check then looks at columns 8 to 31, 38 to 61 and 68 to 91,
            // starting two pixels left of each origin to leave room for anti-aliased edges.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(page.raster->fillChar(10 + 30 * i, 30, word[i], font), 0);
            for (int i = 0; i < 3; ++i) EXPECT_GT(page.ink(8 + 30 * i, 8, 8 + 30 * i + 24, 32), 8) << word[i];
            // The third box ends at column 92, so a mark from column 100 on would mean a wrong
            // advance, scale or offset.
            EXPECT_EQ(page.ink(100, 0, 120, 40), 0);
            EXPECT_EQ(page.ink(0, 32, 120, 40), 0); // nothing below the baseline for these letters
        }
        // The engine is destroyed before counting, since the two remaining sources are removed
        // with it and not at the end of the load.
        engine.reset();
        EXPECT_EQ(temporary.count(), 0u);
    }
}

TEST(FontEngine, ProgramsInMemoryDrawAsTheirFilesDoAndWriteNoFile) {
    for (const auto& p : {type1Path, openTypePath, trueTypePath})
        if (!fs::exists(p)) GTEST_SKIP() << p << " not installed";
    TemporaryFolder temporary;
    const std::string type1 = readFile(type1Path), ttf = readFile(trueTypePath);
    // The temporary table map lives until the end of the full expression, so copying the string
    // out of it here is fine; a reference would dangle.
    const std::string cff = readTables(readFile(openTypePath))["CFF "];
    const std::string ttc = "ttcf" + be32(0x00010000) + be32(1) + be32(16) + writeTables(readTables(ttf), 0x00010000, 16);
    const std::string cffFile = temporary.file("b.cff"), ttcFile = temporary.file("d.ttc");
    writeFile(cffFile, cff);
    writeFile(ttcFile, ttc);
    std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path.c_str()));
    std::unique_ptr<CffFontFile> c1(CffFontFile::fromFile(cffFile.c_str()));
    ASSERT_NE(c1, nullptr);
    // The embedded program as the device reads it: a block handed over to the source.
    auto inMemory = [](const std::string& bytes) {
        // Each call makes its own block, because the source takes the block over. The bytes in the
        // string stay untouched and can be compared or loaded again.
        char* block = static_cast<char*>(allocMemory(int32_t(bytes.size())));
        std::memcpy(block, bytes.data(), bytes.size());
        return FontSource::memory(block, int32_t(bytes.size()));
    };
    FontEngine engine(true, true);
    struct Kind {
        const char* name;
        // The loaders capture the engine and the parsed encodings by reference, so they may be
        // called only while those locals are alive, as in the loop below.
        std::function<EngineFontFile*(const FontSource&, int)> load;
        std::string bytes, file;
    };
    const std::vector<Kind> kinds = {
        {"Type 1", [&](const FontSource& s, int k) { return engine.loadType1Font(new TestKey(k), s, t1->encoding()); },
         type1, type1Path},
        {"CFF", [&](const FontSource& s, int k) { return engine.loadType1Font(new TestKey(k), s, c1->encoding()); },
         cff, cffFile},
        {"TrueType",
         [&](const FontSource& s, int k) {
             return engine.loadTrueTypeFont(new TestKey(k), s, unicodeGlyphTable(trueTypePath), 256);
         },
         ttf, trueTypePath},
        {"collection",
         [&](const FontSource& s, int k) {
             return engine.loadTrueTypeFont(new TestKey(k), s, unicodeGlyphTable(trueTypePath), 256);
         },
         ttc, ttcFile},
    };
    // The folder already holds the CFF and collection files, so the baseline is 2 and not 0. The
    // file sources are loaded with the delete flag off, which means this number must neither grow
    // nor shrink.
    const size_t filesBefore = temporary.count();
    const double textMatrix[4] = {24, 0, 0, 24};
    int key = 1;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Both variants go into one engine under different keys, so the second load can't be
        // answered by looking up the first.
        EngineFontFile* fromFile = kind.load(FontSource::file(kind.file.c_str(), false), key++);
        EngineFontFile* fromMemory = kind.load(inMemory(kind.bytes), key++);
        ASSERT_NE(fromFile, nullptr);
        ASSERT_NE(fromMemory, nullptr);
        EngineFont* a = engine.getFont(fromFile, textMatrix, identityTransform);
        EngineFont* b = engine.getFont(fromMemory, textMatrix, identityTransform);
        for (char code : {'I', 'n', 'k'}) {
            GlyphBitmap ga, gb;
            // makeGlyph is called instead of getGlyph so that both bitmaps are rendered for this
            // comparison and belong to the test, which frees them below.
            ASSERT_TRUE(a->makeGlyph(code, 0, 0, &ga));
            ASSERT_TRUE(b->makeGlyph(code, 0, 0, &gb));
            EXPECT_GT(ga.width, 0);
            EXPECT_EQ(ga.width, gb.width);
            EXPECT_EQ(ga.height, gb.height);
            EXPECT_EQ(ga.x, gb.x);
            EXPECT_EQ(ga.y, gb.y);
            // With anti-aliasing on, a bitmap has one byte per pixel, so width times height is its
            // size. The sizes are compared first, since memcmp reads both blocks by the size of
            // the first.
            EXPECT_EQ(std::memcmp(ga.data, gb.data, size_t(ga.width) * size_t(ga.height)), 0) << code;
            freeMemory(ga.data);
            freeMemory(gb.data);
        }
    }
    EXPECT_EQ(temporary.count(), filesBefore);
    // Bytes that are no font program: nothing is made, nothing is left.
    auto junkKey = std::make_unique<TestKey>(99);
    // A refused load leaves the key with the caller. That is why the key stays in its unique_ptr
    // and can serve for the second attempt as well.
    EXPECT_EQ(engine.loadType1Font(junkKey.get(), inMemory("not a font"), t1->encoding()), nullptr);
    EXPECT_EQ(engine.loadTrueTypeFont(junkKey.get(), inMemory("not a font"), nullptr, 0), nullptr);
    EXPECT_EQ(temporary.count(), filesBefore);
}

TEST(FontEngine, GlyphCacheAndOutlines) {
    if (!fs::exists(type1Path) || !fs::exists(trueTypePath)) GTEST_SKIP() << "fonts not installed";
    TemporaryFolder temporary;
    for (bool antialias : {true, false}) {
        SCOPED_TRACE(antialias);
        FontEngine engine(true, antialias);
        std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path.c_str()));
        EngineFontFile* program = engine.loadType1Font(new TestKey(1), type1Path.c_str(), false, t1->encoding());
        ASSERT_NE(program, nullptr);
        const double m[4] = {12, 0, 0, 12};
        EngineFont* font = engine.getFont(program, m, identityTransform);
        ASSERT_TRUE(font->hasGlyphCache());
        GlyphBitmap a, b, c;
        // The two numbers after the code are position fractions in quarter pixels, so b asks for
        // the same letter half a pixel further right.
        ASSERT_TRUE(font->getGlyph('A', 0, 0, &a));
        ASSERT_TRUE(font->getGlyph('A', 2, 0, &b));
        ASSERT_TRUE(font->getGlyph('A', 0, 0, &c));
        EXPECT_FALSE(a.ownsData || b.ownsData || c.ownsData);
        // Comparing pointers, not contents, shows that the third request was answered from the
        // slot the first one filled.
        EXPECT_EQ(a.data, c.data);
        EXPECT_EQ(a.antialiased, antialias);
        // Without anti-aliasing the position fraction is dropped: one bitmap serves every position.
        EXPECT_EQ(a.data == b.data, !antialias);
        EXPECT_GT(a.width, 3);
        EXPECT_GT(a.height, 5);
        // The same matrices give the same font, moved to the front.
        EXPECT_EQ(engine.getFont(program, m, identityTransform), font);
        // The lookup goes through equals with a fresh key object; key 2 was not loaded in this
        // engine and gives null.
        EXPECT_EQ(engine.findFontFile(TestKey(1)), program);
        EXPECT_EQ(engine.findFontFile(TestKey(2)), nullptr);

        // The caller owns the returned path. It is in text units relative to the glyph origin, so
        // no page position enters the bounds below.
        std::unique_ptr<RasterPath> path(font->getGlyphPath('I'));
        ASSERT_NE(path, nullptr);
        ASSERT_GT(path->count, 3);
        // The bounds start inverted, so the first point replaces all four. All points of the path
        // count, including the control points of any curves.
        double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
        for (int32_t i = 0; i < path->count; ++i) {
            xMin = std::min(xMin, path->points[size_t(i)].x);
            xMax = std::max(xMax, path->points[size_t(i)].x);
            yMin = std::min(yMin, path->points[size_t(i)].y);
            yMax = std::max(yMax, path->points[size_t(i)].y);
        }
        // An I of Nimbus Sans at 12 units: a narrow bar from the baseline to the cap height (y up).
        EXPECT_NEAR(yMin, 0, 0.2);
        // 12 * 0.729 is 8.748, and the tolerance of 0.3 leaves room for small shifts in the
        // outline.
        EXPECT_NEAR(yMax, 12 * 0.729, 0.3);
        EXPECT_GT(xMin, 0);
        EXPECT_LT(xMax, 3);
        // The flag sits on the last point of a subpath; without it a filled or stroked letter
        // would not be known to end where it began.
        EXPECT_TRUE(path->flags[size_t(path->count - 1)] & RasterPath::Closed);
    }
}

TEST(FontEngine, GlyphsEvictedFromASetGiveTheirSlotToTheNext) {
    if (!fs::exists(type1Path)) GTEST_SKIP() << "NimbusSans not installed";
    FontEngine engine(true, true);
    std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path.c_str()));
    EngineFontFile* program = engine.loadType1Font(new TestKey(1), type1Path.c_str(), false, t1->encoding());
    ASSERT_NE(program, nullptr);
    // At 100 pixels a font has few sets: codes 8 apart share one, and twelve of them overflow its ways.
    const double m[4] = {100, 0, 0, 100};
    EngineFont* font = engine.getFont(program, m, identityTransform);
    ASSERT_TRUE(font->hasGlyphCache());
    // Compares what the cache hands out with a fresh rendering of the same code. A slot that was
    // reused without being refilled, or that kept the size or offset of its former glyph, shows up
    // as a difference. The fresh bitmap belongs to this lambda, the cached one to the font.
    auto same = [&](int32_t code) {
        GlyphBitmap cached, fresh;
        if (!font->getGlyph(code, 0, 0, &cached)) return false;
        EXPECT_FALSE(cached.ownsData) << code;
        if (!font->makeGlyph(code, 0, 0, &fresh)) return false;
        // A glyph without ink can have zero bytes, in which case the data pointers are not looked
        // at.
        const size_t bytes = size_t(fresh.width) * size_t(fresh.height);
        const bool equal = cached.x == fresh.x && cached.y == fresh.y && cached.width == fresh.width &&
                           cached.height == fresh.height &&
                           (bytes == 0 || std::memcmp(cached.data, fresh.data, bytes) == 0);
        freeMemory(fresh.data);
        return equal;
    };
    // In turn (each one evicting the oldest), then the eight kept, newest first (hits), then the first
    // four again (misses that evict the oldest of those).
    for (int32_t k = 0; k < 12; ++k) EXPECT_TRUE(same('A' + 8 * k)) << "code " << 'A' + 8 * k;
    // Going backwards, k = 11 to 4 are found and become recent again in that order, so 11 is then
    // the oldest. The misses for k = 3 to 0 must evict from that end and still return the right
    // letters.
    for (int32_t k = 11; k >= 0; --k) EXPECT_TRUE(same('A' + 8 * k)) << "again, code " << 'A' + 8 * k;
}

TEST(FontEngine, ProgramsOfOneFileOnDiskShareTheirFace) {
    if (!fs::exists(type1Path) || !fs::exists(trueTypePath)) GTEST_SKIP() << "fonts not installed";
    TemporaryFolder temporary;
    {
        FontEngine engine(true, true);
        std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path.c_str()));
        // Two PDF fonts with different encodings over one display font: one face, two glyph tables.
        const char* encodingA[256] = {};
        const char* encodingB[256] = {};
        encodingA['x'] = "A";
        encodingB['x'] = "B";
        auto* a = static_cast<FreeTypeFontFile*>(engine.loadType1Font(new TestKey(1), type1Path.c_str(), false, encodingA));
        auto* b = static_cast<FreeTypeFontFile*>(engine.loadType1Font(new TestKey(2), type1Path.c_str(), false, encodingB));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Sharing is decided by the file on disk, not by the key or the encoding: both loads name
        // the same path with the delete flag off.
        EXPECT_EQ(a->getFace(), b->getFace());
        EXPECT_NE(a->glyphIndex('x'), b->glyphIndex('x'));
        // Each font keeps its own size on the shared face.
        const double small[4] = {10, 0, 0, 10}, large[4] = {40, 0, 0, 40};
        EngineFont* fa = engine.getFont(a, small, identityTransform);
        EngineFont* fb = engine.getFont(b, large, identityTransform);
        GlyphBitmap ga, gb, ga2;
        ASSERT_TRUE(fa->getGlyph('x', 0, 0, &ga));
        ASSERT_TRUE(fb->getGlyph('x', 0, 0, &gb));
        // Rendered again after the large font has used the shared face. makeGlyph bypasses the
        // cache, so this fails if the size set for the other font is still in force; getGlyph
        // would merely return the bitmap made before.
        ASSERT_TRUE(fa->makeGlyph('x', 0, 0, &ga2));
        EXPECT_EQ(ga.width, ga2.width);
        EXPECT_EQ(ga.height, ga2.height);
        EXPECT_EQ(std::memcmp(ga.data, ga2.data, size_t(ga.width) * ga.height), 0);
        freeMemory(ga2.data);
        // The sizes differ by a factor of 4. Asking for more than 3 leaves room for both heights
        // being rounded to whole pixel rows and for the two letters not being the same.
        EXPECT_GT(gb.height, 3 * ga.height);

        // A TrueType file on disk is repaired once, into memory, which lives as long as the engine.
        EngineFontFile* t = engine.loadTrueTypeFont(new TestKey(3), trueTypePath.c_str(), false, nullptr, 0);
        EngineFontFile* u = engine.loadTrueTypeFont(new TestKey(4), trueTypePath.c_str(), false,
                                                    unicodeGlyphTable(trueTypePath), 256);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(static_cast<FreeTypeFontFile*>(t)->getFace(), static_cast<FreeTypeFontFile*>(u)->getFace());
        engine.getFont(t, small, identityTransform);
        engine.getFont(u, small, identityTransform);
        EXPECT_EQ(temporary.count(), 0u);

        // A program marked for deletion (an embedded one) has a face of its own.
        std::string copy = temporary.file("embedded.t1");
        fs::copy_file(type1Path, copy);
        auto* c = static_cast<FreeTypeFontFile*>(engine.loadType1Font(new TestKey(5), copy.c_str(), true, encodingA));
        ASSERT_NE(c, nullptr);
        // A shared face would tie the installed file to one that is about to be deleted, so this
        // load must not reuse the face although the contents are identical.
        EXPECT_NE(c->getFace(), a->getFace());
        engine.getFont(c, small, identityTransform);
    }
    // The inner block has ended, so the engine is gone and has taken the embedded copy with it.
    EXPECT_EQ(temporary.count(), 0u);
}

TEST(FontEngine, EncodingNamesFindTheGlyphsFreeTypeFinds) {
    // Glyph names of the program, some twice, and names it does not have.
    std::vector<std::string> names = {"A", "Aacute", "zero", "fi", "space", ".notdef", "nosuchglyph", "", "a", "A"};
    for (const char* const* e : {standardEncoding, winAnsiEncoding})
        for (int c = 0; c < 256 && names.size() < 256; ++c)
            if (e[c]) names.push_back(e[c]);
    const char* encoding[256] = {};
    // The pointers are taken once the vector is complete. Growing it later could move the strings
    // and leave the encoding with dangling names.
    for (size_t c = 0; c < names.size() && c < 256; ++c) encoding[c] = names[c].c_str();
    // A subset of a few glyphs, as embedded programs usually are: .notdef A zero space a A.
    TemporaryFolder temporary;
    cfftest::CffBuilder subset;
    subset.glyphs = 6;
    // The braces make a string of one zero byte, the charset format. Five two-byte string ids
    // follow for glyphs 1 to 5: A, zero, space, a and A again. Glyph 0 is .notdef and isn't
    // listed, hence the count of 6 above.
    subset.charset = std::string{0} + cfftest::u16(34) + cfftest::u16(17) + cfftest::u16(1) + cfftest::u16(66) +
                     cfftest::u16(34);
    subset.predefinedEncoding = 0;
    // TMPDIR points to the temporary folder by now, so this path lies inside it and the file is
    // removed together with it.
    const std::string subsetPath = (fs::temp_directory_path() / "subset.cff").string();
    writeFile(subsetPath, subset.build());
    int tried = 0;
    for (const std::string& path : {type1Path, openTypePath, subsetPath}) {
        if (!fs::exists(path)) continue;
        ++tried;
        FontEngine engine(true, true);
        auto* program = static_cast<FreeTypeFontFile*>(engine.loadType1Font(new TestKey(1), path.c_str(), false, encoding));
        ASSERT_NE(program, nullptr) << path;
        for (int c = 0; c < 256; ++c) {
            // FreeType itself is the reference: it returns 0 for a name the face doesn't have, and
            // a code without a name must give 0 too.
            const uint32_t expected = encoding[c] ? FT_Get_Name_Index(program->getFace(), encoding[c]) : 0;
            EXPECT_EQ(program->glyphIndex(c), expected) << path << " " << (encoding[c] ? encoding[c] : "(none)");
        }
        // Guards the comparison above against passing with zeros on both sides: "A" must be found
        // and the made-up name must not.
        EXPECT_NE(program->glyphIndex(0), 0u);
        EXPECT_EQ(program->glyphIndex(6), 0u);
        if (path == subsetPath) {
            EXPECT_EQ(program->glyphIndex(0), 1u);
            // "A" stands at glyphs 1 and 5 of the subset. The first one has to win, and the
            // repeated name at code 9 must give the same answer as code 0.
            EXPECT_EQ(program->glyphIndex(9), 1u);
            EXPECT_EQ(program->glyphIndex(8), 4u);
        }
        const double m[4] = {10, 0, 0, 10};
        engine.getFont(program, m, identityTransform);
    }
    if (!tried) GTEST_SKIP() << "fonts not installed";
}

TEST(FontEngine, GlyphsLargerThanTheFontBoxAreHandedOver) {
    if (!fs::exists(type1Path)) GTEST_SKIP() << "NimbusSans not installed";
    TemporaryFolder temporary;
    // The same program with a FontBBox far too small for its glyphs (same length, so PFB-safe).
    std::string bytes = readFile(type1Path);
    const std::string box = "/FontBBox {-210 -299 1032 1075}";
    size_t at = bytes.find(box);
    // The search is for the exact text, so an installed font with another box stops the test here
    // instead of leaving the program unchanged.
    ASSERT_NE(at, std::string::npos);
    std::string small = "/FontBBox {0 0 100 100}";
    // The new text is 23 characters against 31, so eight spaces fill it up and no later byte
    // moves.
    bytes.replace(at, box.size(), small + std::string(box.size() - small.size(), ' '));
    std::string path = temporary.file("small-box.t1");
    writeFile(path, bytes);
    FontEngine engine(true, true);
    std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(path.c_str()));
    EngineFontFile* program = engine.loadType1Font(new TestKey(1), path.c_str(), false, t1->encoding());
    ASSERT_NE(program, nullptr);
    const double m[4] = {100, 0, 0, 100};
    EngineFont* font = engine.getFont(program, m, identityTransform);
    ASSERT_TRUE(font->hasGlyphCache());
    // Two rounds, because a glyph too large for a slot isn't kept: the second request must again
    // give a bitmap that the caller owns and frees. At 100 pixels the false box promises 10
    // pixels, while the W is over 50 wide.
    for (int round = 0; round < 2; ++round) {
        GlyphBitmap g;
        ASSERT_TRUE(font->getGlyph('W', 0, 0, &g));
        EXPECT_TRUE(g.ownsData);
        EXPECT_GT(g.width, 50);
        freeMemory(g.data);
    }
    GlyphBitmap dot;
    ASSERT_TRUE(font->getGlyph('.', 0, 0, &dot)); // small enough for a slot
    EXPECT_FALSE(dot.ownsData);
}

TEST(FontEngine, TrueTypeGlyphZeroDrawsNothing) {
    if (!fs::exists(trueTypePath)) GTEST_SKIP() << "DejaVu Sans not installed";
    TemporaryFolder temporary;
    FontEngine engine(true, true);
    auto* table = static_cast<uint16_t*>(allocArray(256, sizeof(uint16_t)));
    // The table is filled by hand so that the codes other than 'A' are certain to map to glyph 0.
    std::fill(table, table + 256, uint16_t(0));
    table['A'] = 36;
    EngineFontFile* program = engine.loadTrueTypeFont(new TestKey(1), trueTypePath.c_str(), false, table, 256);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(fs::exists(trueTypePath));
    const double m[4] = {20, 0, 0, 20};
    EngineFont* font = engine.getFont(program, m, identityTransform);
    GlyphBitmap g;
    // A code that maps to glyph 0 is refused both as a bitmap and as an outline, so the
    // missing-glyph shape of the font doesn't appear on the page.
    EXPECT_FALSE(font->getGlyph('B', 0, 0, &g));
    EXPECT_EQ(font->getGlyphPath('B'), nullptr);
    EXPECT_TRUE(font->getGlyph('A', 0, 0, &g));
    EXPECT_EQ(temporary.count(), 0u); // the repaired copy is in memory
}

TEST(FontEngine, DegenerateAndHugeMatrices) {
    if (!fs::exists(type1Path)) GTEST_SKIP() << "NimbusSans not installed";
    FontEngine engine(true, true);
    std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path.c_str()));
    EngineFontFile* program = engine.loadType1Font(new TestKey(1), type1Path.c_str(), false, t1->encoding());
    ASSERT_NE(program, nullptr);
    GlyphBitmap g;
    // Tz 0: the text matrix has no width or height; the font gets the 0.01 matrix.
    const double zero[4] = {0, 0, 0, 0};
    EngineFont* tiny = engine.getFont(program, zero, identityTransform);
    ASSERT_NE(tiny, nullptr);
    // Either result is accepted for code 0 at this size; the point is that the call returns.
    // Memory is freed only if the bitmap was handed over.
    if (tiny->getGlyph(0, 0, 0, &g) && g.ownsData) freeMemory(g.data);
    // Deleting null is allowed, so a missing outline needs no check.
    delete tiny->getGlyphPath(0);
    // getFont still returns a font for a matrix with NaN, and it is the glyph calls that refuse.
    const double nan[4] = {std::nan(""), 0, 0, 12};
    EngineFont* broken = engine.getFont(program, nan, identityTransform);
    EXPECT_FALSE(broken->getGlyph('A', 0, 0, &g));
    EXPECT_EQ(broken->getGlyphPath('A'), nullptr);
    // A glyph box far beyond the cache slot cap: no cache, glyphs handed over to the caller.
    const double large[4] = {900, 0, 0, 900};
    EngineFont* big = engine.getFont(program, large, identityTransform);
    EXPECT_FALSE(big->hasGlyphCache());
    ASSERT_TRUE(big->getGlyph('A', 0, 0, &g));
    EXPECT_TRUE(g.ownsData);
    EXPECT_GT(g.width, 400);
    freeMemory(g.data);
    // Text too large for bitmaps still has outlines.
    const double enormous[4] = {20000, 0, 0, 20000};
    EngineFont* outlineOnly = engine.getFont(program, enormous, identityTransform);
    // The failed call tells the caller to take another way, and the outline below is that way; at
    // 20000 units per em a bitmap would need hundreds of millions of pixels.
    EXPECT_FALSE(outlineOnly->getGlyph('A', 0, 0, &g));
    std::unique_ptr<RasterPath> path(outlineOnly->getGlyphPath('A'));
    ASSERT_NE(path, nullptr);
    EXPECT_GT(path->count, 3);
}

TEST(FontEngine, UnitsPerEmZeroDrawsNothing) {
    TemporaryFolder temporary;
    Tables t = minimalFont({0, 20, 40, 60}, 3);
    // Byte 18 of the head table is unitsPerEm, the divisor that turns font units into sizes.
    set16(t["head"], 18, 0);
    std::string path = temporary.file("zero-em.ttf");
    writeFile(path, writeTables(t));
    FontEngine engine(true, true);
    auto key = std::make_unique<TestKey>(1);
    EngineFontFile* program = engine.loadTrueTypeFont(key.get(), path.c_str(), true, nullptr, 0);
    // FreeType may refuse the face; when it opens it, the font renders nothing.
    if (program) {
        // A successful load takes the key over, so the unique_ptr must let go of it or it would be
        // deleted twice. In the other branch the key is still ours and is freed here.
        key.release();
        const double m[4] = {12, 0, 0, 12};
        EngineFont* font = engine.getFont(program, m, identityTransform);
        GlyphBitmap g;
        EXPECT_FALSE(font->getGlyph(1, 0, 0, &g));
        EXPECT_EQ(font->getGlyphPath(1), nullptr);
    } else {
        // A refused load must also have removed the source, which was marked for deletion.
        EXPECT_EQ(temporary.count(), 0u);
    }
}

TEST(FontEngine, FontBeyondTheCacheEvictsTheFirst) {
    if (!fs::exists(type1Path)) GTEST_SKIP() << "NimbusSans not installed";
    FontEngine engine(true, true);
    std::vector<EngineFontFile*> programs;
    // The bound is inclusive, so one program more than cacheSize is loaded and exactly the oldest
    // has to go.
    for (int i = 0; i <= FontEngine::cacheSize; ++i) {
        EngineFontFile* p = engine.loadType1Font(new TestKey(i), type1Path.c_str(), false, nullptr);
        ASSERT_NE(p, nullptr);
        const double m[4] = {10, 0, 0, 10};
        engine.getFont(p, m, identityTransform);
        programs.push_back(p);
    }
    // Key 0 is looked up but programs[0] isn't used, since that pointer may no longer refer to a
    // living object. Key 1 being present shows that no more than one was evicted.
    EXPECT_EQ(engine.findFontFile(TestKey(0)), nullptr);
    EXPECT_EQ(engine.findFontFile(TestKey(1)), programs[1]);
    EXPECT_EQ(engine.findFontFile(TestKey(FontEngine::cacheSize)), programs[FontEngine::cacheSize]);
}

TEST(FontEngine, FailedLoadsLeaveNoFiles) {
    TemporaryFolder temporary;
    FontEngine engine(true, true);
    std::string junk = temporary.file("junk.bin");
    struct Case {
        const char* what;
        std::function<EngineFontFile*(FontFileKeyBase*)> load;
    } cases[] = {
        {"Type 1", [&](FontFileKeyBase* k) { return engine.loadType1Font(k, junk.c_str(), true, nullptr); }},
        {"CID", [&](FontFileKeyBase* k) { return engine.loadCIDFont(k, junk.c_str(), true); }},
        {"OpenType CID", [&](FontFileKeyBase* k) { return engine.loadOpenTypeCFFFont(k, junk.c_str(), true); }},
        {"TrueType", [&](FontFileKeyBase* k) {
             return engine.loadTrueTypeFont(k, junk.c_str(), true,
                                            static_cast<uint16_t*>(allocArray(256, sizeof(uint16_t))), 256);
         }},
    };
    for (const Case& c : cases) {
        // Written anew for each loader, because the load before it deleted the file even though it
        // failed.
        writeFile(junk, "not a font program at all");
        std::unique_ptr<TestKey> key(new TestKey(1));
        EXPECT_EQ(c.load(key.get()), nullptr) << c.what;
        EXPECT_EQ(temporary.count(), 0u) << c.what;
    }
    // An engine with its first argument false refuses the load without a font backend, but it
    // still has to remove a file it was told to delete.
    FontEngine off(false, true);
    writeFile(junk, "x");
    std::unique_ptr<TestKey> key(new TestKey(1));
    EXPECT_EQ(off.loadType1Font(key.get(), junk.c_str(), true, nullptr), nullptr);
    EXPECT_EQ(temporary.count(), 0u);
}

namespace {

// Bare CFF programs written by tests/data/raster/glyphs/make_fixtures.py: "A" fills the em square.
const std::string boxFont = std::string(QM_TEST_DATA_DIR) + "/raster/glyphs/box.cff";
const std::string hugeEmFont = std::string(QM_TEST_DATA_DIR) + "/raster/glyphs/huge-em.cff";

// Bundles an engine with one loaded program in which only the code 'A' has a name. Tests check
// program for null before they call at.
struct SquareFont {
    explicit SquareFont(const std::string& path, bool antialias = true) : engine(true, antialias) {
        names['A'] = "A";
        program = engine.loadType1Font(new TestKey(1), path.c_str(), false, names);
    }
    EngineFont* at(double size) {
        const double m[4] = {size, 0, 0, size};
        return engine.getFont(program, m, identityTransform);
    }
    // Declared before the engine, so the array is ready when the constructor loads the program and
    // outlives the engine at the end. The program is owned by the engine and isn't freed here.
    const char* names[256] = {};
    FontEngine engine;
    EngineFontFile* program = nullptr;
};

// Darkness summed over the page in pixels (1 = one black pixel), and its centre.
struct Ink {
    double area = 0, x = 0, y = 0;
};
// Each pixel counts by its darkness, so partly covered edge pixels add their share and the area
// can be compared with a fractional size. A single black pixel in column 3 and row 7 gives area 1
// and centre (3.5, 7.5). A white page keeps the centre at 0, 0 instead of dividing by zero.
Ink inkOf(const PageBitmap& bitmap) {
    Ink ink;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const double v = (255 - bitmap.rowPointer(y)[x]) / 255.0;
            ink.area += v;
            ink.x += v * (x + 0.5);
            ink.y += v * (y + 0.5);
        }
    if (ink.area > 0) ink.x /= ink.area, ink.y /= ink.area;
    return ink;
}

// Lowest and highest coordinate on one axis over the points of the path. An empty path gives the
// inverted pair 1e300 and -1e300, which fails any sensible comparison.
std::pair<double, double> pathExtent(const RasterPath& path, bool vertical) {
    double lo = 1e300, hi = -1e300;
    for (int32_t i = 0; i < path.count; ++i) {
        const double v = vertical ? path.points[size_t(i)].y : path.points[size_t(i)].x;
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    return {lo, hi};
}

} // namespace

TEST(FontEngine, SquareGlyphFillsTheAskedEmAtItsOrigin) {
    struct Case {
        double size, x, y;
        bool antialias;
        // The nearest quarter pixel is at most 0.125 away, which fits in 0.15, and the nearest
        // whole pixel at most 0.5, which fits in 0.55. A bilevel square can only have whole sides:
        // at 12.9 a block of 13 by 13 has 169 pixels against 166.41, and one side more or less
        // changes that by several percent, hence 0.16.
        double areaTolerance, placeTolerance; // share of the area; pixels
    };
    // Quarter-pixel placement for small anti-aliased glyphs; the nearest pixel for large or bilevel ones.
    const Case cases[] = {
        {12.9, 10.25, 30.5, true, 0.01, 0.15}, {9.5, 10.6, 30.1, true, 0.01, 0.15},
        {16.0, 10.0, 30.0, true, 0.01, 0.15},  {20.7, 10.4, 40.8, true, 0.01, 0.15},
        {60.3, 10.3, 80.6, true, 0.01, 0.55},  {12.9, 10.3, 30.6, false, 0.16, 0.55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " px at " << c.x << "," << c.y << " aa " << c.antialias);
        SquareFont font(boxFont, c.antialias);
        ASSERT_NE(font.program, nullptr);
        Page page(100, 100);
        ASSERT_EQ(page.raster->fillChar(c.x, c.y, 'A', font.at(c.size)), 0);
        const Ink ink = inkOf(*page.bitmap);
        EXPECT_NEAR(ink.area / (c.size * c.size), 1.0, c.areaTolerance);
        // The square runs right and up from the origin (device rows grow downwards).
        EXPECT_NEAR(ink.x, c.x + c.size / 2, c.placeTolerance);
        // For the first case the centre is expected at x = 10.25 + 6.45 = 16.7 and y = 30.5 - 6.45
        // = 24.05.
        EXPECT_NEAR(ink.y, c.y - c.size / 2, c.placeTolerance);
    }
}

TEST(FontEngine, SquareOutlineSpansTheAskedEm) {
    SquareFont font(boxFont);
    ASSERT_NE(font.program, nullptr);
    for (double size : {9.5, 12.9, 16.0, 100.7}) {
        SCOPED_TRACE(size);
        std::unique_ptr<RasterPath> path(font.at(size)->getGlyphPath('A'));
        ASSERT_NE(path, nullptr);
        for (bool vertical : {false, true}) {
            // Outlines keep y up and start at the origin, so both axes must run from 0 to the
            // size. The tolerance of 0.02 is far below a pixel, which rules out sizes rounded to
            // whole pixels such as 13 for 12.9.
            const auto [lo, hi] = pathExtent(*path, vertical);
            EXPECT_NEAR(lo, 0, 0.02);
            EXPECT_NEAR(hi, size, 0.02);
        }
    }
}

TEST(FontEngine, GlyphsTooLargeForABitmapAskForTheirOutline) {
    struct Case {
        const std::string* file;
        double size;
        bool bitmap;
        double outlineSize; // of the square, in text units
    };
    const Case cases[] = {
        {&boxFont, 1500, true, 1500},     // 2.25 million pixels: still a bitmap
        {&boxFont, 3000, false, 3000},    // 9 million pixels
        {&boxFont, 10000, false, 10000},  // beyond FreeType's em
        {&boxFont, 1e12, false, 1e12},    // a glyph matrix beyond 16.16, a glyph box beyond any slot
        {&hugeEmFont, 12, false, 12000},  // a program whose glyph is a thousand em square
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << *c.file << " at " << c.size);
        SquareFont font(*c.file);
        ASSERT_NE(font.program, nullptr);
        EngineFont* f = font.at(c.size);
        GlyphBitmap g;
        EXPECT_EQ(f->getGlyph('A', 0, 0, &g), c.bitmap);
        // The flag separates "too large, draw the path instead" from a plain failure such as a
        // missing glyph, where there is nothing to draw.
        EXPECT_EQ(g.outlineOnly, !c.bitmap);
        if (g.ownsData) freeMemory(g.data);
        std::unique_ptr<RasterPath> path(f->getGlyphPath('A'));
        ASSERT_NE(path, nullptr);
        // The tolerance is relative, a thousandth of the size, because the cases range from 1500
        // to 1e12 and no fixed distance would suit them all.
        EXPECT_NEAR(pathExtent(*path, true).second, c.outlineSize, c.outlineSize * 1e-3);
    }
}

TEST(FontEngine, EveryQuarterPixelPositionOfACodeStaysCached) {
    // A font that counts the glyphs it renders.
    struct CountingFont : FreeTypeFont {
        using FreeTypeFont::FreeTypeFont;
        // getGlyph in the base class calls this virtual method when it has no cached bitmap, so
        // the counter is the number of cache misses.
        bool makeGlyph(int32_t code, int32_t fx, int32_t fy, GlyphBitmap* out) override {
            ++made;
            return FreeTypeFont::makeGlyph(code, fx, fy, out);
        }
        int made = 0;
    };
    SquareFont square(boxFont);
    ASSERT_NE(square.program, nullptr);
    const double m[4] = {12, 0, 0, 12};
    // Built directly on the program and not through getFont, since the engine would create a plain
    // font. It is declared after square and so is destroyed while the program still exists.
    CountingFont font(static_cast<FreeTypeFontFile*>(square.program), m, m);
    ASSERT_TRUE(font.subpixelPositions());
    // Text lines at any vertical fraction, glyphs at any horizontal one: sixteen bitmaps of one code.
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t fy = 0; fy < 4; ++fy)
            for (int32_t fx = 0; fx < 4; ++fx) {
                GlyphBitmap g;
                ASSERT_TRUE(font.getGlyph('A', fx, fy, &g));
                EXPECT_FALSE(g.ownsData);
            }
    // Three passes over 4 by 4 positions are 48 requests. The first pass renders 16 bitmaps and
    // the other 32 requests must be hits; a set with fewer than 16 places for one code would evict
    // and render again.
    EXPECT_EQ(font.made, 16);
}
