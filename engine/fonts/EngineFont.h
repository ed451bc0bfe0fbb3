#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/ByteString.h"
#include "engine/raster/ColorSource.h"
#include "engine/raster/GlyphBitmap.h"

class EngineFont;
class RasterPath;

// Where a font program is read from: bytes in memory (an embedded program), else a file, which is removed
// with the program when deleteFile is set. FreeType reads a face's bytes for as long as the face lives, so
// the bytes are shared with it.
struct FontSource {
    const char* fileName = nullptr;
    bool deleteFile = false;
    std::shared_ptr<const char> bytes;
    int32_t length = 0;

    static FontSource file(const char* name, bool deleteFile) { return FontSource{name, deleteFile, nullptr, 0}; }
    // Takes over a block of allocMemory.
    static FontSource memory(char* data, int32_t length);
    bool inMemory() const { return bytes != nullptr; }
    // The program read by one of the font-file parsers (their fromBuffer or fromFile), or null.
    template <class Parser>
    Parser* parse() const {
        return inMemory() ? Parser::fromBuffer(bytes.get(), length) : Parser::fromFile(fileName);
    }
    // Removes a file marked for deletion.
    void discard() const;
};

// A loaded font program. Engine fonts made from it hold references; the last release destroys it, and
// destruction removes its file when the delete-file flag is set.
class EngineFontFile {
public:
    virtual ~EngineFontFile();
    EngineFontFile(const EngineFontFile&) = delete;
    EngineFontFile& operator=(const EngineFontFile&) = delete;

    // A new engine font at device matrix d and text matrix m (four entries each).
    virtual EngineFont* makeFont(const double* d, const double* m) = 0;

    void addRef() { ++refCount; }
    void release() {
        if (--refCount <= 0) delete this;
    }
    const FontFileKeyBase* getKey() const { return key; }
    bool matches(const FontFileKeyBase& other) const { return key && key->equals(other); }
    const ByteString& getFileName() const { return fileName; }

protected:
    // Takes over the key.
    EngineFontFile(FontFileKeyBase* key, const char* fileName, bool deleteFile);

    FontFileKeyBase* key;
    ByteString fileName;
    bool deleteFile;
    int32_t refCount = 0;
};

// A font program at one device matrix, with a set-associative cache of its glyph bitmaps.
class EngineFont {
public:
    virtual ~EngineFont();
    EngineFont(const EngineFont&) = delete;
    EngineFont& operator=(const EngineFont&) = delete;

    // fx, fy: quarter-pixel position of the origin (0..3), right and down. Cached glyphs are handed out
    // with ownsData false; others belong to the receiver. False with out->outlineOnly set: the glyph is
    // too large for a bitmap.
    virtual bool getGlyph(int32_t code, int32_t fx, int32_t fy, GlyphBitmap* out);
    virtual bool makeGlyph(int32_t code, int32_t fx, int32_t fy, GlyphBitmap* out) = 0;
    // The glyph outline in text space relative to the origin (caller deletes), or null.
    virtual RasterPath* getGlyphPath(int32_t code) = 0;

    bool matches(const EngineFontFile* program, const double* d, const double* m) const;
    EngineFontFile* getFontFile() const { return file; }
    bool isAntialiased() const { return antialias; }
    // Whether glyphs are rendered at the quarter-pixel position of their origin. Large glyphs (and
    // glyphs without anti-aliasing) drop the fraction: one bitmap serves every position, placed at the
    // nearest pixel.
    bool subpixelPositions() const { return antialias && int64_t(yMax) - yMin + 3 <= 50; }
    void glyphBox(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
        *x0 = xMin, *y0 = yMin, *x1 = xMax, *y1 = yMax;
    }
    bool hasGlyphCache() const { return cacheData != nullptr; }

    static constexpr int32_t cacheWays = 8;
    // Bytes of one cached glyph slot: a box beyond this (a huge size or a wild FontBBox) is not cached.
    static constexpr int64_t maxSlotSize = 256 * 1024;
    // Bytes of glyph slots a font may grow its cache to, and the most sets it takes.
    static constexpr int64_t cacheBudget = 1024 * 1024;
    static constexpr int32_t maxSets = 256;

protected:
    // Adds a reference to the program.
    EngineFont(EngineFontFile* file, const double* d, const double* m, bool antialias);
    // Sizes the cache from the glyph box.
    void initCache();
    int32_t setOf(int32_t code, int32_t fx, int32_t fy) const;

    struct CacheTag {
        int32_t code;
        int16_t fx, fy;
        uint32_t age; // bit 31 valid, bits 0..30 age (0 = most recently used)
        int32_t x, y, width, height;
        int32_t slot; // index of the slot holding the glyph, -1 until the tag is first filled
    };
    static constexpr uint32_t validBit = 0x80000000u;

    EngineFontFile* file;
    double deviceMatrix[4];
    double textMatrix[4];
    bool antialias;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint8_t* cacheData = nullptr;
    CacheTag* cacheTags = nullptr;
    int32_t slotWidth = 0, slotHeight = 0;
    int64_t slotSize = 0;
    int32_t setCount = 0;
    // Slots are handed out in the order glyphs arrive, not by set: the glyphs of a page then fill a few
    // pages of memory instead of touching one page per set.
    int32_t slotsUsed = 0;
};
