// Rasterizer painting at page size (US Letter at 150 dpi, BGR, as the converter renders pages).
// Each benchmark runs the fast painters (arg 0) and the plain per-pixel reference (arg 1).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/raster/Rasterizer.h"

namespace {

constexpr int kPageW = 1275, kPageH = 1650;

struct Page {
    explicit Page(bool aa, bool reference)
        : bitmap(kPageW, kPageH, 4, ColorMode::Bgr24, false, false), raster(&bitmap, aa, nullptr) {
        raster.setReferenceMode(reference);
        const uint8_t white[3] = {255, 255, 255};
        raster.clear(white, 255);
    }
    PageBitmap bitmap;
    Rasterizer raster;
};

std::vector<RasterPath> randomPolygons(int count, double size) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(0, kPageW), py(0, kPageH), d(-size, size);
    std::vector<RasterPath> paths;
    for (int i = 0; i < count; ++i) {
        RasterPath p;
        double cx = px(rng), cy = py(rng);
        p.moveTo(cx + d(rng), cy + d(rng));
        for (int k = 0; k < 4; ++k) p.lineTo(cx + d(rng), cy + d(rng));
        p.curveTo(cx + d(rng), cy + d(rng), cx + d(rng), cy + d(rng), cx + d(rng), cy + d(rng));
        p.close();
        paths.push_back(std::move(p));
    }
    return paths;
}

// An open line through random points of the page.
RasterPath randomPolyline(unsigned seed, int segments) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(0, kPageW), py(0, kPageH);
    RasterPath p;
    p.moveTo(px(rng), py(rng));
    for (int i = 0; i < segments; ++i) p.lineTo(px(rng), py(rng));
    return p;
}

void label(benchmark::State& state) { state.SetLabel(state.range(0) ? "reference" : "fast"); }

void BM_FillLargePolygons(benchmark::State& state) {
    Page page(state.range(1), state.range(0));
    auto paths = randomPolygons(20, 400);
    page.raster.setFillPattern(std::make_unique<SolidColor>(200, 40, 10));
    for (auto _ : state)
        for (auto& p : paths) page.raster.fill(p, false);
    label(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_FillLargePolygons)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"ref", "aa"})->Unit(benchmark::kMillisecond);

void BM_FillTranslucentPage(benchmark::State& state) {
    Page page(state.range(1), state.range(0));
    page.raster.setFillAlpha(0.5);
    RasterPath rect;
    rect.moveTo(0, 0);
    rect.lineTo(kPageW, 0);
    rect.lineTo(kPageW, kPageH);
    rect.lineTo(0, kPageH);
    rect.close();
    for (auto _ : state) page.raster.fill(rect, false);
    label(state);
}
BENCHMARK(BM_FillTranslucentPage)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"ref", "aa"})->Unit(benchmark::kMillisecond);

void BM_FillSoftMasked(benchmark::State& state) {
    Page page(true, state.range(0));
    auto* mask = new PageBitmap(kPageW, kPageH, 1, ColorMode::Gray8, false, true);
    for (int y = 0; y < kPageH; ++y)
        for (int x = 0; x < kPageW; ++x) mask->rows[int64_t(y) * kPageW + x] = uint8_t(x ^ y);
    page.raster.setSoftMask(mask);
    auto paths = randomPolygons(20, 400);
    for (auto _ : state)
        for (auto& p : paths) page.raster.fill(p, false);
    label(state);
}
BENCHMARK(BM_FillSoftMasked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillBilevelHalftone(benchmark::State& state) {
    PageBitmap bitmap(kPageW, kPageH, 1, ColorMode::Bilevel, false, false);
    Rasterizer raster(&bitmap, false, nullptr);
    raster.setReferenceMode(state.range(0));
    const uint8_t white[3] = {255, 255, 255};
    raster.clear(white, 255);
    raster.setFillPattern(std::make_unique<SolidColor>(128, 128, 128));
    auto paths = randomPolygons(20, 400);
    for (auto _ : state)
        for (auto& p : paths) raster.fill(p, false);
    label(state);
}
BENCHMARK(BM_FillBilevelHalftone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillSmallShapes(benchmark::State& state) {
    Page page(true, state.range(0));
    auto paths = randomPolygons(2000, 6);
    for (auto _ : state)
        for (auto& p : paths) page.raster.fill(p, false);
    label(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_FillSmallShapes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StrokeWide(benchmark::State& state) {
    Page page(true, state.range(0));
    page.raster.setLineWidth(3);
    page.raster.setLineJoin(1);
    page.raster.setLineCap(1);
    const RasterPath p = randomPolyline(3, 200);
    for (auto _ : state) page.raster.stroke(p);
    label(state);
}
BENCHMARK(BM_StrokeWide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A wide line of many long segments across the page: thousands of outline edges cross every row.
void BM_StrokeWideManySegments(benchmark::State& state) {
    Page page(true, false);
    page.raster.setLineWidth(4);
    page.raster.setLineJoin(int32_t(state.range(0)));
    page.raster.setLineCap(1);
    const RasterPath p = randomPolyline(5, int(state.range(1)));
    for (auto _ : state) page.raster.stroke(p);
    state.SetLabel(state.range(0) == 1 ? "round joins" : "miter joins");
}
BENCHMARK(BM_StrokeWideManySegments)
    ->ArgsProduct({{0, 1}, {2000, 20000}})
    ->ArgNames({"join", "segments"})
    ->Unit(benchmark::kMillisecond);

void BM_StrokeThinDashed(benchmark::State& state) {
    Page page(true, state.range(0));
    const double dash[2] = {6, 3};
    page.raster.setLineDash(dash, 2, 0);
    const RasterPath p = randomPolyline(4, 2000);
    for (auto _ : state) page.raster.stroke(p);
    label(state);
}
BENCHMARK(BM_StrokeThinDashed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Thin lines reaching tens of millions of pixels past the page on both sides: the cost is what lies
// inside the clip, not their length.
void BM_StrokeThinFarOffThePage(benchmark::State& state) {
    Page page(false, state.range(0));
    RasterPath p;
    p.moveTo(-3e7, -3e7);
    p.lineTo(3e7, 3e7);
    p.moveTo(-1e7, 800.5);
    p.lineTo(1e7, 800.5);
    for (auto _ : state) page.raster.stroke(p);
    label(state);
}
BENCHMARK(BM_StrokeThinFarOffThePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct ImageSource {
    const std::vector<uint8_t>* pixels;
    int rowBytes, row = 0;
};

bool rowsOf(void* p, uint8_t* out, uint8_t*) {
    auto* s = static_cast<ImageSource*>(p);
    std::memcpy(out, s->pixels->data() + size_t(s->row++) * s->rowBytes, size_t(s->rowBytes));
    return true;
}

void BM_DrawImage(benchmark::State& state) {
    Page page(true, state.range(0));
    const int w = int(state.range(1)), h = w * 4 / 3;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    std::mt19937 rng(5);
    for (auto& v : pixels) v = uint8_t(rng());
    // Flipped, as PDF images arrive, filling the page.
    const double m[6] = {double(kPageW), 0, 0, -double(kPageH), 0, double(kPageH)};
    for (auto _ : state) {
        ImageSource src{&pixels, w * 3};
        page.raster.drawImage(rowsOf, &src, ColorMode::Bgr24, false, w, h, m);
    }
    label(state);
}
BENCHMARK(BM_DrawImage)->ArgsProduct({{0, 1}, {300, 3000}})->ArgNames({"ref", "w"})->Unit(benchmark::kMillisecond);

// A 2 x 2 image scaled tens of millions of times past the page, upright and sheared (whose rows cannot
// be passed by wholesale): the cost is the page's pixels, not the image's.
void BM_DrawImageFarBeyondThePage(benchmark::State& state) {
    Page page(true, false);
    const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const bool sheared = state.range(0) != 0;
    const double upright[6] = {4e7, 0, 0, 4e7, -2e7, -2e7};
    const double shear[6] = {2e6, 1, 0, 2e6, -1e6, -1e6};
    for (auto _ : state) {
        ImageSource src{&pixels, 6};
        page.raster.drawImage(rowsOf, &src, ColorMode::Bgr24, false, 2, 2, sheared ? shear : upright);
    }
    state.SetLabel(sheared ? "sheared" : "upright");
}
BENCHMARK(BM_DrawImageFarBeyondThePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 10 x 12 anti-aliased glyph: a third blank, the rest half full, half partial coverage.
GlyphBitmap sampleGlyph(std::vector<uint8_t>& coverage) {
    coverage.resize(10 * 12);
    std::mt19937 rng(6);
    for (auto& v : coverage) v = uint8_t(rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : rng());
    GlyphBitmap g;
    g.width = 10;
    g.height = 12;
    g.antialiased = true;
    g.data = coverage.data();
    g.y = 10;
    return g;
}

void BM_Glyphs(benchmark::State& state) {
    Page page(true, state.range(0));
    std::vector<uint8_t> coverage;
    const GlyphBitmap g = sampleGlyph(coverage);
    for (auto _ : state)
        for (int line = 0; line < 60; ++line)
            for (int col = 0; col < 100; ++col) page.raster.fillGlyph(20 + col * 12.3, 40 + line * 26.0, g);
    label(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * 6000);
}
BENCHMARK(BM_Glyphs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A page as the output device paints it: an alpha plane, cleared to the paper under alpha 0, text, and
// the page composited over the paper at the end. Each iteration is one whole page.
void BM_TextPageCycle(benchmark::State& state) {
    PageBitmap bitmap(kPageW, kPageH, 1, ColorMode::Bgr24, true, false);
    Rasterizer raster(&bitmap, true, nullptr);
    std::vector<uint8_t> coverage;
    const GlyphBitmap g = sampleGlyph(coverage);
    const uint8_t paper[3] = {255, 255, 255};
    for (auto _ : state) {
        raster.clear(paper, 0);
        for (int line = 0; line < 50; ++line)
            for (int col = 0; col < 90; ++col) raster.fillGlyph(80 + col * 12.3, 120 + line * 28.0, g);
        raster.compositeBackground(paper);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4500);
}
BENCHMARK(BM_TextPageCycle)->Unit(benchmark::kMillisecond);

// The background composite alone over a page of mixed alpha (a fresh rasterizer, so every row).
void BM_CompositeBackground(benchmark::State& state) {
    PageBitmap bitmap(kPageW, kPageH, 1, ColorMode::Bgr24, true, false);
    std::mt19937 rng(8);
    for (int y = 0; y < kPageH; ++y) std::memset(bitmap.rowPointer(y), 90, size_t(3) * kPageW);
    for (int64_t i = 0; i < int64_t(kPageW) * kPageH; ++i) {
        const uint32_t r = rng() % 100;
        bitmap.alphaPlane[i] = uint8_t(r < 70 ? 0 : r < 85 ? 255 : rng());
    }
    Rasterizer raster(&bitmap, true, nullptr);
    const uint8_t paper[3] = {255, 250, 240};
    for (auto _ : state) raster.compositeBackground(paper);
}
BENCHMARK(BM_CompositeBackground)->Unit(benchmark::kMillisecond);

// Every pixel of the page tested against a clip of many small shapes (a clip to text outlines), row by
// row as images and groups are composited under a clip.
void BM_ClipTestPixels(benchmark::State& state) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> px(0, kPageW), py(0, kPageH), d(2, 9);
    RasterPath shapes;
    for (int i = 0; i < 400; ++i) {
        const double x = px(rng), y = py(rng) / 8 + 700, w = d(rng);
        shapes.moveTo(x, y);
        shapes.lineTo(x + w, y + 1);
        shapes.lineTo(x + w - 1, y + 2 * w);
        shapes.lineTo(x - 1, y + 2 * w - 1);
        shapes.close();
    }
    ClipRegion clip(0, 0, kPageW, kPageH, false);
    clip.clipToPath(shapes, RasterMatrix{}, 1.0, false);
    int64_t inside = 0;
    for (auto _ : state)
        for (int y = 680; y < 940; ++y)
            for (int x = 0; x < kPageW; ++x) inside += clip.test(x, y);
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(int64_t(state.iterations()) * 260 * kPageW);
}
BENCHMARK(BM_ClipTestPixels)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
