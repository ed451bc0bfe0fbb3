// Whole documents at 150 dpi on one thread, each page written as a PPM file, with `mutool draw` timed on the
// same pages in the same run. One row a document: the real time is ours; the counters give our and mutool's
// CPU milliseconds a page and their ratio (below 1 means we are faster).
//   QM_BENCH_PDF=FILE   one other document instead of the set
//   QM_BENCH_OUT=DIR    where the pages go (default $TMPDIR/qm-bench-render)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "bench/BenchTiming.h"
#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"
#include "tools/common/PpmFile.h"

namespace {

constexpr double kDpi = 150;

// Typical documents: text (Type 1, TrueType, substituted fonts), vector drawing, images, CJK, scans.
const char* const kDocuments[] = {
    "deb-r-R-FAQ.pdf",                   // LaTeX text, Type 1
    "deb-tl-pub-abntex2.pdf",            // LaTeX text, Type 1
    "fc-govdocs-e1-137036.pdf",          // office text, fonts not embedded
    "deb-tl-pic-tikzfill.pdf",           // vector fills, shadings, patterns
    "deb-tl-pstricks-test-pst.pdf",      // vector drawing, Type 3 text
    "fc-govdocs-e1-486832.pdf",          // JPEG photos
    "pdflib-us_constitution.pdf",        // CMYK JPEG, LZW images
    "deb-tl-lang-japanese-jlreq-ja.pdf", // CJK, CID CFF
    "deb-tl-lang-chinese-zhs-man.pdf",   // CJK, vertical writing
    "fc-govdocs-e2-367594.pdf",          // CCITT G4 scans
    "pymupdf-test_3863.pdf",             // JBIG2 and JPEG scans
};
constexpr int kDocumentCount = int(sizeof kDocuments / sizeof kDocuments[0]);

std::string documentPath(int index) {
    if (const char* given = std::getenv("QM_BENCH_PDF")) return given;
    return corpusFile(kDocuments[index]);
}

std::string outputDir() {
    std::string dir;
    if (const char* given = std::getenv("QM_BENCH_OUT")) {
        dir = given;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-bench-render";
    }
    const std::string cmd = "mkdir -p '" + dir + "'";
    return std::system(cmd.c_str()) == 0 ? dir : "/tmp";
}

// Renders every page; the page count, or -1 when the document does not open.
int renderDocument(const std::string& path, const std::string& dir) {
    PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
    if (!document.isOk()) return -1;
    const uint8_t white[3] = {255, 255, 255};
    RasterOutputDevice device(ColorMode::Rgb24, 1, false, white, true, true);
    device.beginDocument(document.xref());
    const int pages = document.catalog()->numPages();
    std::vector<uint8_t> buffer;
    for (int n = 1; n <= pages; ++n) {
        try {
            document.displayPage(&device, n, kDpi, kDpi, 0, false, true, true);
        } catch (const GMemException&) {
            continue;
        }
        ppmfile::write(device.getBitmap(), dir + "/q" + std::to_string(n) + ".ppm", buffer);
    }
    return pages;
}

// CPU seconds of one `mutool draw` run over the whole document, or a negative value when mutool is missing.
// CPU time rather than wall time, so that both sides are measured alike on a shared machine.
double timeMutool(const std::string& path, const std::string& dir) {
    if (std::system("command -v mutool >/dev/null 2>&1") != 0) return -1;
    const std::string cmd = "mutool draw -q -r 150 -o '" + dir + "/m%d.ppm' '" + path + "' >/dev/null 2>&1";
    const double start = childSeconds();
    // A damaged document makes mutool exit non-zero after it drew what it could; the time still counts.
    if (std::system(cmd.c_str()) == -1) return -1;
    return childSeconds() - start;
}

void BM_Render(benchmark::State& state) {
    const std::string path = documentPath(int(state.range(0)));
    const std::string dir = outputDir();
    const bool ownSettings = engineSettings == nullptr;
    if (ownSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    int pages = 0;
    double mutool = 0;
    int mutoolRuns = 0;
    double ours = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        pages = renderDocument(path, dir);
        ours += processSeconds() - start;
        if (pages < 0) {
            state.SkipWithError("cannot open the document");
            break;
        }
        state.PauseTiming();
        const double t = timeMutool(path, dir);
        if (t >= 0) {
            mutool += t;
            ++mutoolRuns;
        }
        state.ResumeTiming();
    }
    state.SetLabel(path.substr(path.rfind('/') + 1));
    if (pages > 0) state.counters["pages"] = pages;
    setPageCounters(state, ours, mutool, mutoolRuns, pages);
    if (ownSettings) {
        delete engineSettings;
        engineSettings = nullptr;
    }
}

void documentArgs(benchmark::internal::Benchmark* b) {
    const int count = std::getenv("QM_BENCH_PDF") ? 1 : kDocumentCount;
    for (int i = 0; i < count; ++i) b->Arg(i);
}

BENCHMARK(BM_Render)->Apply(documentArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
