/*
 * Feeds the ASCIIHex, ASCII85, LZW and RunLength decoders and compares the decoded bytes, and in
 * many tests the number of reported errors, with what is expected. Hand-written pairs go through
 * runCases; larger data is encoded by the helpers here or by libtiff and must decode back to
 * itself. LZWWriter packs codes into bits and tracks the size of the decoder's table, so lzwEncode
 * and the tests that emit their own codes get the width the decoder will read with. An
 * ErrorCapture is created before the decoding whose reports it counts.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/stream/ASCII85DecodeStream.h"
#include "engine/stream/ASCIIHexDecodeStream.h"
#include "engine/stream/LZWDecodeStream.h"
#include "engine/stream/RunLengthDecodeStream.h"
#include "engine/stream/StreamTestUtil.h"
#include "engine/stream/ZlibOracle.h"

using namespace streamtest;

namespace {

struct Case {
    std::string input;
    std::string expected;
    // The exact number of errors reported while decoding; 0 means the input must pass in silence
    // even where it is cut short.
    size_t reports;
};

template <typename Filter>
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Created before the filter, so that a report made while the filter is being constructed
        // counts too.
        ErrorCapture errors;
        Filter stream(memoryStream(c.input));
        EXPECT_EQ(readAll(&stream), c.expected) << "input: " << c.input;
        EXPECT_EQ(errors.count(), c.reports) << "input: " << c.input;
        // One more read after the end has to give -1 again, not restart or run on.
        EXPECT_EQ(stream.readChar(), -1);
    }
}

// Takes ints because a list of char would reject constants such as 0x81 as narrowing where char is
// signed. Unlike a plain string literal, the result can hold zero bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Each group of four bytes becomes five base-85 digits, most significant first: "Man " gives
// "9jqo^". A last group of n bytes is filled with zeros and written as n + 1 digits, so "Man"
// gives "9jqo".
std::string ascii85Encode(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k) value = value << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        // The short form stands for four zero bytes, so a shorter last group of zeros must be
        // spelled out: one zero byte gives "!!".
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out.append(group, n + 1);
        // Line breaks between groups make the decoder skip white space inside large data as well.
        if (i % 60 == 0) out += "\r\n";
    }
    return out + "~>";
}

// Writes LZW codes the way the decoder reads them: the width follows the decoder's next code.
struct LZWWriter {
    explicit LZWWriter(int earlyChange) : earlyChange(earlyChange) {}
    int earlyChange;
    std::string out;
    uint32_t buffer = 0;
    int count = 0;
    int decoderNext = 258;  // the decoder's next code before it reads the coming code
    bool first = true;

    // With earlyChange 1 the width grows one code sooner: at decoderNext 511 the sum is 512 and
    // gives 10 bits, while earlyChange 0 stays at 9 bits until decoderNext is 512. The width stops
    // at 12 however far decoderNext goes.
    int width() const {
        int next = decoderNext + earlyChange;
        return next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
    }
    void emit(int code) {
        // Taken before the code changes decoderNext, so a clear code still goes out at the width
        // of the table it ends.
        int w = width();
        // At most 7 bits are waiting here, so 12 more fit easily. Bits already written stay above
        // them in the buffer, and the cast to char below drops them.
        buffer = buffer << w | static_cast<uint32_t>(code);
        count += w;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(buffer >> count));
        }
        if (code == 256) {
            decoderNext = 258;
            first = true;
        } else if (first) {
            // The first code after a clear has no earlier code to extend, so the decoder adds no
            // entry for it; from the second code on, each one adds an entry.
            first = false;
        } else {
            ++decoderNext;
        }
    }
    std::string finish() {
        emit(257);
        // The last bits move to the top of a final byte and zeros fill the rest.
        if (count) out.push_back(static_cast<char>(buffer << (8 - count)));
        return out;
    }
};

// Greedy LZW: prefix is the code of the longest string matched so far, or -1 before the first
// byte. When the table has no entry for prefix plus the next byte, prefix is written, the longer
// string gets the next code, and matching starts again at that byte.
std::string lzwEncode(const std::string& data, int earlyChange) {
    LZWWriter writer(earlyChange);
    std::unordered_map<uint32_t, int> table;
    int next = 258;
    int prefix = -1;
    writer.emit(256);
    for (unsigned char b : data) {
        if (prefix == -1) {
            prefix = b;
            continue;
        }
        auto found = table.find(static_cast<uint32_t>(prefix) << 8 | b);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        writer.emit(prefix);
        // A code is below 4096, so shifting it by 8 leaves room for the byte and gives each pair
        // its own key.
        table[static_cast<uint32_t>(prefix) << 8 | b] = next++;
        prefix = b;
        // Clears before the table is full. The decoder completes an entry one code later than the
        // encoder, so decoderNext is 4092 here and the clear is 12 bits wide for either early
        // change. The pending prefix is a single byte and becomes the first code of the new table.
        if (next == 4093) {
            writer.emit(256);
            table.clear();
            next = 258;
        }
    }
    // Empty data leaves prefix at -1, and the output is just the clear code and the end code.
    if (prefix != -1) writer.emit(prefix);
    return writer.finish();
}

// libtiff's LZW strip of the data (its codes are PDF's with EarlyChange 1).
std::string tiffLzw(const std::string& data, int width) {
    char name[] = "/tmp/qm-lzw-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    // Rounds down to whole rows; bytes after the last full row are not encoded, so the caller
    // compares against the shortened data.
    const int height = static_cast<int>(data.size()) / width;
    TIFF* tiff = TIFFOpen(name, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // One strip holds the whole image, so strip 0 read back below is the complete LZW data.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFWriteEncodedStrip(tiff, 0, const_cast<char*>(data.data()), static_cast<tmsize_t>(width) * height);
    TIFFClose(tiff);
    tiff = TIFFOpen(name, "r");
    std::string raw(static_cast<size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    // The raw read hands over the strip without decompressing it, and the string shrinks to the
    // count it returns.
    raw.resize(static_cast<size_t>(TIFFReadRawStrip(tiff, 0, raw.data(), static_cast<tmsize_t>(raw.size()))));
    TIFFClose(tiff);
    std::remove(name);
    return raw;
}

std::string lzwDecode(const std::string& encoded, int earlyChange, int predictor = 1, int columns = 1) {
    LZWDecodeStream stream(memoryStream(encoded), predictor, columns, 1, 8, earlyChange);
    return readAll(&stream);
}

}  // namespace

// A character that is not a hex digit is reported and takes the place of a digit 0: "zz" gives one
// zero byte and two reports, and "4", NUL, "1" gives 0x40 and then 0x10 from the lone 1.
TEST(ASCIIHexDecode, DigitsWhiteSpaceAndEnds) {
    runCases<ASCIIHexDecodeStream>({
        {"41 42>", "AB", 0},
        {"4>", "\x40", 0},
        {"6a6B 4c>ignored", "jkL", 0},
        // Without the marker: no spurious 0x00, and a lone final digit stands for digit << 4.
        {"414", "A\x40", 0},
        {"41", "A", 0},
        {"", "", 0},
        {">", "", 0},
        {"4\v1\t\n\f\r 4 2>", "AB", 0},
        // A NUL is not white space here: reported, and it adds nothing.
        {std::string("4\0" "1>", 4), "\x40\x10", 1},
        {"zz>", std::string(1, '\0'), 2},
    });
}

// The white space differs from the hex filter's: a NUL is skipped here and a vertical tab is not.
// The explicit length of 10 keeps the NUL in its string and ends it at '~', so that case has no
// '>'.
TEST(ASCII85Decode, GroupsZerosAndEnds) {
    runCases<ASCII85DecodeStream>({
        {"z~>", std::string(4, '\0'), 0},
        {"!!!!!~>", std::string(4, '\0'), 0},
        {"9jqo^~>", "Man ", 0},
        {"9jqo~>", "Man", 0},
        {"9jqo^9~>", "Man ", 0},  // a last group of one character gives nothing
        {"9jqo", "Man", 0},        // the end of the data ends a group like the marker
        {"9jqo^", "Man ", 0},
        {std::string("9j\0 q\r\no^~>", 10), "Man ", 0},
        {"9jqo^z~>", std::string("Man \0\0\0\0", 8), 0},
        {"~>", "", 0},
        {"", "", 0},
    });
    // A vertical tab is not white space here: it takes a place in the group.
    ASCII85DecodeStream tabbed(memoryStream("9j\vqo^~>"));
    // The tab fills the third place of the first group, which yields four wrong bytes; the '^'
    // left over is a group of one character and yields none.
    std::string out = readAll(&tabbed);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_NE(out, "Man ");

    // The 10013 bytes cover the group forms: one random byte followed by three zeros, two groups
    // written as 'z', and a last group of a single zero byte.
    std::string data = zlibtest::randomBytes(10001) + std::string(12, '\0');
    ASCII85DecodeStream stream(memoryStream(ascii85Encode(data)));
    EXPECT_TRUE(readAll(&stream) == data);
}

// A length byte below 128 copies that many bytes plus one; above 128 it repeats the next byte 257
// minus length times, so 0xfe gives 3 and 0x81 gives 128. 0x80 ends the data. The literals are
// split because "\x02ABC" would read A, B and C as more hex digits.
TEST(RunLengthDecode, RunsAndTruncation) {
    runCases<RunLengthDecodeStream>({
        {"\x80", "", 0},
        {"\x02" "ABC", "ABC", 0},
        {"\xfe" "X", "XXX", 0},
        {bytes({0x81, 'Y', 0, 'Z', 0x80, 'i'}), std::string(128, 'Y') + "Z", 0},
        {"\x02" "ABC\x80" "DEF", "ABC", 0},
        // Missing bytes of a run read as 0xff; the run keeps its length.
        {"\x05" "AB", "AB\xff\xff\xff\xff", 0},
        {"\xff", "\xff\xff", 0},
        {"", "", 0},
    });
}

TEST(LZWDecode, MatchesLibtiffAndOurEncoder) {
    for (const std::string& data : {zlibtest::textLike(300000), zlibtest::mixed(250000), zlibtest::randomBytes(40000)}) {
        std::string oracle = tiffLzw(data, 1000);
        ErrorCapture errors;
        EXPECT_TRUE(lzwDecode(oracle, 1) == data.substr(0, data.size() / 1000 * 1000));
        for (int early : {0, 1}) {
            std::string encoded = lzwEncode(data, early);
            EXPECT_TRUE(lzwDecode(encoded, early) == data) << "early change " << early;
        }
        EXPECT_EQ(errors.count(), 0u);
    }
    EXPECT_EQ(lzwDecode(lzwEncode("", 1), 1), "");
    EXPECT_EQ(lzwDecode(lzwEncode("x", 1), 1), "x");
}

TEST(LZWDecode, CodeWidthSwitchFollowsEarlyChange) {
    // Bytes only, no clear: the decoder's table fills one entry per code. The data decodes only when
    // the width switches at 511 (EarlyChange 1) or 512 (EarlyChange 0), and so on up to 12 bits.
    std::string data = zlibtest::randomBytes(3000);
    for (int early : {0, 1}) {
        LZWWriter writer(early);
        // The code at which the two settings part is the 255th: decoderNext is 511 there, so it
        // takes 10 bits with early change 1 and 9 bits with 0. 3000 codes bring decoderNext to
        // 3257, so the table does not fill.
        for (unsigned char b : data) writer.emit(b);
        std::string encoded = writer.finish();
        ErrorCapture errors;
        EXPECT_TRUE(lzwDecode(encoded, early) == data) << early;
        // Decoding with the other setting must fail, which shows that the data really crosses a
        // width change.
        EXPECT_FALSE(lzwDecode(encoded, 1 - early) == data) << early;
    }
}

TEST(LZWDecode, FullTableWithoutClearIsReportedAndDecodingGoesOn) {
    // 3839 entries fill the table; the next code is read at 12 bits and decoded after an implicit clear.
    std::string data = zlibtest::randomBytes(9000, 5);
    LZWWriter writer(1);
    size_t clears = 0;
    for (unsigned char b : data) {
        // Mirrors the decoder's implicit clear. The code written here counts as the first of the
        // new table, hence first is false afterwards. It happens at codes 3841 and 7681 of the
        // 9000.
        if (writer.decoderNext >= 4097) {
            writer.emit(b);  // still 12 bits wide
            writer.decoderNext = 258;
            writer.first = false;
            ++clears;
            continue;
        }
        writer.emit(b);
    }
    std::string encoded = writer.finish();
    ASSERT_EQ(clears, 2u);
    ErrorCapture errors;
    EXPECT_TRUE(lzwDecode(encoded, 1) == data);
    EXPECT_EQ(errors.count(), clears);
}

// A code may be at most the decoder's next code, and that one needs a code before it: after 'a',
// code 258 stands for "aa", so the last case gives "a", "aa", "b". A bad code is reported once and
// the codes after it are not decoded.
TEST(LZWDecode, BadCodesEndTheData) {
    struct Bad {
        const char* name;
        std::vector<int> codes;
        std::string expected;
    } cases[] = {
        {"code past the next code", {256, 'a', 'b', 300, 'c'}, "ab"},
        {"next code right after a clear", {256, 258, 'a'}, ""},
        {"next code after a byte is fine", {256, 'a', 258, 'b'}, "aaab"},
    };
    for (const Bad& c : cases) {
        LZWWriter writer(1);
        for (int code : c.codes) writer.emit(code);
        ErrorCapture errors;
        EXPECT_EQ(lzwDecode(writer.finish(), 1), c.expected) << c.name;
        EXPECT_EQ(errors.count(), c.expected == "aaab" ? 0u : 1u) << c.name;
    }
    // Cut anywhere: a prefix of the data, nothing more.
    std::string data = zlibtest::textLike(20000);
    std::string encoded = lzwEncode(data, 1);
    for (size_t cut = 0; cut < encoded.size(); cut += 97) {
        std::string out = lzwDecode(encoded.substr(0, cut), 1);
        // The comparison also fails when more bytes come out than the data holds.
        EXPECT_TRUE(data.compare(0, out.size(), out) == 0) << cut;
    }
}

TEST(LZWDecode, PredictorRunsOnTheDecodedBytes) {
    // PNG Up rows of three bytes: 1 2 3, then +1 each.
    std::string rows = bytes({2, 1, 2, 3, 2, 1, 1, 1, 2, 1, 1, 1});
    // The 2 that starts each row selects the Up filter and is not output, so 12 decoded bytes
    // become 9.
    EXPECT_EQ(lzwDecode(lzwEncode(rows, 1), 1, 12, 3), bytes({1, 2, 3, 2, 3, 4, 3, 4, 5}));
}

// Level 1 gives no filter text for these streams. At level 2 the text carries the indent on its
// first line, and an LZW stream with a predictor gives none. The caller deletes the returned text.
TEST(SimpleFilters, KindsPostScriptAndBinary) {
    ASCIIHexDecodeStream hex(memoryStream(""));
    ASCII85DecodeStream a85(memoryStream(""));
    LZWDecodeStream lzw(memoryStream(""), 1, 1, 1, 8, 0);
    LZWDecodeStream predicted(memoryStream(""), 2, 1, 1, 8, 1);
    RunLengthDecodeStream rl(memoryStream(""));
    struct Expect {
        Stream* stream;
        StreamKind kind;
        const char* text;
        bool binary;
    } cases[] = {
        {&hex, streamASCIIHex, "> /ASCIIHexDecode filter\n", false},
        {&a85, streamASCII85, "> /ASCII85Decode filter\n", false},
        {&lzw, streamLZW, "> << /EarlyChange 0 >> /LZWDecode filter\n", true},
        {&predicted, streamLZW, nullptr, true},
        {&rl, streamRunLength, "> /RunLengthDecode filter\n", true},
    };
    for (const Expect& c : cases) {
        EXPECT_EQ(c.stream->kind(), c.kind);
        EXPECT_EQ(c.stream->postScriptFilter(1, "> "), nullptr);
        ByteString* text = c.stream->postScriptFilter(2, "> ");
        if (c.text) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text->cString()), c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        delete text;
        EXPECT_EQ(c.stream->isBinary(), c.binary) << c.kind;
    }
}

TEST(SimpleFilters, RandomInputEndsCleanly) {
    uint32_t state = 2024;
    for (int trial = 0; trial < 400; ++trial) {
        state = state * 1664525u + 1013904223u;
        std::string input = zlibtest::randomBytes(state % 3000, state);
        // Odd trials map the bytes onto digits, markers and white space, so the two ASCII filters
        // get past mostly invalid input; even trials keep the raw bytes.
        if (trial % 2) {
            for (char& c : input) c = static_cast<char>("0123456789abcdefz!u~> \n"[static_cast<unsigned char>(c) % 23]);
        }
        ErrorCapture errors;
        std::vector<Stream*> streams = {
            new ASCIIHexDecodeStream(memoryStream(input)), new ASCII85DecodeStream(memoryStream(input)),
            new RunLengthDecodeStream(memoryStream(input)), new LZWDecodeStream(memoryStream(input), 1, 1, 1, 8, trial % 2),
            new LZWDecodeStream(memoryStream(input), 15, 7, 3, 8, 1)};
        for (Stream* stream : streams) {
            // Coming back from readAll is part of the check, since a filter that never gave -1
            // would loop here for good.
            std::string out = readAll(stream);
            // RunLength gives at most 128 bytes per input byte, LZW at most 4096 per code.
            EXPECT_LE(out.size(), input.size() * 4096 + 8);
            delete stream;
        }
    }
}
