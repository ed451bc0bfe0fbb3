#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/StringHashTable.h"
#include "engine/fonts/FontFile.h"

// A TrueType or OpenType program (or the first font of a collection): table directory, cmap subtables,
// post glyph names, and a repaired copy of the file for the font engine.
class TrueTypeFontFile : public FontFile {
public:
    // Null when the file cannot be read or does not parse.
    static TrueTypeFontFile* fromFile(const char* path);
    // Over the caller's bytes (kept by the caller).
    static TrueTypeFontFile* fromBuffer(const char* data, int32_t length);
    ~TrueTypeFontFile() override;

    int32_t cmapCount() const { return static_cast<int32_t>(cmaps.size()); }
    int32_t cmapPlatform(int32_t i) const { return i >= 0 && i < cmapCount() ? cmaps[i].platform : -1; }
    int32_t cmapEncoding(int32_t i) const { return i >= 0 && i < cmapCount() ? cmaps[i].encoding : -1; }
    int32_t cmapFormat(int32_t i) const { return i >= 0 && i < cmapCount() ? cmaps[i].format : -1; }
    // Formats that mapCodeToGlyph reads: 0, 4, 6 and 12.
    bool cmapReadable(int32_t i) const;
    // Glyph for code through subtable i; 0 for anything that cannot be read.
    int32_t mapCodeToGlyph(int32_t i, uint32_t code) const;
    int32_t glyphIndexByName(const char* name) const;
    // False when the program has no usable post glyph names.
    bool hasGlyphNames() const {
        readPostNames();
        return glyphNames && glyphNames->size() > 0;
    }

    int32_t glyphCount() const { return numGlyphs; }
    bool isOpenTypeCff() const { return openTypeCff; }
    const int32_t* boundingBox() const { return bbox; }

    // OpenType CFF only: the CFF table's CID-to-GID map (freeMemory), else null with length 0.
    uint16_t* getCIDToGIDMap(int32_t* length) const;

    using OutputFunction = void (*)(void* context, const char* bytes, int32_t length);
    // Writes the repaired file; one call with the whole file when nothing needs repair.
    void rewrite(OutputFunction output, void* context) const;

    static const char* const macGlyphNames[258];

private:
    struct Table {
        uint32_t tag;
        uint32_t checksum;
        uint32_t offset;
        uint32_t spare;
        uint32_t length;
    };
    struct Cmap {
        int32_t platform;
        int32_t encoding;
        uint32_t offset;
        uint32_t length;
        int32_t format;
    };

    TrueTypeFontFile(const char* data, int32_t length, bool owns) : FontFile(data, length, owns) {}
    void parse();
    // Indexes the post names on the first question about them: a program rewritten for the font
    // engine needs none of them.
    void readPostNames() const;
    // Index of the first record with the tag, or -1.
    int32_t findTable(const char* tag) const;

    std::vector<Table> tables;
    std::vector<Cmap> cmaps;
    int32_t numGlyphs = 0;
    bool locaLong = false;
    bool locaBeyondGlyf = false; // some glyph offset passes the end of glyf
    int32_t bbox[4] = {0, 0, 0, 0};
    bool openTypeCff = false;
    mutable StringHashTable* glyphNames = nullptr; // name -> glyph index + 1
    mutable bool postNamesRead = false;
    bool ok = false;
};
