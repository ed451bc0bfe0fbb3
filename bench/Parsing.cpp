// Lexer and parser throughput on content-stream text, and opening a large file's table with every object
// loaded (the file from the shared corpus with the most objects, most of them in object streams).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchCorpus.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Builds the same text on each call, since the operands come from the loop index: at i = 601 the
// line starts "q 1 0 0 1 1.5 601 cm /F6". The longest line is about 100 characters, so the
// 160-byte buffer never truncates one.
std::string contentText() {
    std::string text;
    char line[160];
    for (int i = 0; i < 40000; ++i) {
        std::snprintf(
            line, sizeof(line),
            "q 1 0 0 1 %d.5 %d cm /F%d 12 Tf BT [(Text %d) -250 (more)] TJ ET 0.25 g %d %d m %d %d l S Q\n",
            i % 600, i % 800, i % 7, i, i % 300, i % 200, i % 500, i % 400);
        text += line;
    }
    return text;
}

Stream* memoryStream(const std::string& text) {
    PdfObject noDictionary;
    noDictionary.initNull();
    return new MemorySourceStream(text.data(), 0, int64_t(text.size()), &noDictionary);
}

void lexContent(benchmark::State& state) {
    // Static, so the text is built once, outside the timed loop, even when the library calls this
    // function again to settle its iteration count. It also outlives the streams that are handed
    // its data pointer.
    static const std::string text = contentText();
    for (auto _ : state) {
        // A new lexer and stream per iteration, so that each pass starts at the first byte.
        PdfLexer lexer(nullptr, memoryStream(text));
        long tokens = 0;
        for (;;) {
            PdfObject token;
            lexer.nextToken(&token);
            // The end test is read before the token is released, and the end token itself is not
            // counted.
            bool end = token.isEOF();
            token.release();
            if (end) break;
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(lexContent);

void parseContent(benchmark::State& state) {
    static const std::string text = contentText();
    for (auto _ : state) {
        PdfParser parser(nullptr, new PdfLexer(nullptr, memoryStream(text)), false);
        long objects = 0;
        for (;;) {
            PdfObject object;
            parser.readObject(&object);
            bool end = object.isEOF();
            object.release();
            if (end) break;
            ++objects;
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(parseContent);

void loadEveryObject(benchmark::State& state) {
    std::string path = corpusFile("deb-tl-latex-rec-lwarp.pdf");
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        state.SkipWithError("corpus file missing (set QUILLMARK_CORPUS)");
        return;
    }
    // Summed over all iterations, so the rate counter below divides it by elapsed time to give
    // objects per second.
    long loaded = 0;
    for (auto _ : state) {
        PdfObject noDictionary;
        noDictionary.initNull();
        FileSourceStream stream(file, 0, false, 0, &noDictionary);
        stream.reset();
        // Declared after the stream it points to, so it is destroyed first. Building it here puts
        // the table's construction inside the measured time.
        CrossReferenceTable table(&stream);
        for (int32_t n = 0; n < table.size(); ++n) {
            const CrossReferenceEntry& e = table.entry(n);
            if (e.type == CrossReferenceType::Free) continue;
            PdfObject object;
            // Objects inside object streams have generation 0 by definition, so only uncompressed
            // entries pass their own.
            table.loadObject(n, e.type == CrossReferenceType::Uncompressed ? e.generation : 0, &object);
            loaded += !object.isNull();
            object.release();
        }
    }
    // Closed only after the loop, because every iteration's stream reads through this one handle.
    std::fclose(file);
    state.counters["objects"] = benchmark::Counter(double(loaded), benchmark::Counter::kIsRate);
}
BENCHMARK(loadEveryObject)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
