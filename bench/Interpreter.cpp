// The content interpreter's own cost: parsing, dispatch and state changes on a device that draws nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/core/Memory.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/OutputDevice.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Answers the three capability questions with yes and leaves every other call to the base class.
class NullDevice : public OutputDevice {
public:
    bool hasTopDownYAxis() override { return true; }
    bool wantsGlyphCalls() override { return true; }
    bool runsType3Glyphs() override { return true; }
};

PdfObject contentStream(const std::string& data) {
    char* buffer = (char*)allocMemory((int32_t)data.size() + 1);
    std::memcpy(buffer, data.data(), data.size());
    PdfObject dict;
    dict.initNull();
    auto* stream = new MemorySourceStream(buffer, 0, (int64_t)data.size(), &dict);
    // Hands the allocated buffer over to the stream, so this function does not free it.
    stream->ownsBuffer = true;
    PdfObject obj;
    obj.initStream(stream);
    return obj;
}

// Joins 10000 copies of unit into one stream before timing starts, then interprets it with a new
// interpreter on each pass. unitOperators must match the operators in unit, since the reported
// rate rests on it: 5 operators make 50000 items a pass.
void run(benchmark::State& state, const std::string& unit, int64_t unitOperators) {
    std::string data;
    const int repeat = 10000;
    for (int i = 0; i < repeat; ++i) data += unit;
    PdfObject content = contentStream(data);
    NullDevice device;
    double box[4] = {0, 0, 612, 792};
    for (auto _ : state) {
        ContentInterpreter interpreter(nullptr, &device, 1, nullptr, 72, 72, box, nullptr, 0, nullptr, nullptr);
        interpreter.display(&content, true);
    }
    state.SetItemsProcessed(state.iterations() * repeat * unitOperators);
    // Released after the last pass, because all passes read the same object.
    content.release();
}

void BM_PathsAndFills(benchmark::State& state) {
    // The five operators are m, l, c, h and f.
    run(state, "10.5 20 m 30 40 l 50.25 60 70 80 90 100 c h f\n", 5);
}
BENCHMARK(BM_PathsAndFills);

void BM_StateAndColour(benchmark::State& state) {
    // The seven are q, cm, g, RG, w, d and Q; q and Q balance, so the state stack does not grow
    // over the repeats.
    run(state, "q 1 0 0 1 5 5 cm 0.5 g 1 0 0 RG 2 w [3 1] 0 d Q\n", 7);
}
BENCHMARK(BM_StateAndColour);

} // namespace

BENCHMARK_MAIN();
