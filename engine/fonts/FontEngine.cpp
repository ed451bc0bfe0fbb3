/*
 * Keeps a document's scaled fonts in a most-recently-used list and passes program loading to
 * FreeType. A caller looks for a loaded program with findFontFile, loads one if there is none,
 * then calls getFont for the size it needs. A program can be found again only after getFont has
 * put a font of it in the list, and drops out of reach once its last font is evicted.
 */
#include "engine/fonts/FontEngine.h"

#include <cmath>

#include "engine/core/Memory.h"
#include "engine/fonts/FreeTypeEngine.h"

FontEngine::FontEngine(bool enableFreeType, bool antialias) {
    if (enableFreeType) freeType = FreeTypeEngine::create(antialias);
}

FontEngine::~FontEngine() {
    // Fonts go before the FreeType engine through which their programs were loaded.
    for (EngineFont*& font : fonts) {
        delete font;
        font = nullptr;
    }
    delete freeType;
}

EngineFontFile* FontEngine::findFontFile(const FontFileKeyBase& key) {
    for (EngineFont* font : fonts)
        if (font && font->getFontFile()->matches(key)) return font->getFontFile();
    return nullptr;
}

EngineFontFile* FontEngine::loadType1Font(FontFileKeyBase* key, const FontSource& source,
                                          const char* const* encoding) {
    if (!freeType) {
        // Without FreeType the source must still be disposed of, as a file marked for deletion
        // would otherwise stay on disk.
        source.discard();
        return nullptr;
    }
    return freeType->loadType1Font(key, source, encoding);
}

EngineFontFile* FontEngine::loadCIDFont(FontFileKeyBase* key, const FontSource& source) {
    if (!freeType) {
        source.discard();
        return nullptr;
    }
    return freeType->loadCIDFont(key, source);
}

EngineFontFile* FontEngine::loadOpenTypeCFFFont(FontFileKeyBase* key, const FontSource& source) {
    if (!freeType) {
        source.discard();
        return nullptr;
    }
    return freeType->loadOpenTypeCFFFont(key, source);
}

EngineFontFile* FontEngine::loadTrueTypeFont(FontFileKeyBase* key, const FontSource& source, uint16_t* glyphTable,
                                             int32_t tableLength) {
    if (!freeType) {
        freeMemory(glyphTable);
        source.discard();
        return nullptr;
    }
    return freeType->loadTrueTypeFont(key, source, glyphTable, tableLength);
}

EngineFontFile* FontEngine::loadCollectionSubstitute(FontFileKeyBase* key, const char* fileName, int32_t faceIndex,
                                                     const ToUnicodeMap& cidToUnicode) {
    return freeType ? freeType->loadCollectionSubstitute(key, fileName, faceIndex, cidToUnicode) : nullptr;
}

EngineFont* FontEngine::getFont(EngineFontFile* file, const double* m, const double* t) {
    // Multiplies the text matrix by the transform's linear part and negates the y column; the
    // translation is ignored. With m = {12, 0, 0, 12} and t scaling by 2 and -2, d has 24 on its
    // diagonal.
    double d[4];
    d[0] = m[0] * t[0] + m[1] * t[2];
    d[1] = -(m[0] * t[1] + m[1] * t[3]);
    d[2] = m[2] * t[0] + m[3] * t[2];
    d[3] = -(m[2] * t[1] + m[3] * t[3]);
    // Near-singular (or NaN) text transforms render vanishingly small instead of failing.
    if (!(std::fabs(d[0] * d[3] - d[1] * d[2]) >= 0.01)) {
        d[0] = 0.01;
        d[1] = 0;
        d[2] = 0;
        d[3] = 0.01;
    }
    for (int i = 0; i < cacheSize; ++i) {
        EngineFont* font = fonts[i];
        if (font && font->matches(file, d, m)) {
            // A hit at index 3 moves entries 0 to 2 down one place and goes to the front, which
            // keeps the last slot the least recently used.
            for (int k = i; k > 0; --k) fonts[k] = fonts[k - 1];
            fonts[0] = font;
            return font;
        }
    }
    EngineFont* font = file->makeFont(d, m);
    // The new font holds its program first, so evicting the last font cannot destroy it.
    delete fonts[cacheSize - 1];
    for (int k = cacheSize - 1; k > 0; --k) fonts[k] = fonts[k - 1];
    fonts[0] = font;
    return font;
}
