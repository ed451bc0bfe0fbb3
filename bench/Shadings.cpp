// Tiling patterns, mesh shadings and many small shadings on generated pages, rendered at 150 dpi on one
// thread, with `mutool draw` on the same file in the same run (render only on both sides, no files written).
// One row a case: the counters give our and mutool's CPU milliseconds a page and their ratio (below 1 means we
// are faster). The generated files stay in $TMPDIR/qm-bench-shadings for a look.
//   QUILLMARK_CORPUS=DIR   the corpus folder, for the corpus row (see BenchCorpus.h)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "bench/BenchPdf.h"
#include "bench/BenchTiming.h"
#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

namespace {

constexpr double kDpi = 150;

// A PDF of A4 pages that all show the same content stream with the same resources; the extra objects are
// numbered from 3, the content stream follows them.
std::string buildPdf(int pages, const std::string& content, const std::string& resources,
                     const std::vector<std::string>& extra) {
    benchpdf::PdfBuilder pdf;
    const int firstExtra = 3, contentObj = firstExtra + int(extra.size()), firstPage = contentObj + 1;
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += benchpdf::ref(firstPage + p) + " ";
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (const std::string& e : extra) pdf.add(e);
    pdf.add(benchpdf::streamObject("", content));
    for (int p = 0; p < pages; ++p)
        pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " + resources + " /Contents " +
                benchpdf::ref(contentObj) + " >>");
    return pdf.build(1);
}

// A page filled with a pattern of cell x cell points, each a dot of half the cell.
std::string tilingPdf(double cell, int pages) {
    char dict[256], body[64];
    std::snprintf(dict, sizeof dict, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 %g %g] /XStep %g /YStep %g"
                  " /Resources << >>", cell, cell, cell, cell);
    std::snprintf(body, sizeof body, "0 0 0.6 rg 0 0 %g %g re f", cell / 2, cell / 2);
    return buildPdf(pages, "/Pattern cs /P scn 0 0 595 842 re f", "<< /Pattern << /P 3 0 R >> >>",
                    {benchpdf::streamObject(dict, body)});
}

void put16(std::string& s, int v) {
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}

// 20,000 free-form triangles over the page (two per cell of a 100 x 100 grid), with random or smooth vertex
// colours.
std::string gouraudPdf(bool random) {
    std::mt19937 rng(7);
    std::string data;
    const int n = 100;
    auto vertex = [&](int i, int j) {
        data += char(0);
        put16(data, i * 65535 / n);
        put16(data, j * 65535 / n);
        if (random) {
            for (int k = 0; k < 3; ++k) data += char(rng() & 0xFF);
        } else {
            data += char(i * 255 / n);
            data += char(j * 255 / n);
            data += char(255 - (i + j) * 255 / (2 * n));
        }
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            vertex(i, j), vertex(i + 1, j), vertex(i, j + 1);
            vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1);
        }
    const std::string shading = benchpdf::streamObject("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                                             "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 595 0 842 0 1 0 1 0 1]",
                                             data);
    return buildPdf(1, "/S sh", "<< /Shading << /S 3 0 R >> >>", {shading});
}

// 2,000 Coons patches (a 40 x 50 grid) with smooth corner colours.
std::string coonsPdf() {
    std::string data;
    const int nx = 40, ny = 50;
    const double w = 595.0 / nx, h = 842.0 / ny;
    // The coordinates range over the page and 20 points around it (the edges bulge past the page).
    auto point = [&](double x, double y) {
        put16(data, int(std::lround((x + 20) / 635 * 65535)));
        put16(data, int(std::lround((y + 20) / 882 * 65535)));
    };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            data += char(0);
            const double x0 = i * w, y0 = j * h;
            // The edges bulge a little, so the patches are curved.
            point(x0, y0), point(x0 + 2, y0 + h / 3), point(x0 - 2, y0 + 2 * h / 3), point(x0, y0 + h);
            point(x0 + w / 3, y0 + h + 2), point(x0 + 2 * w / 3, y0 + h - 2), point(x0 + w, y0 + h);
            point(x0 + w + 2, y0 + 2 * h / 3), point(x0 + w - 2, y0 + h / 3), point(x0 + w, y0);
            point(x0 + 2 * w / 3, y0 - 2), point(x0 + w / 3, y0 + 2);
            for (int c = 0; c < 4; ++c) {
                const int ci = i + (c == 2 || c == 3), cj = j + (c == 1 || c == 2);
                data += char(ci * 255 / nx);
                data += char(cj * 255 / ny);
                data += char(255 - (ci + cj) * 255 / (nx + ny));
            }
        }
    const std::string shading = benchpdf::streamObject("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                                             "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [-20 615 -20 862 0 1 0 1 0 1]",
                                             data);
    return buildPdf(1, "/S sh", "<< /Shading << /S 3 0 R >> >>", {shading});
}

// 5,000 small shadings (a 50 x 100 grid of 11 x 8 point cells), each clipped to a rectangle of 10 x 7 points:
// radial balls, or axial ramps extended to the clip.
std::string smallShadingsPdf(bool radial) {
    std::string content;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 50; ++i) {
            char op[128];
            std::snprintf(op, sizeof op, "q 1 0 0 1 %d %d cm 0 0 10 7 re W n /S sh Q\n", 10 + i * 11, 10 + j * 8);
            content += op;
        }
    const std::string function = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0.2] /C1 [0.1 0.2 0.8] /N 1 >>";
    const std::string shading =
        radial ? "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [3 5 0.5 4 4 4] /Function " + function + " >>"
               : "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [2 0 8 3] /Extend [true true] /Function " +
                     function + " >>";
    return buildPdf(1, content, "<< /Shading << /S 3 0 R >> >>", {shading});
}

// A page of filled shapes in the patterns MetaPost's mpattern package writes: hatching of thin round-capped
// strokes in 2 x 4 point cells turned 45 degrees, checkerboards plain and slanted, diamonds turned and
// stretched, a brick outline and words set in a slanted cell; each pattern fills a disc and a square.
std::string metapostPatternsPdf() {
    struct Cell {
        const char* bbox;
        double xStep, yStep;
        const char* matrix;
        const char* body;
    };
    const Cell cells[] = {
        {"0 0 22.677 22.677", 22.677, 22.677, "1 0 0 1 0 0", "0 g 0 11.339 11.339 -11.339 re f 11.339 22.677 11.339 -11.339 re f"},
        {"-1 0 1 4", 2, 4, "0.707 0.707 -0.707 0.707 0 0", "q -1 4 2 -4 re W n 0 G 1 J 1 j 0.233 w 0 0 m 0 4 l S Q"},
        {"-1 0 1 4", 2, 4, "0.707 -0.707 0.707 0.707 0 0", "q -1 0 2 4 re W n 0 G 1 J 1 j 0.233 w 0 0 m 0 4 l S Q"},
        {"0 0 17.008 17.008", 17.008, 17.008, "1 0 0 1 0 0", "0.7 g 0 8.504 8.504 -8.504 re f 8.504 17.008 8.504 -8.504 re f"},
        {"0 0 5.669 5.669", 5.669, 5.669, "1 0 0.17 1 0 0", "q 0 0 5.669 5.669 re W n 0 g 0 0 m 2.835 0 l 2.835 2.835 l 0 2.835 l f 2.835 2.835 2.835 2.835 re f Q"},
        {"-8.018 0 8.018 16.035", 16.035, 16.035, "0.866 0.5 -0.5 0.866 0 0", "q -8.018 0 16.035 16.035 re W n 0.7 g 0 0 m 8.018 8.018 l 0 16.035 l -8.018 8.018 l f Q"},
        {"-4.009 0 4.009 8.018", 8.819, 5.345, "0.966 1.5 -0.327 2.598 0 0", "q -4.009 8.018 8.018 -8.018 re W n 0.5 g 0 0 m 4.009 4.009 l 0 8.018 l -4.009 4.009 l f Q"},
        {"0 0 11.339 22.677", 13.606, 27.212, "0.982 0.191 -0.093 1.001 0 0", "q 0 22.677 11.339 -22.677 re W n 0 G 0 J 1 j 0.48 w 5.669 0 m 11.339 11.339 l 5.669 22.677 l 0 11.339 l s 1 J 11.339 11.339 m 0 11.339 l 0 0 m 11.339 0 l 11.339 22.677 m 0 22.677 l S Q"},
        {"-4.702 -1.706 4.702 1.706", 9.405, 3.412, "1 0 0.17 1 0 0", "q -4.702 -1.706 9.405 3.412 re W n BT /F1 1 Tf 4.9813 0 0 4.9813 -4.7024 -1.6712 Tm 0 g (abcd) Tj ET Q"},
        {"-27.55 -2.177 27.55 2.177", 55.1, 4.355, "1 0 0.17 1 0 0", "q -27.55 -2.177 55.1 4.355 re W n BT /F1 1 Tf 4.9813 0 0 4.9813 -27.55 -1.2088 Tm 0 g [(xyz)-714.2(XYZ)-1453.2(ZYX)-1453.1(zyx)] TJ ET Q"},
    };
    const int count = int(sizeof cells / sizeof cells[0]);
    std::vector<std::string> extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"};
    std::string patterns, content;
    for (int i = 0; i < count; ++i) {
        const Cell& c = cells[i];
        // The pattern space follows the shape, as MetaPost places it.
        const double cx = 140 + (i % 2) * 260, cy = 720 - (i / 2) * 150;
        double m[6];
        std::sscanf(c.matrix, "%lf %lf %lf %lf %lf %lf", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
        char dict[320];
        std::snprintf(dict, sizeof dict, "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [%s] "
                      "/XStep %g /YStep %g /Matrix [%g %g %g %g %g %g] /Resources << /Font << /F1 3 0 R >> >>",
                      c.bbox, c.xStep, c.yStep, m[0], m[1], m[2], m[3], cx, cy);
        extra.push_back(benchpdf::streamObject(dict, c.body));
        patterns += "/P" + std::to_string(i) + " " + std::to_string(4 + i) + " 0 R ";
        char shapes[640];
        // A disc of radius 43 (four Bezier quarters) and a square of 57 beside it, both outlined.
        const double r = 43, k = 0.5523 * r, sx = cx + 60, sy = cy - 28;
        std::snprintf(shapes, sizeof shapes,
                      "/Pattern cs /P%d scn %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c "
                      "%g %g %g %g %g %g c b\n/P%d scn %g %g 57 57 re b\n",
                      i, cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k,
                      cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r,
                      cy, i, sx, sy);
        content += "0 G 0.48 w 1 j\n";
        content += shapes;
    }
    return buildPdf(1, content, "<< /Pattern << " + patterns + ">> >>", extra);
}

struct Case {
    const char* name;
    std::string (*make)();
    int firstPage, lastPage; // 0: every page
};

std::string corpusMpattern() { return ""; }

const Case kCases[] = {
    {"tiling-2pt-125k-tiles", [] { return tilingPdf(2, 2); }, 0, 0},
    {"tiling-1pt-500k-tiles", [] { return tilingPdf(1, 1); }, 0, 0},
    {"metapost-patterns", metapostPatternsPdf, 0, 0},
    {"corpus-mpattern-p1-2", corpusMpattern, 1, 2},
    {"gouraud-20k-random", [] { return gouraudPdf(true); }, 0, 0},
    {"gouraud-20k-smooth", [] { return gouraudPdf(false); }, 0, 0},
    {"coons-2000-patches", coonsPdf, 0, 0},
    {"radial-5000-small", [] { return smallShadingsPdf(true); }, 0, 0},
    {"axial-5000-small", [] { return smallShadingsPdf(false); }, 0, 0},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

// The file of a case: generated into the scratch folder, or the corpus file.
std::string casePath(const Case& c) {
    if (c.make == corpusMpattern) return corpusFile("deb-tl-metapost-mpattern_test.pdf");
    const std::string path = benchpdf::scratchDir("qm-bench-shadings") + "/" + c.name + ".pdf";
    const std::string data = c.make();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return path;
}

// Renders the pages; their count, or -1 when the document does not open.
int renderPages(const std::string& path, int first, int last) {
    PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
    if (!document.isOk()) return -1;
    const uint8_t white[3] = {255, 255, 255};
    RasterOutputDevice device(ColorMode::Rgb24, 1, false, white, true, true);
    device.beginDocument(document.xref());
    const int pages = document.catalog()->numPages();
    if (first == 0) first = 1, last = pages;
    last = std::min(last, pages);
    for (int n = first; n <= last; ++n) {
        try {
            document.displayPage(&device, n, kDpi, kDpi, 0, false, true, true);
        } catch (const GMemException&) {
        }
    }
    return last - first + 1;
}

// CPU seconds of one `mutool draw` over the same pages (render only), negative when mutool is missing.
double timeMutool(const std::string& path, int first, int last) {
    if (std::system("command -v mutool >/dev/null 2>&1") != 0) return -1;
    char options[64];
    std::snprintf(options, sizeof options, "mutool draw -q -r %d '", int(kDpi));
    std::string cmd = options;
    cmd += path;
    cmd += "'";
    if (first > 0) {
        std::snprintf(options, sizeof options, " %d-%d", first, last);
        cmd += options;
    }
    cmd += " >/dev/null 2>&1";
    const double start = childSeconds();
    if (std::system(cmd.c_str()) == -1) return -1;
    return childSeconds() - start;
}

void BM_Shadings(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::string path = casePath(c);
    state.SetLabel(c.name);
    if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        state.SkipWithError("no such file (the corpus rows need the shared corpus)");
        return;
    }
    const bool ownSettings = engineSettings == nullptr;
    if (ownSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    int pages = 0, mutoolRuns = 0;
    double ours = 0, mutool = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        pages = renderPages(path, c.firstPage, c.lastPage);
        ours += processSeconds() - start;
        if (pages < 0) {
            state.SkipWithError("cannot open the document");
            break;
        }
        state.PauseTiming();
        const double t = timeMutool(path, c.firstPage, c.lastPage);
        if (t >= 0) {
            mutool += t;
            ++mutoolRuns;
        }
        state.ResumeTiming();
    }
    setPageCounters(state, ours, mutool, mutoolRuns, pages);
    if (ownSettings) {
        delete engineSettings;
        engineSettings = nullptr;
    }
}

BENCHMARK(BM_Shadings)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
