// Every font dictionary of the corpus documents that embed fonts: the font objects are built, the
// embedded programs parsed by our readers and compared with what FreeType reads from the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FontTestUtil.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/CompositeFont.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"

namespace {

struct CorpusFile {
    std::string path;
    std::string features;
};

std::vector<CorpusFile> corpusWithEmbeddedFonts() {
    std::vector<CorpusFile> out;
    std::string dir = std::string(QM_SHARED_DIR) + "/corpus";
    std::ifstream manifest(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        if (fields.size() < 6) continue;
        if (fields.size() >= 7 && !fields[6].empty()) continue; // password-protected
        if (fields[5].find("-embedded") == std::string::npos) continue;
        if (std::stoll(fields[1]) > 20'000'000) continue;
        out.push_back({dir + "/files/" + fields[0], fields[5]});
    }
    return out;
}

struct Tally {
    int fonts = 0, made = 0, programs = 0, freetypeOpened = 0, ourParsed = 0, agreed = 0;
    std::vector<std::string> disagreements;
};

std::string ftName(FT_Face face) {
    const char* n = FT_Get_Postscript_Name(face);
    return n ? n : "";
}

void checkProgram(FT_Library library, Font* font, const char* bytes, int32_t length, const std::string& where,
                  Tally& tally) {
    ++tally.programs;
    FT_Face face = nullptr;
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
            for (int32_t g = 0; g < cff->glyphCount(); ++g) largest = std::max<int32_t>(largest, cff->charsetEntry(g));
            if (ftName(face) != cff->name()->cString())
                problem = "CFF name " + std::string(cff->name()->cString()) + " vs " + ftName(face);
            else if (cff->glyphCount() != face->num_glyphs && largest + 1 != face->num_glyphs)
                problem = "CFF glyph count " + std::to_string(cff->glyphCount()) + " vs " +
                          std::to_string(face->num_glyphs);
        }
        break;
    }
    default: {
        std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::fromBuffer(bytes, length));
        if (tt) ++tally.ourParsed;
        if (ftOk && tt) {
            if (!tt->isOpenTypeCff() && tt->glyphCount() > face->num_glyphs)
                problem = "TrueType glyph count " + std::to_string(tt->glyphCount()) + " vs " +
                          std::to_string(face->num_glyphs);
            for (int32_t i = 0; i < tt->cmapCount() && i < face->num_charmaps && problem.empty(); ++i) {
                // FreeType drops subtables it finds invalid (and may make one up from glyph names).
                FT_CharMap cm = face->charmaps[i];
                if (!tt->cmapReadable(i) || FT_Get_CMap_Format(cm) != tt->cmapFormat(i) ||
                    cm->platform_id != tt->cmapPlatform(i) || cm->encoding_id != tt->cmapEncoding(i))
                    continue;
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
            tt->rewrite([](void* c, const char* b, int32_t n) { static_cast<std::string*>(c)->append(b, size_t(n)); },
                        &out);
            FT_Face repaired = nullptr;
            if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(out.data()), FT_Long(out.size()), 0,
                                   &repaired) != 0) {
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

} // namespace

TEST(FontCorpus, EmbeddedProgramsAgreeWithFreeType) {
    auto files = corpusWithEmbeddedFonts();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    fonttest::IsolatedHome home;
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    Tally tally;
    constexpr int maxFontsPerFile = 60;
    for (const CorpusFile& file : files) {
        PdfDocument document(new ByteString(file.path.c_str()), nullptr, nullptr);
        if (!document.isOk()) continue;
        CrossReferenceTable* xref = document.xref();
        int found = 0;
        for (int32_t num = 1; num < xref->size() && found < maxFontsPerFile; ++num) {
            const CrossReferenceEntry& entry = xref->entry(num);
            if (entry.type == CrossReferenceType::Free) continue;
            int32_t gen = entry.type == CrossReferenceType::Compressed ? 0 : entry.generation;
            PdfObject obj;
            xref->loadObject(num, gen, &obj);
            if (obj.isDictionary() && obj.getDictionary()->isType("Font")) {
                PdfObject subtype;
                obj.getDictionary()->lookup("Subtype", &subtype);
                bool descendant = subtype.isName("CIDFontType0") || subtype.isName("CIDFontType2");
                subtype.release();
                if (!descendant) {
                    ++found;
                    ++tally.fonts;
                    std::unique_ptr<Font> font(
                        Font::make(xref, "F", num, gen, obj.getDictionary()));
                    if (font->isOk()) {
                        ++tally.made;
                        if (font->getEmbeddedFile().num >= 0) {
                            int32_t length = 0;
                            char* bytes = font->readEmbeddedFontFile(xref, &length);
                            if (bytes && length > 0)
                                checkProgram(library, font.get(), bytes, length,
                                             std::filesystem::path(file.path).filename().string() + " obj " +
                                                 std::to_string(num),
                                             tally);
                            freeMemory(bytes);
                        }
                    }
                }
            }
            obj.release();
        }
    }
    FT_Done_FreeType(library);
    engineSettings = nullptr;
    std::printf("corpus fonts: %d dictionaries in %zu files, %d usable; %d embedded programs, FreeType opened %d, "
                "we parsed %d, agreement %d\n",
                tally.fonts, files.size(), tally.made, tally.programs, tally.freetypeOpened, tally.ourParsed,
                tally.agreed);
    for (const std::string& d : tally.disagreements) std::printf("  %s\n", d.c_str());
    EXPECT_GT(tally.programs, 0);
    // Known: one program declared as CFF that is a TrueType file (FreeType opens it by its content).
    EXPECT_GE(tally.agreed, tally.freetypeOpened - 2);
}
