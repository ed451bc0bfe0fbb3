#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Memory.h"
#include "engine/stream/FlateDecodeStream.h"
#include "engine/stream/ImageRowReader.h"
#include "engine/stream/PredictorDecoder.h"
#include "engine/stream/StreamTestUtil.h"
#include "engine/stream/ZlibOracle.h"

using namespace streamtest;

namespace {

// A filter that hands its input through unchanged, as raw bytes for a predictor.
class RawFilter final : public DecodeFilter {
public:
    explicit RawFilter(Stream* input) : DecodeFilter(input) {}
    StreamKind kind() override { return streamOther; }
    void reset() override { input->reset(); }
    int readChar() override { return input->readChar(); }
    int peekChar() override { return input->peekChar(); }
    int readRawChar() override { return input->readChar(); }
    bool isBinary(bool = true) override { return true; }
};

std::string predict(const std::string& raw, int predictor, int width, int components, int bits) {
    RawFilter owner(memoryStream(raw));
    owner.reset();
    PredictorDecoder decoder(&owner, predictor, width, components, bits);
    EXPECT_TRUE(decoder.usable());
    std::string out;
    for (int c; (c = decoder.readChar()) != -1;) out.push_back(static_cast<char>(c));
    return out;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// PNG filtering of rows (the encoder side), for round trips.
std::string pngEncode(const std::vector<std::string>& rows, int pixelBytes, const std::vector<int>& types) {
    std::string out;
    std::string previous(rows[0].size(), '\0');
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string& row = rows[r];
        int type = types[r % types.size()];
        out.push_back(static_cast<char>(type));
        for (size_t i = 0; i < row.size(); ++i) {
            int left = i >= static_cast<size_t>(pixelBytes) ? static_cast<unsigned char>(row[i - pixelBytes]) : 0;
            int up = static_cast<unsigned char>(previous[i]);
            int upperLeft = i >= static_cast<size_t>(pixelBytes) ? static_cast<unsigned char>(previous[i - pixelBytes]) : 0;
            int guess = 0;
            switch (type) {
            case 1: guess = left; break;
            case 2: guess = up; break;
            case 3: guess = (left + up) >> 1; break;
            case 4: {
                int p = left + up - upperLeft;
                int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upperLeft);
                guess = pa <= pb && pa <= pc ? left : pb <= pc ? up : upperLeft;
                break;
            }
            default: break;
            }
            out.push_back(static_cast<char>(static_cast<unsigned char>(row[i]) - guess));
        }
        previous = row;
    }
    return out;
}

}  // namespace

TEST(PredictorDecoder, PngRowsOfEveryTypeRoundTrip) {
    struct Case {
        int components;
        int bits;
        int width;
    } cases[] = {{1, 8, 17}, {3, 8, 100}, {4, 8, 9}, {1, 1, 21}, {2, 16, 5}, {1, 4, 7}};
    for (const Case& c : cases) {
        const int pixelBytes = (c.components * c.bits + 7) / 8;
        const int rowBytes = (c.width * c.components * c.bits + 7) / 8;
        std::vector<std::string> rows;
        for (int r = 0; r < 12; ++r) rows.push_back(zlibtest::mixed(static_cast<size_t>(rowBytes), 1 + r));
        std::string expected;
        for (const std::string& row : rows) expected += row;
        // Types 0-4 in turn, with 12 (Up) on the first row: its "up" row is all zeros.
        std::string encoded = pngEncode(rows, pixelBytes, {2, 0, 1, 3, 4, 4, 1});
        for (int predictor : {10, 12, 15}) {
            EXPECT_TRUE(predict(encoded, predictor, c.width, c.components, c.bits) == expected)
                << c.components << "x" << c.bits << " predictor " << predictor;
        }
    }
}

TEST(PredictorDecoder, EdgeRows) {
    // A type byte of 5 or more copies the row.
    EXPECT_EQ(predict(bytes({5, 1, 2, 3, 9, 4, 5, 6}), 10, 3, 1, 8), bytes({1, 2, 3, 4, 5, 6}));
    // A row cut short keeps the previous row's bytes in its tail; a lone type byte ends the data.
    EXPECT_EQ(predict(bytes({0, 1, 2, 3, 2, 10}), 15, 3, 1, 8), bytes({1, 2, 3, 11, 2, 3}));
    EXPECT_EQ(predict(bytes({0, 1, 2, 3, 2}), 15, 3, 1, 8), bytes({1, 2, 3}));
    // First row cut short: zeros after it.
    EXPECT_EQ(predict(bytes({1, 7}), 11, 3, 1, 8), bytes({7, 0, 0}));
}

TEST(PredictorDecoder, TiffAddsTheSampleToTheLeftPerComponent) {
    // 8 bits, three components: each byte adds the decoded byte three places to its left.
    EXPECT_EQ(predict(bytes({10, 20, 30, 1, 2, 3, 250, 1, 1}), 2, 3, 3, 8),
              bytes({10, 20, 30, 11, 22, 33, 5, 23, 34}));
    // Rows are independent: each starts from 0.
    EXPECT_EQ(predict(bytes({1, 1, 1, 1}), 2, 2, 1, 8), bytes({1, 2, 1, 2}));
    // 1 bit: exclusive or with the decoded bit to the left. 10 pixels: padding bits stay raw.
    EXPECT_EQ(predict(bytes({0b10000000, 0b01000011}), 2, 10, 1, 1), bytes({0b11111111, 0b10000011}));
    // 1 bit, two components: per component.
    EXPECT_EQ(predict(bytes({0b11000000}), 2, 4, 2, 1), bytes({0b11111111}));
    // 4 bits, wrapping modulo 16.
    EXPECT_EQ(predict(bytes({0xf2, 0x31}), 2, 4, 1, 4), bytes({0xf1, 0x45}));
    // 16 bits, big-endian samples with carries.
    EXPECT_EQ(predict(bytes({0x01, 0xff, 0x00, 0x01, 0xff, 0xff}), 2, 3, 1, 16),
              bytes({0x01, 0xff, 0x02, 0x00, 0x01, 0xff}));
}

TEST(PredictorDecoder, OutOfRangeParametersAreNotUsable) {
    RawFilter owner(memoryStream(""));
    struct Case {
        int width, components, bits;
    } cases[] = {{0, 1, 8}, {1, 0, 8}, {1, 33, 8}, {1, 1, 0}, {1, 1, 17}, {0x7fffffff, 2, 8}, {0x10000000, 1, 16}};
    for (const Case& c : cases) {
        PredictorDecoder decoder(&owner, 12, c.width, c.components, c.bits);
        EXPECT_FALSE(decoder.usable()) << c.width << " " << c.components << " " << c.bits;
    }
    PredictorDecoder decoder(&owner, 12, 1, 32, 16);
    EXPECT_TRUE(decoder.usable());
}

TEST(PredictorDecoder, FlatePngStreamDeliversRowsWithoutTypeBytes) {
    std::vector<std::string> rows;
    for (int r = 0; r < 50; ++r) rows.push_back(zlibtest::mixed(300, 40 + r));
    std::string expected;
    for (const std::string& row : rows) expected += row;
    std::string compressed = zlibtest::deflateString(pngEncode(rows, 3, {0, 1, 2, 3, 4}));
    FlateDecodeStream stream(memoryStream(compressed), 15, 100, 3, 8);
    EXPECT_TRUE(readAll(&stream) == expected);
    // A second pass after reset starts from a zero row again.
    EXPECT_TRUE(readAllBlocks(&stream, 77) == expected);
    // A last row cut short keeps the previous row's tail, in blocks and byte by byte.
    std::string cut = pngEncode(rows, 3, {0, 1, 2, 3, 4});
    cut.resize(cut.size() - 100);
    std::string cutExpected = expected.substr(0, expected.size() - 100) + rows[48].substr(200);
    FlateDecodeStream shortened(memoryStream(zlibtest::deflateString(cut)), 15, 100, 3, 8);
    EXPECT_TRUE(readAllBlocks(&shortened, 1000) == cutExpected);
    EXPECT_TRUE(readAll(&shortened) == cutExpected);
    // Colors 33 or BitsPerComponent 17 leave the data unpredicted.
    FlateDecodeStream unpredicted(memoryStream(zlibtest::deflateString("\x02\x01\x01")), 12, 1, 33, 8);
    EXPECT_EQ(readAll(&unpredicted), "\x02\x01\x01");
}

TEST(ImageRowReader, UnpacksRowsAndFillsMissingDataWithOnes) {
    struct Case {
        int width, components, bits;
        std::string data;
        std::vector<std::vector<int>> rows;
    };
    std::vector<Case> cases = {
        // 1 bit, width 10: two bytes per row, padding bits dropped; missing bytes are all ones.
        {10, 1, 1, bytes({0b10110000, 0b01000000}), {{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}},
        {2, 2, 8, bytes({1, 2, 3, 4, 5}), {{1, 2, 3, 4}, {5, 255, 255, 255}}},
        {3, 1, 2, bytes({0b00011011, 0b11000000}), {{0, 1, 2}, {3, 0, 0}, {3, 3, 3}}},
        {3, 1, 4, bytes({0x12, 0x34}), {{1, 2, 3}, {15, 15, 15}}},
        {2, 1, 16, bytes({0xab, 0xcd, 0x12, 0x34}), {{0xab, 0x12}, {0xff, 0xff}}},
    };
    for (const Case& c : cases) {
        MemorySourceStream* stream = memoryStream(c.data);
        ImageRowReader reader(stream, c.width, c.components, c.bits);
        reader.reset();
        for (const std::vector<int>& expected : c.rows) {
            unsigned char* row = reader.getRow();
            std::vector<int> got(row, row + expected.size());
            EXPECT_EQ(got, expected) << c.width << "x" << c.components << "x" << c.bits;
        }
        delete stream;
    }
    // A 1-bit row buffer is whole bytes: the padding samples of width 10 come from the second byte.
    MemorySourceStream* stream = memoryStream(bytes({0, 0b00111111}));
    ImageRowReader reader(stream, 10, 1, 1);
    reader.reset();
    unsigned char* row = reader.getRow();
    EXPECT_EQ(row[15], 1);
    EXPECT_EQ(row[9], 0);
    delete stream;
}

// Counts the reads that reach the data.
class CountingFilter final : public DecodeFilter {
public:
    explicit CountingFilter(Stream* input) : DecodeFilter(input) {}
    StreamKind kind() override { return streamOther; }
    void reset() override { input->reset(); }
    int readChar() override {
        ++reads;
        return input->readChar();
    }
    int peekChar() override { return input->peekChar(); }
    bool isBinary(bool = true) override { return true; }
    int reads = 0;
};

TEST(ImageRowReader, RowsAfterTheEndOfTheDataRepeatWithoutReading) {
    // Width 9 at each depth: the data ends one byte into the second row.
    for (int bits : {1, 2, 8, 16}) {
        SCOPED_TRACE(bits);
        const int rowBytes = (9 * bits + 7) / 8;
        CountingFilter counting(memoryStream(std::string(size_t(rowBytes) + 1, '\0')));
        ImageRowReader reader(&counting, 9, 1, bits);
        reader.reset();
        const unsigned char full = bits == 1 ? 1 : bits == 2 ? 3 : 255;
        reader.getRow();
        EXPECT_FALSE(reader.rowsRepeat());
        unsigned char* row = reader.getRow();
        EXPECT_FALSE(reader.rowsRepeat()) << "the row began before the end";
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[8], full);
        for (int i = 0; i < 1000; ++i) {
            row = reader.getRow();
            EXPECT_TRUE(reader.rowsRepeat());
            ASSERT_EQ(row[0], full);
            ASSERT_EQ(row[8], full);
        }
        EXPECT_LE(counting.reads, 3 * rowBytes);
    }
}

TEST(ImageRowReader, ImpossibleRowSizeThrows) {
    MemorySourceStream* stream = memoryStream("");
    EXPECT_THROW(ImageRowReader(stream, 0x40000000, 4, 8), GMemException);
    delete stream;
}
