// Glyph bitmaps from the font engine (cache hits against FreeType renders), loading a display font, the
// engine settings every process makes, and the font-program parsers.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/Memory.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/FontEngine.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"

namespace {

// The glyph benchmarks share one loop that asks a font for the letters a to z in turn, through
// getGlyph for the cached case and makeGlyph for the rendered one. BM_DisplayFontLoad moves the
// engine and the font loading into the timed loop, and the last two time the engine settings and a
// TrueType parse with its rewrite. The fonts come from fixed system paths, and the benchmarks that
// need the Type 1 font are skipped with an error when it can't be loaded.
const char* const type1Path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const trueTypePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Equality is identity, so a new Key matches no other key and can't be taken for a font loaded
// under an earlier one.
struct Key : FontFileKeyBase {
    bool equals(const FontFileKeyBase& other) const override { return this == &other; }
};

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void glyphs(benchmark::State& state, bool cached) {
    FontEngine engine(true, true);
    std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path));
    if (!t1) {
        state.SkipWithError("font not installed");
        return;
    }
    EngineFontFile* program = engine.loadType1Font(new Key, type1Path, false, t1->encoding());
    // m scales the font to 12 units and t only flips the y axis, as bitmap rows run downwards.
    const double m[4] = {12, 0, 0, 12}, t[6] = {1, 0, 0, -1, 0, 0};
    EngineFont* font = engine.getFont(program, m, t);
    int32_t code = 'a';
    for (auto _ : state) {
        GlyphBitmap g;
        // In the cached case the first round through the 26 letters has to render them; later
        // rounds can find them in the cache.
        bool made = cached ? font->getGlyph(code, 0, 0, &g) : font->makeGlyph(code, 0, 0, &g);
        // Only a bitmap handed over to the caller is freed; one without ownsData still belongs to
        // the font, which may return it again.
        if (made && g.ownsData) freeMemory(g.data);
        benchmark::DoNotOptimize(g.data);
        code = code == 'z' ? 'a' : code + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GlyphCached(benchmark::State& state) { glyphs(state, true); }
void BM_GlyphRendered(benchmark::State& state) { glyphs(state, false); }

// A display font loaded for a PDF font of a new document: the face opened and the encoding's names
// found among the program's glyphs.
void BM_DisplayFontLoad(benchmark::State& state) {
    std::unique_ptr<Type1FontFile> t1(Type1FontFile::fromFile(type1Path));
    if (!t1) {
        state.SkipWithError("font not installed");
        return;
    }
    for (auto _ : state) {
        // A new engine for each iteration keeps fonts loaded by the previous one from shortening
        // the work.
        FontEngine engine(true, true);
        EngineFontFile* program = engine.loadType1Font(new Key, type1Path, false, t1->encoding());
        const double m[4] = {12, 0, 0, 12}, t[6] = {1, 0, 0, -1, 0, 0};
        benchmark::DoNotOptimize(engine.getFont(program, m, t));
    }
}

// What every process does before its first page: the settings, the standard fonts' files.
void BM_SettingsAtStart(benchmark::State& state) {
    for (auto _ : state) {
        EngineSettings settings(nullptr);
        settings.findBaseFontFiles(nullptr);
        benchmark::DoNotOptimize(settings.findFontFile(ByteString("Helvetica")));
    }
}

void BM_TrueTypeParseAndRewrite(benchmark::State& state) {
    std::string bytes = readAll(trueTypePath);
    for (auto _ : state) {
        std::unique_ptr<TrueTypeFontFile> f(TrueTypeFontFile::fromBuffer(bytes.data(), int32_t(bytes.size())));
        size_t written = 0;
        // A lambda without captures converts to a plain function pointer, so the counter travels
        // through the void* argument. The output is counted and dropped, which leaves out the cost
        // of storing it.
        if (f) f->rewrite([](void* c, const char*, int32_t n) { *static_cast<size_t*>(c) += size_t(n); }, &written);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_GlyphCached);
BENCHMARK(BM_GlyphRendered);
BENCHMARK(BM_DisplayFontLoad);
BENCHMARK(BM_SettingsAtStart);
BENCHMARK(BM_TrueTypeParseAndRewrite);
BENCHMARK_MAIN();
