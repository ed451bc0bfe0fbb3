#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/fonts/EngineFont.h"

class FreeTypeEngine;
class ToUnicodeMap;

// A font program opened as a FreeType face, with the table from character codes (or CIDs) to glyph
// indices that the loader built or was given.
class FreeTypeFontFile : public EngineFontFile {
public:
    // Open face 0 of the source; null when FreeType refuses it (the table stays with the caller then).
    static FreeTypeFontFile* loadType1(FreeTypeEngine* engine, FontFileKeyBase* key, const FontSource& source,
                                       const char* const* encoding);
    static FreeTypeFontFile* loadCID(FreeTypeEngine* engine, FontFileKeyBase* key, const FontSource& source,
                                     uint16_t* table, int32_t tableLength);
    static FreeTypeFontFile* loadTrueType(FreeTypeEngine* engine, FontFileKeyBase* key, const FontSource& source,
                                          uint16_t* table, int32_t tableLength);
    ~FreeTypeFontFile() override;

    EngineFont* makeFont(const double* d, const double* m) override;

    FT_Face getFace() const { return face; }
    // The glyph index of a code: the table's entry when it covers the code, else the code itself.
    uint32_t glyphIndex(int32_t code) const {
        return table && code >= 0 && code < tableLength ? table[code] : uint32_t(code);
    }
    bool isTrueType() const { return trueType; }
    FreeTypeEngine* getEngine() const { return engine; }
    int32_t getTableLength() const { return tableLength; }

private:
    friend class FreeTypeEngine;
    // Takes over one reference to the face.
    FreeTypeFontFile(FreeTypeEngine* engine, FontFileKeyBase* key, const FontSource& source, FT_Face face,
                     uint16_t* table, int32_t tableLength, bool trueType);

    FreeTypeEngine* engine;
    FT_Face face;
    std::shared_ptr<const char> bytes; // what a face opened from memory reads; outlives the face
    uint16_t* table; // freeMemory
    int32_t tableLength;
    bool trueType;
};

// Owns the FreeType library and opens font files for the font engine.
class FreeTypeEngine {
public:
    // Null when FreeType does not start.
    static FreeTypeEngine* create(bool antialias);
    ~FreeTypeEngine();
    FreeTypeEngine(const FreeTypeEngine&) = delete;
    FreeTypeEngine& operator=(const FreeTypeEngine&) = delete;

    // Each gives the new program or null. A file marked for deletion is removed when nothing is made;
    // a given glyph table is freed then. A TrueType program is repaired into memory for its face.
    FreeTypeFontFile* loadType1Font(FontFileKeyBase* key, const FontSource& source, const char* const* encoding);
    FreeTypeFontFile* loadCIDFont(FontFileKeyBase* key, const FontSource& source);
    FreeTypeFontFile* loadOpenTypeCFFFont(FontFileKeyBase* key, const FontSource& source);
    FreeTypeFontFile* loadTrueTypeFont(FontFileKeyBase* key, const FontSource& source, uint16_t* table,
                                       int32_t tableLength);
    // Face faceIndex of an installed font with a Unicode cmap, its glyphs by CID through cidToUnicode.
    FreeTypeFontFile* loadCollectionSubstitute(FontFileKeyBase* key, const char* fileName, int32_t faceIndex,
                                               const ToUnicodeMap& cidToUnicode);

    bool isAntialiased() const { return antialias; }
    FT_Library getLibrary() const { return library; }
    bool mapsCIDs() const { return libraryMapsCIDs; }

    // A face of a file (face 0 unless a collection file's face is asked for), with one reference for the caller, or null. A file that stays on disk (not
    // marked for deletion) is opened once: every program loaded from it shares the face, whose size and
    // transform each font sets before use.
    FT_Face openFace(const char* fileName, bool deleteFile, int32_t faceIndex = 0);
    // Face 0 of a source: a file as above, or bytes in memory (never shared).
    FT_Face openFace(const FontSource& source);
    int32_t sharedFaceCount() const { return int32_t(sharedFaces.size()); }
    // Files beyond this many are opened for each program again: each shared face is held until the
    // document ends.
    static constexpr int32_t maxSharedFaces = 32;

private:
    FreeTypeEngine(bool antialias, FT_Library library);
    FreeTypeFontFile* loadCIDWithTable(FontFileKeyBase* key, const FontSource& source, uint16_t* table,
                                       int32_t tableLength);

    // A face opened from a file that stays on disk; a TrueType file's face is that of its repaired copy
    // in memory.
    struct SharedFace {
        std::string path;
        int32_t faceIndex;
        bool rewritten;
        FT_Face face; // one reference
        std::shared_ptr<const char> bytes;
    };
    FT_Face findSharedFace(const char* fileName, int32_t faceIndex, bool rewritten,
                           std::shared_ptr<const char>* bytes);

    bool antialias;
    FT_Library library;
    bool libraryMapsCIDs;
    std::vector<SharedFace> sharedFaces;
};

// One program at one device matrix.
class FreeTypeFont : public EngineFont {
public:
    FreeTypeFont(FreeTypeFontFile* file, const double* d, const double* m);
    ~FreeTypeFont() override;

    bool makeGlyph(int32_t code, int32_t fx, int32_t fy, GlyphBitmap* out) override;
    RasterPath* getGlyphPath(int32_t code) override;

    // Largest em FreeType is given (the glyph matrix scales it further), and the farthest a glyph bitmap
    // may reach from the origin.
    static constexpr double maxPixelSize = 8192;
    // Largest glyph bitmap made: 4 MB anti-aliased. Larger glyphs are filled from their outlines.
    static constexpr int64_t maxGlyphPixels = int64_t(1) << 22;

private:
    FT_Face face() const { return static_cast<FreeTypeFontFile*>(file)->getFace(); }
    // The glyph index to load, or -1 when the code has no glyph (index 0 of a TrueType program).
    int64_t glyphFor(int32_t code) const;

    FT_Size size = nullptr;
    FT_Matrix glyphMatrix{};
    FT_Matrix outlineMatrix{};
    double textScale = 0;
    bool bitmapsUsable = false; // size set and the glyph matrix within 16.16: bitmaps can be made
    bool usable = false;        // size and outline matrix set: outlines can be made
};
