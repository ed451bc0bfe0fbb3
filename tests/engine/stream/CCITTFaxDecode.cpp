#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "StreamTestUtil.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/CCITTFaxDecodeStream.h"

namespace {

using streamtest::memoryStream;
using streamtest::readAll;

// Rows of packed pixels, 1 = black (as a min-is-white TIFF stores them).
struct Picture {
    int width, height;
    std::vector<std::string> rows;
};

// Runs of every size class, rows that repeat or shift the row above (the vertical modes), and rows
// starting black.
Picture syntheticPicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Picture picture{width, height, {}};
    std::vector<uint8_t> previous(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> pixels(size_t(width), 0);
        int kind = int(random() % 4);
        if (y > 0 && kind == 0) {
            int shift = int(random() % 7) - 3;
            for (int x = 0; x < width; ++x) {
                int from = x - shift;
                pixels[size_t(x)] = (from >= 0 && from < width) ? previous[size_t(from)] : 0;
            }
        } else {
            int x = 0;
            uint8_t colour = uint8_t(random() % 2);
            while (x < width) {
                int sizeClass = int(random() % 10);
                int run = sizeClass < 6 ? 1 + int(random() % 70)
                                        : (sizeClass < 9 ? 64 + int(random() % 1800) : 1800 + int(random() % 1200));
                for (int i = 0; i < run && x < width; ++i) pixels[size_t(x++)] = colour;
                colour ^= 1;
            }
        }
        std::string packed(size_t((width + 7) / 8), '\0');
        for (int x = 0; x < width; ++x)
            if (pixels[size_t(x)]) packed[size_t(x / 8)] = char(packed[size_t(x / 8)] | (0x80 >> (x % 8)));
        picture.rows.push_back(packed);
        previous = pixels;
    }
    return picture;
}

// Encodes through libtiff and gives the raw strip.
std::string encode(const Picture& picture, int compression, uint32_t group3Options, int faxMode) {
    const std::string path = std::string(QM_BINARY_DIR) + "/ccitt-" + std::to_string(compression) + "-" +
                             std::to_string(group3Options) + "-" + std::to_string(faxMode) + ".tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return "";
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, group3Options);
    if (faxMode) TIFFSetField(tiff, TIFFTAG_FAXMODE, faxMode);
    for (int y = 0; y < picture.height; ++y) {
        std::string row = picture.rows[size_t(y)];
        TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return "";
    tmsize_t size = TIFFRawStripSize(tiff, 0);
    std::string raw(size_t(size), '\0');
    TIFFReadRawStrip(tiff, 0, raw.data(), size);
    TIFFClose(tiff);
    std::remove(path.c_str());
    return raw;
}

// Our rows have white as 1.
std::string expectedOutput(const Picture& picture) {
    std::string out;
    for (const std::string& row : picture.rows)
        for (char c : row) out.push_back(char(~c));
    return out;
}

struct Coding {
    const char* name;
    int compression;
    uint32_t group3Options;
    int faxMode;
    int k;
    bool byteAlign;
};

class CCITTAgainstLibtiff : public testing::TestWithParam<Coding> {};

TEST_P(CCITTAgainstLibtiff, DecodesWhatLibtiffEncodes) {
    const Coding& c = GetParam();
    Picture picture = syntheticPicture(3000, 40, 7);
    std::string raw = encode(picture, c.compression, c.group3Options, c.faxMode);
    ASSERT_FALSE(raw.empty());
    ErrorCapture errors;
    CCITTFaxDecodeStream stream(memoryStream(raw), c.k, false, c.byteAlign, picture.width, picture.height, true,
                                false);
    std::string decoded = readAll(&stream);
    std::string expected = expectedOutput(picture);
    ASSERT_EQ(decoded.size(), expected.size()) << c.name;
    for (int y = 0; y < picture.height; ++y) {
        size_t bytes = size_t((picture.width + 7) / 8);
        ASSERT_EQ(decoded.substr(y * bytes, bytes), expected.substr(y * bytes, bytes)) << c.name << " row " << y;
    }
    EXPECT_EQ(errors.count(), 0u) << (errors.count() ? errors.messages()[0] : "");
    // Rows handed out in blocks that end inside rows, at row ends and past the end of the data.
    for (int piece : {1, 7, 375, 100000}) EXPECT_EQ(streamtest::readAllBlocks(&stream, piece), decoded) << piece;
    stream.reset();
    unsigned char block[5];
    std::string mixed;
    for (int c; (c = stream.peekChar()) != -1;) {
        mixed.push_back(char(stream.readChar()));
        const int n = stream.readBlock(block, 5);
        mixed.append(reinterpret_cast<char*>(block), size_t(n));
        EXPECT_EQ(c, uint8_t(mixed[mixed.size() - size_t(n) - 1]));
    }
    EXPECT_EQ(mixed, decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Codings, CCITTAgainstLibtiff,
    testing::Values(Coding{"g4", COMPRESSION_CCITTFAX4, 0, 0, -1, false},
                    Coding{"g3_1d", COMPRESSION_CCITTFAX3, 0, 0, 0, false},
                    Coding{"g3_1d_fill", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, 0, 0, false},
                    Coding{"g3_2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 0, 4, false},
                    Coding{"g3_2d_fill", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 0, 4,
                           false},
                    Coding{"g3_rle", COMPRESSION_CCITTRLE, 0, 0, 0, true}),
    [](const testing::TestParamInfo<Coding>& info) { return std::string(info.param.name); });

// Ghostscript's encoder with the PDF parameters: the encoder's input is what the decoder must give back.
std::string ghostscriptEncode(const std::string& bits, int width, int height, int k, bool endOfLine,
                              bool byteAlign, bool blackIs1) {
    const std::string base = std::string(QM_BINARY_DIR) + "/ccitt-gs-" + std::to_string(k) + std::to_string(endOfLine) +
                             std::to_string(byteAlign) + std::to_string(blackIs1);
    std::string program = "/data <";
    static const char* hex = "0123456789abcdef";
    for (char c : bits) {
        program.push_back(hex[(static_cast<unsigned char>(c) >> 4) & 15]);
        program.push_back(hex[static_cast<unsigned char>(c) & 15]);
    }
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    program += "> def\n/out (" + base + ".bin) (w) file def\n/enc out << /K " + std::to_string(k) + " /Columns " +
               std::to_string(width) + " /Rows " + std::to_string(height) + " /EndOfLine " + flag(endOfLine) +
               " /EncodedByteAlign " + flag(byteAlign) + " /BlackIs1 " + flag(blackIs1) +
               " >> /CCITTFaxEncode filter def\nenc data writestring enc closefile out closefile\n";
    {
        FILE* file = std::fopen((base + ".ps").c_str(), "wb");
        if (!file) return "";
        std::fwrite(program.data(), 1, program.size(), file);
        std::fclose(file);
    }
    std::string command = "gs -q -dNODISPLAY -dNOSAFER -dBATCH -dNOPAUSE " + base + ".ps >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "";
    std::string out;
    FILE* file = std::fopen((base + ".bin").c_str(), "rb");
    if (!file) return "";
    for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(char(c));
    std::fclose(file);
    return out;
}

TEST(CCITTFaxDecodeTest, EveryGhostscriptParameterSetRoundTrips) {
    Picture picture = syntheticPicture(777, 30, 11);
    for (int k : {-1, 0, 1, 4}) {
        for (int flags = 0; flags < 8; ++flags) {
            bool endOfLine = flags & 1, byteAlign = flags & 2, blackIs1 = flags & 4;
            std::string bits = blackIs1 ? std::string() : expectedOutput(picture);
            if (blackIs1)
                for (const std::string& row : picture.rows) bits += row;
            std::string encoded = ghostscriptEncode(bits, picture.width, picture.height, k, endOfLine, byteAlign, blackIs1);
            ASSERT_FALSE(encoded.empty());
            ErrorCapture errors;
            CCITTFaxDecodeStream stream(memoryStream(encoded), k, endOfLine, byteAlign, picture.width, picture.height,
                                        true, blackIs1);
            std::string decoded = readAll(&stream);
            // The padding bits after each row are the decoder's own (0, or 1 with BlackIs1).
            const size_t rowBytes = size_t((picture.width + 7) / 8);
            const unsigned char padMask = (unsigned char)(0xFF >> (picture.width % 8));
            for (size_t at = rowBytes - 1; at < bits.size(); at += rowBytes)
                bits[at] = char(blackIs1 ? (bits[at] | padMask) : (bits[at] & ~padMask));
            EXPECT_TRUE(decoded == bits) << "K " << k << " flags " << flags << ": " << decoded.size() << " bytes";
            EXPECT_EQ(errors.count(), 0u) << "K " << k << " flags " << flags << ": " << (errors.count() ? errors.messages()[0] : "");
        }
    }
}

// Bits written most significant first.
struct BitWriter {
    std::string bytes;
    int used = 0;
    void put(const char* bits) {
        for (const char* p = bits; *p; ++p) {
            if (*p == ' ') continue;
            if (used % 8 == 0) bytes.push_back('\0');
            if (*p == '1') bytes.back() = char(bytes.back() | (0x80 >> (used % 8)));
            ++used;
        }
    }
};

std::string decode(const std::string& data, int k, bool endOfLine, int columns, int rows, bool endOfBlock,
                   bool blackIs1) {
    CCITTFaxDecodeStream stream(memoryStream(data), k, endOfLine, false, columns, rows, endOfBlock, blackIs1);
    return readAll(&stream);
}

const char* const eol = "000000000001";

TEST(CCITTFaxDecodeTest, RowSizesAndPadding) {
    BitWriter white10;  // one white run of 10, then RTC
    white10.put("00111");
    for (int i = 0; i < 6; ++i) white10.put(eol);
    EXPECT_EQ(decode(white10.bytes, 0, false, 10, 0, true, false), std::string("\xFF\xC0", 2));
    EXPECT_EQ(decode(white10.bytes, 0, false, 10, 0, true, true), std::string("\x00\x3F", 2));

    BitWriter one;  // columns 0 become 1: a white run of 1
    one.put("000111");
    EXPECT_EQ(decode(one.bytes, 0, false, 0, 1, false, false), std::string("\x80", 1));
    EXPECT_EQ(decode(one.bytes, 0, false, -5, 1, false, true), std::string("\x7F", 1));
}

TEST(CCITTFaxDecodeTest, ByteAlignDropsTheRestOfEachRowsByte) {
    // Each V0 row over an all-white reference is one bit; aligned, the other seven bits are fill.
    std::string data("\xFF\xFF", 2);
    CCITTFaxDecodeStream aligned(memoryStream(data), -1, false, true, 8, 0, true, false);
    EXPECT_EQ(readAll(&aligned), std::string(2, '\xFF'));
    CCITTFaxDecodeStream unaligned(memoryStream(data), -1, false, false, 8, 0, true, false);
    EXPECT_EQ(readAll(&unaligned), std::string(16, '\xFF'));
}

TEST(CCITTFaxDecodeTest, BadTwoDimensionalCodesCannotStallTheStream) {
    std::string data(64, '\x02');  // 0000001 is the (unsupported) extension code
    ErrorCapture errors;
    CCITTFaxDecodeStream stream(memoryStream(data), -1, false, false, 8, 0, true, false);
    std::string out = readAll(&stream);
    EXPECT_LE(out.size(), 64u * 8u);
    EXPECT_GT(errors.count(), 0u);
}

TEST(CCITTFaxDecodeTest, RowsStopDecodingWithoutEndOfBlock) {
    BitWriter data;  // four rows of 8 white pixels (terminating code 8 is 10011)
    for (int i = 0; i < 4; ++i) data.put("10011");
    EXPECT_EQ(decode(data.bytes, 0, false, 8, 3, false, false), std::string(3, '\xFF'));
}

TEST(CCITTFaxDecodeTest, EndOfBlockSequencesEndTheData) {
    BitWriter t6;  // T.6: two rows of V0 over an all-white reference, then EOFB, then garbage
    t6.put("1");
    t6.put("1");
    t6.put(eol);
    t6.put(eol);
    t6.put("1111111111111111");
    EXPECT_EQ(decode(t6.bytes, -1, false, 8, 0, true, false), std::string(2, '\xFF'));

    BitWriter t4;  // T.4 one-dimensional: EOL, one row, then RTC (six EOLs) and garbage
    t4.put(eol);
    t4.put("10011");
    for (int i = 0; i < 6; ++i) t4.put(eol);
    t4.put("10011 10011");
    EXPECT_EQ(decode(t4.bytes, 0, false, 8, 0, true, false), std::string(1, '\xFF'));

    BitWriter shortRtc;  // only three of the six: reported, still the end
    shortRtc.put("10011");
    for (int i = 0; i < 3; ++i) shortRtc.put(eol);
    shortRtc.put("1111111111111111111111111111111111111111");
    ErrorCapture errors;
    EXPECT_EQ(decode(shortRtc.bytes, 0, false, 8, 0, true, false), std::string(1, '\xFF'));
    EXPECT_GT(errors.count(), 0u);
}

TEST(CCITTFaxDecodeTest, OverlongRowIsClampedAndDecodingResumesAtTheNextEndOfLine) {
    BitWriter data;
    data.put(eol);
    data.put("10011 0010 10011");  // white 8, black 6, white 8: 22 pixels in a 16-pixel row
    data.put("0101011 0011");      // garbage before the next EOL
    data.put(eol);
    data.put("101010");  // white 16
    for (int i = 0; i < 6; ++i) data.put(eol);
    ErrorCapture errors;
    std::string out = decode(data.bytes, 0, true, 16, 0, true, false);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out.substr(0, 2), std::string("\xFF\x03", 2));  // white 8, black 6, white 2 (clamped)
    EXPECT_EQ(out.substr(2, 2), std::string("\xFF\xFF", 2));
    EXPECT_GT(errors.count(), 0u);
}

TEST(CCITTFaxDecodeTest, CutOffRowIsCompletedWithWhite) {
    BitWriter data;
    data.put("0111 11");  // white 2, black 2, then the data ends in a 16-pixel row
    std::string out = decode(data.bytes, 0, false, 16, 0, true, false);
    EXPECT_EQ(out, std::string("\xCF\xFF", 2));

    BitWriter twoDimensional;
    twoDimensional.put("001 0111 11");  // horizontal: white 2, black 2, then nothing
    EXPECT_EQ(decode(twoDimensional.bytes, -1, false, 16, 0, true, false), std::string("\xCF\xFF", 2));
}

// A pass code right after a vertical-left code at the right edge finds b1 on the last sentinel of the
// reference line; its b2 is the row's end, not whatever lies past the sentinels (outside the line for a
// row with a change at every pixel, an earlier row's changes otherwise).
TEST(CCITTFaxDecodeTest, PassAtTheRightEdgeEndsAtTheRowEnd) {
    struct Case {
        const char* name;
        int columns;
        const char* codes;  // T.6 mode and run codes, before the end-of-block
        std::string rows;
    };
    const Case cases[] = {
        // Row 1 black; row 2: V0 and VL1 on the pixel's change, then the pass.
        {"change at every pixel", 1, "010 1  1 010 0001", std::string("\x00\x80", 2)},
        // Row 1 alternates, row 2 passes to all white, row 3: VL1 from the row end, then the pass.
        {"earlier row's changes", 8,
         "001 000111 010 001 000111 010 001 000111 010 001 000111 010  0001 0001 0001 0001  010 0001",
         std::string("\xAA\xFF\xFE", 3)},
        {"first row", 4, "010 0001", std::string("\xE0", 1)},
    };
    for (const Case& c : cases) {
        BitWriter data;
        data.put(c.codes);
        data.put(eol);
        data.put(eol);
        ErrorCapture errors;
        EXPECT_EQ(decode(data.bytes, -1, false, c.columns, 0, true, false), c.rows) << c.name;
        EXPECT_EQ(errors.count(), 0u) << c.name;
    }
}

TEST(CCITTFaxDecodeTest, LeadingFillAndEndOfLineAreSkipped) {
    BitWriter plain;
    plain.put("10011");
    BitWriter filled;
    filled.put("0000000");
    filled.put(eol);
    filled.put("10011");
    EXPECT_EQ(decode(filled.bytes, 0, false, 8, 1, false, false), decode(plain.bytes, 0, false, 8, 1, false, false));
}

// A row of 300 million columns needs arrays of 1.2 GB for its changes; a row with one change touches
// only their first entries (and the packed row). Measured in a child process: its peak memory.
TEST(CCITTFaxDecodeTest, WideRowsTouchOnlyTheChangesTheyHave) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BitWriter data;
        data.put("1");  // V0 over the all-white reference: one white row
        data.put(eol);
        data.put(eol);
        CCITTFaxDecodeStream stream(memoryStream(data.bytes), -1, false, false, 300000000, 0, true, false);
        stream.reset();
        unsigned char block[65536];
        int64_t total = 0;
        for (int n; (n = stream.readBlock(block, int(sizeof block))) > 0;) total += n;
        _exit(total == 37500000 ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(usage.ru_maxrss, 600 * 1024);  // kilobytes
}

TEST(CCITTFaxDecodeTest, HostileInputEndsQuickly) {
    std::string zeros(4096, '\0');
    std::string ones(4096, '\xFF');
    std::mt19937 random(3);
    std::string noise(4096, '\0');
    for (char& c : noise) c = char(random());
    for (int k : {-1, 0, 4}) {
        for (const std::string* data : {&zeros, &ones, &noise}) {
            ErrorCapture errors;
            std::string out = decode(*data, k, true, 1728, 0, true, false);
            EXPECT_EQ(out.size() % 216, 0u);
        }
    }
    ErrorCapture errors;
    EXPECT_EQ(decode(noise, -1, false, 0x7FFFFFFF, 0, true, false), "");
}

}  // namespace
