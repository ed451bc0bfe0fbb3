// Progressive decoding against libjpeg-turbo. The pictures are a few hundred pixels a side and
// textured, so that every kind of symbol occurs: long end-of-band runs, zero runs over coefficients
// already non-zero, correction bits in and after them. Each colour coding is written under libjpeg's
// own default script and under custom ones, with and without restarts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "JpegOracle.h"
#include "StreamTestUtil.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/DCTDecodeStreamCommon.h"

namespace {

using jpegtest::Coding;
using jpegtest::Restarts;
using jpegtest::Scan;

constexpr int pictureWidth = 331, pictureHeight = 247;

// Gradients, a hard-edged pattern and noise, channels bytes a pixel.
std::string texturedPicture(int channels) {
    std::mt19937 random(7);
    std::string out;
    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            const bool inverted = (x / 13 + y / 11) % 7 == 0;
            for (int c = 0; c < channels; ++c) {
                int v = (c % 2 == 0 ? x * 255 / pictureWidth : y * 255 / pictureHeight) + 40 * (c == 2) * (x > 160);
                v += int(random() % 51) - 25;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                out.push_back(char(inverted ? 255 - v : v));
            }
        }
    }
    return out;
}

std::string ourDecoding(const std::string& jpeg) {
    DCTDecodeStream stream(streamtest::memoryStream(jpeg), -1);
    return streamtest::readAllBlocks(&stream, 4096);
}

int largestDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
        if (d > largest) largest = d;
    }
    return largest;
}

struct NamedCoding {
    const char* name;
    Coding coding;
};

const NamedCoding codings[] = {
    {"grey", {JCS_GRAYSCALE}},
    {"ycc444", {JCS_YCbCr}},
    {"ycc422", {JCS_YCbCr, {2, 1, 1}, {1, 1, 1}}},
    {"ycc440", {JCS_YCbCr, {1, 1, 1}, {2, 1, 1}}},
    {"ycc420", {JCS_YCbCr, {2, 1, 1}, {2, 1, 1}, 97}},
    {"ycc411", {JCS_YCbCr, {4, 1, 1}, {1, 1, 1}}},
    {"rgb", {JCS_RGB}},
    {"ycck", {JCS_YCCK, {2, 1, 1, 2}, {2, 1, 1, 2}}},
    {"cmyk", {JCS_CMYK}},
};

std::vector<int> allComponents(int count) {
    std::vector<int> all;
    for (int c = 0; c < count; ++c) all.push_back(c);
    return all;
}

// DC in three stages, the first one component at a time; AC coded from bit 3 and refined bit by bit.
std::vector<Scan> refinedDc(int count) {
    std::vector<Scan> script;
    for (int c = 0; c < count; ++c) script.push_back({{c}, 0, 0, 0, 2});
    script.push_back({allComponents(count), 0, 0, 2, 1});
    for (int c = 0; c < count; ++c) script.push_back({{c}, 1, 63, 0, 3});
    for (int c = 0; c < count; ++c)
        for (int bit = 3; bit > 0; --bit) script.push_back({{c}, 1, 63, bit, bit - 1});
    script.push_back({allComponents(count), 0, 0, 1, 0});
    return script;
}

// Spectral selection alone, in narrow bands: mostly end-of-band runs.
std::vector<Scan> narrowBands(int count) {
    std::vector<Scan> script{{allComponents(count), 0, 0, 0, 0}};
    for (int c = 0; c < count; ++c)
        for (auto [ss, se] : {std::pair{1, 1}, {2, 5}, {6, 14}, {15, 63}}) script.push_back({{c}, ss, se, 0, 0});
    return script;
}

// Four bits of refinement, the refining bands cut differently from the first ones, DC interleaved
// between them.
std::vector<Scan> deepRefinement(int count) {
    std::vector<Scan> script{{allComponents(count), 0, 0, 0, 3}};
    for (int c = 0; c < count; ++c)
        for (auto [ss, se] : {std::pair{1, 2}, {3, 9}, {10, 63}}) script.push_back({{c}, ss, se, 0, 4});
    script.push_back({allComponents(count), 0, 0, 3, 2});
    for (int c = 0; c < count; ++c) {
        script.push_back({{c}, 1, 63, 4, 3});
        script.push_back({{c}, 1, 5, 3, 2});
        script.push_back({{c}, 6, 63, 3, 2});
        script.push_back({{c}, 1, 63, 2, 1});
        script.push_back({{c}, 1, 20, 1, 0});
        script.push_back({{c}, 21, 63, 1, 0});
    }
    script.push_back({allComponents(count), 0, 0, 2, 1});
    script.push_back({allComponents(count), 0, 0, 1, 0});
    return script;
}

struct NamedScript {
    const char* name;
    std::vector<Scan> (*script)(int count);  // null: libjpeg's default progression
};

const NamedScript scripts[] = {
    {"default", nullptr},
    {"refinedDc", refinedDc},
    {"narrowBands", narrowBands},
    {"deepRefinement", deepRefinement},
};

struct NamedRestarts {
    const char* name;
    Restarts restarts;
};

const NamedRestarts restartChoices[] = {
    {"none", {}},
    {"everyUnit", {1, 0}},
    {"everySeven", {7, 0}},
    {"everyRow", {0, 1}},
};

using Choice = std::tuple<int, int, int>;  // coding, script, restarts

class DCTProgressive : public testing::TestWithParam<Choice> {};

// Within 4 levels of libjpeg's exact integer decoding on every sample, and exactly our own decoding
// of the same coefficients written as a sequential file: a correction bit misread by one symbol
// shows even where it moves a sample by less.
TEST_P(DCTProgressive, DecodesLikeTheSequentialFileAndLikeLibjpeg) {
    const auto [codingIndex, scriptIndex, restartIndex] = GetParam();
    const Coding& coding = codings[codingIndex].coding;
    const NamedScript& script = scripts[scriptIndex];
    const int channels = jpegtest::componentsOf(coding.space);
    const std::string sequential =
        jpegtest::encode(texturedPicture(channels), pictureWidth, pictureHeight, coding);
    ASSERT_FALSE(sequential.empty());
    const std::string progressive =
        jpegtest::transcode(sequential, script.script == nullptr,
                            script.script ? script.script(channels) : std::vector<Scan>{},
                            restartChoices[restartIndex].restarts);
    ASSERT_FALSE(progressive.empty());
    const std::string reference = jpegtest::decode(progressive);
    ASSERT_EQ(reference.size(), size_t(pictureWidth) * pictureHeight * channels);

    ErrorCapture errors;
    const std::string ours = ourDecoding(progressive);
    EXPECT_EQ(errors.count(), 0u) << (errors.count() ? errors.messages()[0] : "");
    EXPECT_LE(largestDifference(ours, reference), 4);
    EXPECT_TRUE(ours == ourDecoding(sequential));
#if defined(__GNUC__) && defined(__x86_64__)
    // The SSE2 paths give the same samples as the AVX2 ones.
    const bool avx2 = dct::avx2Enabled();
    dct::avx2Enabled() = false;
    EXPECT_TRUE(ourDecoding(progressive) == ours);
    EXPECT_TRUE(ourDecoding(sequential) == ours);
    dct::avx2Enabled() = avx2;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DCTProgressive,
    testing::Combine(testing::Range(0, int(std::size(codings))), testing::Range(0, int(std::size(scripts))),
                     testing::Range(0, int(std::size(restartChoices)))),
    [](const testing::TestParamInfo<Choice>& info) {
        return std::string(codings[std::get<0>(info.param)].name) + "_" + scripts[std::get<1>(info.param)].name +
               "_" + restartChoices[std::get<2>(info.param)].name;
    });

}  // namespace
