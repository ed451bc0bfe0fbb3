#include "engine/stream/CCITTFaxDecodeStream.h"

#include <climits>
#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"

namespace {

struct Code {
    int16_t run;
    uint8_t length;
    uint16_t bits;
};

constexpr int16_t endOfLineRun = -2;
constexpr int endOfDataRun = -3;

// T.4 terminating and make-up codes.
const Code whiteCodes[] = {
    {0, 8, 0b00110101}, {1, 6, 0b000111}, {2, 4, 0b0111}, {3, 4, 0b1000}, {4, 4, 0b1011}, {5, 4, 0b1100},
    {6, 4, 0b1110}, {7, 4, 0b1111}, {8, 5, 0b10011}, {9, 5, 0b10100}, {10, 5, 0b00111}, {11, 5, 0b01000},
    {12, 6, 0b001000}, {13, 6, 0b000011}, {14, 6, 0b110100}, {15, 6, 0b110101}, {16, 6, 0b101010},
    {17, 6, 0b101011}, {18, 7, 0b0100111}, {19, 7, 0b0001100}, {20, 7, 0b0001000}, {21, 7, 0b0010111},
    {22, 7, 0b0000011}, {23, 7, 0b0000100}, {24, 7, 0b0101000}, {25, 7, 0b0101011}, {26, 7, 0b0010011},
    {27, 7, 0b0100100}, {28, 7, 0b0011000}, {29, 8, 0b00000010}, {30, 8, 0b00000011}, {31, 8, 0b00011010},
    {32, 8, 0b00011011}, {33, 8, 0b00010010}, {34, 8, 0b00010011}, {35, 8, 0b00010100}, {36, 8, 0b00010101},
    {37, 8, 0b00010110}, {38, 8, 0b00010111}, {39, 8, 0b00101000}, {40, 8, 0b00101001}, {41, 8, 0b00101010},
    {42, 8, 0b00101011}, {43, 8, 0b00101100}, {44, 8, 0b00101101}, {45, 8, 0b00000100}, {46, 8, 0b00000101},
    {47, 8, 0b00001010}, {48, 8, 0b00001011}, {49, 8, 0b01010010}, {50, 8, 0b01010011}, {51, 8, 0b01010100},
    {52, 8, 0b01010101}, {53, 8, 0b00100100}, {54, 8, 0b00100101}, {55, 8, 0b01011000}, {56, 8, 0b01011001},
    {57, 8, 0b01011010}, {58, 8, 0b01011011}, {59, 8, 0b01001010}, {60, 8, 0b01001011}, {61, 8, 0b00110010},
    {62, 8, 0b00110011}, {63, 8, 0b00110100}, {64, 5, 0b11011}, {128, 5, 0b10010}, {192, 6, 0b010111},
    {256, 7, 0b0110111}, {320, 8, 0b00110110}, {384, 8, 0b00110111}, {448, 8, 0b01100100},
    {512, 8, 0b01100101}, {576, 8, 0b01101000}, {640, 8, 0b01100111}, {704, 9, 0b011001100},
    {768, 9, 0b011001101}, {832, 9, 0b011010010}, {896, 9, 0b011010011}, {960, 9, 0b011010100},
    {1024, 9, 0b011010101}, {1088, 9, 0b011010110}, {1152, 9, 0b011010111}, {1216, 9, 0b011011000},
    {1280, 9, 0b011011001}, {1344, 9, 0b011011010}, {1408, 9, 0b011011011}, {1472, 9, 0b010011000},
    {1536, 9, 0b010011001}, {1600, 9, 0b010011010}, {1664, 6, 0b011000}, {1728, 9, 0b010011011},
};

const Code blackCodes[] = {
    {0, 10, 0b0000110111}, {1, 3, 0b010}, {2, 2, 0b11}, {3, 2, 0b10}, {4, 3, 0b011}, {5, 4, 0b0011},
    {6, 4, 0b0010}, {7, 5, 0b00011}, {8, 6, 0b000101}, {9, 6, 0b000100}, {10, 7, 0b0000100},
    {11, 7, 0b0000101}, {12, 7, 0b0000111}, {13, 8, 0b00000100}, {14, 8, 0b00000111}, {15, 9, 0b000011000},
    {16, 10, 0b0000010111}, {17, 10, 0b0000011000}, {18, 10, 0b0000001000}, {19, 11, 0b00001100111},
    {20, 11, 0b00001101000}, {21, 11, 0b00001101100}, {22, 11, 0b00000110111}, {23, 11, 0b00000101000},
    {24, 11, 0b00000010111}, {25, 11, 0b00000011000}, {26, 12, 0b000011001010}, {27, 12, 0b000011001011},
    {28, 12, 0b000011001100}, {29, 12, 0b000011001101}, {30, 12, 0b000001101000}, {31, 12, 0b000001101001},
    {32, 12, 0b000001101010}, {33, 12, 0b000001101011}, {34, 12, 0b000011010010}, {35, 12, 0b000011010011},
    {36, 12, 0b000011010100}, {37, 12, 0b000011010101}, {38, 12, 0b000011010110}, {39, 12, 0b000011010111},
    {40, 12, 0b000001101100}, {41, 12, 0b000001101101}, {42, 12, 0b000011011010}, {43, 12, 0b000011011011},
    {44, 12, 0b000001010100}, {45, 12, 0b000001010101}, {46, 12, 0b000001010110}, {47, 12, 0b000001010111},
    {48, 12, 0b000001100100}, {49, 12, 0b000001100101}, {50, 12, 0b000001010010}, {51, 12, 0b000001010011},
    {52, 12, 0b000000100100}, {53, 12, 0b000000110111}, {54, 12, 0b000000111000}, {55, 12, 0b000000100111},
    {56, 12, 0b000000101000}, {57, 12, 0b000001011000}, {58, 12, 0b000001011001}, {59, 12, 0b000000101011},
    {60, 12, 0b000000101100}, {61, 12, 0b000001011010}, {62, 12, 0b000001100110}, {63, 12, 0b000001100111},
    {64, 10, 0b0000001111}, {128, 12, 0b000011001000}, {192, 12, 0b000011001001}, {256, 12, 0b000001011011},
    {320, 12, 0b000000110011}, {384, 12, 0b000000110100}, {448, 12, 0b000000110101},
    {512, 13, 0b0000001101100}, {576, 13, 0b0000001101101}, {640, 13, 0b0000001001010},
    {704, 13, 0b0000001001011}, {768, 13, 0b0000001001100}, {832, 13, 0b0000001001101},
    {896, 13, 0b0000001110010}, {960, 13, 0b0000001110011}, {1024, 13, 0b0000001110100},
    {1088, 13, 0b0000001110101}, {1152, 13, 0b0000001110110}, {1216, 13, 0b0000001110111},
    {1280, 13, 0b0000001010010}, {1344, 13, 0b0000001010011}, {1408, 13, 0b0000001010100},
    {1472, 13, 0b0000001010101}, {1536, 13, 0b0000001011010}, {1600, 13, 0b0000001011011},
    {1664, 13, 0b0000001100100}, {1728, 13, 0b0000001100101},
};

// Make-up codes of both colours.
const Code extendedCodes[] = {
    {1792, 11, 0b00000001000}, {1856, 11, 0b00000001100}, {1920, 11, 0b00000001101},
    {1984, 12, 0b000000010010}, {2048, 12, 0b000000010011}, {2112, 12, 0b000000010100},
    {2176, 12, 0b000000010101}, {2240, 12, 0b000000010110}, {2304, 12, 0b000000010111},
    {2368, 12, 0b000000011100}, {2432, 12, 0b000000011101}, {2496, 12, 0b000000011110},
    {2560, 12, 0b000000011111}, {endOfLineRun, 12, 0b000000000001},
};

enum Mode : int16_t { modePass, modeHorizontal, modeV0, modeVR1, modeVR2, modeVR3, modeVL1, modeVL2, modeVL3 };

const Code modeCodes[] = {
    {modePass, 4, 0b0001}, {modeHorizontal, 3, 0b001}, {modeV0, 1, 0b1},       {modeVR1, 3, 0b011},
    {modeVR2, 6, 0b000011}, {modeVR3, 7, 0b0000011},   {modeVL1, 3, 0b010},    {modeVL2, 6, 0b000010},
    {modeVL3, 7, 0b0000010},
};

struct Entry {
    int16_t run = 0;
    uint8_t length = 0;  // 0: no code starts with these bits
};

// Tables indexed by a fixed-width look at the next bits: a code of length n fills every entry whose
// first n bits are the code.
template <int Width>
struct LookupTable {
    Entry entries[1 << Width];
    void add(const Code* codes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Code& code = codes[i];
            int shift = Width - code.length;
            for (int rest = 0; rest < (1 << shift); ++rest) {
                Entry& entry = entries[(code.bits << shift) | rest];
                entry.run = code.run;
                entry.length = code.length;
            }
        }
    }
};

struct Tables {
    LookupTable<12> white;
    LookupTable<13> black;
    LookupTable<7> modes;
    Tables() {
        white.add(whiteCodes, sizeof whiteCodes / sizeof whiteCodes[0]);
        white.add(extendedCodes, sizeof extendedCodes / sizeof extendedCodes[0]);
        black.add(blackCodes, sizeof blackCodes / sizeof blackCodes[0]);
        black.add(extendedCodes, sizeof extendedCodes / sizeof extendedCodes[0]);
        modes.add(modeCodes, sizeof modeCodes / sizeof modeCodes[0]);
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

constexpr int modeEndOfData = -1;
constexpr int modeBad = -2;

}  // namespace

CCITTFaxDecodeStream::CCITTFaxDecodeStream(Stream* input, int k, bool endOfLine, bool encodedByteAlign,
                                           int columns, int rows, bool endOfBlock, bool blackIs1)
    : DecodeFilter(input), k(k), endOfLine(endOfLine), encodedByteAlign(encodedByteAlign),
      endOfBlock(endOfBlock), blackIs1(blackIs1), columns(columns), rows(rows) {
    tables();
    if (this->columns < 1) this->columns = 1;
    if (this->columns > INT_MAX - 2) this->columns = INT_MAX - 2;
    // The two change arrays take 8 bytes a column; refuse widths they cannot hold.
    if (int64_t(this->columns) + 2 > INT32_MAX / int64_t(sizeof(int32_t))) {
        reportError(-1, "CCITTFax row of {0:d} columns is too wide", this->columns);
        usable = false;
        this->columns = 1;
    }
    codingLine = static_cast<int32_t*>(allocArray(this->columns + 1, sizeof(int32_t)));
    referenceLine = static_cast<int32_t*>(allocArray(this->columns + 2, sizeof(int32_t)));
    rowByteCount = (this->columns + 7) / 8;
    rowBytes = static_cast<uint8_t*>(allocMemory(rowByteCount));
    codingLine[0] = this->columns;
    changeIndex = 0;
    nextTwoDimensional = k < 0;
}

CCITTFaxDecodeStream::~CCITTFaxDecodeStream() {
    freeMemory(codingLine);
    freeMemory(referenceLine);
    freeMemory(rowBytes);
}

bool CCITTFaxDecodeStream::isBinary(bool) { return input->isBinary(true); }

ByteString* CCITTFaxDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< ");
    if (k != 0) text->appendFormatted("/K {0:d} ", k);
    if (endOfLine) text->appendCString("/EndOfLine true ");
    if (encodedByteAlign) text->appendCString("/EncodedByteAlign true ");
    text->appendFormatted("/Columns {0:d} ", columns);
    if (rows != 0) text->appendFormatted("/Rows {0:d} ", rows);
    if (!endOfBlock) text->appendCString("/EndOfBlock false ");
    if (blackIs1) text->appendCString("/BlackIs1 true ");
    text->appendCString(">> /CCITTFaxDecode filter\n");
    return text;
}

int CCITTFaxDecodeStream::lookBits(int count) {
    paddedBits = -1;
    while (bitCount < count) {
        int c = input->readChar();
        if (c == -1) {
            if (bitCount == 0) return -1;
            paddedBits = bitCount;
            return int((bitBuffer << (count - bitCount)) & ((1u << count) - 1));
        }
        bitBuffer = (bitBuffer << 8) | uint32_t(c);
        bitCount += 8;
    }
    return int((bitBuffer >> (bitCount - count)) & ((1u << count) - 1));
}

void CCITTFaxDecodeStream::consumeBits(int count) {
    if (bitCount < count) lookBits(count);  // a tag bit may not have been looked at yet
    bitCount = count > bitCount ? 0 : bitCount - count;
}

void CCITTFaxDecodeStream::reset() {
    input->reset();
    ended = !usable;
    rowCount = 0;
    nextTwoDimensional = k < 0;
    bitBuffer = 0;
    bitCount = 0;
    codingLine[0] = columns;
    changeIndex = 0;
    rowBytePosition = rowBytesReady = 0;
    while (lookBits(12) == 0) consumeBits(1);
    bool sawEndOfLine = lookBits(12) == 1;
    if (sawEndOfLine) consumeBits(12);
    // A tag bit only follows an end-of-line code; without one the first row is one-dimensional.
    if (k > 0) {
        nextTwoDimensional = false;
        if (sawEndOfLine) {
            nextTwoDimensional = lookBits(1) == 0;
            consumeBits(1);
        }
    }
}

int CCITTFaxDecodeStream::readRun(bool black) {
    const Tables& t = tables();
    int64_t total = 0;
    for (;;) {
        int look = black ? lookBits(13) : lookBits(12);
        if (look == -1) return endOfDataRun;
        const Entry& entry = black ? t.black.entries[look] : t.white.entries[look];
        // The fill bits of the last byte are no code: the data has ended.
        if (paddedBits >= 0 && (entry.length == 0 || entry.length > paddedBits)) return endOfDataRun;
        if (entry.length == 0) {
            reportError(getPosition(), black ? "Bad black code ({0:04x}) in CCITTFax stream"
                                             : "Bad white code ({0:04x}) in CCITTFax stream",
                        look);
            consumeBits(1);
            return int(total + 1);
        }
        consumeBits(entry.length);
        if (entry.run == endOfLineRun) return endOfLineRun;
        total += entry.run;
        // A long chain of make-up codes cannot run past the row anyway.
        if (total > INT_MAX / 2) total = INT_MAX / 2;
        if (entry.run < 64) return int(total);
    }
}

int CCITTFaxDecodeStream::readMode() {
    int look = lookBits(7);
    if (look == -1) return modeEndOfData;
    const Entry& entry = tables().modes.entries[look];
    if (paddedBits >= 0 && (entry.length == 0 || entry.length > paddedBits)) return modeEndOfData;
    if (entry.length == 0) {
        reportError(getPosition(), "Bad two dim code ({0:02x}) in CCITTFax stream", look);
        consumeBits(1);  // without this a bad code would be met again on every following row
        return modeBad;
    }
    consumeBits(entry.length);
    return entry.run;
}

void CCITTFaxDecodeStream::setChange(int64_t a1, int colour) {
    int32_t current = codingLine[changeIndex];
    if (a1 > current) {
        if (a1 > columns) {
            reportError(getPosition(), "CCITTFax row is wrong length ({0:d})", int32_t(a1 > INT_MAX ? INT_MAX : a1));
            damaged = true;
            a1 = columns;
        }
        if ((changeIndex & 1) != colour && changeIndex < columns) ++changeIndex;
        codingLine[changeIndex] = int32_t(a1);
    } else if (a1 < current) {
        if (a1 < 0) {
            reportError(getPosition(), "Invalid CCITTFax code");
            damaged = true;
            a1 = 0;
        }
        while (changeIndex > 0 && a1 <= codingLine[changeIndex - 1]) --changeIndex;
        codingLine[changeIndex] = int32_t(a1);
    }
}

void CCITTFaxDecodeStream::decodeTwoDimensionalRow() {
    int n = 0;
    for (int i = 0; i <= changeIndex && codingLine[i] < columns; ++i) referenceLine[n++] = codingLine[i];
    referenceLine[n] = columns;
    referenceLine[n + 1] = columns;
    codingLine[0] = 0;
    changeIndex = 0;
    int colour = 0;
    int b1 = 0;
    auto advanceB1 = [&] {
        while (referenceLine[b1] <= codingLine[changeIndex] && referenceLine[b1] < columns) b1 += 2;
    };
    while (!rowComplete()) {
        int mode = readMode();
        switch (mode) {
        case modePass:
            setChange(referenceLine[b1 + 1], colour);
            if (referenceLine[b1 + 1] < columns) b1 += 2;
            break;
        case modeHorizontal: {
            int run1 = readRun(colour == 1);
            int run2 = run1 == endOfDataRun ? endOfDataRun : readRun(colour == 0);
            if (run2 == endOfDataRun) {
                // Cut off inside the row: the rest is white.
                if (run1 >= 0) setChange(int64_t(codingLine[changeIndex]) + run1, colour);
                setChange(columns, 0);
                ended = true;
                break;
            }
            if (run1 >= 0) setChange(int64_t(codingLine[changeIndex]) + run1, colour);
            if (!rowComplete() && run2 >= 0) setChange(int64_t(codingLine[changeIndex]) + run2, colour ^ 1);
            advanceB1();
            break;
        }
        case modeV0:
        case modeVR1:
        case modeVR2:
        case modeVR3:
            setChange(int64_t(referenceLine[b1]) + (mode - modeV0), colour);
            colour ^= 1;
            if (!rowComplete()) {
                ++b1;
                advanceB1();
            }
            break;
        case modeVL1:
        case modeVL2:
        case modeVL3:
            setChange(int64_t(referenceLine[b1]) - (mode - modeVL1 + 1), colour);
            colour ^= 1;
            if (!rowComplete()) {
                b1 = b1 > 0 ? b1 - 1 : b1 + 1;
                advanceB1();
            }
            break;
        default:
            setChange(columns, 0);
            if (mode == modeEndOfData) ended = true;
            else damaged = true;
            break;
        }
    }
}

void CCITTFaxDecodeStream::decodeOneDimensionalRow() {
    codingLine[0] = 0;
    changeIndex = 0;
    int colour = 0;
    while (!rowComplete()) {
        int run = readRun(colour == 1);
        if (run == endOfDataRun) {
            setChange(columns, 0);  // cut off inside the row: the rest is white
            ended = true;
            break;
        }
        if (run >= 0) setChange(int64_t(codingLine[changeIndex]) + run, colour);
        colour ^= 1;
    }
}

bool CCITTFaxDecodeStream::decodeRow() {
    damaged = false;
    if (nextTwoDimensional) {
        decodeTwoDimensionalRow();
    } else {
        decodeOneDimensionalRow();
    }
    // With end-of-line codes the encoder aligns the code instead (fill bits before it), and the search
    // below skips the fill; dropping the byte's rest here would cut into the code.
    if (encodedByteAlign && !endOfLine) bitCount -= bitCount % 8;

    bool sawEndOfLine = false;
    if (!endOfBlock && rowCount == rows - 1) {
        ended = true;
    } else if (!ended) {
        while (lookBits(12) == 0) consumeBits(1);
        int look = lookBits(12);
        if (look == 1) {
            consumeBits(12);
            sawEndOfLine = true;
        } else if (look == -1) {
            ended = true;
        }
    }
    if (k > 0 && !ended) {
        if (sawEndOfLine) {
            nextTwoDimensional = lookBits(1) == 0;
            consumeBits(1);
        } else {
            // Without end-of-line codes there are no tags: every K-th row is one-dimensional.
            nextTwoDimensional = (rowCount + 1) % k != 0;
        }
    }
    if (endOfBlock && sawEndOfLine && !ended && lookBits(12) == 1) {
        consumeBits(12);
        if (k > 0) consumeBits(1);
        if (k >= 0) {
            for (int i = 0; i < 4; ++i) {
                if (lookBits(12) != 1) reportError(getPosition(), "Bad RTC code in CCITTFax stream");
                consumeBits(12);
                if (k > 0) consumeBits(1);
            }
        }
        ended = true;
    } else if (damaged && endOfLine && !ended) {
        for (;;) {
            int look = lookBits(13);
            if (look == -1) {
                ended = true;
                break;
            }
            if ((look >> 1) == 1) {
                consumeBits(12);
                if (k > 0) {
                    nextTwoDimensional = (look & 1) == 0;
                    consumeBits(1);
                }
                break;
            }
            consumeBits(1);
        }
    }
    ++rowCount;

    // Pack the row: white runs are 1 bits, black runs 0 bits, padding 0 (all inverted with BlackIs1).
    std::memset(rowBytes, 0, size_t(rowByteCount));
    int32_t start = 0;
    for (int i = 0; i <= changeIndex; ++i) {
        int32_t end = codingLine[i] < columns ? codingLine[i] : columns;
        if ((i & 1) == 0 && end > start) {
            int32_t x = start;
            while (x < end && (x & 7)) {
                rowBytes[x >> 3] |= uint8_t(0x80 >> (x & 7));
                ++x;
            }
            int32_t fullEnd = end & ~7;
            if (fullEnd > x) {
                std::memset(rowBytes + (x >> 3), 0xFF, size_t((fullEnd - x) >> 3));
                x = fullEnd;
            }
            for (; x < end; ++x) rowBytes[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        if (end > start) start = end;
    }
    if (blackIs1)
        for (int i = 0; i < rowByteCount; ++i) rowBytes[i] = uint8_t(~rowBytes[i]);
    rowBytePosition = 0;
    rowBytesReady = rowByteCount;
    return true;
}

int CCITTFaxDecodeStream::peekChar() {
    if (rowBytePosition >= rowBytesReady) {
        if (ended) return -1;
        decodeRow();
    }
    return rowBytes[rowBytePosition];
}

int CCITTFaxDecodeStream::readChar() {
    int c = peekChar();
    if (c != -1) ++rowBytePosition;
    return c;
}
