#include "engine/stream/ArithmeticDecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "StreamTestUtil.h"

namespace {

// The test sequence of the JBIG standards: 256 bits coded in one context, and their coded bytes.
const uint8_t plainBits[32] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                               0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                               0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const uint8_t codedBytes[] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
                              0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

// The MQ encoder of the standard (software conventions), to make test data.
class MqEncoder {
public:
    explicit MqEncoder(int contexts) : states(size_t(contexts), 0) {}

    void encode(int bit, uint32_t context) {
        uint8_t& s = states[context];
        int index = s >> 1, mps = s & 1;
        const Qe& q = table[index];
        a -= q.qe;
        if (bit == mps) {
            if ((a & 0x8000) == 0) {
                if (a < q.qe) a = q.qe;
                else c += q.qe;
                s = uint8_t((q.nmps << 1) | mps);
                renormalize();
            } else {
                c += q.qe;
            }
        } else {
            if (a < q.qe) c += q.qe;
            else a = q.qe;
            s = uint8_t((q.nlps << 1) | (q.swap ? 1 - mps : mps));
            renormalize();
        }
    }
    // The integer procedure of the decoder, inverted; nullopt-like out of band with oob.
    void encodeInteger(int64_t value, bool oob, uint32_t contextBase = 0) {
        prev = 1;
        auto bit = [&](int b) {
            encode(b, contextBase + prev);
            prev = prev < 256 ? (prev << 1) | uint32_t(b) : (((prev << 1) | uint32_t(b)) & 0x1FF) | 0x100;
        };
        if (oob) {
            bit(1), bit(0), bit(0), bit(0);
            return;
        }
        uint64_t magnitude = uint64_t(value < 0 ? -value : value);
        bit(value < 0);
        static const struct { int prefix, bits; uint64_t offset; } ranges[] = {
            {0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
        for (const auto& r : ranges) {
            if (r.prefix < 5 && magnitude >= r.offset + (uint64_t(1) << r.bits)) continue;
            for (int i = 0; i < r.prefix; ++i) bit(1);
            if (r.prefix < 5) bit(0);
            for (int i = r.bits - 1; i >= 0; --i) bit(int(((magnitude - r.offset) >> i) & 1));
            return;
        }
    }
    std::vector<uint8_t> finish() {
        uint32_t temp = c + a;
        c |= 0xFFFF;
        if (c >= temp) c -= 0x8000;
        c <<= ct;
        byteOut();
        c <<= ct;
        byteOut();
        if (b != 0xFF) push(), b = 0xFF;
        push(), b = 0xAC;
        push();
        out.erase(out.begin());  // the byte before the first
        return out;
    }

private:
    struct Qe {
        uint16_t qe;
        uint8_t nmps, nlps, swap;
    };
    static constexpr Qe table[47] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
        {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
        {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
        {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
        {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
        {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
        {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
        {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    };
    void push() { out.push_back(uint8_t(b)); }
    void renormalize() {
        do {
            a <<= 1;
            c <<= 1;
            if (--ct == 0) byteOut();
        } while ((a & 0x8000) == 0);
    }
    void byteOut() {
        if (b == 0xFF) {
            push(), b = c >> 20, c &= 0xFFFFF, ct = 7;
        } else if (c < 0x8000000) {
            push(), b = c >> 19, c &= 0x7FFFF, ct = 8;
        } else {
            ++b;
            if (b == 0xFF) {
                c &= 0x7FFFFFF;
                push(), b = c >> 20, c &= 0xFFFFF, ct = 7;
            } else {
                push(), b = c >> 19, c &= 0x7FFFF, ct = 8;
            }
        }
    }

    std::vector<uint8_t> states;
    std::vector<uint8_t> out;
    uint32_t a = 0x8000, c = 0, b = 0;
    int ct = 12;
    uint32_t prev = 1;
};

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
    MqEncoder encoder(4 + 512);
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
