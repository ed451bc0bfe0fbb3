#include "engine/stream/ArithmeticDecoder.h"

#include <gtest/gtest.h>

#include "engine/stream/MemoryArithmeticDecoder.h"

#include <vector>

#include "MqEncoder.h"
#include "StreamTestUtil.h"

namespace {

// The test sequence of the JBIG standards: 256 bits coded in one context, and their coded bytes.
const uint8_t plainBits[32] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                               0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                               0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const uint8_t codedBytes[] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
                              0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

std::vector<uint8_t> decodeAll(ArithmeticDecoder& decoder) {
    ArithmeticContextTable table(1);
    decoder.start();
    std::vector<uint8_t> out(32, 0);
    for (int i = 0; i < 256; ++i) out[i / 8] |= uint8_t(decoder.decodeBit(0, table) << (7 - i % 8));
    return out;
}

TEST(ArithmeticDecoder, StandardTestSequenceFromEverySource) {
    std::vector<uint8_t> expected(plainBits, plainBits + 32);
    {
        ArithmeticDecoder decoder;
        decoder.setData(codedBytes, sizeof codedBytes);
        EXPECT_EQ(decodeAll(decoder), expected);
    }
    std::string bytes(reinterpret_cast<const char*>(codedBytes), sizeof codedBytes);
    {
        Stream* stream = streamtest::memoryStream(bytes);
        stream->reset();
        ArithmeticDecoder decoder;
        decoder.setStream(stream);
        EXPECT_EQ(decodeAll(decoder), expected);
        delete stream;
    }
    {
        // Limited to the data; the bytes after it are not touched.
        Stream* stream = streamtest::memoryStream(bytes + "xyz");
        stream->reset();
        {
            ArithmeticDecoder decoder;
            decoder.setStream(stream, int(sizeof codedBytes));
            EXPECT_EQ(decodeAll(decoder), expected);
        }
        EXPECT_EQ(stream->readChar(), 'x');
        delete stream;
    }
}

TEST(ArithmeticDecoder, RoundTripsSkewedBitsAndEveryIntegerRange) {
    // Long runs of one symbol drive the states to the smallest probabilities and the coder through
    // 0xFF bytes and carries.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::pair<int, uint32_t>> bits;
    for (int i = 0; i < 200000; ++i) {
        uint32_t context = (next() >> 16) % 4;
        int bit = context == 0 ? int((next() >> 16) % 1000 == 0) : context == 1 ? int((next() >> 16) & 1) : 1;
        bits.push_back({bit, context});
    }
    const int64_t values[] = {0, 1, -1, 3, 4, -19, 20, 83, 84, 339, 340, 4435, 4436, 100000, -2147483647, 2147483647};
    mqtest::MqEncoder encoder(4 + 512);
    for (auto [bit, context] : bits) encoder.encode(bit, context);
    for (int64_t v : values) encoder.encodeInteger(v, false, 4);
    encoder.encodeInteger(0, true, 4);
    std::vector<uint8_t> data = encoder.finish();

    ArithmeticDecoder decoder;
    decoder.setData(data.data(), data.size());
    decoder.start();
    ArithmeticContextTable contexts(4);
    size_t wrong = 0;
    for (auto [bit, context] : bits) wrong += decoder.decodeBit(context, contexts) != bit;
    EXPECT_EQ(wrong, 0u);
    // The integer contexts sit after the four bit contexts in the encoder; the decoder keeps its own table.
    ArithmeticContextTable integers(512);
    for (int64_t v : values) {
        int32_t decoded = 0;
        ASSERT_TRUE(decoder.decodeInteger(integers, &decoded)) << v;
        EXPECT_EQ(decoded, v);
    }
    int32_t decoded = 0;
    EXPECT_FALSE(decoder.decodeInteger(integers, &decoded));  // out of band
    EXPECT_LT(data.size(), 200000u / 8);
}

TEST(ArithmeticDecoder, EmptyDataKeepsDecodingWithoutReadingPastIt) {
    ArithmeticDecoder decoder;
    ArithmeticContextTable table(512);
    decoder.setData(nullptr, 0);
    decoder.start();
    int32_t value = 0;
    for (int i = 0; i < 1000; ++i) decoder.decodeInteger(table, &value);
    EXPECT_EQ(decoder.dataPosition(), 0u);
}

TEST(ArithmeticDecoder, SymbolIdsNeedTheirWholeContextTable) {
    mqtest::MqEncoder encoder(64);
    encoder.encodeSymbolId(21, 5, 0);
    encoder.encodeSymbolId(21, 5, 0);
    std::vector<uint8_t> data = encoder.finish();
    ArithmeticDecoder decoder;
    decoder.setData(data.data(), data.size());
    decoder.start();
    ArithmeticContextTable contexts(64);
    EXPECT_EQ(decoder.decodeSymbolId(5, contexts), 21u);
    // Five bits reach context 63: a table one short, or a length past 32 bits, gives no ID.
    ArithmeticContextTable small(63);
    EXPECT_EQ(decoder.decodeSymbolId(5, small), UINT32_MAX);
    for (int length : {-1, 32, 33, 40}) EXPECT_EQ(decoder.decodeSymbolId(length, contexts), UINT32_MAX) << length;
    EXPECT_EQ(decoder.decodeSymbolId(5, contexts), 21u);
}

// The wide decoder takes bytes in ahead of their use: on every kind of data, and past its end, it must
// decide as the byte-at-a-time decoder does and leave the contexts in the same states. Bytes after 0xFF
// carry (0x80..0x8F), are markers (above 0x8F) or neither; the decisions go through many contexts with
// skewed and even bits, so that every path of a decision and of renormalisation is taken.
TEST(MemoryArithmeticDecoder, DecidesAsArithmeticDecoderOnAnyBytes) {
    uint32_t seed = 2024;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    auto randomBytes = [&](size_t n, auto pick) {
        std::vector<uint8_t> v(n);
        for (uint8_t& b : v) b = pick(next() >> 16);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t contexts;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, 19});
    cases.push_back({"one 0xFF", {0xFF}, 19});
    cases.push_back({"0xFF then a marker", {0x9A, 0x33, 0xFF, 0x90, 0x12, 0x34}, 19});
    // In one context, taking any of these carries in before the bits ahead of it are used changes one
    // of the first two dozen decisions.
    cases.push_back({"carries that must wait",
                     {0xFF, 0x83, 0xFF, 0x85, 0xFF, 0x81, 0x84, 0x8C, 0x9B, 0x8C, 0x7B, 0xFF,
                      0xFF, 0x8B, 0x8D, 0x86, 0x20, 0xD2, 0x8C, 0x01, 0xA9, 0xD9, 0x4C, 0x10},
                     1});
    cases.push_back({"random", randomBytes(4000, [](uint32_t r) { return uint8_t(r); }), 19});
    cases.push_back({"dense 0xFF", randomBytes(4000, [](uint32_t r) {
                         const uint32_t k = r % 8;
                         return uint8_t(k < 3 ? 0xFF : k < 6 ? 0x80 + (r >> 3) % 16 : (r >> 3) & 0xFF);
                     }), 19});
    {
        mqtest::MqEncoder encoder(19);
        for (int i = 0; i < 60000; ++i) {
            const uint32_t context = (next() >> 16) % 19;
            encoder.encode(context < 12 ? int((next() >> 16) % 50 == 0) : int((next() >> 16) & 1), context);
        }
        cases.push_back({"coded", encoder.finish(), 19});
    }
    for (const auto& [name, data, count] : cases) {
        ArithmeticDecoder plain;
        plain.setData(data.data(), data.size());
        plain.start();
        MemoryArithmeticDecoder wide;
        wide.setData(data.data(), data.size());
        wide.start();
        ArithmeticContextTable table(19);
        uint32_t packed[19];
        for (uint32_t& state : packed) state = arithmetic::packed.entries[0];
        ArithmeticDecoder::Registers p = plain.load();
        MemoryArithmeticDecoder::Registers w = wide.load();
        uint32_t contextSeed = 99;
        int wrong = 0;
        for (int i = 0; i < 80000 && wrong == 0; ++i) {
            contextSeed = contextSeed * 1103515245u + 12345u;
            const uint32_t context = (contextSeed >> 16) % count;
            const int expected = plain.decide(p, table.data()[context]);
            wrong += wide.decide(w, packed[context]) != expected;
            wrong += packed[context] != arithmetic::packed.entries[table.data()[context]];
            EXPECT_EQ(wrong, 0) << name << " decision " << i;
        }
    }
}

TEST(ArithmeticContextTable, CopyResizeAndEntries) {
    ArithmeticContextTable table(4);
    table.setEntry(2, 5, 1);
    table.setEntry(9, 5, 1);  // outside: ignored
    EXPECT_EQ(table.data()[2], (5 << 1) | 1);
    ArithmeticContextTable* copy = table.copy();
    EXPECT_EQ(copy->data()[2], (5 << 1) | 1);
    table.reset();
    EXPECT_EQ(table.data()[2], 0);
    table.copyFrom(*copy);
    EXPECT_EQ(table.data()[2], (5 << 1) | 1);
    ArithmeticContextTable other(8);
    other.copyFrom(*copy);  // size differs: nothing copied
    EXPECT_EQ(other.data()[2], 0);
    table.resize(16);
    EXPECT_EQ(table.size(), 16);
    EXPECT_EQ(table.data()[2], 0);
    delete copy;
}

}  // namespace
