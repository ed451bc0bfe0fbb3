// JPEG 2000 decoding checked against OpenJPEG's command-line tools: lossless files must decode to their
// sources exactly, lossy ones close to opj_decompress; hostile streams must end cleanly.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/stream/JPXCodestream.h"
#include "engine/stream/JPXDecodeStream.h"
#include "tests/engine/stream/PnmFile.h"
#include "tests/engine/stream/StreamTestUtil.h"

namespace {

using pnmtest::Image;
using pnmtest::readPnm;

// The directory is made on the first call and shared by the tests of this process, which keep
// apart by the file names they use. If it cannot be made, /tmp itself serves.
std::string tempDir() {
    static std::string dir = [] {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qm-jpx-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// The shell is asked once and the answer kept; both tools are needed, since the lossy test also
// decodes with opj_decompress.
bool haveTools() {
    static bool have = std::system("command -v opj_compress >/dev/null 2>&1 && command -v opj_decompress >/dev/null 2>&1") == 0;
    return have;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the samples as they are after a text header. Samples of 16 bits must already be high byte
// first, which is how makeImage stores them.
void writePnm(const std::string& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << (image.channels == 1 ? "P5" : "P6") << "\n" << image.width << " " << image.height << "\n" << image.maxValue << "\n";
    out << image.samples;
}

// A deterministic picture with smooth parts, edges and noise, so every coding pass has work.
Image makeImage(int width, int height, int channels, int maxValue = 255) {
    Image image{width, height, channels, maxValue, {}};
    // The fixed seed makes the picture the same in each run; the unsigned arithmetic wraps at 32
    // bits by definition.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1103515245u + 12345u;
                // The ramp gives 0 to 199 and the noise 0 to 39, so v is at most 238 and still
                // fits a byte after the inversion below.
                int v = (x * 3 + y * (c + 2)) % 200 + int((seed >> 16) % 40);
                // Cells of 9 by 7 pixels, every third one along a diagonal inverted, make the hard
                // edges. At x = 0, y = 0 the sum is 0 and v is inverted; at x = 9, y = 0 it is 1
                // and v stays.
                if ((x / 9 + y / 7) % 3 == 0) v = 255 - v;
                if (maxValue > 255) {
                    // Multiplying by 257 repeats the byte in both halves, and the noise then makes
                    // the low byte differ: 100 becomes 25700, or 0x6464, and 50 of noise gives
                    // 0x6496, stored as 0x64, 0x96.
                    v = v * 257 + int((seed >> 8) % 200);
                    image.samples.push_back(char(v >> 8));
                    image.samples.push_back(char(v & 0xFF));
                } else {
                    image.samples.push_back(char(v * maxValue / 255));
                }
            }
        }
    }
    return image;
}

// Returns 0 when the command succeeds; its output is discarded, so a failure shows as the status
// alone.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The channel count and width are asked for after the samples have been read and before the stream
// is deleted. Either pointer may be null.
std::string decodeBytes(const std::string& file, int* channels = nullptr, int* width = nullptr) {
    auto* stream = new JPXDecodeStream(streamtest::memoryStream(file));
    std::string out = streamtest::readAll(stream);
    if (channels) *channels = stream->outputChannels();
    if (width) *width = stream->outputWidth();
    delete stream;
    return out;
}

// The options go into the opj_compress command as written, and the extension chooses between a
// bare code stream and a JP2 file.
struct LosslessCase {
    const char* name;
    int width, height, channels;
    const char* options;
    const char* extension;
};

const LosslessCase losslessCases[] = {
    {"gray default", 67, 45, 1, "", "j2k"},
    {"rgb default with RCT", 67, 45, 3, "", "jp2"},
    {"rgb without RCT", 40, 33, 3, "-mct 0", "j2k"},
    {"LRCP layers and precincts", 64, 50, 3, "-p LRCP -r 40,10,1 -c [32,32],[32,32],[16,16] -n 3", "j2k"},
    {"RLCP", 50, 37, 3, "-p RLCP -r 20,1 -n 4", "j2k"},
    {"RPCL tiles and precincts", 70, 61, 3, "-p RPCL -t 32,24 -n 3 -c [32,32],[16,16],[16,16]", "j2k"},
    {"PCRL", 70, 61, 3, "-p PCRL -c [32,32],[32,32],[16,16],[16,16] -n 4 -r 5,2,1", "j2k"},
    {"CPRL tiles", 61, 70, 3, "-p CPRL -t 40,40 -c [32,32],[32,32],[16,16] -n 3", "jp2"},
    {"one resolution", 33, 20, 1, "-n 1", "j2k"},
    {"small code-blocks", 45, 45, 1, "-b 8,4 -n 4", "j2k"},
    {"all code-block modes", 64, 48, 3, "-M 63 -r 10,3,1", "j2k"},
    {"bypass only", 64, 48, 1, "-M 1 -r 4,1", "j2k"},
    {"terminate all and reset", 64, 48, 1, "-M 6", "j2k"},
    {"vertically causal", 50, 30, 1, "-M 8 -n 4", "j2k"},
    {"SOP and EPH", 50, 40, 3, "-SOP -EPH -r 3,1 -t 25,20 -n 3", "j2k"},
    {"image and tile offsets", 57, 41, 3, "-d 13,7 -T 5,3 -t 20,16 -n 3", "j2k"},
    {"tile-parts by resolution", 60, 60, 3, "-t 30,30 -TP R -n 3", "j2k"},
    {"16-bit gray", 40, 30, 1, "-n 3", "j2k"},
    // The output is made a band at a time: bands of rows, or runs of one row when a row is longer.
    {"more rows than an output band", 700, 600, 3, "", "jp2"},
    {"rows longer than an output band", 100000, 3, 3, "-n 2", "j2k"},
    {"16-bit rows longer than an output band", 300000, 2, 1, "-n 1", "j2k"},
};

TEST(JPXDecode, LosslessFilesDecodeExactly) {
    if (!haveTools()) GTEST_SKIP() << "opj_compress not installed";
    int index = 0;
    for (const LosslessCase& test : losslessCases) {
        SCOPED_TRACE(test.name);
        // The sample depth comes from the case's name: a name containing "16-bit" gets a 65535
        // maximum, so renaming such a case changes what it tests.
        bool wide = std::string(test.name).find("16-bit") != std::string::npos;
        Image image = makeImage(test.width, test.height, test.channels, wide ? 65535 : 255);
        std::string base = tempDir() + "/lossless" + std::to_string(index++);
        std::string source = base + (test.channels == 1 ? ".pgm" : ".ppm");
        writePnm(source, image);
        std::string coded = base + "." + test.extension;
        // An encoder failure ends the whole test, not just this case, as there would be no file to
        // decode.
        ASSERT_EQ(run("opj_compress -i " + source + " -o " + coded + " " + test.options), 0);
        std::string expected = image.samples;
        int channels = 0;
        ErrorCapture errors;
        std::string decoded = decodeBytes(readFile(coded), &channels);
        EXPECT_EQ(channels, test.channels);
        // The loop below indexes both strings by the decoded size, so a mismatch must stop here.
        ASSERT_EQ(decoded.size(), expected.size());
        size_t differing = 0;
        // The differing bytes are counted and reported once, instead of one failure per byte.
        for (size_t i = 0; i < decoded.size(); ++i) differing += decoded[i] != expected[i];
        EXPECT_EQ(differing, 0u);
    }
}

// Components subsampled by 2 across: each reference-grid column x shows component sample ceil(x / 2).
TEST(JPXDecode, SubsampledComponentsFollowTheReferenceGrid) {
    if (!haveTools()) GTEST_SKIP() << "opj_compress not installed";
    Image image = makeImage(67, 45, 3);
    std::string base = tempDir() + "/subsampled";
    writePnm(base + ".ppm", image);
    // The source's 67 columns are taken as samples two grid columns apart. Without -I the coding
    // is reversible, so exact equality can be asked for.
    ASSERT_EQ(run("opj_compress -i " + base + ".ppm -o " + base + ".j2k -s 2,1 -mct 0 -n 3"), 0);
    int channels = 0, width = 0;
    ErrorCapture errors;
    std::string decoded = decodeBytes(readFile(base + ".j2k"), &channels, &width);
    ASSERT_EQ(channels, 3);
    // The last of 67 samples lies at grid column 66 * 2 = 132, so the grid is 133 columns wide.
    ASSERT_EQ(width, 133);
    ASSERT_EQ(decoded.size(), size_t(133 * 45 * 3));
    size_t differing = 0;
    // The integer form (x + 1) / 2 rounds up: columns 1 and 2 show sample 1, column 3 shows sample
    // 2, and column 132 shows sample 66, the last.
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 133; ++x)
            for (int c = 0; c < 3; ++c)
                differing += decoded[size_t((y * 133 + x) * 3 + c)] !=
                             image.samples[size_t((y * 67 + std::min((x + 1) / 2, 66)) * 3 + c)];
    EXPECT_EQ(differing, 0u);
}

// The yardstick here is opj_decompress's output for the same coded file, not the source picture,
// which lossy coding does not give back.
TEST(JPXDecode, LossyFilesMatchOpenJpeg) {
    if (!haveTools()) GTEST_SKIP() << "opj_compress not installed";
    struct LossyCase {
        const char* name;
        int channels;
        const char* options;
    };
    // The -I option selects the irreversible 9-7 wavelet. The one case without it is reversible
    // 5-3 coding that loses data through its rate limit.
    const LossyCase cases[] = {
        {"9-7 gray", 1, "-I -r 8"},
        {"9-7 rgb with ICT", 3, "-I -r 12"},
        {"9-7 layers and precincts", 3, "-I -r 40,20,10 -p RPCL -c [32,32],[16,16]"},
        {"9-7 quality layers, tiles", 3, "-I -q 30,40 -t 40,30 -n 3"},
        {"5-3 truncated layers", 1, "-r 20"},
        // Every bit-plane decoded: the reconstruction still adds half a step of the lowest.
        {"9-7 gray, every bit-plane", 1, "-I"},
        {"9-7 rgb, every bit-plane", 3, "-I -n 3"},
    };
    int index = 0;
    for (const LossyCase& test : cases) {
        SCOPED_TRACE(test.name);
        Image image = makeImage(83, 59, test.channels);
        std::string base = tempDir() + "/lossy" + std::to_string(index++);
        std::string source = base + (test.channels == 1 ? ".pgm" : ".ppm");
        writePnm(source, image);
        std::string coded = base + ".j2k";
        ASSERT_EQ(run("opj_compress -i " + source + " -o " + coded + " " + test.options), 0);
        std::string back = base + "-opj" + (test.channels == 1 ? ".pgm" : ".ppm");
        ASSERT_EQ(run("opj_decompress -i " + coded + " -o " + back), 0);
        Image reference = readPnm(back);
        ErrorCapture errors;
        std::string decoded = decodeBytes(readFile(coded));
        // Sizes must match before the samples are paired by index.
        ASSERT_EQ(decoded.size(), reference.samples.size());
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            int d = std::abs(int(uint8_t(decoded[i])) - int(uint8_t(reference.samples[i])));
            worst = std::max(worst, d);
            total += d;
        }
        // Two decoders may round differently in the last step, so a sample may be off by one.
        EXPECT_LE(worst, 1);
        // With no difference above 1, the mean is the share of differing samples. The gray picture
        // has 83 * 59 = 4897 samples, so at most 489 of them may be off.
        EXPECT_LE(total / double(decoded.size()), 0.1);
    }
}

// The SSE2 code (wavelets, component transforms, level shift) and the plain code give the same bytes,
// over odd sizes and origins that exercise every edge of the lifting steps.
TEST(JPXDecode, VectorAndPlainCodeAgree) {
    if (!haveTools()) GTEST_SKIP() << "opj_compress not installed";
    struct Case {
        const char* name;
        int width, height, channels;
        const char* options;
    };
    // The cases cover both wavelets, odd tile origins, a picture 3 columns wide and one 2 rows
    // high, where the lifting has hardly any neighbours to work on.
    const Case cases[] = {
        {"5-3 rgb", 67, 45, 3, "-n 4"},
        {"5-3 odd origin", 57, 41, 3, "-d 13,7 -T 5,3 -t 20,16 -n 3"},
        {"5-3 narrow", 3, 17, 1, "-n 2"},
        {"9-7 rgb", 83, 59, 3, "-I -n 5"},
        {"9-7 odd origin, truncated", 61, 70, 3, "-I -d 3,5 -r 10 -n 4"},
        {"9-7 gray, low", 37, 2, 1, "-I -n 2"},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Image image = makeImage(test.width, test.height, test.channels);
        std::string base = tempDir() + "/vector" + std::to_string(index++);
        std::string source = base + (test.channels == 1 ? ".pgm" : ".ppm");
        writePnm(source, image);
        ASSERT_EQ(run("opj_compress -i " + source + " -o " + base + ".j2k " + test.options), 0);
        std::string file = readFile(base + ".j2k");
        ErrorCapture errors;
        // The switch belongs to no stream and stays as set for later decodes. Turning it on again
        // before the first assertion leaves the vector code on even when a case fails.
        jpx::useVectorCode(false);
        std::string plain = decodeBytes(file);
        jpx::useVectorCode(true);
        std::string vector = decodeBytes(file);
        // Two failed decodes would both be empty and compare equal, so the plain result is checked
        // first.
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(vector, plain);
    }
}

}  // namespace
