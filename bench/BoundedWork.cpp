// Pages that ask for far more work than their data holds (tests/data/raster/bounded): huge images with
// almost no data, forms that multiply, deep saves of a long dash, a sixteen-input tint transform. Page 1
// of each at 72 dpi, beside `mutool draw` on the same page in the same run (one thread each; mutool is
// stopped after 60 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

const char* const kFixtures[] = {"huge-images.pdf", "huge-inline-image.pdf", "fan-out.pdf",  "type3-fan-out.pdf",
                                 "dash-saves.pdf",  "many-saves.pdf",        "devicen16.pdf"};

std::string fixturePath(int index) { return std::string(QM_TEST_DATA_DIR) + "/raster/bounded/" + kFixtures[index]; }

void BM_OursBoundedPage(benchmark::State& state) {
    const std::string path = fixturePath(int(state.range(0)));
    const bool ownSettings = engineSettings == nullptr;
    if (ownSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    for (auto _ : state) {
        PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
        const uint8_t white[3] = {255, 255, 255};
        RasterOutputDevice device(ColorMode::Rgb24, 1, false, white, true, true);
        device.beginDocument(document.xref());
        document.displayPage(&device, 1, 72, 72, 0, false, true, true);
        benchmark::DoNotOptimize(device.getBitmap());
    }
    state.SetLabel(kFixtures[state.range(0)]);
    if (ownSettings) {
        delete engineSettings;
        engineSettings = nullptr;
    }
}

void BM_MutoolBoundedPage(benchmark::State& state) {
    if (std::system("command -v mutool >/dev/null 2>&1") != 0) {
        state.SkipWithError("mutool is not installed");
        return;
    }
    const std::string cmd =
        "timeout 60 mutool draw -q -r 72 -o /dev/null '" + fixturePath(int(state.range(0))) + "' 1 >/dev/null 2>&1";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
    state.SetLabel(kFixtures[state.range(0)]);
}

BENCHMARK(BM_OursBoundedPage)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MutoolBoundedPage)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
