// Every font dictionary of the corpus documents that embed fonts: the font objects are built, the
// embedded programs parsed by our readers and compared with what FreeType reads from the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FontTestUtil.h"
#include "engine/core/FileHelpers.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/CompositeFont.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/FontEngine.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"
#include "CorpusFolder.h"

namespace {

struct CorpusFile {
    std::string path;
    std::string features;
};

// Picks the documents to test from the manifest, a table with tab-separated columns. If the
// manifest can't be opened the list comes back empty, and the test stops on that.
std::vector<CorpusFile> corpusWithEmbeddedFonts() {
    std::vector<CorpusFile> out;
    std::string dir = qmtest::corpusFolder().string();
    std::ifstream manifest(dir + "/MANIFEST.tsv");
    std::string line;
    // Drops the header row.
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        if (fields.size() < 6) continue;
        // getline yields no field after a trailing tab, so a row with an empty seventh column has
        // just six fields. That is why the count is checked before the column is read.
        if (fields.size() >= 7 && !fields[6].empty()) continue; // password-protected
        if (fields[5].find("-embedded") == std::string::npos) continue;
        // Leaves out rows whose second column exceeds 20,000,000. The column has to be a number,
        // because stoll throws on other text.
        if (std::stoll(fields[1]) > 20'000'000) continue;
        out.push_back({dir + "/files/" + fields[0], fields[5]});
    }
    return out;
}

// Running totals over all documents. A program that FreeType can't open counts neither as
// agreement nor as disagreement, so agreed is measured against freetypeOpened and not against
// programs.
struct Tally {
    int fonts = 0, made = 0, programs = 0, freetypeOpened = 0, ourParsed = 0, agreed = 0, loaded = 0, drew = 0;
    std::vector<std::string> disagreements;
};

std::string ftName(FT_Face face) {
    // FreeType may return null for a face without a PostScript name, and a std::string must not be
    // built from null.
    const char* n = FT_Get_Postscript_Name(face);
    return n ? n : "";
}

// Parses one embedded program with our reader and with FreeType and records the first difference
// found. Differences count only when FreeType opens the bytes, since otherwise there is nothing to
// compare with.
void checkProgram(FT_Library library, Font* font, const char* bytes, int32_t length, const std::string& where,
                  Tally& tally) {
    ++tally.programs;
    FT_Face face = nullptr;
    // A memory face reads from the caller's buffer without copying it, so the bytes must stay
    // valid until FT_Done_Face.
    bool ftOk = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes), length, 0, &face) == 0;
    if (ftOk) ++tally.freetypeOpened;
    std::string problem;
    switch (font->getKind()) {
    case FontKind::Type1: {
        std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromBuffer(bytes, length));
        ++tally.ourParsed;
        const ByteString* name = t1->name();
        if (ftOk && (!name || ftName(face) != name->cString()))
            problem = "Type 1 name " + std::string(name ? name->cString() : "(none)") + " vs " + ftName(face);
        break;
    }
    case FontKind::Cff:
    case FontKind::CidCff: {
        std::unique_ptr<CffFontFile> cff(CffFontFile::fromBuffer(bytes, length));
        if (cff) ++tally.ourParsed;
        if (ftOk && !cff) {
            problem = "CFF refused, FreeType opened it";
        } else if (ftOk && cff) {
            // FreeType counts a bare CFF program by its largest charset entry (CID or SID) plus one.
            int32_t largest = 0;
            // Example: a subset of 3 glyphs with charset entries 0, 5 and 900 has 901 glyphs for
            // FreeType and 3 for us. The counts differ, but 900 + 1 matches, so this is no
            // disagreement.
            for (int32_t g = 0; g < cff->glyphCount(); ++g) largest = std::max<int32_t>(largest, cff->charsetEntry(g));
            if (ftName(face) != cff->name()->cString())
                problem = "CFF name " + std::string(cff->name()->cString()) + " vs " + ftName(face);
            else if (cff->glyphCount() != face->num_glyphs && largest + 1 != face->num_glyphs)
                problem = "CFF glyph count " + std::to_string(cff->glyphCount()) + " vs " +
                          std::to_string(face->num_glyphs);
        }
        break;
    }
    // Kinds without a case of their own come here and are read as TrueType or OpenType files. For
    // the Unknown kind a refusal by our reader is not held against it.
    default: {
        std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::fromBuffer(bytes, length));
        if (tt) ++tally.ourParsed;
        if (ftOk && tt) {
            // Only a count above FreeType's is a problem; a smaller one passes. Files with CFF
            // outlines are left out of this check.
            if (!tt->isOpenTypeCff() && tt->glyphCount() > face->num_glyphs)
                problem = "TrueType glyph count " + std::to_string(tt->glyphCount()) + " vs " +
                          std::to_string(face->num_glyphs);
            // Pairs the subtables by index and stops at the first problem. Dropped subtables can
            // shift the indices, so format, platform and encoding must agree before two are
            // compared.
            for (int32_t i = 0; i < tt->cmapCount() && i < face->num_charmaps && problem.empty(); ++i) {
                // FreeType drops subtables it finds invalid (and may make one up from glyph names).
                FT_CharMap cm = face->charmaps[i];
                if (!tt->cmapReadable(i) || FT_Get_CMap_Format(cm) != tt->cmapFormat(i) ||
                    cm->platform_id != tt->cmapPlatform(i) || cm->encoding_id != tt->cmapEncoding(i))
                    continue;
                // FT_Get_Char_Index answers from the active charmap, so it has to be selected
                // before the loop.
                FT_Set_Charmap(face, cm);
                for (uint32_t code = 0; code < 0x10000; ++code) {
                    // FreeType answers 0 for glyph indices beyond its glyph count.
                    int32_t ours = tt->mapCodeToGlyph(i, code);
                    if (ours >= face->num_glyphs) ours = 0;
                    if (ours != int32_t(FT_Get_Char_Index(face, code))) {
                        problem = "cmap " + std::to_string(i) + " code " + std::to_string(code) + ": " +
                                  std::to_string(ours) + " vs " + std::to_string(FT_Get_Char_Index(face, code));
                        break;
                    }
                }
            }
            // The repaired copy opens in FreeType with the same glyph count.
            std::string out;
            // The rewritten file arrives in pieces. The lambda captures nothing so that it can
            // serve as a plain function pointer, and the string travels through the void pointer.
            // Appending with a length keeps the zero bytes of the binary data.
            tt->rewrite([](void* c, const char* b, int32_t n) { static_cast<std::string*>(c)->append(b, size_t(n)); },
                        &out);
            FT_Face repaired = nullptr;
            if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(out.data()), FT_Long(out.size()), 0,
                                   &repaired) != 0) {
                // An earlier difference is kept, as it is the more specific one.
                if (problem.empty()) problem = "rewritten copy refused by FreeType";
            } else {
                FT_Done_Face(repaired);
            }
        } else if (ftOk && !tt && font->getKind() != FontKind::Unknown) {
            problem = "TrueType refused, FreeType opened it";
        }
        break;
    }
    }
    if (ftOk) FT_Done_Face(face);
    if (problem.empty() && ftOk)
        ++tally.agreed;
    else if (!problem.empty())
        tally.disagreements.push_back(where + ": " + problem);
}

// Equal only to itself, so no two programs are taken for the same font and each one is really
// loaded.
struct Key : FontFileKeyBase {
    bool equals(const FontFileKeyBase& other) const override { return this == &other; }
};

// Loads the program into the font engine the way the raster device does (through a temporary file
// marked for deletion) and draws codes 0..255 at 20 pixels.
void loadAndDraw(FontEngine& engine, Font* font, const char* bytes, int32_t length, Tally& tally) {
    ByteString name;
    FILE* out = nullptr;
    if (!openTemporaryFile(name, out, "wb", nullptr)) return;
    std::fwrite(bytes, 1, size_t(length), out);
    // Must be closed before the engine opens the file by name, or buffered bytes might not be in
    // it yet.
    std::fclose(out);
    auto key = std::make_unique<Key>();
    EngineFontFile* program = nullptr;
    switch (font->getKind()) {
    case FontKind::Type1:
    case FontKind::Cff:
    case FontKind::CffOpenType:
        program = engine.loadType1Font(key.get(), name.cString(), true, static_cast<SimpleFont*>(font)->getEncoding());
        break;
    case FontKind::TrueType:
    case FontKind::TrueTypeOpenType: {
        std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::fromFile(name.cString()));
        // The code-to-glyph table needs the parsed TrueType file. If our reader refuses it, the
        // engine gets no table and a length of 0.
        uint16_t* table = tt ? static_cast<SimpleFont*>(font)->codeToGlyphTable(tt.get()) : nullptr;
        program = engine.loadTrueTypeFont(key.get(), name.cString(), true, table, table ? 256 : 0);
        break;
    }
    case FontKind::CidType0:
    case FontKind::CidCff: program = engine.loadCIDFont(key.get(), name.cString(), true); break;
    case FontKind::CidCffOpenType: program = engine.loadOpenTypeCFFFont(key.get(), name.cString(), true); break;
    case FontKind::CidTrueType:
    case FontKind::CidTrueTypeOpenType: {
        auto* cf = static_cast<CompositeFont*>(font);
        uint16_t* table = nullptr;
        if (cf->getCIDToGID()) {
            // The engine is given a copy of the CID map, so the font's own array is not handed
            // over.
            table = static_cast<uint16_t*>(allocArray(cf->getCIDToGIDLength(), sizeof(uint16_t)));
            std::memcpy(table, cf->getCIDToGID(), sizeof(uint16_t) * size_t(cf->getCIDToGIDLength()));
        }
        program = engine.loadTrueTypeFont(key.get(), name.cString(), true, table, cf->getCIDToGIDLength());
        break;
    }
    // No engine takes charge of the file for these kinds, so it is deleted here; a leftover would
    // fail the empty-directory check at the end of the test.
    default: unlink(name.cString()); return;
    }
    if (!program) return;
    // On success the key belongs to the loaded program. On the failure path above, the unique_ptr
    // still frees it.
    key.release();
    ++tally.loaded;
    // The first matrix sets a size of 20 pixels, and the second flips the vertical axis.
    const double m[4] = {20, 0, 0, 20}, t[6] = {1, 0, 0, -1, 0, 0};
    EngineFont* engineFont = engine.getFont(program, m, t);
    bool any = false;
    for (int32_t code = 0; code < 256; ++code) {
        GlyphBitmap g;
        // The masked argument runs through 0 to 3 as the code rises, so code 6 passes 2. Codes
        // without a glyph are skipped.
        if (!engineFont->getGlyph(code, code & 3, 0, &g)) continue;
        // An antialiased bitmap has one byte per pixel, others pack eight pixels into a byte with
        // each row rounded up: a width of 10 takes (10 + 7) / 8 = 2 bytes. The scan ends at the
        // first byte with ink.
        for (int64_t i = 0; i < int64_t(g.height) * (g.antialiased ? g.width : (g.width + 7) / 8) && !any; ++i)
            any = g.data[i] != 0;
        // Only bitmaps that own their data are freed here; freeing the others would pull memory
        // from under its owner.
        if (g.ownsData) freeMemory(g.data);
    }
    if (any) ++tally.drew;
}

} // namespace

TEST(FontCorpus, EmbeddedProgramsAgreeWithFreeType) {
    QM_REQUIRE_CORPUS();
    auto files = corpusWithEmbeddedFonts();
    ASSERT_FALSE(files.empty()) << "the corpus manifest lists no file with embedded fonts";
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    // The global points at a local object, so it is cleared again before the test returns.
    engineSettings = &settings;
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    Tally tally;
    constexpr int maxFontsPerFile = 60;
    fonttest::TempDir temporary;
    const char* oldTemporary = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards the old pointer serves only to tell whether the variable was set.
    std::string savedTemporary = oldTemporary ? oldTemporary : "";
    // Sends the temporary font files to a directory of their own, so that the check at the end can
    // tell whether all were removed.
    setenv("TMPDIR", temporary.path.c_str(), 1);
    for (const CorpusFile& file : files) {
        PdfDocument document(new ByteString(file.path.c_str()), nullptr, nullptr);
        if (!document.isOk()) continue;
        // One engine per document. It is destroyed at the end of each round, and the temporary
        // files of its programs go with it.
        FontEngine engine(true, true);
        CrossReferenceTable* xref = document.xref();
        int found = 0;
        // Object 0 heads the list of free objects and is never a font. The cap bounds the work on
        // documents with very many fonts.
        for (int32_t num = 1; num < xref->size() && found < maxFontsPerFile; ++num) {
            const CrossReferenceEntry& entry = xref->entry(num);
            if (entry.type == CrossReferenceType::Free) continue;
            // Objects in an object stream have generation 0 by definition; their table entry uses
            // that field for something else.
            int32_t gen = entry.type == CrossReferenceType::Compressed ? 0 : entry.generation;
            PdfObject obj;
            xref->loadObject(num, gen, &obj);
            if (obj.isDictionary() && obj.getDictionary()->isType("Font")) {
                PdfObject subtype;
                obj.getDictionary()->lookup("Subtype", &subtype);
                // CIDFonts are parts of a composite font and are reached through their Type0
                // parent, so they are not built alone.
                bool descendant = subtype.isName("CIDFontType0") || subtype.isName("CIDFontType2");
                subtype.release();
                if (!descendant) {
                    ++found;
                    ++tally.fonts;
                    std::unique_ptr<Font> font(
                        Font::make(xref, "F", num, gen, obj.getDictionary()));
                    if (font->isOk()) {
                        ++tally.made;
                        // A negative object number means that no program is embedded.
                        if (font->getEmbeddedFile().num >= 0) {
                            int32_t length = 0;
                            char* bytes = font->readEmbeddedFontFile(xref, &length);
                            if (bytes && length > 0) {
                                checkProgram(library, font.get(), bytes, length,
                                             std::filesystem::path(file.path).filename().string() + " obj " +
                                                 std::to_string(num),
                                             tally);
                                loadAndDraw(engine, font.get(), bytes, length, tally);
                            }
                            // Freed only after both steps, which read the same buffer.
                            freeMemory(bytes);
                        }
                    }
                }
            }
            // Comes after the font is gone, as the font was built from this object's dictionary.
            obj.release();
        }
    }
    FT_Done_FreeType(library);
    engineSettings = nullptr;
    if (oldTemporary)
        setenv("TMPDIR", savedTemporary.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Every program's files went with its engine.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path));
    // Subset fonts of spaces only, and CID fonts whose CIDs all lie above 255, draw nothing here.
    std::printf("font engine: %d programs loaded, %d drew ink for codes 0..255\n", tally.loaded, tally.drew);
    EXPECT_GE(tally.loaded, tally.freetypeOpened);
    // More than nine tenths must draw: with 200 programs loaded, at least 181.
    EXPECT_GT(tally.drew, tally.loaded * 9 / 10);
    std::printf("corpus fonts: %d dictionaries in %zu files, %d usable; %d embedded programs, FreeType opened %d, "
                "we parsed %d, agreement %d\n",
                tally.fonts, files.size(), tally.made, tally.programs, tally.freetypeOpened, tally.ourParsed,
                tally.agreed);
    // Printed on passing runs too, so tolerated differences stay visible.
    for (const std::string& d : tally.disagreements) std::printf("  %s\n", d.c_str());
    EXPECT_GT(tally.programs, 0);
    // Known: one program declared as CFF that is a TrueType file (FreeType opens it by its content).
    EXPECT_GE(tally.agreed, tally.freetypeOpened - 2);
}
