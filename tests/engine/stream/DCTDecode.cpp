/*
 * Decodes JPEG data with DCTDecodeStream and holds the samples against libjpeg's tools, against a
 * second decoding of a related file, or against stored sizes and hashes. A typical test paints a
 * synthetic picture, lets cjpeg write it as a file in the build directory, reads the bytes back,
 * perhaps patches a marker or segment, and passes them to decode(). The tools cjpeg, djpeg,
 * jpegtran and convert must therefore be reachable from the shell. An ErrorCapture has to exist
 * before the decoding whose reports a test counts. The hash tests read fixed files instead and
 * switch the AVX2 paths on and off, restoring the setting afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "StreamTestUtil.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/DCTDecodeStreamCommon.h"

namespace {

using streamtest::memoryStream;
using streamtest::readAll;

// The files stay behind after a test, so two tests that use the same name overwrite each other's
// pictures.
std::string tempPath(const std::string& name) { return std::string(QM_BINARY_DIR) + "/dct-" + name; }

// A file that can't be opened gives an empty string, not an error; callers find out by testing for
// empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // an external tool opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A picture with smooth gradients, a hard edge and some texture, as a binary PPM or PGM.
std::string syntheticPicture(int width, int height, int channels) {
    std::string out = (channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the left edge to 255 at the right one; the divisor falls back to 1 so
            // that a picture one pixel wide doesn't divide by zero.
            int r = x * 255 / (width > 1 ? width - 1 : 1);
            int g = y * 255 / (height > 1 ? height - 1 : 1);
            int b = (x > width / 2) ? 200 : 40;
            // The texture adds at most 20 either way to 40 or 200, so blue stays between 20 and
            // 220.
            b += int(20 * std::sin(x * 0.3) * std::cos(y * 0.2));
            if (channels == 1) {
                out.push_back(char((r + g + b) / 3));
            } else {
                out.push_back(char(r));
                out.push_back(char(g));
                out.push_back(char(b < 0 ? 0 : b));
            }
        }
    }
    return out;
}

// Skips a PNM header and gives the samples.
std::string pnmSamples(const std::string& pnm) {
    size_t at = 0;
    int fields = 0;
    // The four fields are the magic number, width, height and maximum value: "P6", "33", "20" and
    // "255" for a 33 x 20 colour picture.
    while (fields < 4 && at < pnm.size()) {
        while (at < pnm.size() && isspace(static_cast<unsigned char>(pnm[at]))) ++at;
        while (at < pnm.size() && !isspace(static_cast<unsigned char>(pnm[at]))) ++at;
        ++fields;
    }
    // Exactly one whitespace byte separates the header from the samples. Skipping more would eat
    // samples whose value happens to be that of a space or newline. The header must be complete,
    // since substr throws when at is already the end of the string.
    return pnm.substr(at + 1);
}

// True only if the shell reports exit status 0, so a tool that isn't installed counts as a failure
// too.
bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// With -1 the file's own segments and component ids decide about colour conversion; 0 and 1 stand
// for an explicit ColorTransform, which an Adobe segment overrides.
std::string decode(const std::string& jpeg, int colorTransform = -1) {
    DCTDecodeStream stream(memoryStream(jpeg), colorTransform);
    return readAll(&stream);
}

struct Difference {
    double mean = 0;
    int max = 0;
};

Difference compare(const std::string& a, const std::string& b) {
    Difference d;
    // Different sizes or no samples at all give values beyond every limit the caller sets, so an
    // empty decoding can't pass as a perfect match, and the division below has a non-zero divisor.
    if (a.size() != b.size() || a.empty()) return {1e9, 255};
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Without the casts a signed char would make 0xFF and 0x00 differ by 1 instead of 255.
        int diff = std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
        sum += diff;
        if (diff > d.max) d.max = diff;
    }
    d.mean = sum / double(a.size());
    return d;
}

// The name becomes part of the file names and of the test's name, so it must be unique and made of
// letters, digits and underscores. The options go to cjpeg as they are.
struct EncodedCase {
    const char* name;
    int width, height, channels;
    const char* options;
};

class DCTAgainstLibjpeg : public testing::TestWithParam<EncodedCase> {};

// The decoder's integer transform is its own, so samples may differ from libjpeg's by a few levels.
TEST_P(DCTAgainstLibjpeg, SamplesMatchTheReferenceDecoder) {
    const EncodedCase& c = GetParam();
    const std::string source = tempPath(std::string(c.name) + (c.channels == 1 ? ".pgm" : ".ppm"));
    const std::string jpeg = tempPath(std::string(c.name) + ".jpg");
    const std::string reference = tempPath(std::string(c.name) + ".ref.pnm");
    writeFile(source, syntheticPicture(c.width, c.height, c.channels));
    ASSERT_TRUE(run("cjpeg " + std::string(c.options) + " -outfile " + jpeg + " " + source));
    // With -nosmooth djpeg repeats chroma samples instead of interpolating them, and -dct int
    // selects its accurate integer transform. Other settings would widen the differences measured
    // below.
    ASSERT_TRUE(run("djpeg -nosmooth -dct int -pnm -outfile " + reference + " " + jpeg));
    ErrorCapture errors;
    std::string ours = decode(readFile(jpeg));
    {
        // A fresh stream over the same bytes, read in blocks. A row of the 33 pixel wide colour
        // picture has 99 bytes, so blocks of 1000 end in the middle of rows, and the result must
        // still be identical.
        DCTDecodeStream blocks(memoryStream(readFile(jpeg)), -1);
        EXPECT_EQ(streamtest::readAllBlocks(&blocks, 1000), ours);
    }
    std::string theirs = pnmSamples(readFile(reference));
    // Checked ahead of the comparison, so that missing rows show up as a wrong size and not as a
    // huge difference.
    ASSERT_EQ(ours.size(), size_t(c.width) * c.height * c.channels);
    Difference d = compare(ours, theirs);
    EXPECT_LT(d.mean, 1.0) << c.name;
    EXPECT_LE(d.max, 12) << c.name;
    EXPECT_EQ(errors.count(), 0u) << (errors.count() ? errors.messages()[0] : "");
}

// Several sizes are no multiple of the MCU, so the decoder has to crop: 17 x 9 with 2x2 sampling
// takes two MCUs of 16 x 16 across and one down. A B after the restart interval counts MCUs
// instead of MCU rows.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DCTAgainstLibjpeg,
    testing::Values(EncodedCase{"gray", 40, 24, 1, "-grayscale -quality 90"},
                    EncodedCase{"colour444", 33, 20, 3, "-sample 1x1 -quality 85"},
                    EncodedCase{"colour420", 17, 9, 3, "-sample 2x2 -quality 85"},
                    EncodedCase{"colour422", 50, 31, 3, "-sample 2x1 -quality 75"},
                    EncodedCase{"optimized", 64, 64, 3, "-optimize -quality 95"},
                    EncodedCase{"restarts", 48, 40, 3, "-restart 1B -quality 80"},
                    EncodedCase{"progressive", 61, 45, 3, "-progressive -quality 85"},
                    EncodedCase{"progressive_gray", 30, 30, 1, "-progressive -grayscale"},
                    EncodedCase{"progressive_restart", 41, 27, 3, "-progressive -restart 2B -sample 2x2"}),
    [](const testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

// Gives an empty string when cjpeg fails. The JPEG also remains on disk under tempPath(name +
// ".jpg"), which the jpegtran test relies on.
std::string encoded(const char* name, int width, int height, int channels, const char* options) {
    const std::string source = tempPath(std::string(name) + (channels == 1 ? ".pgm" : ".ppm"));
    const std::string jpeg = tempPath(std::string(name) + ".jpg");
    writeFile(source, syntheticPicture(width, height, channels));
    if (!run("cjpeg " + std::string(options) + " -outfile " + jpeg + " " + source)) return "";
    return readFile(jpeg);
}

// Inserts a marker segment right after SOI.
std::string withSegment(const std::string& jpeg, int marker, const std::string& payload) {
    std::string segment;
    segment.push_back(char(0xFF));
    segment.push_back(char(marker));
    // The length field counts its own two bytes but not the marker: the 12-byte Adobe payload is
    // announced as 14. A payload may hold 65533 bytes at most.
    size_t length = payload.size() + 2;
    segment.push_back(char(length >> 8));
    segment.push_back(char(length & 0xFF));
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

std::string adobeSegment(int transform) {
    // The explicit length 11 keeps the zero bytes, at the first of which a plain literal would
    // end. The transform byte then lands at offset 11 of the payload.
    std::string payload("Adobe\0\x64\0\0\0\0", 11);
    payload.push_back(char(transform));
    return payload;
}

// Replaces the first SOFn marker byte.
std::string withFrameMarker(std::string jpeg, int marker) {
    // Looks at raw byte pairs without parsing segments and stops at the first match; data without
    // such a marker comes back unchanged. Writing i + 1 < size() instead of i < size() - 1 keeps
    // an empty string from wrapping round.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        unsigned char m = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
            jpeg[i + 1] = char(marker);
            break;
        }
    }
    return jpeg;
}

TEST(DCTDecodeTest, ColourTransformFollowsIdsAndSegments) {
    std::string ycc = encoded("transform", 16, 16, 3, "-quality 90");
    ASSERT_FALSE(ycc.empty());
    std::string converted = decode(ycc);
    // ColorTransform 0 gives the raw YCbCr samples; they must differ from the RGB ones.
    std::string raw = decode(ycc, 0);
    ASSERT_EQ(raw.size(), converted.size());
    EXPECT_NE(raw, converted);
    // An Adobe segment with transform 0 wins over the parameter.
    EXPECT_EQ(decode(withSegment(ycc, 0xEE, adobeSegment(0)), 1), raw);
    // For three components, transforms 1 and 2 both mean conversion, even against a parameter of
    // 0.
    EXPECT_EQ(decode(withSegment(ycc, 0xEE, adobeSegment(1)), 0), converted);
    EXPECT_EQ(decode(withSegment(ycc, 0xEE, adobeSegment(2)), 0), converted);

    // Component ids 'R', 'G', 'B' without JFIF: samples come unconverted.
    std::string rgb = encoded("rgbids", 16, 16, 3, "-rgb -quality 90");
    ASSERT_FALSE(rgb.empty());
    // Equality with an explicit 0 shows that the ids alone turned the conversion off.
    EXPECT_EQ(decode(rgb), decode(rgb, 0));
}

TEST(DCTDecodeTest, ForeignApp14IsSkipped) {
    std::string ycc = encoded("app14", 16, 16, 3, "-quality 90");
    ErrorCapture errors;
    // The payload has 13 bytes, more than the 12 of an Adobe segment, so a check of the length
    // wouldn't reject it; the decoder has to look at the identifier.
    EXPECT_EQ(decode(withSegment(ycc, 0xEE, std::string("Other segment", 13))), decode(ycc));
    EXPECT_EQ(errors.count(), 0u);
}

TEST(DCTDecodeTest, UnsupportedProcessesGiveAnEmptyStream) {
    std::string baseline = encoded("sof", 16, 16, 1, "-grayscale");
    // Lossless, arithmetic sequential and arithmetic lossless coding. Just the marker byte
    // changes, so the rest of the header still reads as a normal frame, and one report is expected
    // for each.
    for (int marker : {0xC3, 0xC9, 0xCB}) {
        ErrorCapture errors;
        EXPECT_EQ(decode(withFrameMarker(baseline, marker)), "") << marker;
        EXPECT_EQ(errors.count(), 1u) << marker;
    }
}

TEST(DCTDecodeTest, TruncatedDataKeepsTheCompleteMcuRows) {
    std::string jpeg = encoded("truncated", 32, 64, 1, "-grayscale -quality 95");
    std::string full = decode(jpeg);
    ASSERT_EQ(full.size(), 32u * 64u);
    ErrorCapture errors;
    // The picture has 64 / 8 = 8 MCU rows of 32 * 8 = 256 samples. Losing a third of the bytes
    // must lose some rows but not all of them.
    std::string cut = decode(jpeg.substr(0, jpeg.size() * 2 / 3));
    ASSERT_GT(cut.size(), 0u);
    EXPECT_LT(cut.size(), full.size());
    EXPECT_EQ(cut.size() % (32 * 8), 0u);  // whole MCU rows only
    // The rows that survive are the same as in the intact file; damage at the cut may not reach
    // back into them.
    EXPECT_EQ(cut, full.substr(0, cut.size()));
}

TEST(DCTDecodeTest, RestartsDecodeLikeTheSameImageWithout) {
    std::string plain = encoded("norestart", 40, 40, 3, "-quality 80");
    std::string restarted = encoded("withrestart", 40, 40, 3, "-quality 80 -restart 1B");
    // Restart markers reset the DC prediction and realign the bits but leave the coefficients
    // alone, so the samples must be equal to the byte.
    EXPECT_EQ(decode(plain), decode(restarted));
}

TEST(DCTDecodeTest, HostileHeadersEndCleanly) {
    std::string gray = encoded("hostile", 16, 16, 1, "-grayscale");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"only SOI", "\xFF\xD8"},
        {"garbage", "not a jpeg at all"},
        {"zero width", [&] {
             // From the marker on, the frame header has two bytes each for marker and length, one
             // for precision, two for height at offset 5 and two for width at offset 7. The lambda
             // patches a copy, so the other cases still start from the intact picture.
             std::string b = gray;
             size_t sof = b.find("\xFF\xC0");
             b[sof + 7] = 0;
             b[sof + 8] = 0;
             return b;
         }()},
        {"zero sampling", [&] {
             std::string b = gray;
             size_t sof = b.find("\xFF\xC0");
             // Offset 11 holds both sampling factors of the first component, one in each half of
             // the byte.
             b[sof + 11] = 0;
             return b;
         }()},
        {"huge huffman count", [&] {
             std::string b = gray;
             size_t dht = b.find("\xFF\xC4");
             // The 16 code counts start at offset 5, after marker, length and table id. With 255
             // in each they announce 16 * 255 = 4080 symbols, far more than the 256 a byte can
             // tell apart.
             for (int i = 0; i < 16; ++i) b[dht + 5 + i] = char(0xFF);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        // Just the empty result is required; how many reports a case makes is left open.
        std::string out = decode(c.bytes);
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

TEST(DCTDecodeTest, LosslessTranscodesDecodeToTheSameSamples) {
    std::string base = encoded("transcode", 57, 43, 3, "-quality 80 -sample 2x2");
    ASSERT_FALSE(base.empty());
    // The file that encoded() has left on disk, since jpegtran needs a path and not the bytes.
    const std::string basePath = tempPath("transcode.jpg");
    std::string expected = decode(base);
    ASSERT_EQ(expected.size(), 57u * 43u * 3u);
    for (const char* options : {"-progressive", "-restart 1", "-optimize", "-progressive -restart 3B"}) {
        const std::string out = tempPath("transcode-out.jpg");
        // jpegtran rewrites the entropy coding without quantising again. The coefficients stay the
        // same, which is why the test can ask for equal samples and not merely close ones.
        ASSERT_TRUE(run("jpegtran " + std::string(options) + " -outfile " + out + " " + basePath)) << options;
        ErrorCapture errors;
        EXPECT_EQ(decode(readFile(out)), expected) << options;
        EXPECT_EQ(errors.count(), 0u) << options;
    }
}

TEST(DCTDecodeTest, FourComponentImages) {
    const std::string source = tempPath("cmyk.ppm");
    const std::string jpeg = tempPath("cmyk.jpg");
    writeFile(source, syntheticPicture(24, 16, 3));
    ASSERT_TRUE(run("convert " + source + " -colorspace CMYK -quality 95 " + jpeg));
    // ImageMagick writes YCCK: an Adobe segment with transform 2.
    std::string ycckFile = readFile(jpeg);
    size_t adobe = ycckFile.find("Adobe");
    ASSERT_NE(adobe, std::string::npos);
    ASSERT_EQ(ycckFile[adobe + 11], '\2');
    std::string cmykFile = ycckFile;
    // Changing this one byte leaves the coefficients as they were, so the two files differ only in
    // whether the decoder converts them.
    cmykFile[adobe + 11] = 0;

    ErrorCapture errors;
    std::string ycck = decode(ycckFile, 0);  // the segment wins over the parameter
    std::string cmyk = decode(cmykFile, 1);
    ASSERT_EQ(ycck.size(), 24u * 16u * 4u);
    ASSERT_EQ(cmyk.size(), ycck.size());
    EXPECT_EQ(errors.count(), 0u);
    // Without a transform four components come unconverted, even with no Adobe segment at all.
    std::string noSegment = ycckFile.substr(0, adobe - 4) + ycckFile.substr(adobe - 4 + 2 + 14);
    // The cut begins at the marker, four bytes before the identifier, and takes 2 marker bytes
    // plus the 14 that the length field counts.
    EXPECT_EQ(decode(noSegment), cmyk);
    // YCCK turns the first three into 255 minus their RGB form; K passes through.
    bool changed = false;
    // Four bytes a pixel. K is compared in every pixel, while one changed first component is
    // enough, because single pixels may come out equal by chance.
    for (size_t i = 0; i < cmyk.size(); i += 4) {
        EXPECT_EQ(ycck[i + 3], cmyk[i + 3]);
        changed = changed || ycck[i] != cmyk[i];
    }
    EXPECT_TRUE(changed);
}

// A hand-made grey JPEG, width x height pixels, all quantisers 1, each data unit only a DC difference
// of size 16 (more than 8-bit samples ever need, which the decoder still reads): +65535 or -65535
// every unit, so the DC value grows without end. Sequential, or progressive with a DC scan alone.
std::string growingDcJpeg(int width, int height, bool positive, bool progressive) {
    auto segment = [](int marker, const std::string& payload) {
        const size_t length = payload.size() + 2;
        return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + payload;
    };
    std::string jpeg = "\xFF\xD8";
    jpeg += segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    // Precision 8, height, width, then one component with id 1, sampling 1x1 and quantiser table
    // 0.
    jpeg += segment(progressive ? 0xC2 : 0xC0, {8, char(height >> 8), char(height & 0xFF), char(width >> 8),
                                                char(width & 0xFF), 1, 1, 0x11, 0});
    // One code each, the single bit 0: DC size 16, AC end of block.
    const std::string oneCode = std::string(1, '\1') + std::string(15, '\0');
    // Two tables in one segment. The first \x10 is the DC table's symbol, size 16; the second is
    // the id byte that opens AC table 0, whose symbol is the zero at the end.
    jpeg += segment(0xC4, std::string(1, '\0') + oneCode + "\x10" + "\x10" + oneCode + std::string(1, '\0'));
    // A progressive DC scan must end its band at coefficient 0, a sequential one covers all up to
    // 63.
    jpeg += segment(0xDA, {1, 1, 0, 0, char(progressive ? 0 : 63), 0});
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) {
        // Bits go out highest first. At most 7 are pending when up to 16 more arrive, so the 32
        // bits suffice, and older ones drop off the top.
        bits = bits << n | value;
        for (count += n; count >= 8; count -= 8) {
            const char byte = char(bits >> (count - 8));
            jpeg.push_back(byte);
            // A 0xFF in coded data needs a zero after it, or it would read as the start of a
            // marker.
            if (byte == char(0xFF)) jpeg.push_back(0);
        }
    };
    const int units = ((width + 7) / 8) * ((height + 7) / 8);
    for (int i = 0; i < units; ++i) {
        put(0, 1);
        // Sixteen one bits mean +65535 and sixteen zero bits -65535, as a leading zero marks a
        // negative difference.
        put(positive ? 0xFFFF : 0, 16);
        if (!progressive) put(0, 1);
    }
    // Fills the last byte with ones: 3 pending bits get five more, the value 31.
    if (count > 0) put((1u << (8 - count)) - 1, 8 - count);
    return jpeg + "\xFF\xD9";
}

// Without bounds the sum passes what the transform's int arithmetic holds after a few units and, on a
// large enough image, the int range itself; such a DC is clipped like any too bright or too dark one.
TEST(DCTDecodeTest, DcBeyondAnySampleSaturates) {
    for (bool progressive : {false, true}) {
        for (bool positive : {true, false}) {
            SCOPED_TRACE(std::string(progressive ? "progressive" : "sequential") + (positive ? " +" : " -"));
            ErrorCapture errors;
            // With quantiser 1 the first unit's DC of 65535 already lies about 65535 / 8 = 8191
            // levels above mid grey, so all 40 units must come out at the limit.
            EXPECT_EQ(decode(growingDcJpeg(64, 40, positive, progressive)), std::string(64 * 40, positive ? '\xFF' : '\0'));
            // 33024 units: their sum wraps round.
            EXPECT_EQ(decode(growingDcJpeg(2048, 1032, positive, progressive)).size(), 2048u * 1032u);
            EXPECT_EQ(errors.count(), 0u);
        }
    }
}

TEST(DCTDecodeTest, PeekDoesNotAdvance) {
    std::string jpeg = encoded("peek", 8, 8, 1, "-grayscale");
    DCTDecodeStream stream(memoryStream(jpeg), -1);
    stream.reset();
    // The second peek notices a decoder that moves on while peeking, the read one that hands out a
    // different byte.
    int first = stream.peekChar();
    EXPECT_EQ(stream.peekChar(), first);
    EXPECT_EQ(stream.readChar(), first);
    EXPECT_EQ(stream.kind(), streamDCT);
}

// Fixed JPEG files (tests/data/stream/dct/make.sh) and the FNV-1a hash of their decoded samples. The
// transform, rounding and colour conversion are exact integer formulas, so any change to a fast path
// that alters one sample shows here. Truncated files lock the output of the damaged-data paths too.
uint64_t fnv1a(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // The exclusive or comes before the multiplication; the other order is a different hash and
    // would invalidate all stored values. An unsigned char keeps bytes from 0x80 up from being
    // sign-extended, and the product wraps modulo 2 to the 64th.
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

struct LockedCase {
    const char* file;
    int keepPercent;  // of the file's bytes; below 100 cuts the data short
    size_t size;
    uint64_t hash;
};

class DCTExactOutput : public testing::TestWithParam<LockedCase> {};

// The same with the AVX2 paths and without them.
TEST_P(DCTExactOutput, SamplesAreUnchanged) {
    const LockedCase& c = GetParam();
    std::string jpeg = readFile(std::string(QM_TEST_DATA_DIR) + "/stream/dct/" + c.file);
    ASSERT_FALSE(jpeg.empty()) << c.file;
    // Multiplies before dividing, since the percentage alone would be cut to 0: 60 percent of 1001
    // bytes keeps 600.
    jpeg.resize(jpeg.size() * size_t(c.keepPercent) / 100);
#if defined(__GNUC__) && defined(__x86_64__)
    const bool avx2 = dct::avx2Enabled();
    // The first pass uses the setting found at the start, so a machine without AVX2 isn't forced
    // onto those paths and runs both passes without them.
    for (bool vectorPaths : {avx2, false}) {
        dct::avx2Enabled() = vectorPaths;
        SCOPED_TRACE(vectorPaths ? "AVX2" : "SSE2");
#endif
        ErrorCapture errors;
        std::string samples = decode(jpeg);
        // Pieces of 7 bytes split pixels of three or four components, while 4096 takes all 2745
        // samples of gray.jpg at once.
        for (int piece : {1000, 7, 4096}) {
            DCTDecodeStream blocks(memoryStream(jpeg), -1);
            EXPECT_EQ(streamtest::readAllBlocks(&blocks, piece), samples) << c.file << " in pieces of " << piece;
        }
        EXPECT_EQ(samples.size(), c.size) << c.file;
        EXPECT_EQ(fnv1a(samples), c.hash) << c.file << std::hex << " 0x" << fnv1a(samples);
#if defined(__GNUC__) && defined(__x86_64__)
    }
    // The switch outlives this test. A failed EXPECT still gets here, but an ASSERT inside the
    // loop would return early and leave it off.
    dct::avx2Enabled() = avx2;
#endif
}

// Equal hashes are deliberate checks across codings: gray.jpg and progGray.jpg share one, as do
// c420.jpg, prog420.jpg and separate.jpg. Among the cut files, noisy444.jpg at 60 percent gives
// 1920 of its 4800 samples, whereas progNoisy.jpg at 50 still gives all 4800.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DCTExactOutput,
    testing::Values(LockedCase{"gray.jpg", 100, 2745, 0x4916ea8826c7e8c2ull},
                    LockedCase{"c420.jpg", 100, 11250, 0x3d22c9cffb6bb0adull},
                    LockedCase{"c422.jpg", 100, 11250, 0xcda3707304e3f256ull},
                    LockedCase{"c440.jpg", 100, 11250, 0x22e2f9ff7da11571ull},
                    LockedCase{"noisy444.jpg", 100, 4800, 0x121a3c3ade535a65ull},
                    LockedCase{"noisyopt.jpg", 100, 4800, 0x7127e2867000e9baull},
                    LockedCase{"prog420.jpg", 100, 11250, 0x3d22c9cffb6bb0adull},
                    LockedCase{"progNoisy.jpg", 100, 4800, 0x5a8e124d7534e1ull},
                    LockedCase{"progGray.jpg", 100, 2745, 0x4916ea8826c7e8c2ull},
                    LockedCase{"separate.jpg", 100, 11250, 0x3d22c9cffb6bb0adull},
                    LockedCase{"ycck.jpg", 100, 15000, 0xefece10e39eb8b6bull},
                    LockedCase{"noisy444.jpg", 60, 1920, 0x1381dee4a2871431ull},
                    LockedCase{"noisyopt.jpg", 70, 1920, 0x744f3deff4559531ull},
                    LockedCase{"progNoisy.jpg", 50, 4800, 0x29f64bd78eea353bull},
                    LockedCase{"separate.jpg", 80, 11250, 0x71574914e908a390ull}),
    [](const testing::TestParamInfo<LockedCase>& info) {
        std::string name = info.param.file;
        // Test names can't contain a dot, and the suffix keeps two cases of one file apart:
        // noisy444 and noisy444_cut60.
        name = name.substr(0, name.find('.'));
        return name + (info.param.keepPercent < 100 ? "_cut" + std::to_string(info.param.keepPercent) : "");
    });

}  // namespace
