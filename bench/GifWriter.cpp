// Writing a 150-dpi letter page (1275 x 1650, 24 bits, text-like) as GIF: colour reduction to 256
// colours and LZW coding, to memory.
#include <benchmark/benchmark.h>

#include "tests/converter/PageFixture.h"
#include "converter/ImageWriter.h"

static void BM_GifLetterPage(benchmark::State& state) {
    auto page = makeTextPage(1275, 1650);
    uint8_t* bmp = page->asBmpImage();
    size_t size = size_t(page->bmpImageSize());
    size_t bytes = 0;
    for (auto _ : state) {
        ImageWriter writer;
        writer.setUp(1275, 1650, 24, 0, 0, 0xFFFFFF, OutputGif, nullptr, bmp, size, 0);
        writer.setXDpi(150);
        writer.setYDpi(150);
        if (writer.save(nullptr) != 1)
            state.SkipWithError("GIF not written");
        bytes = writer.encoded().size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_GifLetterPage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
