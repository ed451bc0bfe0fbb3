// Inflate throughput of FlateDecodeStream beside zlib's uncompress on the same generated streams.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Memory.h"
#include "engine/stream/FlateDecodeStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Content-stream-like text: operators, numbers and repeated phrases.
std::string makeText(size_t size) {
    static const char* words[] = {"BT ", "/F1 9.5 Tf ", "ET\n", "q ", "Q\n", "re f\n", "(The quick brown fox) Tj ",
                                  "0 -11.2 TD ", "1 0 0 1 ", "cm\n", "[(kerned)-250(text)] TJ\n", "0.5 g "};
    std::string out;
    // The seed is fixed, so each run times the same bytes; the unsigned arithmetic wraps modulo
    // 2^32.
    uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        // The index comes from the upper bits because the low bits of such a generator repeat
        // after short periods. The modulus must equal the number of entries in words.
        out += words[(state >> 16) % 12];
        // The number lies between 0.0 and 599.9 and is cut to five characters: 123.4 gives
        // "123.4", 7.5 gives "7.500".
        if ((state >> 9) % 3 == 0) out += std::to_string((state >> 4) % 6000 / 10.0).substr(0, 5) + ' ';
    }
    // The last token may run past the wanted size, so the text is cut back to exactly size bytes.
    out.resize(size);
    return out;
}

// Image-like samples: smooth gradients with noise (short matches, many literals).
std::string makeImage(size_t size) {
    std::string out(size, '\0');
    // The state must not start at zero: the xor and shift steps would then give zero for ever.
    uint32_t state = 777;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t x = i % 3000, y = i / 3000;
        // A sample steps up every 12 columns and every 7 rows, wrapping at 256; about one in four
        // also gets noise of 0 to 7. Sample 42024 is column 24 of row 14, so its base value is 24
        // / 12 + 14 / 7 = 4.
        out[i] = static_cast<char>((x / 12 + y / 7) + ((state & 7) < 2 ? state >> 29 : 0));
    }
    return out;
}

struct Input {
    std::string data;
    std::string compressed;
};

// Builds an input on first use and keeps it for the life of the process, so the benchmarks compare
// the same bytes and pay for generation once. Map nodes do not move, so references handed out
// earlier stay valid when another input is added.
const Input& input(int which) {
    static std::map<int, Input> inputs;
    auto found = inputs.find(which);
    if (found != inputs.end()) return found->second;
    Input in;
    in.data = which == 0 ? makeText(16 << 20) : makeImage(16 << 20);
    // compress2 takes the buffer's capacity in size and leaves the compressed length there, which
    // is why the string is resized twice.
    uLongf size = compressBound(in.data.size());
    in.compressed.resize(size);
    compress2(reinterpret_cast<Bytef*>(in.compressed.data()), &size, reinterpret_cast<const Bytef*>(in.data.data()),
              in.data.size(), 6);
    in.compressed.resize(size);
    return inputs.emplace(which, std::move(in)).first->second;
}

void BM_InflateOurs(benchmark::State& state) {
    const Input& in = input(static_cast<int>(state.range(0)));
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        // A new stream for each pass puts its set-up inside the measured time. The source is given
        // a pointer into the cached input, which outlives the loop.
        FlateDecodeStream stream(
            new MemorySourceStream(in.compressed.data(), 0, static_cast<int64_t>(in.compressed.size()), nullptr), 1,
            1, 1, 8);
        stream.reset();
        size_t total = 0;
        // A block may be shorter than the buffer; a result of zero or less ends the pass.
        for (int n; (n = stream.readBlock(out.data(), static_cast<int>(out.size()))) > 0;) total += n;
        // Compares lengths, not contents, so that decoding which stops early is reported instead
        // of counted as a fast run.
        if (total != in.data.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in uncompressed bytes, here and for zlib, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
}

void BM_InflateZlib(benchmark::State& state) {
    const Input& in = input(static_cast<int>(state.range(0)));
    // zlib gets room for the whole output and inflates it in one call, where the other benchmarks
    // read in blocks or bytes.
    std::vector<unsigned char> out(in.data.size());
    for (auto _ : state) {
        // uncompress overwrites size with the length it produced, so the capacity has to be set
        // again on every pass.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(in.compressed.data()), in.compressed.size()) !=
            Z_OK)
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
}

// Our inflater byte by byte, the way the lexer and the content parser read.
void BM_InflateOursByChar(benchmark::State& state) {
    const Input& in = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FlateDecodeStream stream(
            new MemorySourceStream(in.compressed.data(), 0, static_cast<int64_t>(in.compressed.size()), nullptr), 1,
            1, 1, 8);
        stream.reset();
        size_t total = 0;
        // Summing the bytes gives every read a visible use, so the compiler cannot drop the
        // values.
        unsigned sum = 0;
        // The result stays an int so that the end mark -1 remains distinct from a byte of 255.
        for (int c; (c = stream.readChar()) != -1;) {
            sum += static_cast<unsigned>(c);
            ++total;
        }
        if (total != in.data.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
}

// An RGB image of 2000 x 1500 under the PNG predictors, every row type in turn, read in blocks as
// the image reader does.
void BM_InflatePredicted(benchmark::State& state) {
    // Filtering and compressing happen once, on the first call; the pair holds the plain image for
    // checking and the compressed rows for decoding.
    static const auto data = [] {
        const int columns = 2000, rows = 1500, bpp = 3, stride = columns * bpp;
        std::string image = makeImage(size_t(stride) * rows);
        std::string filtered;
        std::string zero(size_t(stride), '\0');
        for (int y = 0; y < rows; ++y) {
            const unsigned char* cur = reinterpret_cast<const unsigned char*>(image.data()) + size_t(y) * stride;
            // The first row has no row above it, so the predictors see zeros there.
            const unsigned char* up = y ? cur - stride : reinterpret_cast<const unsigned char*>(zero.data());
            int type = y % 5;
            // Each row is led by its filter type, so 6000 sample bytes become 6001.
            filtered.push_back(static_cast<char>(type));
            for (int i = 0; i < stride; ++i) {
                int left = i >= bpp ? cur[i - bpp] : 0, above = up[i], upperLeft = i >= bpp ? up[i - bpp] : 0;
                int p = left + above - upperLeft;
                int pa = std::abs(p - left), pb = std::abs(p - above), pc = std::abs(p - upperLeft);
                // On a tie the order is left, above, upper left, which the decoder has to share.
                // With left 10, above 20 and upper left 12, p is 18, the distances are 8, 2 and 6,
                // and above is chosen.
                int paeth = pa <= pb && pa <= pc ? left : pb <= pc ? above : upperLeft;
                int guess[5] = {0, left, above, (left + above) >> 1, paeth};
                // The difference is kept modulo 256: a sample of 5 guessed as 10 is stored as 251,
                // and adding 10 back gives 5 again.
                filtered.push_back(static_cast<char>(cur[i] - guess[type]));
            }
        }
        uLongf size = compressBound(filtered.size());
        std::string compressed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                  reinterpret_cast<const Bytef*>(filtered.data()), filtered.size(), 6);
        compressed.resize(size);
        return std::make_pair(image, compressed);
    }();
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        FlateDecodeStream stream(
            new MemorySourceStream(data.second.data(), 0, static_cast<int64_t>(data.second.size()), nullptr), 15,
            2000, 3, 8);
        stream.reset();
        size_t total = 0;
        bool same = true;
        // total grows after the comparison, so it is still the block's offset in the image there.
        // Blocks of 65536 bytes end inside a 6000-byte row, so rows resumed halfway are checked
        // too.
        for (int n; (n = stream.readBlock(out.data(), static_cast<int>(out.size()))) > 0; total += n)
            same = same && std::memcmp(out.data(), data.first.data() + total, size_t(n)) == 0;
        if (total != data.first.size() || !same) state.SkipWithError("wrong output");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.first.size()));
}

BENCHMARK(BM_InflatePredicted)->Unit(benchmark::kMillisecond);
// The argument becomes part of the name, as in BM_InflateOurs/0, and RatioReporter looks the times
// up by these names.
BENCHMARK(BM_InflateOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOursByChar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Prints our time over zlib's for each input after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates and failed runs are left out; a later run with the same name replaces the
            // earlier time.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* arg : {"0", "1"}) {
            std::string suffix = std::string("/") + arg;
            auto ours = times.find("BM_InflateOurs" + suffix);
            auto zlib = times.find("BM_InflateZlib" + suffix);
            // A command-line filter or a failed run can leave either time out, and then no ratio
            // is printed for that input.
            if (ours == times.end() || zlib == times.end()) continue;
            // Both times are per iteration in milliseconds: 30 against 20 prints 1.50, and below 1
            // our inflater is the faster.
            std::printf("input %s (%s): our time / zlib time = %.2f\n", arg, *arg == '0' ? "text" : "image",
                        ours->second / zlib->second);
        }
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

// Written out instead of using BENCHMARK_MAIN because the run needs the custom reporter.
// Initialize comes first, since it reads the flags that select the benchmarks.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
