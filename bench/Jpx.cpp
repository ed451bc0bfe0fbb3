// JPEG 2000 decoding beside libopenjp2 (one thread) on the same files: one 4000 x 3000 RGB picture,
// reversible 5-3 (lossless) and irreversible 9-7 at 20:1, both made by opj_compress; code streams whose
// headers ask for far more than their few bytes hold; the test fixtures cut and damaged. libopenjp2 is
// loaded at run time so that the benchmark needs no link-time dependency on it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openjpeg-2.5/openjpeg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/stream/JPXDecodeStream.h"
#include "engine/stream/MemorySourceStream.h"
#include "tests/engine/stream/JPXTestStreams.h"

namespace {

constexpr int pageWidth = 4000, pageHeight = 3000;

std::string workFile(const char* name) { return std::string("/tmp/qm-bench-jpx-") + name; }

// Writes the page and codes it once per option set; empty when opj_compress is missing.
std::string codedPage(const char* name, const char* options) {
    // The cases share one source picture, written on the first call in the process.
    static bool written = false;
    std::string source = workFile("page.ppm");
    if (!written) {
        std::ofstream out(source, std::ios::binary);
        out << "P6\n" << pageWidth << " " << pageHeight << "\n255\n";
        for (int y = 0; y < pageHeight; ++y)
            for (int x = 0; x < pageWidth; ++x) {
                // The sines keep the first two channels within 28 to 228 and 38 to 218, so the
                // casts do not wrap. The third is a fine pattern that is hard to predict: x = 300,
                // y = 5 gives 297 & 255 = 41.
                unsigned char p[3] = {(unsigned char)(128 + 100 * std::sin(x * 0.01 + y * 0.003)),
                                      (unsigned char)(128 + 90 * std::cos(y * 0.013)), (unsigned char)((x ^ y) & 0xFF)};
                out.write(reinterpret_cast<char*>(p), 3);
            }
        written = true;
    }
    std::string coded = workFile(name);
    // The picture's output stream has gone out of scope by now, so the file is closed and complete
    // when the command reads it.
    std::string command = "opj_compress -i " + source + " -o " + coded + " " + options + " >/dev/null 2>&1";
    // A failing command gives an empty string, which the callers report as a skipped benchmark.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(coded, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One decoding by our filter, every row read.
size_t decodeOnce(const std::string& file) {
    // Every decoding works on its own copy, which the source stream takes over through ownsBuffer;
    // the copying is part of the measured time.
    char* copy = static_cast<char*>(allocMemory(int32_t(file.size())));
    std::memcpy(copy, file.data(), file.size());
    auto* source = new MemorySourceStream(copy, 0, int64_t(file.size()), nullptr);
    source->ownsBuffer = true;
    JPXDecodeStream stream(source);
    stream.reset();
    unsigned char buffer[65536];
    size_t total = 0;
    // Reading goes on until a result of zero or less, so damaged input that ends early just gives
    // a smaller total.
    for (int n; (n = stream.readBlock(buffer, int(sizeof buffer))) > 0;) total += size_t(n);
    return total;
}

// The page is coded before the loop, so the time of opj_compress is not measured.
void decodeOurs(benchmark::State& state, const char* name, const char* options) {
    std::string file = codedPage(name, options);
    if (file.empty()) {
        state.SkipWithError("opj_compress not available");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decodeOnce(file));
}

// Holds the library handle and the functions looked up in it. decltype takes each pointer's type
// from the header without using the function itself, so the linker needs no symbol.
struct OpenJpeg {
    void* library = nullptr;
    decltype(&opj_create_decompress) createDecompress = nullptr;
    decltype(&opj_set_default_decoder_parameters) defaults = nullptr;
    decltype(&opj_setup_decoder) setup = nullptr;
    decltype(&opj_stream_create_default_file_stream) fileStream = nullptr;
    decltype(&opj_read_header) readHeader = nullptr;
    decltype(&opj_decode) decode = nullptr;
    decltype(&opj_end_decompress) end = nullptr;
    decltype(&opj_image_destroy) destroyImage = nullptr;
    decltype(&opj_stream_destroy) destroyStream = nullptr;
    decltype(&opj_destroy_codec) destroyCodec = nullptr;
    decltype(&opj_codec_set_threads) setThreads = nullptr;

    OpenJpeg() {
        library = dlopen("libopenjp2.so.7", RTLD_NOW);
        // Without the library all pointers stay null and ok() returns false.
        if (!library) return;
        auto load = [this](auto& target, const char* symbol) {
            // dlsym returns an untyped address, or null for an unknown name; the cast gives it the
            // type of the member being filled.
            target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(dlsym(library, symbol));
        };
        load(createDecompress, "opj_create_decompress");
        load(defaults, "opj_set_default_decoder_parameters");
        load(setup, "opj_setup_decoder");
        load(fileStream, "opj_stream_create_default_file_stream");
        load(readHeader, "opj_read_header");
        load(decode, "opj_decode");
        load(end, "opj_end_decompress");
        load(destroyImage, "opj_image_destroy");
        load(destroyStream, "opj_stream_destroy");
        load(destroyCodec, "opj_destroy_codec");
        load(setThreads, "opj_codec_set_threads");
    }
    bool ok() const { return library && createDecompress && decode && destroyCodec; }
};

// One decoding of a code stream file by libopenjp2, on one thread.
void openJpegOnce(const OpenJpeg& opj, const std::string& path) {
    // This codec reads bare code streams, not the JP2 container, so the files passed in have to be
    // .j2k.
    opj_codec_t* codec = opj.createDecompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    // The defaults fill the whole parameter structure and so must come before the set-up that
    // reads it.
    opj.defaults(&parameters);
    opj.setup(codec, &parameters);
    if (opj.setThreads) opj.setThreads(codec, 0);  // no worker threads: decoding runs in the caller
    // The library reads from the file on each pass, so file access is in its time, whereas
    // decodeOnce starts from bytes in memory.
    opj_stream_t* stream = opj.fileStream(path.c_str(), OPJ_TRUE);
    opj_image_t* image = nullptr;
    // Each step runs only if the one before succeeded. A refused header or a failed decoding goes
    // on to the clean-up below, as the hostile headers may need.
    if (opj.readHeader(stream, codec, &image) && opj.decode(codec, stream, image)) opj.end(codec, stream);
    benchmark::DoNotOptimize(image);
    // The image can still be null here when the header was not accepted.
    if (image) opj.destroyImage(image);
    opj.destroyStream(stream);
    opj.destroyCodec(codec);
}

// Loads the library on first use and shares the one instance for the rest of the process.
const OpenJpeg& openJpeg() {
    static OpenJpeg opj;
    return opj;
}

void decodeOpenJpeg(benchmark::State& state, const char* name, const char* options) {
    const OpenJpeg& opj = openJpeg();
    std::string file = codedPage(name, options);
    if (file.empty() || !opj.ok()) {
        state.SkipWithError("opj_compress or libopenjp2 not available");
        return;
    }
    // The same name that codedPage was given, so this is the file it has just written.
    std::string path = workFile(name);
    for (auto _ : state) openJpegOnce(opj, path);
}

// The two functions of a pair must pass the same file name and options, or they would time
// different code streams.
void BM_JpxLosslessOurs(benchmark::State& state) { decodeOurs(state, "lossless.j2k", ""); }
void BM_JpxLosslessOpenJpeg(benchmark::State& state) { decodeOpenJpeg(state, "lossless.j2k", ""); }
void BM_JpxLossyOurs(benchmark::State& state) { decodeOurs(state, "lossy.j2k", "-I -r 20"); }
void BM_JpxLossyOpenJpeg(benchmark::State& state) { decodeOpenJpeg(state, "lossy.j2k", "-I -r 20"); }

// CPU time is taken over the whole process, so work done on other threads would count as well.
BENCHMARK(BM_JpxLosslessOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxLosslessOpenJpeg)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxLossyOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxLossyOpenJpeg)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Headers asking for far more than their data holds, every packet empty (tests/engine/stream/JPXStreams.cpp
// checks what they give).
jpxtest::CodestreamSpec hostileHeader(int index, const char** name) {
    // Fields that a case does not set keep the defaults of CodestreamSpec. The caller receives the
    // label through name, which every branch sets.
    jpxtest::CodestreamSpec s;
    switch (index) {
    case 0: *name = "36 million samples"; s.width = 6000, s.height = 6000; break;
    // Tiles of one sample make 300 x 200 = 60000 of them.
    case 1: *name = "60000 tiles"; s.width = 300, s.height = 200, s.tileWidth = 1, s.tileHeight = 1, s.levels = 0; break;
    // Exponent 0 means precincts of one sample, so 256 x 256 gives 65536.
    case 2: *name = "65536 precincts"; s.width = 256, s.height = 256, s.levels = 0, s.precinctExponent = 0; break;
    case 3:
        *name = "8192 layers over 65536 code-blocks";
        // The 65536 code-blocks are 4 x 4 samples each: 1024 / 4 = 256 along either side.
        s.width = 1024, s.height = 1024, s.levels = 0, s.cbExponents = 0, s.layers = 8192;
        // One byte for each of the 8192 layers.
        s.packets = std::string(8192, char(0x80));
        break;
    case 4: *name = "16384 components"; s.components = 16384, s.levels = 0, s.width = 1, s.height = 1; break;
    default: *name = "65535 layers"; s.layers = 65535; break;
    }
    return s;
}
// Must equal the number of branches above, default included, as it sets the range of arguments
// registered below. Index 5 reaches the default branch.
constexpr int hostileHeaders = 6;

void BM_JpxHostileHeadersOurs(benchmark::State& state) {
    const char* name = nullptr;
    const std::string code = jpxtest::codestream(hostileHeader(int(state.range(0)), &name));
    setErrorQuiet(true);
    for (auto _ : state) benchmark::DoNotOptimize(decodeOnce(code));
    // The quiet setting is global, so it is put back for the benchmarks that follow.
    setErrorQuiet(false);
    state.SetLabel(name);
}

void BM_JpxHostileHeadersOpenJpeg(benchmark::State& state) {
    const OpenJpeg& opj = openJpeg();
    if (!opj.ok()) {
        state.SkipWithError("libopenjp2 not available");
        return;
    }
    const char* name = nullptr;
    const std::string path = workFile("hostile.j2k");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the first decoding opens it. The same statement sets name for the label.
    std::ofstream(path, std::ios::binary) << jpxtest::codestream(hostileHeader(int(state.range(0)), &name));
    for (auto _ : state) openJpegOnce(opj, path);
    state.SetLabel(name);
}

// The test fixtures cut every 7 bytes, and with four bytes damaged 300 times, as the tests decode them.
void BM_JpxDamagedFixtures(benchmark::State& state) {
    const char* name = state.range(0) ? "modes.jp2" : "layers.j2k";
    std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/stream/jpx/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    if (file.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    std::vector<std::string> variants;
    // The cuts start with an empty input and stop short of the full length: a file of 20 bytes
    // gives pieces of 0, 7 and 14 bytes.
    for (size_t cut = 0; cut < file.size(); cut += 7) variants.push_back(file.substr(0, cut));
    for (std::string& damaged : jpxtest::damagedCopies(file, 300)) variants.push_back(std::move(damaged));
    setErrorQuiet(true);
    // One pass decodes every variant, so the time shown is for the whole set; the item rate gives
    // variants per second.
    for (auto _ : state)
        for (const std::string& v : variants) benchmark::DoNotOptimize(decodeOnce(v));
    setErrorQuiet(false);
    state.SetLabel(name);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(variants.size()));
}

BENCHMARK(BM_JpxHostileHeadersOurs)->DenseRange(0, hostileHeaders - 1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxHostileHeadersOpenJpeg)
    ->DenseRange(0, hostileHeaders - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_JpxDamagedFixtures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
