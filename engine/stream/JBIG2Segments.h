#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream/ArithmeticDecoder.h"
#include "engine/stream/JBIG2Bitmap.h"
#include "engine/stream/JBIG2Huffman.h"

// Exported symbols of a symbol dictionary, with the context states it retained for later dictionaries.
class JBIG2SymbolDictionary final : public JBIG2SegmentData {
public:
    explicit JBIG2SymbolDictionary(uint32_t number) : JBIG2SegmentData(number) {}
    Kind kind() const override { return symbolDictionaryKind; }

    std::vector<std::unique_ptr<JBIG2BitmapSegment>> symbols;
    std::unique_ptr<ArithmeticContextTable> genericContexts;
    std::unique_ptr<ArithmeticContextTable> refinementContexts;
};

class JBIG2PatternDictionary final : public JBIG2SegmentData {
public:
    explicit JBIG2PatternDictionary(uint32_t number) : JBIG2SegmentData(number) {}
    Kind kind() const override { return patternDictionaryKind; }

    std::vector<std::unique_ptr<JBIG2BitmapSegment>> patterns;
};

// A user Huffman table; lines end with a jbig2HuffmanEnd line.
class JBIG2CodeTable final : public JBIG2SegmentData {
public:
    explicit JBIG2CodeTable(uint32_t number) : JBIG2SegmentData(number) {}
    Kind kind() const override { return codeTableKind; }

    std::vector<JBIG2HuffmanTableLine> lines;
};
