#pragma once

#include <cstdint>

#include "engine/fonts/EngineFont.h"

class FreeTypeEngine;
class ToUnicodeMap;

// The engine fonts of one document: the most recently used, most recent first. Font programs live as
// long as a cached font uses them.
class FontEngine {
public:
    // Typeset text shows many sizes of each font, and font expansion gives every line its own horizontal
    // scale: sixteen fonts thrash on such pages, and every reload renders its glyphs again.
    static constexpr int cacheSize = 128;

    FontEngine(bool enableFreeType, bool antialias);
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // The program of the first cached font whose key matches, or null.
    EngineFontFile* findFontFile(const FontFileKeyBase& key);

    // Each gives the new program (taking over the key) or null (the key stays with the caller). A file
    // marked for deletion is removed on every path: with the program, or at once when nothing is made.
    EngineFontFile* loadType1Font(FontFileKeyBase* key, const FontSource& source, const char* const* encoding);
    EngineFontFile* loadCIDFont(FontFileKeyBase* key, const FontSource& source);
    EngineFontFile* loadOpenTypeCFFFont(FontFileKeyBase* key, const FontSource& source);
    // glyphTable (freeMemory) is taken over in every case.
    EngineFontFile* loadTrueTypeFont(FontFileKeyBase* key, const FontSource& source, uint16_t* glyphTable,
                                     int32_t tableLength);
    // The same for a file.
    EngineFontFile* loadType1Font(FontFileKeyBase* key, const char* fileName, bool deleteFile,
                                  const char* const* encoding) {
        return loadType1Font(key, FontSource::file(fileName, deleteFile), encoding);
    }
    EngineFontFile* loadCIDFont(FontFileKeyBase* key, const char* fileName, bool deleteFile) {
        return loadCIDFont(key, FontSource::file(fileName, deleteFile));
    }
    EngineFontFile* loadOpenTypeCFFFont(FontFileKeyBase* key, const char* fileName, bool deleteFile) {
        return loadOpenTypeCFFFont(key, FontSource::file(fileName, deleteFile));
    }
    EngineFontFile* loadTrueTypeFont(FontFileKeyBase* key, const char* fileName, bool deleteFile,
                                     uint16_t* glyphTable, int32_t tableLength) {
        return loadTrueTypeFont(key, FontSource::file(fileName, deleteFile), glyphTable, tableLength);
    }

    // A system font for the CIDs of a collection: face faceIndex of a file that stays on disk, its glyphs
    // found through the collection's CID-to-Unicode map and the face's Unicode cmap.
    EngineFontFile* loadCollectionSubstitute(FontFileKeyBase* key, const char* fileName, int32_t faceIndex,
                                             const ToUnicodeMap& cidToUnicode);

    // The engine font of the program at text matrix m (four entries) through the transform t (six).
    EngineFont* getFont(EngineFontFile* file, const double* m, const double* t);

    bool hasFreeType() const { return freeType != nullptr; }
    EngineFont* cachedFont(int i) const { return i >= 0 && i < cacheSize ? fonts[i] : nullptr; }

private:
    EngineFont* fonts[cacheSize] = {};
    FreeTypeEngine* freeType = nullptr;
};
