#pragma once

#include <cstdint>
#include <vector>

#include "engine/stream/JBIG2ByteReader.h"

// One line of a JBIG2 Huffman table. Values are 64-bit: user tables reach past the 32-bit range at
// their lower and upper lines.
struct JBIG2HuffmanTableLine {
    int64_t value;
    uint32_t prefixLength;
    int32_t rangeLength;  // or one of the special values below
    uint32_t prefix;
    // Set by buildTable: this line and the ones after it with the same prefix length and consecutive
    // prefixes (0: unknown, as 1), so that decoding tries a whole run of lines with one comparison.
    uint32_t run = 0;
};

constexpr int32_t jbig2HuffmanEnd = -1;
constexpr int32_t jbig2HuffmanOutOfBand = -2;
constexpr int32_t jbig2HuffmanLowerRange = -3;

// Longest prefix a table may have: prefixes are held in 32 bits.
constexpr uint32_t jbig2MaxPrefixLength = 32;

// The standard tables B.1 to B.15 (number 1..15), ending with a jbig2HuffmanEnd line; null otherwise.
const JBIG2HuffmanTableLine* jbig2StandardTable(int number);

// Reads JBIG2 Huffman codes and plain bits, most significant bit first.
class JBIG2HuffmanReader {
public:
    void setInput(JBIG2ByteReader* reader) {
        input = reader;
        reset();
    }
    // Drops the buffered bits: the next read starts on a byte boundary.
    void reset() { bitCount = 0; }
    int readBit();
    uint32_t readBits(int count);
    // False for out-of-band or a code the table does not have.
    bool decode(const JBIG2HuffmanTableLine* table, int64_t* value);
    // Bytes asked for past the end of the input (read as 0xFF).
    uint32_t bytesPastEnd() const { return overrun; }

    // Sorts lines[0..count) (lines[count] is the end line) with prefix lengths above 0 first, by length,
    // then the end line, then the length-0 lines, and assigns the prefixes canonically. False when a
    // prefix length is above jbig2MaxPrefixLength.
    static bool buildTable(JBIG2HuffmanTableLine* lines, int count);

private:
    int nextByte();

    JBIG2ByteReader* input = nullptr;
    uint32_t buffer = 0;
    int bitCount = 0;
    uint32_t overrun = 0;
};
