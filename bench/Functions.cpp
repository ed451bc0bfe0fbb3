// Per-evaluation cost of the PDF functions and the per-pixel cost of image sample conversion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/core/Memory.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Measures single evaluations of a PostScript calculator function and of a three-input sampled
// function, and the conversion of single CMYK pixels to RGB. The helpers build each function's
// dictionary and stream in memory, and Function::parse turns them into a function before the timed
// loop, so parsing isn't counted. Each loop changes its input every time, so that no call repeats
// the one before.
void add(PdfObject* dict, const char* key, PdfObject value) { dict->getDictionary()->add(copyCString(key), &value); }

PdfObject numbers(std::initializer_list<double> values, bool integers) {
    PdfObject a;
    a.initArray(nullptr);
    for (double v : values) {
        PdfObject e;
        if (integers) {
            e.initInt((int32_t)v);
        } else {
            e.initReal(v);
        }
        a.getArray()->append(&e);
    }
    return a;
}

PdfObject integer(int v) {
    PdfObject o;
    o.initInt(v);
    return o;
}

PdfObject streamOf(PdfObject dict, const std::string& data) {
    // The stream needs its own copy: data can be a temporary made from a literal, which is gone
    // once the caller's statement ends. ownsBuffer then hands the copy to the stream.
    char* buffer = (char*)allocMemory((int32_t)data.size() + 1);
    std::memcpy(buffer, data.data(), data.size());
    auto* s = new MemorySourceStream(buffer, 0, (int64_t)data.size(), &dict);
    s->ownsBuffer = true;
    PdfObject o;
    o.initStream(s);
    return o;
}

void BM_PostScriptFunction(benchmark::State& state) {
    PdfObject dict;
    dict.initDictionary(nullptr);
    add(&dict, "FunctionType", integer(4));
    add(&dict, "Domain", numbers({0, 1}, false));
    add(&dict, "Range", numbers({0, 1, 0, 1, 0, 1, 0, 1}, false));
    // Leaves four results, one for each pair in Range. With 0.6 the if branch gives 1 - 0.6 = 0.4,
    // and the rest yields 0.12, 0.236, 0.044 and 0.2.
    PdfObject obj = streamOf(dict, "{ dup 0.5 gt { 1 exch sub } if dup 0.3 mul exch dup 0.59 mul exch dup 0.11 mul "
                                   "exch 2 div }");
    auto f = Function::parse(obj);
    double in[maxFunctionInputs] = {}, out[maxFunctionOutputs];
    double x = 0;
    for (auto _ : state) {
        in[0] = x;
        // The sweep from 0 to about 1 takes the program both through its if branch and past it.
        x = x > 1 ? 0 : x + 0.001;
        f->transform(in, out);
        benchmark::DoNotOptimize(out[0]);
    }
    obj.release();
}
BENCHMARK(BM_PostScriptFunction);

void BM_SampledFunction3D(benchmark::State& state) {
    PdfObject dict;
    dict.initDictionary(nullptr);
    add(&dict, "FunctionType", integer(0));
    add(&dict, "Domain", numbers({0, 1, 0, 1, 0, 1}, false));
    add(&dict, "Range", numbers({0, 1, 0, 1, 0, 1, 0, 1}, false));
    add(&dict, "Size", numbers({17, 17, 17}, true));
    add(&dict, "BitsPerSample", integer(8));
    // A grid of 17 x 17 x 17 points with four one-byte outputs each: 19652 bytes.
    std::string samples(17 * 17 * 17 * 4, '\0');
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (char)(i * 7);
    PdfObject obj = streamOf(dict, samples);
    auto f = Function::parse(obj);
    double in[maxFunctionInputs] = {}, out[maxFunctionOutputs];
    double x = 0;
    for (auto _ : state) {
        in[0] = x;
        in[1] = 1 - x;
        in[2] = x * 0.5;
        x = x > 1 ? 0 : x + 0.001;
        f->transform(in, out);
        benchmark::DoNotOptimize(out[0]);
    }
    obj.release();
}
BENCHMARK(BM_SampledFunction3D);

void BM_ImageSampleConverterRGB(benchmark::State& state) {
    PdfObject none;
    none.initNull();
    ImageSampleConverter converter(8, none, std::make_unique<DeviceCMYKColorSpace>());
    unsigned char px[4] = {10, 20, 30, 40};
    RGBColor rgb;
    for (auto _ : state) {
        // The first component wraps from 255 to 0, so the pixel differs from the previous one in
        // every iteration.
        px[0] = (unsigned char)(px[0] + 1);
        converter.toRGB(px, &rgb);
        benchmark::DoNotOptimize(rgb.r);
    }
}
BENCHMARK(BM_ImageSampleConverterRGB);

} // namespace

BENCHMARK_MAIN();
