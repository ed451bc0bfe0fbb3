/*
 * Checks the conversion of Unicode values to output bytes, by encoder functions and by range
 * tables. The encoders are called directly with different amounts of room, and the built-in tables
 * are checked for order and size before maps built on them are queried. The last test follows the
 * reference count of a map that is shared with a cache.
 */
#include "engine/fonts/UnicodeOutputMap.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/fonts/StandardFontData.h"

namespace {

// size is the room the encoder is told it has and must not exceed the 8 bytes of out. A return of
// 0 gives an empty list.
std::vector<int> encoded(UnicodeEncoder encoder, uint32_t u, int size) {
    unsigned char out[8] = {};
    int n = encoder(u, out, size);
    return std::vector<int>(out, out + n);
}

TEST(UnicodeOutputMapTest, Utf8Encoder) {
    using Bytes = std::vector<int>;
    // Too little room gives no bytes at all, not a cut sequence. 0x20AC splits into 2, 2 and 0x2C,
    // giving E2 82 AC. The surrogate 0xD800 is encoded like other three-byte values, while values
    // above 0x10FFFF give nothing.
    const struct {
        uint32_t u;
        int size;
        Bytes bytes;
    } cases[] = {
        {0x41, 1, Bytes{0x41}},
        {0x7F, 0, Bytes{}},
        {0xE9, 2, Bytes{0xC3, 0xA9}},
        {0xE9, 1, Bytes{}},
        {0x20AC, 3, Bytes{0xE2, 0x82, 0xAC}},
        {0x20AC, 2, Bytes{}},
        {0xD800, 3, Bytes{0xED, 0xA0, 0x80}},
        {0x10FFFF, 4, Bytes{0xF4, 0x8F, 0xBF, 0xBF}},
        {0x1F600, 3, Bytes{}},
        {0x110000, 8, Bytes{}},
        {0xFFFFFFFF, 8, Bytes{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded(encodeUtf8, c.u, c.size), c.bytes) << std::hex << c.u;
}

TEST(UnicodeOutputMapTest, Ucs2Encoder) {
    EXPECT_EQ(encoded(encodeUcs2, 0x41, 2), (std::vector<int>{0x00, 0x41}));
    EXPECT_EQ(encoded(encodeUcs2, 0xFFFF, 2), (std::vector<int>{0xFF, 0xFF}));
    // Values that don't fit one 16-bit unit are refused; no surrogate pair is written.
    EXPECT_EQ(encoded(encodeUcs2, 0x10000, 2), std::vector<int>{});
    EXPECT_EQ(encoded(encodeUcs2, 0x41, 1), std::vector<int>{});
}

TEST(UnicodeOutputMapTest, ResidentRangeTablesAreSortedAndSized) {
    const struct {
        const UnicodeOutputRange* ranges;
        int count;
        int expected;
        uint32_t maxBytes;
    } tables[] = {{latin1OutputRanges, latin1OutputRangesCount, 58, 3},
                  {ascii7OutputRanges, ascii7OutputRangesCount, 129, 3},
                  {symbolOutputRanges, symbolOutputRangesCount, 121, 1},
                  {zapfDingbatsOutputRanges, zapfDingbatsOutputRangesCount, 30, 1}};
    for (const auto& t : tables) {
        EXPECT_EQ(t.count, t.expected);
        for (int i = 0; i < t.count; ++i) {
            EXPECT_LE(t.ranges[i].first, t.ranges[i].last);
            EXPECT_GE(t.ranges[i].byteCount, 1u);
            EXPECT_LE(t.ranges[i].byteCount, t.maxBytes);
            if (i > 0) {
                // Strictly less means that ranges are in order and never overlap, so a value
                // belongs to at most one of them.
                EXPECT_LT(t.ranges[i - 1].last, t.ranges[i].first) << "range " << i;
            }
        }
    }
}

TEST(UnicodeOutputMapTest, RangeMapLooksUpValues) {
    UnicodeOutputMap* latin1 = new UnicodeOutputMap("Latin1", 0, latin1OutputRanges, latin1OutputRangesCount);
    unsigned char out[4];
    EXPECT_EQ(latin1->map(0x41, out, 4), 1);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(latin1->map(0xE9, out, 4), 1);
    EXPECT_EQ(out[0], 0xE9);
    ASSERT_EQ(latin1->map(0xFB03, out, 4), 3); // the ffi ligature spelt out
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ffi");
    // The three bytes of ffi don't fit in two, so nothing is reported instead of ff.
    EXPECT_EQ(latin1->map(0xFB03, out, 2), 0);
    EXPECT_EQ(latin1->map(0x4E00, out, 4), 0);
    EXPECT_EQ(latin1->map(0x10, out, 4), 0);
    latin1->release();

    // This map lives on the stack and ends with its scope, so it isn't released through the
    // reference count as the heap map above is.
    UnicodeOutputMap symbol("Symbol", 0, symbolOutputRanges, symbolOutputRangesCount);
    EXPECT_EQ(symbol.map(0x03B1, out, 4), 1); // alpha
    EXPECT_EQ(out[0], 0x61);
    EXPECT_EQ(symbol.map(0x03BC, out, 4), 1); // mu
    EXPECT_EQ(out[0], 0x6D);
}

TEST(UnicodeOutputMapTest, ReferenceCountAndCache) {
    auto* map = new UnicodeOutputMap("UTF-8", 1, encodeUtf8);
    EXPECT_EQ(map->getKind(), UnicodeOutputMap::encoderFunction);
    // A new map starts with one reference: addRef makes two and release returns to one.
    map->addRef();
    map->release(); // one reference left
    unsigned char out[4];
    EXPECT_EQ(map->map(0x20AC, out, 4), 3);
    {
        UnicodeOutputMapCache cache;
        cache.slots[2] = map; // the cache's reference
        // The first reference now belongs to the slot, and this one is the test's own. releaseAll
        // drops the slot's and clears it, so the same reference can't be dropped twice.
        map->addRef();
        cache.releaseAll();
        EXPECT_EQ(cache.slots[2], nullptr);
    }
    EXPECT_EQ(map->map(0x41, out, 4), 1); // still held by the first reference
    map->release();                       // the last reference: the map goes (a sanitizer build checks)
}

} // namespace
