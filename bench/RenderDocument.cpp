// Whole documents rendered at 150 dpi, each page written as a PPM file, beside `mutool draw -o x%d.ppm` on the
// same pages in the same run (one thread each). QM_BENCH_PDF names another document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"
#include "tools/common/PpmFile.h"

namespace {

// The mutool command below spells out its own 150, so change both together or the two benchmarks
// draw pages of different pixel sizes.
constexpr double kDpi = 150;

// The benchmark argument indexes this list, and both DenseRange(0, 2) registrations must match its
// three entries.
const char* const kDocuments[] = {"deb-r-R-FAQ.pdf", "deb-sil-andika-features.pdf", "pdfjs-issue269_2.pdf"};

// With QM_BENCH_PDF set the index is ignored, so arguments 0, 1 and 2 all time the same file.
std::string documentPath(int index) {
    if (const char* given = std::getenv("QM_BENCH_PDF")) return given;
    return corpusFile(kDocuments[index]);
}

std::string scratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-bench-render";
    std::string cmd = "mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return "/tmp";
    return dir;
}

void BM_RenderDocument(benchmark::State& state) {
    const std::string path = documentPath(int(state.range(0)));
    const std::string dir = scratchDir();
    // The settings are global: create them only when none exist, and delete only those created
    // here. Doing it before the loop keeps the font search out of the measured time.
    const bool ownSettings = engineSettings == nullptr;
    if (ownSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    int pages = 0;
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        // Opening and closing the document happens inside the loop, so both count towards the
        // time.
        PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
        if (!document.isOk()) {
            state.SkipWithError("cannot open the document");
            // Leaving by break rather than return still reaches the cleanup of the settings below.
            break;
        }
        const uint8_t white[3] = {255, 255, 255};
        RasterOutputDevice device(ColorMode::Rgb24, 1, false, white, true, true);
        device.beginDocument(document.xref());
        pages = document.catalog()->numPages();
        for (int n = 1; n <= pages; ++n) {
            document.displayPage(&device, n, kDpi, kDpi, 0, false, true, true);
            ppmfile::write(device.getBitmap(), dir + "/q" + std::to_string(n) + ".ppm", buffer);
        }
    }
    state.counters["pages"] = pages;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    state.SetLabel(path.substr(path.rfind('/') + 1));
    if (ownSettings) {
        delete engineSettings;
        engineSettings = nullptr;
    }
}

void BM_MutoolDraw(benchmark::State& state) {
    const std::string path = documentPath(int(state.range(0)));
    const std::string dir = scratchDir();
    // mutool itself replaces %d with the page number; the m prefix keeps its pages apart from our
    // q files in the same folder.
    const std::string cmd = "mutool draw -q -r 150 -o '" + dir + "/m%d.ppm' '" + path + "' >/dev/null 2>&1";
    if (std::system("command -v mutool >/dev/null 2>&1") != 0) {
        state.SkipWithError("mutool is not installed");
        return;
    }
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("mutool failed");
            break;
        }
    state.SetLabel(path.substr(path.rfind('/') + 1));
}

BENCHMARK(BM_RenderDocument)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Real time matters here because mutool works in a child process, whose CPU time this process's
// own clock does not include.
BENCHMARK(BM_MutoolDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
