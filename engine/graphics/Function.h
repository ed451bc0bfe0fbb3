#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class PdfObject;
class Dictionary;

// Every function has at most this many inputs and outputs; callers pass transform() arrays of this
// size, so a function never reads or writes past them.
constexpr int maxFunctionInputs = 32;
constexpr int maxFunctionOutputs = 32;

// Stitching functions nest; real files use one or two levels, and references may form a cycle.
constexpr int maxFunctionDepth = 8;
// A stitching tree may share sub-functions (a DAG), which no cycle test catches; this many function
// objects per top-level parse is far beyond any real file.
constexpr int maxFunctionsPerParse = 1024;

struct FunctionParseContext;

// A PDF function: m inputs to n outputs.
class Function {
public:
    virtual ~Function() = default;
    virtual std::unique_ptr<Function> copy() const = 0;
    // -1 identity, 0 sampled, 2 exponential, 3 stitching, 4 PostScript.
    virtual int type() const = 0;
    // Reads m inputs and writes n outputs (arrays of at least maxFunctionInputs/Outputs entries).
    virtual void transform(const double* in, double* out) const = 0;
    virtual bool isOk() const = 0;

    int getInputSize() const { return m; }
    int getOutputSize() const { return n; }
    bool getHasRange() const { return hasRange != 0; }
    double getDomainMin(int i) const { return domain[i][0]; }
    double getDomainMax(int i) const { return domain[i][1]; }
    double getRangeMin(int i) const { return range[i][0]; }
    double getRangeMax(int i) const { return range[i][1]; }

    // A function from a dictionary, a stream or the name Identity; null after one report.
    static std::unique_ptr<Function> parse(const PdfObject& obj);
    // Samples read from sampled-function streams on this thread since the last call. Functions are
    // parsed wherever a colour space, shading or transfer function is met (again at every use), so the
    // content interpreter charges what its operators made read to the page's work.
    static int64_t takeSamplesRead();
    static std::unique_ptr<Function> parse(const PdfObject& obj, FunctionParseContext* context);

protected:
    // Domain and Range, shared by every type but identity.
    bool initCommon(const Dictionary* dict);

    int32_t m = 0;
    int32_t n = 0;
    double domain[maxFunctionInputs][2] = {};
    double range[maxFunctionOutputs][2] = {};
    int32_t hasRange = 0;
};

// Clips v into [low, high]; a value that is not >= low (NaN included) becomes low.
inline double clipToInterval(double v, double low, double high) {
    if (!(v >= low)) return low;
    if (v > high) return high;
    return v;
}

class IdentityFunction : public Function {
public:
    IdentityFunction();
    std::unique_ptr<Function> copy() const override;
    int type() const override { return -1; }
    void transform(const double* in, double* out) const override;
    bool isOk() const override { return true; }
};

// While one lives (the content interpreter keeps one per page), the sample tables that sampled functions
// read on this thread are kept by their stream: a function met again shares its table instead of
// decoding its stream once more. The streams read meanwhile must all come from one document.
class FunctionTables {
public:
    FunctionTables();
    ~FunctionTables();
    FunctionTables(const FunctionTables&) = delete;
    FunctionTables& operator=(const FunctionTables&) = delete;

private:
    friend class SampledFunction;
    // Tables kept up to this many samples in all.
    static constexpr int64_t maxHeldSamples = int64_t(1) << 24;
    struct Key {
        int64_t offset; // of the stream's data in the file
        int32_t bits;
        int64_t count;
        bool operator<(const Key& o) const {
            return offset != o.offset ? offset < o.offset : bits != o.bits ? bits < o.bits : count < o.count;
        }
    };
    FunctionTables* previous;
    std::map<Key, std::shared_ptr<const std::vector<double>>> tables;
    int64_t heldSamples = 0;
};

class SampledFunction : public Function {
public:
    SampledFunction(const PdfObject& obj, const Dictionary* dict);
    std::unique_ptr<Function> copy() const override;
    int type() const override { return 0; }
    void transform(const double* in, double* out) const override;
    bool isOk() const override { return ok; }

    int getSampleSize(int i) const { return sampleSize[i]; }
    int getSampleCount() const { return samples ? (int)samples->size() : 0; }
    double getSample(int i) const { return (*samples)[i]; }

private:
    // The table of total samples of bits each, kept or read; null when the data ends before it.
    static std::shared_ptr<const std::vector<double>> loadSamples(const PdfObject& obj, int bits, int64_t total);
    static std::shared_ptr<const std::vector<double>> readSamples(const PdfObject& obj, int bits, int64_t total);
    // Interpolation over the simplex of the cell for the k inputs dims that fall between samples.
    void simplex(const int* dims, int k, int base, const int (*e)[2], const double* frac, double* out) const;

    int32_t sampleSize[maxFunctionInputs] = {};
    double encode[maxFunctionInputs][2] = {};
    double decode[maxFunctionOutputs][2] = {};
    double inputMul[maxFunctionInputs] = {};
    int32_t idxMul[maxFunctionInputs] = {};
    // Never changed once read: copies of the function share it.
    std::shared_ptr<const std::vector<double>> samples;
    // Corner buffer of the multilinear interpolation, preallocated so that evaluation does not allocate.
    mutable std::vector<double> sBuf;
    bool ok = false;
};

class ExponentialFunction : public Function {
public:
    explicit ExponentialFunction(const Dictionary* dict);
    std::unique_ptr<Function> copy() const override;
    int type() const override { return 2; }
    void transform(const double* in, double* out) const override;
    bool isOk() const override { return ok; }

private:
    double c0[maxFunctionOutputs] = {};
    double c1[maxFunctionOutputs] = {};
    double e = 0;
    bool ok = false;
};

class StitchingFunction : public Function {
public:
    StitchingFunction(const Dictionary* dict, FunctionParseContext* context);
    StitchingFunction(const StitchingFunction& other);
    std::unique_ptr<Function> copy() const override;
    int type() const override { return 3; }
    void transform(const double* in, double* out) const override;
    bool isOk() const override { return ok; }

    int getFunctionCount() const { return (int)funcs.size(); }
    const Function* getFunction(int i) const { return funcs[i].get(); }
    double getBound(int i) const { return bounds[i]; }

private:
    std::vector<std::unique_ptr<Function>> funcs;
    std::vector<double> bounds; // k + 1
    std::vector<double> encode; // 2k
    std::vector<double> scale;  // k
    bool ok = false;
};

// The state of one top-level parse: the nesting depth, the references being parsed (a reference
// that is already on this list is a cycle) and the number of functions made so far.
struct FunctionParseContext {
    int depth = 0;
    int functionCount = 0;
    int refCount = 0;
    int32_t refs[maxFunctionDepth + 1][2] = {};
};
