#include "engine/core/ErrorReport.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/stream/Stream.h"

#include <cmath>

namespace {

// Sampled functions evaluate 2^m corners per output.
constexpr int maxSampledInputs = 16;
// Samples are held as doubles: 2^24 of them is 128 MB, well past any real colour table.
constexpr int64_t maxSampleCount = int64_t(1) << 24;

} // namespace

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
    sBuf.assign(size_t(1) << m, 0.0);

    OwnedObject o;
    dict->lookup("Size", o.out());
    if (!o->isArray() || o->getArray()->length() != m) {
        reportError(-1, "Function has missing or invalid size array");
        return;
    }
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

    samples.resize((size_t)total);
    ok = readSamples(obj, bits);
    if (!ok) samples.clear();
}

bool SampledFunction::readSamples(const PdfObject& obj, int bits) {
    Stream* str = obj.getStream();
    str->reset();
    double mul = 1.0 / (std::ldexp(1.0, bits) - 1.0);
    uint64_t buffer = 0;
    int bufferBits = 0;
    uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ((uint64_t(1) << bits) - 1);
    for (size_t i = 0; i < samples.size(); ++i) {
        while (bufferBits < bits) {
            int c = str->readChar();
            if (c < 0) {
                str->close();
                reportError(-1, "Sampled function stream ends before its samples");
                return false;
            }
            buffer = (buffer << 8) | (uint64_t)c;
            bufferBits += 8;
        }
        bufferBits -= bits;
        samples[i] = (double)((buffer >> bufferBits) & mask) * mul;
        buffer &= (uint64_t(1) << bufferBits) - 1;
    }
    str->close();
    return true;
}

std::unique_ptr<Function> SampledFunction::copy() const { return std::make_unique<SampledFunction>(*this); }

void SampledFunction::transform(const double* in, double* out) const {
    int e[maxSampledInputs][2];
    double efrac0[maxSampledInputs];
    double efrac1[maxSampledInputs];
    for (int i = 0; i < m; ++i) {
        double x = clipToInterval(in[i], domain[i][0], domain[i][1]);
        x = (x - domain[i][0]) * inputMul[i] + encode[i][0];
        if (!(x >= 0)) {
            x = 0;
        } else if (x > sampleSize[i] - 1) {
            x = sampleSize[i] - 1;
        }
        e[i][0] = (int)x;
        e[i][1] = e[i][0] + 1 >= sampleSize[i] ? e[i][0] : e[i][0] + 1;
        efrac1[i] = x - e[i][0];
        efrac0[i] = 1 - efrac1[i];
    }
    int corners = 1 << m;
    for (int j = 0; j < n; ++j) {
        for (int c = 0; c < corners; ++c) {
            int idx = j;
            for (int i = 0; i < m; ++i) idx += idxMul[i] * e[i][(c >> i) & 1];
            sBuf[c] = samples[idx];
        }
        for (int i = 0, t = corners; i < m; ++i, t >>= 1) {
            for (int k = 0; k < t; k += 2) sBuf[k >> 1] = efrac0[i] * sBuf[k] + efrac1[i] * sBuf[k + 1];
        }
        double v = decode[j][0] + (decode[j][1] - decode[j][0]) * sBuf[0];
        out[j] = clipToInterval(v, range[j][0], range[j][1]);
    }
}
