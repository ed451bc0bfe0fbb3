/*
 * Turns lists of code lengths into canonical prefix tables and decodes numbers from a bit stream
 * with them. The standard tables are kept as compact literals and, on the first request, expanded
 * and passed through the same builder that serves tables read from a stream. A table must have
 * been built before it is decoded with, because the decoder relies on lines sorted by length, on
 * their prefixes and on the run counts. Decoding and plain bit reads share one buffered byte, so
 * they can be mixed freely, and a reset moves on to the next whole byte. Input that runs out reads
 * as 1 bits and is counted rather than reported.
 */
#include "engine/stream/JBIG2Huffman.h"

#include <algorithm>

namespace {

struct StandardLine {
    uint8_t prefixLength;
    int8_t rangeLength;  // 32 on the upper line, or a special value
    int32_t value;
};

// The special values are small negatives that fit 8 bits and widen back unchanged in add(), so
// decode can compare them with the 32-bit constants.
constexpr int8_t lower = int8_t(jbig2HuffmanLowerRange);
constexpr int8_t oob = int8_t(jbig2HuffmanOutOfBand);

// T.88 Annex B: prefix length, range length, lowest value; lower-range, upper-range and out-of-band lines
// last, as the tables list them.
const StandardLine tableB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808}};
// Example: {5, 6, 11} is a 5-bit prefix followed by 6 plain bits, covering 11 to 74; the upper
// line then starts at 75.
const StandardLine tableB2[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75}, {6, oob, 0}};
// Order matters among lines of equal length: {8, 8, -256} gets prefix 11111110 and the lower line
// after it 11111111.
const StandardLine tableB3[] = {{8, 8, -256}, {1, 0, 0},      {2, 0, 1},     {3, 0, 2}, {4, 3, 3},
                                {5, 6, 11},   {8, lower, -257}, {7, 32, 75}, {6, oob, 0}};
const StandardLine tableB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76}};
const StandardLine tableB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},        {3, 0, 3},
                                {4, 3, 4},    {5, 6, 12}, {7, lower, -256}, {6, 32, 76}};
const StandardLine tableB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128},
                                {5, 5, -64},    {4, 5, -32},   {2, 7, 0},    {3, 7, 128},  {3, 8, 256},
                                {4, 9, 512},    {4, 10, 1024}, {6, lower, -2049}, {6, 32, 2048}};
const StandardLine tableB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128},      {5, 5, -64},
                                {4, 5, -32},   {4, 5, 0},    {5, 5, 32},   {5, 6, 64},        {4, 7, 128},
                                {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, lower, -1025}, {5, 32, 2048}};
const StandardLine tableB8[] = {{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},
                                {4, 0, -1},  {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},
                                {6, 1, 20},  {4, 4, 22},  {4, 5, 38},   {5, 6, 70},   {5, 7, 134},
                                {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, lower, -16}, {9, 32, 1670},
                                {2, oob, 0}};
const StandardLine tableB9[] = {{8, 4, -31},  {9, 2, -15},  {8, 2, -11},  {9, 1, -7},   {7, 1, -5},
                                {4, 1, -3},   {3, 1, -1},   {3, 1, 1},    {5, 1, 3},    {6, 1, 5},
                                {3, 5, 7},    {6, 2, 39},   {4, 5, 43},   {4, 6, 75},   {5, 7, 139},
                                {5, 8, 267},  {6, 8, 523},  {7, 9, 779},  {6, 11, 1291}, {9, lower, -32},
                                {9, 32, 3339}, {2, oob, 0}};
const StandardLine tableB10[] = {{7, 4, -21},  {8, 0, -5},   {7, 0, -4},   {5, 0, -3},    {2, 2, -2},
                                 {5, 0, 2},    {6, 0, 3},    {7, 0, 4},    {8, 0, 5},     {2, 6, 6},
                                 {5, 5, 70},   {6, 5, 102},  {6, 6, 134},  {6, 7, 198},   {6, 8, 326},
                                 {6, 9, 582},  {6, 10, 1094}, {7, 11, 2118}, {8, lower, -22}, {8, 32, 4166},
                                 {2, oob, 0}};
const StandardLine tableB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},  {6, 2, 13},
                                 {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {7, 32, 141}};
const StandardLine tableB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
                                 {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {8, 32, 73}};
const StandardLine tableB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},  {6, 1, 15},
                                 {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {7, 32, 141}};
const StandardLine tableB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
const StandardLine tableB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1},
                                 {1, 0, 0},   {3, 0, 1},  {4, 0, 2},  {5, 1, 3},  {6, 2, 5},
                                 {7, 4, 9},   {7, lower, -25}, {7, 32, 25}};

// Slot 0 stays empty so that a table's number is its index.
struct StandardTables {
    std::vector<JBIG2HuffmanTableLine> tables[16];

    template <size_t N>
    void add(int number, const StandardLine (&lines)[N]) {
        std::vector<JBIG2HuffmanTableLine>& table = tables[number];
        for (const StandardLine& line : lines)
            table.push_back({line.value, line.prefixLength, line.rangeLength, 0});
        // buildTable sorts N + 1 lines, so the end line has to be in place before the call. The
        // result can be ignored because the literal lengths are far below the limit.
        table.push_back({0, 0, jbig2HuffmanEnd, 0});
        JBIG2HuffmanReader::buildTable(table.data(), int(N));
    }

    StandardTables() {
        add(1, tableB1), add(2, tableB2), add(3, tableB3), add(4, tableB4), add(5, tableB5);
        add(6, tableB6), add(7, tableB7), add(8, tableB8), add(9, tableB9), add(10, tableB10);
        add(11, tableB11), add(12, tableB12), add(13, tableB13), add(14, tableB14), add(15, tableB15);
    }
};

}  // namespace

// The tables are built once, on the first call, and live until the program ends, so callers may
// keep the pointer but must not free it.
const JBIG2HuffmanTableLine* jbig2StandardTable(int number) {
    static const StandardTables standard;
    if (number < 1 || number > 15) return nullptr;
    return standard.tables[number].data();
}

// No input at all is treated like an exhausted one. The counter stops at its maximum instead of
// wrapping back to 0.
int JBIG2HuffmanReader::nextByte() {
    int byte = input ? input->byte() : -1;
    if (byte < 0) {
        if (overrun < UINT32_MAX) ++overrun;
        return 0xFF;
    }
    return byte;
}

// The buffer keeps its whole byte; bitCount tells how many low bits are still unread, so the next
// bit sits at position bitCount - 1.
int JBIG2HuffmanReader::readBit() {
    if (bitCount == 0) {
        buffer = uint32_t(nextByte());
        bitCount = 8;
    }
    --bitCount;
    return int((buffer >> bitCount) & 1);
}

// Whole bytes are taken when no buffered bits are left. With 3 bits buffered, a read of 13 takes 3
// single bits, one byte, then 2 single bits. A count of 0 gives 0, and 32 is the most the result
// can hold.
uint32_t JBIG2HuffmanReader::readBits(int count) {
    uint32_t value = 0;
    while (count > 0) {
        if (bitCount == 0 && count >= 8) {
            value = (value << 8) | uint32_t(nextByte());
            count -= 8;
            continue;
        }
        value = (value << 1) | uint32_t(readBit());
        --count;
    }
    return value;
}

// The prefix read so far is kept from line to line, and bits are added only when a longer line
// comes up, which works because the lines are sorted by length. On false, value is left untouched
// but the prefix bits are consumed.
bool JBIG2HuffmanReader::decode(const JBIG2HuffmanTableLine* table, int64_t* value) {
    uint32_t prefix = 0;
    uint32_t length = 0;
    for (int i = 0; table[i].rangeLength != jbig2HuffmanEnd;) {
        const JBIG2HuffmanTableLine& first = table[i];
        if (first.prefixLength == 0 || first.prefixLength > jbig2MaxPrefixLength) {
            ++i;
            continue;
        }
        while (length < first.prefixLength) {
            prefix = (prefix << 1) | uint32_t(readBit());
            ++length;
        }
        // The run's prefixes are consecutive: only one line of it can match.
        const uint32_t run = first.run > 1 ? first.run : 1;
        // The subtraction is unsigned: a prefix below the run's first wraps to a huge offset, so
        // one comparison checks both ends. In B.14, prefix 101 against a run starting at 100 gives
        // offset 1, the line for -1.
        const uint32_t offset = prefix - first.prefix;
        if (offset >= run || table[i + int(offset)].prefix != prefix) {
            i += int(run);
            continue;
        }
        const JBIG2HuffmanTableLine& line = table[i + int(offset)];
        if (line.rangeLength == jbig2HuffmanOutOfBand) return false;
        // The lower line counts downwards: in B.3, 32 bits holding 5 give -257 - 5 = -262.
        if (line.rangeLength == jbig2HuffmanLowerRange) {
            *value = line.value - int64_t(readBits(32));
        } else if (line.rangeLength > 0) {
            *value = line.value + int64_t(readBits(line.rangeLength > 32 ? 32 : line.rangeLength));
        } else {
            *value = line.value;
        }
        return true;
    }
    return false;
}

// The array must hold count + 1 lines. Lengths are checked before anything moves, so a refused
// table is left as it was.
bool JBIG2HuffmanReader::buildTable(JBIG2HuffmanTableLine* lines, int count) {
    for (int i = 0; i < count; ++i)
        if (lines[i].prefixLength > jbig2MaxPrefixLength) return false;
    // The end line (at index count) sorts between the coded lines and the length-0 ones.
    auto rank = [](const JBIG2HuffmanTableLine& line) -> uint64_t {
        // The end line also has length 0, so it must be tested first. Both ranks lie above 32, the
        // longest length allowed.
        if (line.rangeLength == jbig2HuffmanEnd) return uint64_t(1) << 33;
        if (line.prefixLength == 0) return uint64_t(1) << 34;
        return line.prefixLength;
    };
    // Lines of equal length must keep their table order, since canonical prefixes are handed out
    // in that order; an unstable sort would swap codes.
    std::stable_sort(lines, lines + count + 1,
                     [&](const JBIG2HuffmanTableLine& a, const JBIG2HuffmanTableLine& b) { return rank(a) < rank(b); });
    uint64_t prefix = 0;
    uint32_t previousLength = 0;
    for (int i = 0; i <= count && lines[i].rangeLength != jbig2HuffmanEnd; ++i) {
        // Add one, then append zeros for the extra length: the lengths 1, 2, 3, 3 of B.1 give 0,
        // 10, 110, 111.
        if (i > 0) prefix = (prefix + 1) << (lines[i].prefixLength - previousLength);
        lines[i].prefix = uint32_t(prefix);
        previousLength = lines[i].prefixLength;
    }
    int coded = 0;
    while (coded <= count && lines[coded].rangeLength != jbig2HuffmanEnd) ++coded;
    // Going backwards lets a line take its successor's run plus one. B.14 sorts into one line of
    // length 1 and four of length 3, with runs 1, 4, 3, 2, 1.
    for (int i = coded - 1; i >= 0; --i) {
        const bool joins = i + 1 < coded && lines[i + 1].prefixLength == lines[i].prefixLength &&
                           lines[i + 1].prefix == lines[i].prefix + 1;
        lines[i].run = joins ? lines[i + 1].run + 1 : 1;
    }
    for (int i = coded; i <= count; ++i) lines[i].run = 1;
    return true;
}
