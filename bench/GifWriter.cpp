// Writing a 150-dpi letter page (1275 x 1650, 24 bits, text-like) as GIF: colour reduction to 256
// colours and LZW coding, to memory.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "converter/ColourQuantizer.h"
#include "converter/ImageEncoders.h"
#include "converter/ImageWriter.h"
#include "tests/converter/PageFixture.h"

// Times the whole path from a page bitmap to an encoded GIF through ImageWriter, then its two
// stages on the same kind of page. BM_GifQuantize repeats the palette search and the reduction to
// 8 bits, and BM_GifLzw does both once beforehand and repeats only encodeGif. The stages work on
// an ImagingImage made before their loops, so their times leave out that conversion and need not
// add up to the whole.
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

// The two halves of the page above: colour reduction, then LZW coding of the reduced page.
static void BM_GifQuantize(benchmark::State& state) {
    auto page = makeTextPage(1275, 1650);
    ImagingImage image = ImagingImage::fromBmp(page->asBmpImage(), size_t(page->bmpImageSize()));
    for (auto _ : state) {
        // The palette is searched again in each iteration because finding it is part of the cost
        // measured here.
        std::vector<ImagingColor> palette = ColourQuantizer(256, 7).palette(image);
        ImagingImage reduced = imagingDecreaseBpp(image, 8, &palette);
        benchmark::DoNotOptimize(reduced.row(0));
    }
}
BENCHMARK(BM_GifQuantize)->Unit(benchmark::kMillisecond);

static void BM_GifLzw(benchmark::State& state) {
    auto page = makeTextPage(1275, 1650);
    ImagingImage image = ImagingImage::fromBmp(page->asBmpImage(), size_t(page->bmpImageSize()));
    std::vector<ImagingColor> palette = ColourQuantizer(256, 7).palette(image);
    ImagingImage reduced = imagingDecreaseBpp(image, 8, &palette);
    for (auto _ : state) {
        // Writing to /dev/null keeps the disk out of the figure, though opening and closing it are
        // timed.
        FILE* out = fopen("/dev/null", "wb");
        if (!encodeGif(reduced, out))
            state.SkipWithError("GIF not written");
        fclose(out);
    }
}
BENCHMARK(BM_GifLzw)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
