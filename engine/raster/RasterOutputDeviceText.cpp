// Raster output device: font loading, glyphs in every render mode and text clipping.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/ErrorReport.h"
#include "engine/core/FileHelpers.h"
#include "engine/core/Memory.h"
#include "engine/fonts/CompositeFont.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontEngine.h"
#include "engine/fonts/FontObjectCache.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/fonts/SystemFontList.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/raster/RasterOutputDevice.h"
#include "engine/raster/RasterOutputDeviceFonts.h"

namespace {

// Identifies a loaded font program by the PDF font it was loaded for.
class FontFileKey final : public FontFileKeyBase {
public:
    FontFileKey(int32_t n, int32_t g, int32_t sub) : num(n), gen(g), substitute(sub) {}
    bool equals(const FontFileKeyBase& other) const override {
        const auto* k = dynamic_cast<const FontFileKey*>(&other);
        return k && k->num == num && k->gen == gen;
    }
    int32_t num, gen;
    int32_t substitute; // -1, or the index of the standard font used in place of a missing program
};

struct SubstituteFont {
    const char* name;
    double mWidth;
};

// By index: fixed pitch 8, serif 4, bold + 2, italic + 1.
const SubstituteFont substituteFonts[12] = {
    {"Helvetica", 0.833},       {"Helvetica-Oblique", 0.833}, {"Helvetica-Bold", 0.889},
    {"Helvetica-BoldOblique", 0.889}, {"Times-Roman", 0.788}, {"Times-Italic", 0.722},
    {"Times-Bold", 0.833},      {"Times-BoldItalic", 0.778}, {"Courier", 0.6},
    {"Courier-Oblique", 0.6},   {"Courier-Bold", 0.6},       {"Courier-BoldOblique", 0.6},
};

int32_t substituteIndex(int32_t flags) {
    int32_t i = (flags & Font::flagFixedPitch) ? 8 : (flags & Font::flagSerif) ? 4 : 0;
    if (flags & Font::flagForceBold) i += 2;
    if (flags & Font::flagItalic) i += 1;
    return i;
}

// The embedded program in memory; an empty source when it cannot be read.
FontSource readEmbeddedProgram(Font* font, CrossReferenceTable* xref) {
    int32_t length = 0;
    char* data = font->takeEmbeddedProgram(&length);
    if (!data) data = font->readEmbeddedFontFile(xref, &length);
    if (!data) return FontSource{};
    return FontSource::memory(data, length);
}

// CID to glyph through the font's ToUnicode map and a Unicode cmap of the program; null when there is no
// such cmap or map.
uint16_t* cidToGlyphByUnicode(CompositeFont* font, const char* fileName, int32_t* length) {
    *length = 0;
    ToUnicodeMap* map = font->getToUnicode();
    if (!map) {
        reportError(-1, "No ToUnicode map for the substituted font '{0:s}'",
                    font->getBaseName() ? font->getBaseName()->cString() : "?");
        return nullptr;
    }
    uint16_t* table = nullptr;
    std::unique_ptr<TrueTypeFontFile> ttf(TrueTypeFontFile::fromFile(fileName));
    int32_t cmap = -1;
    if (ttf)
        for (int32_t i = 0; i < ttf->cmapCount() && cmap < 0; ++i)
            if ((ttf->cmapPlatform(i) == 3 && ttf->cmapEncoding(i) == 1) || ttf->cmapPlatform(i) == 0) cmap = i;
    // Tables are indexed by CID, which is at most 16 bits in a glyph lookup.
    const uint32_t n = std::min<uint32_t>(map->length(), 0x10000);
    if (cmap >= 0 && n > 0) {
        table = static_cast<uint16_t*>(allocArray(int32_t(n), int32_t(sizeof(uint16_t))));
        for (uint32_t c = 0; c < n; ++c) {
            uint32_t u[ToUnicodeMap::maxValues];
            table[c] = map->map(c, u, ToUnicodeMap::maxValues) > 0 ? uint16_t(ttf->mapCodeToGlyph(cmap, u[0])) : 0;
        }
        *length = int32_t(n);
    }
    map->release();
    return table;
}

// The display font for a font without a usable program of its own: its base name's, else (simple fonts)
// the standard font that its flags choose, whose index goes into the key; for a composite font the CID
// font of its collection in the settings, else an installed font for the collection's language. Null
// when there is none.
FontFileRecord* displayFontFor(Font* font, FontFileKey* key) {
    EngineSettings* settings = engineSettings;
    if (!settings) return nullptr;
    if (font->isCIDFont()) {
        const ByteString* collection = static_cast<CompositeFont*>(font)->getCollection();
        if (!collection) return nullptr;
        if (FontFileRecord* record = settings->findCIDFontFile(font->getBaseName(), *collection)) return record;
        return settings->findSystemCIDFont(*collection, font->isSerif());
    }
    FontFileRecord* record = font->getBaseName() ? settings->findFontFile(*font->getBaseName()) : nullptr;
    if (!record) {
        const int32_t index = substituteIndex(font->getFlags());
        record = settings->findFontFile(ByteString(substituteFonts[index].name));
        key->substitute = index;
    }
    return record;
}

// An installed font standing in for the collection of a composite font: CIDs reach its glyphs through the
// collection's CID-to-Unicode map, else the font's own Unicode map.
EngineFontFile* loadCollectionSubstitute(FontEngine* engine, CompositeFont* font, FontFileKey* key,
                                         const FontFileRecord& record) {
    ToUnicodeMap* map = engineSettings ? engineSettings->getCIDToUnicode(*font->getCollection()) : nullptr;
    if (!map) map = font->getToUnicode();
    if (!map) return nullptr;
    EngineFontFile* program = engine->loadCollectionSubstitute(key, record.file->cString(), record.faceIndex, *map);
    map->release();
    return program;
}

// Loads a program as the kind says; null (a file removed when marked for deletion) when nothing is made.
// fromRecord: the file is a display font, not the font's own program.
EngineFontFile* loadProgram(FontEngine* engine, Font* font, FontFileKey* key, FontKind kind, const FontSource& source,
                            bool fromRecord) {
    // A composite font never loads a simple-font program kind, nor the reverse.
    if (font->isCIDFont() != (kind >= FontKind::CidType0)) kind = FontKind::Unknown;
    switch (kind) {
    case FontKind::Type1:
    case FontKind::Cff:
    case FontKind::CffOpenType:
        return engine->loadType1Font(key, source, static_cast<SimpleFont*>(font)->getEncoding());
    case FontKind::TrueType:
    case FontKind::TrueTypeOpenType: {
        std::unique_ptr<TrueTypeFontFile> ttf(source.parse<TrueTypeFontFile>());
        uint16_t* table = ttf ? static_cast<SimpleFont*>(font)->codeToGlyphTable(ttf.get()) : nullptr;
        return engine->loadTrueTypeFont(key, source, table, table ? 256 : 0);
    }
    case FontKind::CidType0:
    case FontKind::CidCff: return engine->loadCIDFont(key, source);
    case FontKind::CidCffOpenType: return engine->loadOpenTypeCFFFont(key, source);
    case FontKind::CidTrueType:
    case FontKind::CidTrueTypeOpenType: {
        auto* cf = static_cast<CompositeFont*>(font);
        uint16_t* table = nullptr;
        int32_t length = 0;
        if (fromRecord) {
            table = cidToGlyphByUnicode(cf, source.fileName, &length);
        } else if (cf->getCIDToGID()) {
            length = cf->getCIDToGIDLength();
            table = static_cast<uint16_t*>(allocArray(length, int32_t(sizeof(uint16_t))));
            std::memcpy(table, cf->getCIDToGID(), size_t(length) * sizeof(uint16_t));
        }
        return engine->loadTrueTypeFont(key, source, table, length);
    }
    default:
        source.discard();
        return nullptr;
    }
}

} // namespace

bool type3FontInfo(const Font* font, int32_t* num, int32_t* gen, double* bbox) {
    if (!font || font->getKind() != FontKind::Type3) return false;
    *num = font->getId().num;
    *gen = font->getId().gen;
    for (int i = 0; i < 4; ++i) bbox[i] = font->getBoundingBox()[i];
    return true;
}

FontObjectCache* RasterOutputDevice::documentFonts() { return fontObjects.get(); }

void RasterOutputDevice::resetFontEngine() {
    currentFont = nullptr;
    needFontUpdate = true;
    fontEngine.reset();
    // Fonts of the previous document go with it; those of this one are shared by its pages.
    fontObjects.reset();
    if (xref) fontObjects = std::make_unique<FontObjectCache>(xref);
    EngineSettings* s = engineSettings;
    const bool freeType = !s || s->getFreeTypeSwitch() != 0;
    const bool fontAA = allowAntialias && (!s || s->getFontAntialias() != 0) && colorMode != ColorMode::Bilevel;
    fontEngine = std::make_unique<FontEngine>(freeType, fontAA);
}

void RasterOutputDevice::reloadFont(GraphicsState* state) {
    needFontUpdate = false;
    currentFont = nullptr;
    Font* font = state->getFont();
    if (!font || font->getKind() == FontKind::Type3 || !fontEngine) return;
    const char* baseName = font->getBaseName() ? font->getBaseName()->cString() : "(unnamed)";

    auto key = std::make_unique<FontFileKey>(font->getId().num, font->getId().gen, -1);
    EngineFontFile* program = fontEngine->findFontFile(*key);
    if (!program) {
        const bool ownProgram = font->getEmbeddedFile().num >= 0 || font->getExternalFile();
        if (font->getEmbeddedFile().num >= 0) {
            const FontSource source = readEmbeddedProgram(font, xref);
            if (source.inMemory()) program = loadProgram(fontEngine.get(), font, key.get(), font->getKind(), source, false);
        } else if (font->getExternalFile()) {
            program = loadProgram(fontEngine.get(), font, key.get(), font->getKind(),
                                  FontSource::file(font->getExternalFile()->cString(), false), false);
        }
        // A program that cannot be used (a damaged or cut-off stream among them) gives way to a display
        // font, as a missing one does.
        if (!program && ownProgram) reportError(-1, "Couldn't load the font program of '{0:s}'", baseName);
        if (!program) {
            FontFileRecord* record = displayFontFor(font, key.get());
            if (!record || !record->file) {
                reportError(-1, "Couldn't find a font for '{0:s}'", baseName);
                return;
            }
            if (record->collectionSubstitute) {
                program = loadCollectionSubstitute(fontEngine.get(), static_cast<CompositeFont*>(font), key.get(),
                                                   *record);
            } else {
                const bool type1 = record->kind == FontFileRecord::type1;
                const FontKind kind = font->isCIDFont() ? (type1 ? FontKind::CidType0 : FontKind::CidTrueType)
                                                        : (type1 ? FontKind::Type1 : FontKind::TrueType);
                program = loadProgram(fontEngine.get(), font, key.get(), kind, FontSource::file(record->file->cString(), false),
                                      true);
            }
        }
        if (!program) {
            reportError(-1, "Couldn't create a font for '{0:s}'", baseName);
            return;
        }
        key.release();
    }

    const double s = state->getFontSize(), h = state->getHorizontalScaling();
    const double* t = state->getTextMatrix();
    double m[4] = {t[0] * s * h, t[1] * s * h, t[2] * s, t[3] * s};
    const auto* loadedKey = dynamic_cast<const FontFileKey*>(program->getKey());
    if (loadedKey && loadedKey->substitute >= 0 && !font->isCIDFont() && !font->isSymbolic()) {
        const auto* simple = static_cast<const SimpleFont*>(font);
        const double W = substituteFonts[loadedKey->substitute].mWidth;
        for (int code = 0; code < 256; ++code) {
            const char* name = simple->getEncoding()[code];
            if (!name || std::strcmp(name, "m") != 0) continue;
            const double w = simple->getWidths()[code];
            if (w > 0.01 && w < 0.9 * W) {
                m[0] *= w / W;
                m[2] *= w / W;
            }
            break;
        }
    }
    const RasterMatrix& d = rasterizer->getState()->matrix;
    const double device[6] = {d.a, d.b, d.c, d.d, d.e, d.f};
    currentFont = fontEngine->getFont(program, m, device);
}

void RasterOutputDevice::drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                                   double originY, int32_t code, int byteCount, const uint32_t* unicode,
                                   int unicodeCount) {
    (void)dx, (void)dy, (void)byteCount, (void)unicode, (void)unicodeCount;
    const int mode = state->getRenderMode();
    if (!drawText || mode == 3) return;
    if (needFontUpdate) reloadFont(state);
    if (!currentFont) return;
    x -= originX;
    y -= originY;
    if (!(mode & 1) && mode < 8) {
        const ColorSpace* space = state->getFillColorSpace();
        if ((!space || !space->isNonMarking()) &&
            rasterizer->fillChar(x, y, code, currentFont) == rasterGlyphTooLarge) {
            std::unique_ptr<RasterPath> path(currentFont->getGlyphPath(code));
            if (path) {
                path->offset(x, y);
                rasterizer->fill(*path, false);
            }
        }
    }
    if ((mode & 3) == 1 || (mode & 3) == 2) {
        const ColorSpace* space = state->getStrokeColorSpace();
        if (!space || !space->isNonMarking()) {
            std::unique_ptr<RasterPath> path(currentFont->getGlyphPath(code));
            if (path) {
                path->offset(x, y);
                rasterizer->stroke(*path);
            }
        }
    }
    if (mode >= 4 && mode <= 7) {
        std::unique_ptr<RasterPath> path(currentFont->getGlyphPath(code));
        if (path) {
            path->offset(x, y);
            addToTextClip(*path);
        }
    }
}

void RasterOutputDevice::addToTextClip(RasterPath& path) {
    const RasterMatrix& m = rasterizer->getState()->matrix;
    for (int32_t i = 0; i < path.count; ++i) {
        RasterPoint& p = path.points[size_t(i)];
        m.apply(p.x, p.y, &p.x, &p.y);
    }
    appendToTextClip(path);
}

void RasterOutputDevice::appendToTextClip(const RasterPath& devicePath) {
    if (!textClipPath) textClipPath = std::make_unique<RasterPath>();
    textClipPath->append(devicePath);
}

bool RasterOutputDevice::inClipShapeGlyph() const {
    for (const Type3GlyphEntry* e = type3GlyphStack.get(); e; e = e->next.get())
        if (e->clipShape) return true;
    return false;
}

void RasterOutputDevice::endTextObject(GraphicsState* state) {
    (void)state;
    // A text object inside a Type 3 glyph drawn in a clipping mode adds its glyphs to the clip of the
    // text that shows the glyph: that text's ET applies it.
    if (!textClipPath || inClipShapeGlyph()) return;
    rasterizer->clipToDevicePath(*textClipPath, false);
    textClipPath.reset();
}
