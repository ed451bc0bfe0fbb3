#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/fonts/FontFile.h"

// A Compact Font Format program (Type1C, CIDFontType0C, or the CFF table of an OpenType font), read far
// enough for its name, the encoding of a name-keyed font and the CID-to-GID map of a CID-keyed font.
class CffFontFile : public FontFile {
public:
    // Parse at once; null when the parse fails. fromBuffer leaves the bytes with the caller.
    static CffFontFile* fromBuffer(const char* data, int32_t length);
    static CffFontFile* fromFile(const char* path);
    ~CffFontFile() override;

    const ByteString* name() const { return fontName; }
    // 256 glyph names, null where unencoded; null for CID-keyed fonts.
    const char* const* encoding() const { return encodingTable; }
    bool isCIDKeyed() const { return topDict.firstOperator == opROS; }
    int32_t glyphCount() const { return charStrings.count; }
    // SID (name-keyed) or CID (CID-keyed) of a glyph.
    uint16_t charsetEntry(int32_t glyph) const {
        return glyph >= 0 && glyph < static_cast<int32_t>(charset.size()) ? charset[glyph] : 0;
    }
    uint8_t fdSelectEntry(int32_t glyph) const {
        return glyph >= 0 && glyph < static_cast<int32_t>(fdSelect.size()) ? fdSelect[glyph] : 0;
    }

    // CID-keyed only: table indexed by CID, of length max(charset) + 1; null with length 0 otherwise.
    // The caller frees it with freeMemory.
    uint16_t* getCIDToGIDMap(int32_t* length) const;

    // The string of a SID (standard strings, then the String INDEX, cut to 255 bytes); empty when unknown.
    ByteString stringForSID(int32_t sid, bool* ok) const;

    static constexpr int32_t opROS = 3072 + 30;
    static constexpr int32_t opSyntheticBase = 3072 + 20;

private:
    struct Index {
        int64_t position = 0;
        int32_t count = 0;
        int32_t offsetSize = 0;
        int64_t base = 0;
        int64_t end = 0;
    };
    struct Operand {
        bool isNumber;
        bool isReal;
        double value;
    };
    struct TopDict {
        int32_t firstOperator = -1;
        int64_t charsetOffset = 0, encodingOffset = 0, charStringsOffset = 0;
        int64_t privateSize = 0, privateOffset = 0;
        int64_t fdArrayOffset = 0, fdSelectOffset = 0;
    };
    static constexpr int maxOperands = 49;

    CffFontFile(const char* data, int32_t length, bool owns) : FontFile(data, length, owns) {}
    bool parse();
    void readIndex(int64_t position, Index* index);
    // Entry i: start position and length; clears ok on failure.
    void indexEntry(const Index& index, int32_t i, int64_t* start, int64_t* entryLength);
    // Calls onOperator(op) for each operator between start and end (operands in `operands`).
    template <class OnOperator>
    void readDict(int64_t start, int64_t end, OnOperator onOperator);
    double readReal(int64_t* pos);
    void readPrivateDict(int64_t offset, int64_t size);
    void readFDSelect();
    void readCharset();
    void readEncoding();

    ByteString* fontName = nullptr;
    const char** ownedEncoding = nullptr;      // names owned (copyCString)
    const char* const* encodingTable = nullptr; // ownedEncoding or a static table
    Index nameIndex, topDictIndex, stringIndex, globalSubrIndex, charStrings;
    TopDict topDict;
    std::vector<uint16_t> charset;
    std::vector<uint8_t> fdSelect;
    Operand operands[maxOperands];
    int operandCount = 0;
    bool ok = true;
};
