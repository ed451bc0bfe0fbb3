#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/stream/EmbeddedSourceStream.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/FlateDecodeStream.h"
#include "engine/stream/StreamTestUtil.h"
#include "engine/stream/ZlibOracle.h"

using namespace streamtest;
using namespace zlibtest;

namespace {

std::string inflateOurs(const std::string& compressed, bool byChar = false) {
    FlateDecodeStream stream(memoryStream(compressed), 1, 1, 1, 8);
    return byChar ? readAll(&stream) : readAllBlocks(&stream, 5000);
}

// Writes DEFLATE bits least significant first; Huffman codes go most significant bit first.
struct BitWriter {
    std::string bytes;
    uint32_t buffer = 0;
    int count = 0;

    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            buffer |= ((value >> i) & 1) << count;
            if (++count == 8) flushByte();
        }
    }
    void code(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1, 1);
    }
    void flushByte() {
        bytes.push_back(static_cast<char>(buffer));
        buffer = 0;
        count = 0;
    }
    void align() {
        if (count) flushByte();
    }
    // A fixed-code literal/length symbol.
    void fixedSymbol(int symbol) {
        if (symbol < 144) code(0x30 + symbol, 8);
        else if (symbol < 256) code(0x190 + symbol - 144, 9);
        else if (symbol < 280) code(symbol - 256, 7);
        else code(0xc0 + symbol - 280, 8);
    }
    std::string zlib() {
        align();
        return std::string("\x78\x9c", 2) + bytes;
    }
};

std::string withAdler(std::string stream, const std::string& data) {
    uLong adler = adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>(adler >> shift));
    return stream;
}

}  // namespace

TEST(FlateDecode, MatchesZlibAtEveryLevelAndStrategy) {
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"empty", ""},
        {"one byte", "x"},
        {"text", textLike(200000)},
        {"random", randomBytes(70000)},
        {"mixed", mixed(300000)},
        {"zeros", std::string(100000, '\0')},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& [name, data] : inputs) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                std::string compressed = deflateString(data, level, strategy);
                std::string ours = inflateOurs(compressed);
                ASSERT_EQ(ours.size(), data.size()) << name << " level " << level << " strategy " << strategy;
                ASSERT_TRUE(ours == data) << name << " level " << level << " strategy " << strategy;
            }
        }
    }
    // The byte-at-a-time path and small memory levels (more, shorter blocks).
    std::string data = mixed(100000, 11);
    EXPECT_TRUE(inflateOurs(deflateString(data, 9), true) == data);
    for (int memLevel : {1, 9}) {
        EXPECT_TRUE(inflateOurs(deflatePieces({data}, 6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, memLevel)) == data);
    }
}

TEST(FlateDecode, MatchesZlibAcrossSyncAndFullFlushes) {
    std::vector<std::string> pieces;
    std::string whole;
    for (int i = 0; i < 40; ++i) {
        pieces.push_back(i % 3 ? textLike(1 + i * 997, i) : mixed(1 + i * 1500, i));
        if (i % 7 == 3) pieces.back().clear();  // an empty piece gives an empty stored block
        whole += pieces.back();
    }
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK}) {
        for (int level : {0, 1, 6, 9}) {
            std::string compressed = deflatePieces(pieces, level, Z_DEFAULT_STRATEGY, flush);
            EXPECT_TRUE(inflateOurs(compressed) == whole) << "flush " << flush << " level " << level;
        }
    }
}

// A dynamic block with a 1-bit end-of-block code and 15-bit codes: at its end the bit buffer holds whole
// bytes of the following stored block's LEN, which must not be dropped with the padding bits.
TEST(FlateDecode, StoredBlockAfterAShortEndOfBlockKeepsBufferedBytes) {
    BitWriter w;
    w.bits(0, 1);  // not final
    w.bits(2, 2);  // dynamic
    w.bits(0, 5);  // 257 literal/length codes
    w.bits(0, 5);  // 1 distance code
    w.bits(15, 4);  // 19 code-length codes
    // Code-length codes: 0..15 all 4 bits long (codes = the value), 16..18 unused.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order) w.bits(symbol <= 15 ? 4 : 0, 3);
    // Literal lengths: 256 -> 1, 'A' -> 2, then 3..14 for 'B'..'M', 15 for 'N' and 'O' (complete).
    int lengths[258] = {};
    lengths[256] = 1;
    lengths['A'] = 2;
    for (int k = 3; k <= 14; ++k) lengths['A' + k - 2] = k;
    lengths['N'] = 15;
    lengths['O'] = 15;
    lengths[257] = 1;  // the single distance code
    for (int length : lengths) w.code(static_cast<uint32_t>(length), 4);
    // Canonical codes: length 1: 256 -> 0; length 2: 'A' -> 10.
    w.code(2, 2);  // 'A'
    w.code(0, 1);  // end of block
    w.bits(1, 1);  // final
    w.bits(0, 2);  // stored
    w.align();
    const std::string stored = "stored bytes";
    w.bytes.push_back(static_cast<char>(stored.size()));
    w.bytes.push_back(0);
    w.bytes.push_back(static_cast<char>(~stored.size()));
    w.bytes.push_back(static_cast<char>(0xff));
    w.bytes += stored;
    std::string expected = "A" + stored;
    std::string compressed = withAdler(w.zlib(), expected);

    std::string oracle;
    ASSERT_TRUE(inflateString(compressed, &oracle));
    ASSERT_EQ(oracle, expected);
    ErrorCapture errors;
    EXPECT_EQ(inflateOurs(compressed), expected);
    EXPECT_EQ(inflateOurs(compressed, true), expected);
    EXPECT_EQ(errors.count(), 0u);
}

TEST(FlateDecode, HandMadeBlocks) {
    struct Case {
        const char* name;
        std::string compressed;
        std::string expected;
        size_t reports;
    };
    std::vector<Case> cases;
    {
        BitWriter w;  // only an end-of-block code
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedSymbol(256);
        cases.push_back({"empty fixed block", w.zlib(), "", 0});
    }
    {
        // Length symbols 286 and 287 are read as 258.
        for (int symbol : {285, 286, 287}) {
            BitWriter w;
            w.bits(1, 1);
            w.bits(1, 2);
            w.fixedSymbol('z');
            w.fixedSymbol(symbol);
            w.code(0, 5);  // distance 1
            w.fixedSymbol(256);
            cases.push_back({"length 258", w.zlib(), std::string(259, 'z'), 0});
        }
    }
    for (int code : {30, 31}) {
        BitWriter w;  // fixed distance codes 30 and 31 are invalid
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedSymbol('a');
        w.fixedSymbol('b');
        w.fixedSymbol(257);
        w.code(static_cast<uint32_t>(code), 5);
        w.fixedSymbol(256);
        cases.push_back({"distance code 30/31", w.zlib(), "ab", 1});
    }
    {
        BitWriter w;  // NLEN does not match: reported, LEN bytes still delivered
        w.bits(1, 1);
        w.bits(0, 2);
        w.align();
        w.bytes += std::string("\x03\x00\x00\x00xyz", 7);
        cases.push_back({"bad NLEN", w.zlib(), "xyz", 1});
    }
    {
        BitWriter w;  // block type 3
        w.bits(1, 1);
        w.bits(3, 2);
        cases.push_back({"block type 3", w.zlib(), "", 1});
    }
    {
        // A dynamic block whose code lengths start with symbol 16 (repeat the previous length, 0).
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);
        // Code-length code: 16 -> 2 bits, 18 -> 2 bits, 1 -> 2 bits, 0 -> 2 bits (complete).
        const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int symbol : order) w.bits(symbol == 16 || symbol == 18 || symbol == 1 || symbol == 0 ? 2 : 0, 3);
        // Canonical: 0 -> 00, 1 -> 01, 16 -> 10, 18 -> 11.
        w.code(2, 2);
        w.bits(3, 2);  // 16: six zeros ('\0'..'\5')
        w.code(3, 2);
        w.bits(138 - 11, 7);  // 18: 138 zeros
        w.code(3, 2);
        w.bits(255 - 144 - 11, 7);  // 18: up to symbol 254
        w.code(1, 2);  // 255 -> 1
        w.code(1, 2);  // 256 -> 1
        w.code(0, 2);  // distance 0 -> 0
        // Literal 255 -> code 0, end of block -> code 1.
        w.code(0, 1);
        w.code(0, 1);
        w.code(1, 1);
        cases.push_back({"leading repeat", w.zlib(), "\xff\xff", 0});
    }
    cases.push_back({"no header", "", "", 0});
    cases.push_back({"one header byte", "\x78", "", 0});
    cases.push_back({"bad check value", "\x78\x9d\x03\x00", "", 1});
    cases.push_back({"preset dictionary", "\x78\xbb\x03\x00", "", 1});
    cases.push_back({"not deflate", std::string("\x79\x9c\x03\x00", 4), "", 1});
    cases.push_back({"header only", "\x78\x9c", "", 1});

    for (const Case& c : cases) {
        ErrorCapture errors;
        EXPECT_EQ(inflateOurs(c.compressed), c.expected) << c.name;
        EXPECT_EQ(errors.count(), c.reports) << c.name;
    }
}

// Fixed-code matches (length, distance) after some literals, with their expansion: the decoder copies
// matches in 8-byte pieces, by periods when they are short, and byte by byte across the window's end.
struct MatchStream {
    BitWriter w;
    std::string expected;
    uint32_t state = 7;
    MatchStream() {
        w.bits(1, 1);
        w.bits(1, 2);
    }
    void literals(int n) {
        for (int i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            int c = static_cast<int>((state >> 16) & 0xff);
            w.fixedSymbol(c);
            expected.push_back(static_cast<char>(c));
        }
    }
    void match(int length, int distance) {
        static const int lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int distanceBase[] = {1,   2,   3,   4,    5,    7,    9,    13,   17,    25,
                                           33,  49,  65,  97,   129,  193,  257,  385,  513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int l = 28;
        while (lengthBase[l] > length) --l;
        w.fixedSymbol(257 + l);
        int lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
        w.bits(static_cast<uint32_t>(length - lengthBase[l]), lengthExtra);
        int d = 29;
        while (distanceBase[d] > distance) --d;
        w.code(static_cast<uint32_t>(d), 5);
        w.bits(static_cast<uint32_t>(distance - distanceBase[d]), d < 4 ? 0 : (d - 2) / 2);
        for (int i = 0; i < length; ++i) {
            // Distances past the start read as 0.
            size_t at = expected.size();
            expected.push_back(at >= static_cast<size_t>(distance) ? expected[at - distance] : '\0');
        }
    }
    std::string zlib() {
        w.fixedSymbol(256);
        return w.zlib();
    }
};

TEST(FlateDecode, MatchesOfEveryPeriodAndTheFarthestDistance) {
    MatchStream m;
    m.literals(40);
    for (int pass = 0; pass < 3; ++pass) {
        for (int distance = 1; distance <= 17; ++distance)
            for (int length : {3, 7, 8, 9, 15, 16, 17, 100, 258}) {
                m.match(length, distance);
                m.literals(1 + length % 5);
            }
        m.literals(60000);
        for (int length : {3, 8, 258}) m.match(length, 32768);
        m.match(258, 32000);
    }
    const std::string compressed = m.zlib();
    ASSERT_GT(m.expected.size(), 3u * 65536);  // past the window's end more than once
    EXPECT_TRUE(inflateOurs(compressed) == m.expected);
    EXPECT_TRUE(inflateOurs(compressed, true) == m.expected);
    // The same from input read byte by byte.
    MemorySourceStream* content = memoryStream(compressed);
    content->reset();
    {
        FlateDecodeStream embedded(new EmbeddedSourceStream(content, nullptr, false, 0), 1, 1, 1, 8);
        EXPECT_TRUE(readAllBlocks(&embedded, 4096) == m.expected);
    }
    delete content;
}

// A match reaching before the start reads 0s on every pass, not what an earlier pass left in the window.
TEST(FlateDecode, EveryPassOverAStreamDecodesAlike) {
    MatchStream m;
    m.literals(3);
    m.match(20, 30000);
    m.literals(70000);
    m.match(258, 4);
    FlateDecodeStream stream(memoryStream(m.zlib()), 1, 1, 1, 8);
    for (int pass = 0; pass < 3; ++pass) {
        stream.reset();
        EXPECT_TRUE(readAllBlocks(&stream, 1000) == m.expected) << pass;
    }
}

TEST(FlateDecode, CutAndDamagedStreamsEndCleanly) {
    std::string data = mixed(60000, 5);
    std::string compressed = deflateString(data, 6);
    // Cut anywhere: every byte delivered is the start of the data, with one report at most.
    for (size_t cut = 0; cut < compressed.size(); cut += 1 + cut / 16) {
        ErrorCapture errors;
        std::string out = inflateOurs(compressed.substr(0, cut));
        ASSERT_LE(out.size(), data.size());
        EXPECT_TRUE(data.compare(0, out.size(), out) == 0) << cut;
        EXPECT_LE(errors.count(), 1u) << cut;
    }
    // Flipped bytes: decoding stops or goes on, but never reads or writes out of bounds.
    uint32_t state = 99;
    for (int trial = 0; trial < 300; ++trial) {
        std::string damaged = compressed;
        for (int k = 0; k < 1 + trial % 4; ++k) {
            state = state * 1103515245u + 12345u;
            damaged[2 + (state >> 8) % (damaged.size() - 2)] ^= static_cast<char>(1 + (state >> 3) % 255);
        }
        ErrorCapture errors;
        std::string out = inflateOurs(damaged);
        EXPECT_LE(out.size(), 64u << 20);
    }
}

TEST(FlateDecode, ResetRestartsAndPeekDoesNotConsume) {
    std::string data = textLike(50000);
    FlateDecodeStream stream(memoryStream(deflateString(data)), 1, 1, 1, 8);
    EXPECT_EQ(stream.kind(), streamFlate);
    EXPECT_TRUE(readAllBlocks(&stream, 333) == data);
    stream.reset();
    EXPECT_EQ(stream.peekChar(), static_cast<unsigned char>(data[0]));
    EXPECT_EQ(stream.readChar(), static_cast<unsigned char>(data[0]));
    EXPECT_EQ(stream.readChar(), static_cast<unsigned char>(data[1]));
    EXPECT_TRUE(readAll(&stream) == data);
    EXPECT_EQ(stream.readChar(), -1);
    EXPECT_EQ(stream.readBlock(nullptr, 0), 0);
}

TEST(FlateDecode, PostScriptTextOnlyAtLevelThreeWithoutPredictor) {
    FlateDecodeStream plain(memoryStream(""), 1, 1, 1, 8);
    EXPECT_EQ(plain.postScriptFilter(2, "  "), nullptr);
    ByteString* text = plain.postScriptFilter(3, "  ");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->cString()), "  << >> /FlateDecode filter\n");
    delete text;
    FlateDecodeStream predicted(memoryStream(""), 12, 4, 1, 8);
    EXPECT_EQ(predicted.postScriptFilter(3, ""), nullptr);
    EXPECT_TRUE(plain.isBinary(false));
}

TEST(FlateDecode, ReadsNoFurtherThanTheCompressedDataFromAnEmbeddedRun) {
    // An inline image's data: the content after it must still be there once the image is read.
    for (int level : {0, 1, 9}) {
        std::string data = mixed(70000, level);
        std::string compressed = deflateString(data, level);
        MemorySourceStream* content = memoryStream(compressed + "\nEI Q");
        content->reset();
        {
            FlateDecodeStream image(new EmbeddedSourceStream(content, nullptr, false, 0), 1, 1, 1, 8);
            EXPECT_TRUE(readAllBlocks(&image, 4096) == data) << level;
        }
        EXPECT_LE(content->getPosition(), static_cast<int64_t>(compressed.size())) << level;
        delete content;
    }
}

TEST(FlateDecode, ReadsAheadWithinAFileRange) {
    std::string data = textLike(100000);
    std::string compressed = deflateString(data, 6);
    FILE* file = std::tmpfile();
    std::string bytes = "junk before" + compressed + "junk after";
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    for (bool limited : {true, false}) {
        FlateDecodeStream stream(new FileSourceStream(file, 11, limited, static_cast<int64_t>(compressed.size()), nullptr),
                                 1, 1, 1, 8);
        EXPECT_TRUE(readAllBlocks(&stream, 1000) == data);
        EXPECT_TRUE(readAll(&stream) == data);
    }
    std::fclose(file);
}
