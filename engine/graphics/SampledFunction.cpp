/*
 * Evaluates functions defined by a grid of samples over up to 16 inputs. The constructor validates
 * the dictionary, derives the index strides and input scaling, and sets ok only once a sample
 * table is there. loadSamples gets that table from the innermost FunctionTables alive on the
 * thread, or has readSamples unpack the stream into doubles from 0 to 1. transform then locates
 * the grid cell, blends its corners itself or through simplex, and maps the result through decode
 * and range. Two thread-local variables carry the current FunctionTables and a running count of
 * decoded samples.
 */
#include "engine/core/ErrorReport.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/Stream.h"

#include <algorithm>
#include <cmath>

namespace {

// Also the length of the fixed arrays in transform and simplex, so the constructor has to refuse a
// larger m before either can run.
constexpr int maxSampledInputs = 16;
// Samples are held as doubles: 2^24 of them is 128 MB, well past any real colour table.
constexpr int64_t maxSampleCount = int64_t(1) << 24;
// Inputs that fall between samples are interpolated multilinearly, 2^k corners for k such inputs,
// up to this many; beyond it over a simplex of the cell (k + 1 corners), so that an evaluation costs
// in proportion to the inputs, not to 2^inputs.
constexpr int maxMultilinearInputs = 8;

thread_local int64_t samplesRead = 0;
thread_local FunctionTables* currentTables = nullptr;

} // namespace

// Instances form a stack per thread: the newest becomes current and the destructor brings back the
// one before. They must therefore be destroyed in reverse order, on the thread that made them.
FunctionTables::FunctionTables() : previous(currentTables) { currentTables = this; }

FunctionTables::~FunctionTables() { currentTables = previous; }

// Reading the count also clears it, so two calls in a row give the second caller 0. Tables reused
// from a FunctionTables add nothing to it, while a stream that ends early still adds the samples
// it gave.
int64_t Function::takeSamplesRead() {
    const int64_t n = samplesRead;
    samplesRead = 0;
    return n;
}

SampledFunction::SampledFunction(const PdfObject& obj, const Dictionary* dict) {
    if (!initCommon(dict)) return;
    if (!hasRange) {
        reportError(-1, "Type 0 function is missing range");
        return;
    }
    if (m > maxSampledInputs) {
        reportError(-1, "Sampled functions with more than {0:d} inputs are unsupported", maxSampledInputs);
        return;
    }
    if (!obj.isStream()) {
        reportError(-1, "Type 0 function isn't a stream");
        return;
    }
    for (int i = 0; i < m; ++i) {
        // inputMul divides by the width of the domain.
        if (!(domain[i][0] < domain[i][1])) {
            reportError(-1, "Type 0 function has an empty domain");
            return;
        }
    }
    // Scratch for the corner values in transform: 8 entries for 3 inputs, and 256 from 8 inputs
    // on, since simplex does not use it. As transform writes here, one object must not be
    // evaluated by two threads at once.
    sBuf.assign(size_t(1) << std::min(m, maxMultilinearInputs), 0.0);

    OwnedObject o;
    dict->lookup("Size", o.out());
    if (!o->isArray() || o->getArray()->length() != m) {
        reportError(-1, "Function has missing or invalid size array");
        return;
    }
    // Checking after every factor keeps the product from overflowing: a total of at most 2^24
    // times one int stays far inside 64 bits. The same bound lets the strides and sample indices
    // be plain ints.
    int64_t total = n;
    for (int i = 0; i < m; ++i) {
        OwnedObject e;
        o->getArray()->get(i, e.out());
        if (!e->isInt()) {
            reportError(-1, "Illegal value in function size array");
            return;
        }
        sampleSize[i] = e->getInt();
        if (sampleSize[i] < 1) {
            reportError(-1, "Function size array holds a size below 1");
            return;
        }
        total *= sampleSize[i];
        if (total > maxSampleCount) {
            reportError(-1, "Sampled function has too many samples");
            return;
        }
    }
    // The outputs of one grid point lie side by side and the first input varies fastest. With n =
    // 3 and sizes 4 and 5 the strides are 3 and 12, so point (2, 1) starts at 2 * 3 + 1 * 12 = 18.
    idxMul[0] = n;
    for (int i = 1; i < m; ++i) idxMul[i] = idxMul[i - 1] * sampleSize[i - 1];

    int bits;
    if (!dictInt(dict, "BitsPerSample", &bits)) {
        reportError(-1, "Function has missing or invalid BitsPerSample");
        return;
    }
    if (bits < 1 || bits > 32) {
        reportError(-1, "Function has invalid BitsPerSample {0:d}", bits);
        return;
    }

    dict->lookup("Encode", o.out());
    if (o->isArray() && o->getArray()->length() == 2 * m) {
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < 2; ++j) {
                if (!arrayNumberAt(o->getArray(), 2 * i + j, &encode[i][j])) {
                    reportError(-1, "Illegal value in function encode array");
                    return;
                }
            }
        }
    } else {
        // Without a usable Encode the domain spans the whole grid: domain 0 to 1 with size 5
        // encodes to 0 to 4, which makes inputMul 4.
        for (int i = 0; i < m; ++i) {
            encode[i][0] = 0;
            encode[i][1] = sampleSize[i] - 1;
        }
    }
    for (int i = 0; i < m; ++i) {
        inputMul[i] = (encode[i][1] - encode[i][0]) / (domain[i][1] - domain[i][0]);
    }

    // Decode: exactly 2n numbers, otherwise the Range.
    bool haveDecode = false;
    dict->lookup("Decode", o.out());
    if (o->isArray() && o->getArray()->length() == 2 * n) {
        haveDecode = true;
        // One entry that is not a number drops the whole array, including the pairs already read,
        // because the fallback below rewrites every output.
        for (int i = 0; i < n && haveDecode; ++i) {
            for (int j = 0; j < 2 && haveDecode; ++j) haveDecode = arrayNumberAt(o->getArray(), 2 * i + j, &decode[i][j]);
        }
    }
    if (!haveDecode) {
        for (int i = 0; i < n; ++i) {
            decode[i][0] = range[i][0];
            decode[i][1] = range[i][1];
        }
    }

    samples = loadSamples(obj, bits, total);
    ok = samples != nullptr;
}

std::shared_ptr<const std::vector<double>> SampledFunction::loadSamples(const PdfObject& obj, int bits,
                                                                         int64_t total) {
    FunctionTables* kept = currentTables;
    SourceStream* base = obj.getStream()->baseStream();
    // Sharing relies on the start offset to identify the data, which is used just for streams that
    // rest on a FileSourceStream; others are decoded each time.
    if (!kept || !base || !dynamic_cast<FileSourceStream*>(base)) return readSamples(obj, bits, total);
    // The bit width and the count belong to the key because the same bytes cut up differently give
    // another table.
    const FunctionTables::Key key{base->startOffset(), bits, total};
    auto found = kept->tables.find(key);
    if (found != kept->tables.end()) return found->second;
    std::shared_ptr<const std::vector<double>> table = readSamples(obj, bits, total);
    // A table over the budget is still returned, just not kept. A failed read is not kept either,
    // so the next function on that data tries again.
    if (table && kept->heldSamples + total <= FunctionTables::maxHeldSamples) {
        kept->tables.emplace(key, table);
        kept->heldSamples += total;
    }
    return table;
}

std::shared_ptr<const std::vector<double>> SampledFunction::readSamples(const PdfObject& obj, int bits,
                                                                         int64_t total) {
    Stream* str = obj.getStream();
    str->reset();
    // Scales the largest raw value to 1: with 8 bits a sample of 255 is multiplied by 1/255.
    double mul = 1.0 / (std::ldexp(1.0, bits) - 1.0);
    uint64_t buffer = 0;
    int bufferBits = 0;
    uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ((uint64_t(1) << bits) - 1);
    // The table grows with the data: a large Size over a short stream costs no more than its data.
    std::vector<double> samples;
    samples.reserve(size_t(std::min<int64_t>(total, 1 << 16)));
    for (int64_t i = 0; i < total; ++i) {
        // Samples are packed high bit first with no padding between them. For 12 bits two bytes
        // are read, the upper 12 bits are used and 4 stay for the next sample. At most 31 bits are
        // left over when a byte is added, so 64 bits are ample.
        while (bufferBits < bits) {
            int c = str->readChar();
            if (c < 0) {
                str->close();
                samplesRead += int64_t(samples.size());
                reportError(-1, "Sampled function stream ends before its samples");
                return nullptr;
            }
            buffer = (buffer << 8) | (uint64_t)c;
            bufferBits += 8;
        }
        bufferBits -= bits;
        samples.push_back((double)((buffer >> bufferBits) & mask) * mul);
        buffer &= (uint64_t(1) << bufferBits) - 1;
    }
    str->close();
    samplesRead += total;
    return std::make_shared<const std::vector<double>>(std::move(samples));
}

std::unique_ptr<Function> SampledFunction::copy() const { return std::make_unique<SampledFunction>(*this); }

void SampledFunction::transform(const double* in, double* out) const {
    int e[maxSampledInputs][2];
    double efrac0[maxSampledInputs];
    double efrac1[maxSampledInputs];
    for (int i = 0; i < m; ++i) {
        double x = clipToInterval(in[i], domain[i][0], domain[i][1]);
        x = (x - domain[i][0]) * inputMul[i] + encode[i][0];
        // Written as a negation so that NaN also lands on 0; converting NaN to int below would be
        // undefined.
        if (!(x >= 0)) {
            x = 0;
        } else if (x > sampleSize[i] - 1) {
            x = sampleSize[i] - 1;
        }
        e[i][0] = (int)x;
        // On the last sample there is no upper neighbour, so both indices are the same. For size 5
        // and x = 1.2 the pair is 1 and 2, with weights 0.8 and 0.2.
        e[i][1] = e[i][0] + 1 >= sampleSize[i] ? e[i][0] : e[i][0] + 1;
        efrac1[i] = x - e[i][0];
        efrac0[i] = 1 - efrac1[i];
    }
    // Inputs on a sample (no fraction) take one corner: interpolating along them changes nothing, so
    // they are left out and the result is the same to the bit.
    int base = 0, k = 0;
    int dims[maxSampledInputs];
    for (int i = 0; i < m; ++i) {
        base += idxMul[i] * e[i][0];
        if (efrac1[i] != 0 && e[i][1] != e[i][0]) dims[k++] = i;
    }
    if (k > maxMultilinearInputs) {
        simplex(dims, k, base, e, efrac1, out);
        return;
    }
    int corners = 1 << k;
    for (int j = 0; j < n; ++j) {
        // Bit d of c selects the upper neighbour along dims[d]; with k = 0 the single corner is
        // the sample itself.
        for (int c = 0; c < corners; ++c) {
            int idx = base + j;
            for (int d = 0; d < k; ++d)
                if ((c >> d) & 1) idx += idxMul[dims[d]];
            sBuf[c] = (*samples)[idx];
        }
        // Each pass blends away one input and halves the list, 4 values to 2 to 1 for k = 2. The
        // current input is the lowest bit left, so its two corners are neighbours. Writing in
        // place works because slot q / 2 is not read again in that pass.
        for (int d = 0, t = corners; d < k; ++d, t >>= 1) {
            const int i = dims[d];
            for (int q = 0; q < t; q += 2) sBuf[q >> 1] = efrac0[i] * sBuf[q] + efrac1[i] * sBuf[q + 1];
        }
        double v = decode[j][0] + (decode[j][1] - decode[j][0]) * sBuf[0];
        out[j] = clipToInterval(v, range[j][0], range[j][1]);
    }
}

void SampledFunction::simplex(const int* dims, int k, int base, const int (*e)[2], const double* frac,
                              double* out) const {
    // The simplex of the cell that holds the point: from the cell's low corner, one step along each
    // input in order of falling fraction; the corners' weights are the differences of the fractions.
    int order[maxSampledInputs];
    std::copy(dims, dims + k, order);
    std::stable_sort(order, order + k, [&](int a, int b) { return frac[a] > frac[b]; });
    double acc[maxFunctionOutputs];
    int idx = base;
    // Needs k of at least 1. For fractions 0.7 and 0.2 the weights are 0.3 at the low corner, 0.5
    // after the first step and 0.2 after the second, which add up to 1.
    double weight = 1 - frac[order[0]];
    for (int j = 0; j < n; ++j) acc[j] = weight * (*samples)[idx + j];
    for (int d = 0; d < k; ++d) {
        const int i = order[d];
        // The index difference is 1 here, as transform leaves out inputs whose two indices agree.
        idx += idxMul[i] * (e[i][1] - e[i][0]);
        weight = frac[i] - (d + 1 < k ? frac[order[d + 1]] : 0);
        for (int j = 0; j < n; ++j) acc[j] += weight * (*samples)[idx + j];
    }
    for (int j = 0; j < n; ++j) {
        double v = decode[j][0] + (decode[j][1] - decode[j][0]) * acc[j];
        out[j] = clipToInterval(v, range[j][0], range[j][1]);
    }
}
