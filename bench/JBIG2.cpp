// JBIG2 page decoding, one 1728 x 2339 page coded several ways: generic regions (arithmetic, MMR,
// typical prediction), symbol dictionaries with text regions (arithmetic and Huffman) and refinement.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/stream/JBIG2DecodeStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Reads four bytes, highest first; the caller ensures that i + 3 is inside the string. The casts
// to uint8_t keep bytes from 0x80 up from being sign-extended: 00 00 01 2C gives 300.
uint32_t be32(const std::string& b, size_t i) {
    return (uint32_t(uint8_t(b[i])) << 24) | (uint32_t(uint8_t(b[i + 1])) << 16) | (uint32_t(uint8_t(b[i + 2])) << 8) |
           uint8_t(b[i + 3]);
}

// The segments of a JBIG2 file in the embedded form of PDF (headers and data interleaved).
std::string embedded(const std::string& file) {
    size_t p = (uint8_t(file[8]) & 2) ? 9 : 13;
    // With this bit set the segments are already interleaved, so dropping the file header is
    // enough.
    if (uint8_t(file[8]) & 1) return file.substr(p);
    std::string headers[64];
    uint32_t lengths[64];
    int count = 0;
    // Otherwise all segment headers come first and the data parts follow in the same order. The
    // loop collects the headers and leaves p at the first data byte.
    while (count < 64 && p + 11 <= file.size()) {
        size_t start = p;
        uint32_t number = be32(file, p);
        uint8_t flags = uint8_t(file[p + 4]);
        uint32_t refs = uint8_t(file[p + 5]) >> 5;
        // Six bytes cover number, flags and reference count; the size of a reference depends on
        // this segment's own number. Segment 5 with two references and a short page field has its
        // length at offset 6 + 2 + 1 = 9, which makes a header of 13 bytes.
        p += 6 + refs * (number <= 256 ? 1 : number <= 65536 ? 2 : 4) + ((flags & 0x40) ? 4 : 1);
        lengths[count] = be32(file, p);
        p += 4;
        headers[count++] = file.substr(start, p - start);
        // Type 51 marks the end of the file; its header has already been stored and so is kept in
        // the output.
        if ((flags & 0x3F) == 51) break;
    }
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += headers[i] + file.substr(p, lengths[i]);
        p += lengths[i];
    }
    return out;
}

void decodePage(benchmark::State& state, const char* name) {
    std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/stream/jbig2/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string segments = embedded(text.str());
    if (segments.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    // Keeps error output from being timed along with the decoding.
    setErrorQuiet(true);
    for (auto _ : state) {
        PdfObject none;
        JBIG2DecodeStream stream(new MemorySourceStream(segments.data(), 0, int64_t(segments.size()), &none),
                                 &none);
        // The reset comes before the page bitmap is asked for, and both are inside the measured
        // time.
        stream.reset();
        benchmark::DoNotOptimize(stream.pageBitmap());
        stream.close();
    }
    // Items are pixels, 4,041,792 a page, so the rates of the codings compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1728 * 2339);
}

}  // namespace

// The cases share one function and differ in the fixture; the second argument becomes part of the
// benchmark's name.
BENCHMARK_CAPTURE(decodePage, genericTemplate0, "042_1.jb2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, genericMmr, "042_3.jb2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, genericTypicalPrediction, "042_8.jb2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, symbolsArithmetic, "042_10.jb2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, symbolsHuffman, "042_11.jb2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, refinement, "042_21.jb2")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
