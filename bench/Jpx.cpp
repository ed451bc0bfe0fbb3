// JPEG 2000 decoding beside libopenjp2 (one thread) on the same files: one 4000 x 3000 RGB picture,
// reversible 5-3 (lossless) and irreversible 9-7 at 20:1, both made by opj_compress. libopenjp2 is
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

#include "engine/core/Memory.h"
#include "engine/stream/JPXDecodeStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

constexpr int pageWidth = 4000, pageHeight = 3000;

std::string workFile(const char* name) { return std::string("/tmp/qm-bench-jpx-") + name; }

// Writes the page and codes it once per option set; empty when opj_compress is missing.
std::string codedPage(const char* name, const char* options) {
    static bool written = false;
    std::string source = workFile("page.ppm");
    if (!written) {
        std::ofstream out(source, std::ios::binary);
        out << "P6\n" << pageWidth << " " << pageHeight << "\n255\n";
        for (int y = 0; y < pageHeight; ++y)
            for (int x = 0; x < pageWidth; ++x) {
                unsigned char p[3] = {(unsigned char)(128 + 100 * std::sin(x * 0.01 + y * 0.003)),
                                      (unsigned char)(128 + 90 * std::cos(y * 0.013)), (unsigned char)((x ^ y) & 0xFF)};
                out.write(reinterpret_cast<char*>(p), 3);
            }
        written = true;
    }
    std::string coded = workFile(name);
    std::string command = "opj_compress -i " + source + " -o " + coded + " " + options + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(coded, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void decodeOurs(benchmark::State& state, const char* name, const char* options) {
    std::string file = codedPage(name, options);
    if (file.empty()) {
        state.SkipWithError("opj_compress not available");
        return;
    }
    std::vector<unsigned char> buffer(65536);
    for (auto _ : state) {
        char* copy = static_cast<char*>(allocMemory(int32_t(file.size())));
        std::memcpy(copy, file.data(), file.size());
        auto* source = new MemorySourceStream(copy, 0, int64_t(file.size()), nullptr);
        source->ownsBuffer = true;
        JPXDecodeStream stream(source);
        stream.reset();
        size_t total = 0;
        for (int n; (n = stream.readBlock(buffer.data(), int(buffer.size()))) > 0;) total += size_t(n);
        benchmark::DoNotOptimize(total);
    }
}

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
        if (!library) return;
        auto load = [this](auto& target, const char* symbol) {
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

void decodeOpenJpeg(benchmark::State& state, const char* name, const char* options) {
    static OpenJpeg opj;
    std::string file = codedPage(name, options);
    if (file.empty() || !opj.ok()) {
        state.SkipWithError("opj_compress or libopenjp2 not available");
        return;
    }
    std::string path = workFile(name);
    for (auto _ : state) {
        opj_codec_t* codec = opj.createDecompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj.defaults(&parameters);
        opj.setup(codec, &parameters);
        if (opj.setThreads) opj.setThreads(codec, 0);  // no worker threads: decoding runs in the caller
        opj_stream_t* stream = opj.fileStream(path.c_str(), OPJ_TRUE);
        opj_image_t* image = nullptr;
        if (opj.readHeader(stream, codec, &image) && opj.decode(codec, stream, image)) opj.end(codec, stream);
        benchmark::DoNotOptimize(image);
        opj.destroyImage(image);
        opj.destroyStream(stream);
        opj.destroyCodec(codec);
    }
}

void BM_JpxLosslessOurs(benchmark::State& state) { decodeOurs(state, "lossless.j2k", ""); }
void BM_JpxLosslessOpenJpeg(benchmark::State& state) { decodeOpenJpeg(state, "lossless.j2k", ""); }
void BM_JpxLossyOurs(benchmark::State& state) { decodeOurs(state, "lossy.j2k", "-I -r 20"); }
void BM_JpxLossyOpenJpeg(benchmark::State& state) { decodeOpenJpeg(state, "lossy.j2k", "-I -r 20"); }

BENCHMARK(BM_JpxLosslessOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxLosslessOpenJpeg)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxLossyOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpxLossyOpenJpeg)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
