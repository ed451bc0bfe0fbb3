// Pages that ask for far more work than their data holds (tests/data/raster/bounded): huge images with
// almost no data, forms and Type 3 glyphs that multiply, deep saves of a long dash, a sixteen-input tint
// transform. Page 1 of each at 72 dpi, beside `mutool draw` on the same page in the same run (one thread
// each, CPU seconds; mutool is stopped after 60 s of wall time).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/BenchTiming.h"
#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

const char* const kFixtures[] = {"huge-images.pdf", "huge-inline-image.pdf", "fan-out.pdf",  "type3-fan-out.pdf",
                                 "dash-saves.pdf",  "many-saves.pdf",        "devicen16.pdf"};

std::string fixturePath(int index) { return std::string(QM_TEST_DATA_DIR) + "/raster/bounded/" + kFixtures[index]; }

void renderPage(const std::string& path) {
    PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
    const uint8_t white[3] = {255, 255, 255};
    RasterOutputDevice device(ColorMode::Rgb24, 1, false, white, true, true);
    device.beginDocument(document.xref());
    document.displayPage(&device, 1, 72, 72, 0, false, true, true);
    benchmark::DoNotOptimize(device.getBitmap());
}

// CPU seconds of one mutool run on page 1, or a negative value when mutool is missing.
double timeMutool(const std::string& path) {
    if (std::system("command -v mutool >/dev/null 2>&1") != 0) return -1;
    const std::string cmd = "timeout 60 mutool draw -q -r 72 -o /dev/null '" + path + "' 1 >/dev/null 2>&1";
    const double start = childSeconds();
    if (std::system(cmd.c_str()) == -1) return -1;
    return childSeconds() - start;
}

void BM_BoundedPage(benchmark::State& state) {
    const std::string path = fixturePath(int(state.range(0)));
    const bool ownSettings = engineSettings == nullptr;
    if (ownSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    double ours = 0, mutool = 0;
    int mutoolRuns = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        renderPage(path);
        ours += processSeconds() - start;
        state.PauseTiming();
        const double t = timeMutool(path);
        if (t >= 0) {
            mutool += t;
            ++mutoolRuns;
        }
        state.ResumeTiming();
    }
    state.SetLabel(kFixtures[state.range(0)]);
    state.counters["ms"] = 1000.0 * ours / double(state.iterations());
    if (mutoolRuns > 0) state.counters["mutool_ms"] = 1000.0 * mutool / mutoolRuns;
    if (ownSettings) {
        delete engineSettings;
        engineSettings = nullptr;
    }
}

BENCHMARK(BM_BoundedPage)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
