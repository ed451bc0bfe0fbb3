/*
 * Checks the parts that JBIG2 decoding rests on, one at a time and without a whole JBIG2 file:
 * Huffman tables and their reader, the MMR row decoder, and the bitmap operations. Coded input is
 * spelled as strings of 0 and 1, which BitWriter packs into bytes for a JBIG2ByteReader that the
 * reader under test then takes as its input. Bitmaps go the other way as text, with fromRows
 * building one from # and . characters and rows turning one back for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stream/JBIG2Bitmap.h"
#include "engine/stream/JBIG2Huffman.h"
#include "engine/stream/JBIG2MmrReader.h"

namespace {

// Bits written most significant first, padded with 1s (as the reader pads past the end).
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Bits taken in the last byte. Starting at 8, as if a byte were full, makes the first put open
    // one while the vector is still empty.
    int used = 8;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // A new byte starts at 0 and only 1 bits are set, so whatever is not written in the
            // last byte stays 0: "111" becomes 0xE0.
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    // Skips every character but 0 and 1, so spaces can part a prefix from its offset bits, as in
    // "10 00000000".
    void put(const char* bits) {
        for (const char* p = bits; *p; ++p)
            if (*p == '0' || *p == '1') put(uint32_t(*p - '0'), 1);
    }
};

// The bits hold a prefix and then its offset. In table 1, 10 starts at 16 and has eight offset
// bits, so 11111111 gives 16 + 255 = 271. In a lower range the offset is subtracted: in table 3 an
// offset of 1 gives -257 - 1 = -258.
struct HuffmanCase {
    int table;
    const char* bits;
    bool inBand;
    int64_t value;
};

TEST(JBIG2Huffman, StandardTablesDecode) {
    const HuffmanCase cases[] = {
        {1, "0 0000", true, 0},
        {1, "0 1111", true, 15},
        {1, "10 00000000", true, 16},
        {1, "10 11111111", true, 271},
        {1, "110 0000000000000000", true, 272},
        {1, "111 00000000000000000000000000000000", true, 65808},
        {1, "111 11111111111111111111111111111111", true, 65808 + 4294967295LL},  // past 32 bits
        {2, "0", true, 0},
        {2, "111111", false, 0},  // out of band
        {2, "111110 00000000000000000000000000000101", true, 80},
        {3, "11111111 00000000000000000000000000000001", true, -258},  // lower range
        {3, "11111110 00000000", true, -256},
        {4, "0", true, 1},
        {6, "00 0000000", true, 0},
        {8, "01", false, 0},
        {8, "00 1", true, 1},
        {11, "0", true, 1},
        {14, "0", true, 0},
        {14, "100", true, -2},
        {15, "1111110 00000000000000000000000000000000", true, -25},
        {15, "1111111 00000000000000000000000000000000", true, 25},
    };
    for (const HuffmanCase& c : cases) {
        BitWriter writer;
        writer.put(c.bits);
        JBIG2ByteReader input(writer.bytes.data(), 0, writer.bytes.size());
        JBIG2HuffmanReader reader;
        reader.setInput(&input);
        // No case expects this number, so a decode that reports success without storing a value
        // fails.
        int64_t value = -12345;
        bool inBand = reader.decode(jbig2StandardTable(c.table), &value);
        EXPECT_EQ(inBand, c.inBand) << "B." << c.table << " " << c.bits;
        if (c.inBand) {
            EXPECT_EQ(value, c.value) << "B." << c.table << " " << c.bits;
        }
    }
    // Standard tables are numbered 1 to 15; the numbers on either side give null.
    EXPECT_EQ(jbig2StandardTable(0), nullptr);
    EXPECT_EQ(jbig2StandardTable(16), nullptr);
}

// Twelve bits from empty input need two bytes, and the overrun counts both whole, although half of
// the second is unread.
TEST(JBIG2Huffman, ReaderPadsWithOnesAndCountsTheOverrun) {
    JBIG2ByteReader input(nullptr, 0, 0);
    JBIG2HuffmanReader reader;
    reader.setInput(&input);
    EXPECT_EQ(reader.readBits(12), 0xFFFu);
    EXPECT_EQ(reader.bytesPastEnd(), 2u);
}

TEST(JBIG2Huffman, UserTablePrefixesAreCanonical) {
    // Prefix lengths 0, 2, 1: the length-1 line gets 0, the length-2 line 10; the length-0 line never
    // matches.
    std::vector<JBIG2HuffmanTableLine> lines = {
        {100, 0, 0, 0}, {200, 2, 0, 0}, {300, 1, 0, 0}, {0, 0, jbig2HuffmanEnd, 0}};
    // The count leaves out the end line. The table is rebuilt in place, shortest prefix first, and
    // the end line moves up to index 2, over the place of the dropped length-0 line.
    ASSERT_TRUE(JBIG2HuffmanReader::buildTable(lines.data(), 3));
    EXPECT_EQ(lines[0].value, 300);
    EXPECT_EQ(lines[0].prefix, 0u);
    EXPECT_EQ(lines[1].value, 200);
    EXPECT_EQ(lines[1].prefix, 2u);
    EXPECT_EQ(lines[2].rangeLength, jbig2HuffmanEnd);
    for (const char* bits : {"0", "10"}) {
        BitWriter writer;
        writer.put(bits);
        JBIG2ByteReader input(writer.bytes.data(), 0, writer.bytes.size());
        JBIG2HuffmanReader reader;
        reader.setInput(&input);
        int64_t value = 0;
        EXPECT_TRUE(reader.decode(lines.data(), &value));
        // For "0", bits[1] is the terminating zero, which picks 300; for "10" it is the character
        // 0, which is not zero and picks 200.
        EXPECT_EQ(value, bits[1] ? 200 : 300);
    }
    // 11 matches nothing: the table ends.
    uint8_t ones = 0xFF;
    JBIG2ByteReader input(&ones, 0, 1);
    JBIG2HuffmanReader reader;
    reader.setInput(&input);
    int64_t value;
    EXPECT_FALSE(reader.decode(lines.data(), &value));

    std::vector<JBIG2HuffmanTableLine> tooLong = {{0, 33, 0, 0}, {0, 0, jbig2HuffmanEnd, 0}};
    EXPECT_FALSE(JBIG2HuffmanReader::buildTable(tooLong.data(), 1));
}

// Long tables (as symbol ID tables are): each line's prefix decodes to the first line, in table order,
// whose prefix the bits start with; over-subscribed lengths leave later lines unreachable.
TEST(JBIG2Huffman, LongTablesDecodeLikeALineByLineSearch) {
    // Lengths run from the shortest to five more: 9 to 14 leaves room for all 300 prefixes, while
    // 3 to 8 asks for more than there are.
    for (int shortest : {9, 3}) {
        std::vector<JBIG2HuffmanTableLine> lines;
        uint32_t state = 5;
        for (int i = 0; i < 300; ++i) {
            state = state * 1103515245u + 12345u;
            // The value is the line's number before sorting, so it still identifies the line once
            // buildTable has reordered the table.
            lines.push_back({i, uint32_t(shortest + int((state >> 16) % 6)), 0, 0});
        }
        lines.push_back({0, 0, jbig2HuffmanEnd, 0});
        ASSERT_TRUE(JBIG2HuffmanReader::buildTable(lines.data(), 300));
        int reachable = 0;
        for (int i = 0; i < 300; ++i) {
            const JBIG2HuffmanTableLine& target = lines[size_t(i)];
            if (target.prefix >> target.prefixLength) continue;  // past its length: no bits spell it
            BitWriter writer;
            writer.put(target.prefix, int(target.prefixLength));
            // Known bits after the prefix show where decode stopped. They also keep bitAt inside
            // the bytes, as the search reads up to 14 bits even when the target's prefix has only
            // three.
            writer.put(0x5A5A, 16);
            auto bitAt = [&](uint32_t k) { return (writer.bytes[k / 8] >> (7 - k % 8)) & 1; };
            int64_t expected = -1;
            for (int j = 0; j < 300 && expected < 0; ++j) {
                uint32_t bits = 0;
                for (uint32_t k = 0; k < lines[size_t(j)].prefixLength; ++k) bits = (bits << 1) | uint32_t(bitAt(k));
                if (bits == lines[size_t(j)].prefix) expected = lines[size_t(j)].value;
            }
            JBIG2ByteReader input(writer.bytes.data(), 0, writer.bytes.size());
            JBIG2HuffmanReader reader;
            reader.setInput(&input);
            int64_t value = -1;
            ASSERT_TRUE(reader.decode(lines.data(), &value)) << i;
            EXPECT_EQ(value, expected) << "shortest " << shortest << " line " << i;
            EXPECT_EQ(reader.readBits(16), 0x5A5Au) << i;  // exactly the prefix was consumed
            ++reachable;
        }
        // Three hundred prefixes of nine bits or more fill at most 300/512 of the code space, so
        // each must be reachable. With three-bit prefixes, eight lines already fill it.
        EXPECT_GE(reachable, shortest == 9 ? 300 : 8);
    }
}

std::string rows(const JBIG2BitmapSegment& bitmap) {
    std::string text;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) text += bitmap.getPixel(x, y) ? '#' : '.';
        text += '\n';
    }
    return text;
}

// Takes the width from the first line, so there must be at least one line and none may be longer.
// The bitmap is cleared first because only the # pixels are written.
std::unique_ptr<JBIG2BitmapSegment> fromRows(const std::vector<std::string>& lines) {
    auto bitmap = JBIG2BitmapSegment::create(0, int64_t(lines[0].size()), int64_t(lines.size()));
    bitmap->clearAll();
    for (size_t y = 0; y < lines.size(); ++y)
        for (size_t x = 0; x < lines[y].size(); ++x)
            if (lines[y][x] == '#') bitmap->setPixel(int(x), int(y));
    return bitmap;
}

// The position is where the source's top left corner lands in the destination, and it may be
// negative.
struct CombineCase {
    int op;
    int64_t x, y;
    const char* expected;
};

TEST(JBIG2Bitmap, CombineClipsAndAppliesEachOperator) {
    // Destination 12 x 2 with a pattern crossing byte boundaries; source 5 x 1 "##.#.".
    const CombineCase cases[] = {
        {combineOr, 0, 0, "####........\n.#.#.#.#.#.#\n"},
        {combineAnd, 0, 0, "#...........\n.#.#.#.#.#.#\n"},
        {combineXor, 0, 0, ".###........\n.#.#.#.#.#.#\n"},
        {combineXnor, 0, 0, "#...#.......\n.#.#.#.#.#.#\n"},
        {combineReplace, 0, 0, "##.#........\n.#.#.#.#.#.#\n"},
        {combineReplace, 7, 1, "#.#.........\n.#.#.#.##.#.\n"},   // across a byte boundary
        {combineReplace, 9, 0, "#.#......##.\n.#.#.#.#.#.#\n"},   // cut at the right edge
        {combineReplace, -2, 0, ".#..........\n.#.#.#.#.#.#\n"},  // first two columns dropped
        {combineOr, 0, 2, "#.#.........\n.#.#.#.#.#.#\n"},     // below: nothing
        {combineOr, 0, -1, "#.#.........\n.#.#.#.#.#.#\n"},    // above: nothing
        {7, 0, 0, "#.#.........\n.#.#.#.#.#.#\n"},             // unknown operator: nothing
    };
    for (const CombineCase& c : cases) {
        // combine changes the destination, so each case starts from a fresh one. Pixels the source
        // does not cover must keep their values: XNOR at 0,0 turns #.#.. into #...# and leaves the
        // other seven columns alone.
        auto destination = fromRows({"#.#.........", ".#.#.#.#.#.#"});
        auto source = fromRows({"##.#."});
        destination->combine(*source, c.x, c.y, c.op);
        EXPECT_EQ(rows(*destination), c.expected) << "op " << c.op << " at " << c.x << "," << c.y;
    }
}

// MMR data ends at a bad code or at the end of the data: the row it is in and every row after it stay
// white, and no more rows are decoded (a tall bitmap of a few bytes costs a few rows).
TEST(JBIG2Mmr, BitmapEndsAtABadCodeOrTheEndOfTheData) {
    // The row in which decoding stops is counted too. For "111", each 1 codes a row like the white
    // one above it, and the fourth row runs into the zero bits and the end of the data, giving 4.
    struct Case {
        const char* name;
        const char* bits;
        int height;
        int rowsDecoded;
        const char* top;  // the first rows
    };
    const Case cases[] = {
        {"a bad code", "1 0000001", 1000000, 2, "........\n........\n"},
        {"the end of the data", "111", 1000000, 4, "........\n........\n"},
        {"black rows then the end-of-block code", "001 00110101 000101  1 1  000000000001 000000000001", 5, 3,
         "########\n########\n........\n........\n........\n"},
    };
    for (const Case& c : cases) {
        BitWriter data;
        data.put(c.bits);
        JBIG2ByteReader input(data.bytes.data(), 0, data.bytes.size());
        JBIG2MmrReader reader;
        reader.setInput(&input);
        auto bitmap = JBIG2BitmapSegment::create(0, 8, c.height);
        // Rows that are never decoded keep what the bitmap held, so they are white only because of
        // this.
        bitmap->clearAll();
        EXPECT_EQ(jbig2DecodeMmrBitmap(reader, *bitmap), c.rowsDecoded) << c.name;
        // Compares only as many rows as the case spells out, since the tall bitmaps turn into a
        // million lines of text.
        EXPECT_EQ(rows(*bitmap).substr(0, std::string(c.top).size()), c.top) << c.name;
    }
}

TEST(JBIG2Bitmap, SizesSlicesAndGrowth) {
    EXPECT_EQ(JBIG2BitmapSegment::create(0, 0, 5), nullptr);
    EXPECT_EQ(JBIG2BitmapSegment::create(0, 5, 0), nullptr);
    // This product does not fit in int64_t, so a size check that let it wrap could accept it.
    EXPECT_EQ(JBIG2BitmapSegment::create(0, 0xFFFFFFFFLL, 0xFFFFFFFFLL), nullptr);
    EXPECT_EQ(JBIG2BitmapSegment::create(0, int64_t(1) << 20, int64_t(1) << 20), nullptr);  // past the cap

    auto bitmap = fromRows({"#..#", ".##.", "#..#"});
    // Takes x, y, width and height, and may reach past the bitmap: the fourth column and third row
    // lie outside and come out white.
    auto slice = bitmap->slice(1, 1, 4, 3);
    EXPECT_EQ(rows(*slice), "##..\n..#.\n....\n");
    EXPECT_EQ(bitmap->getPixel(-1, 0), 0);
    EXPECT_EQ(bitmap->getPixel(0, 3), 0);

    EXPECT_TRUE(bitmap->expandHeight(2, 1));  // smaller: nothing changes
    EXPECT_EQ(bitmap->height(), 3);
    // The second argument is the pixel value for the added rows, here black.
    EXPECT_TRUE(bitmap->expandHeight(5, 1));
    EXPECT_EQ(rows(*bitmap), "#..#\n.##.\n#..#\n####\n####\n");
    // A refused growth returns false and leaves the bitmap at its old height.
    EXPECT_FALSE(bitmap->expandHeight(int64_t(1) << 40, 0));
    EXPECT_EQ(bitmap->height(), 5);
}

}  // namespace
