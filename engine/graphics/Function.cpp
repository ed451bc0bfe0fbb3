/*
 * Turns PDF function objects into evaluators and implements the identity, exponential and
 * stitching kinds. Parsing picks a class by FunctionType; its constructor reads Domain and Range
 * through initCommon, then its own entries, and sets ok only as its last step, so a half-read
 * function never leaves parse. Stitching constructors call back into parse for their
 * sub-functions, and one context shared down that recursion bounds depth, total count and
 * reference cycles. Evaluation in the exponential and stitching kinds clips the input to the
 * domain and, when there is a Range, clips each output to it.
 */
#include "engine/graphics/Function.h"

#include "engine/core/ErrorReport.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/graphics/PostScriptFunction.h"
#include "engine/stream/Stream.h"

#include <cmath>
#include <cstring>

//------------------------------------------------------------------------ parse

std::unique_ptr<Function> Function::parse(const PdfObject& obj) {
    // The limits apply per top-level call, so each starts with a fresh context; nested calls must
    // pass their own along instead of using this overload.
    FunctionParseContext context;
    return parse(obj, &context);
}

// Returns null on failure, after a report from here or from the constructor that gave up. A
// dictionary, a stream with a dictionary, and the name Identity are the accepted forms.
std::unique_ptr<Function> Function::parse(const PdfObject& obj, FunctionParseContext* context) {
    // Only the stitching constructor raises depth, around each sub-function. Depths 0 to 8 pass,
    // so a chain may be nine functions long.
    if (context->depth > maxFunctionDepth) {
        reportError(-1, "Functions nested too deeply");
        return nullptr;
    }
    // The count is never lowered, so it limits the whole tree and not the nesting. A shared
    // sub-function is parsed again at each use: a root with 32 children of 32 children each would
    // need 1 + 32 + 1024 = 1057 calls and is refused.
    if (++context->functionCount > maxFunctionsPerParse) {
        reportError(-1, "Too many functions");
        return nullptr;
    }
    const Dictionary* dict;
    if (obj.isStream()) {
        dict = obj.getStream()->dictionary();
    } else if (obj.isDictionary()) {
        dict = obj.getDictionary();
    } else if (obj.isName("Identity")) {
        return std::make_unique<IdentityFunction>();
    } else {
        reportError(-1, "Expected function dictionary or stream");
        return nullptr;
    }
    if (!dict) {
        reportError(-1, "Expected function dictionary or stream");
        return nullptr;
    }

    OwnedObject typeObj;
    dict->lookup("FunctionType", typeObj.out());
    // A real number is refused here even if its value is whole.
    if (!typeObj->isInt()) {
        reportError(-1, "Function type is missing or not an integer");
        return nullptr;
    }
    std::unique_ptr<Function> func;
    switch (typeObj->getInt()) {
    case 0:
        // The sampled kind needs obj besides the dictionary, because its samples come from the
        // stream's data.
        func = std::make_unique<SampledFunction>(obj, dict);
        break;
    case 2:
        func = std::make_unique<ExponentialFunction>(dict);
        break;
    case 3:
        func = std::make_unique<StitchingFunction>(dict, context);
        break;
    case 4:
        func = std::make_unique<PostScriptFunction>(obj, dict);
        break;
    default:
        reportError(-1, "Unimplemented function type ({0:d})", typeObj->getInt());
        return nullptr;
    }
    // Constructors cannot return a failure, so they report it, return early and leave isOk false;
    // the incomplete object is destroyed here.
    if (!func->isOk()) return nullptr;
    return func;
}

namespace {

// Reads `count` pairs of numbers from an array into pairs; false after a report on a non-number.
bool readPairs(const PdfArray* array, int count, double (*pairs)[2], const char* what) {
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < 2; ++j) {
            if (!arrayNumberAt(array, 2 * i + j, &pairs[i][j])) {
                reportError(-1, "Illegal value in function {0:s} array", what);
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Sets m, domain, n, range and hasRange. Subclass constructors must call it first and stop when it
// returns false.
bool Function::initCommon(const Dictionary* dict) {
    OwnedObject obj;
    dict->lookup("Domain", obj.out());
    if (!obj->isArray()) {
        reportError(-1, "Function is missing its domain");
        return false;
    }
    // The division drops an unpaired last number: five entries give m = 2. The limit is tested
    // before readPairs because domain has a fixed number of rows.
    m = obj->getArray()->length() / 2;
    if (m > maxFunctionInputs) {
        reportError(-1, "Functions with more than {0:d} inputs are unsupported", maxFunctionInputs);
        return false;
    }
    if (!readPairs(obj->getArray(), m, domain, "domain")) return false;
    for (int i = 0; i < m; ++i) {
        // An inverted (or NaN) domain has no point to clip an input to.
        if (!(domain[i][0] <= domain[i][1])) {
            reportError(-1, "Function domain is empty");
            return false;
        }
    }

    // Range is optional, and a value that is not an array counts as absent. n then stays 0 until
    // the subclass derives it from its own entries.
    dict->lookup("Range", obj.out());
    if (obj->isArray()) {
        hasRange = 1;
        n = obj->getArray()->length() / 2;
        if (n > maxFunctionOutputs) {
            reportError(-1, "Functions with more than {0:d} outputs are unsupported", maxFunctionOutputs);
            return false;
        }
        if (!readPairs(obj->getArray(), n, range, "range")) return false;
    } else {
        hasRange = 0;
        n = 0;
    }
    return true;
}

//------------------------------------------------------------------------ identity

IdentityFunction::IdentityFunction() {
    // The identity has no fixed size, so it claims the maximum. Its transform copies that many
    // values whatever the caller uses, hence both arrays must have full length.
    m = maxFunctionInputs;
    n = maxFunctionOutputs;
    for (int i = 0; i < maxFunctionInputs; ++i) {
        domain[i][0] = 0;
        domain[i][1] = 1;
    }
    hasRange = 0;
}

std::unique_ptr<Function> IdentityFunction::copy() const { return std::make_unique<IdentityFunction>(); }

void IdentityFunction::transform(const double* in, double* out) const {
    for (int i = 0; i < maxFunctionOutputs; ++i) out[i] = in[i];
}

//------------------------------------------------------------------------ exponential

namespace {

// C0 or C1: true with the values and their count, false after a report.
bool readCoefficients(const Dictionary* dict, const char* key, double* values, int* count, bool* present) {
    OwnedObject obj;
    dict->lookup(key, obj.out());
    *present = obj->isArray();
    if (!*present) return true;
    const PdfArray* array = obj->getArray();
    // The coefficient tables hold maxFunctionOutputs values.
    if (array->length() > maxFunctionOutputs) {
        reportError(-1, "Exponential function {0:s} array has more than {1:d} values", key, maxFunctionOutputs);
        return false;
    }
    *count = array->length();
    for (int i = 0; i < *count; ++i) {
        if (!arrayNumberAt(array, i, &values[i])) {
            reportError(-1, "Illegal value in exponential function {0:s} array", key);
            return false;
        }
    }
    return true;
}

} // namespace

ExponentialFunction::ExponentialFunction(const Dictionary* dict) {
    if (!initCommon(dict)) return;
    if (m != 1) {
        reportError(-1, "Exponential function with more than one input");
        return;
    }
    bool present;
    int count = 0;
    if (!readCoefficients(dict, "C0", c0, &count, &present)) return;
    if (present) {
        // With a Range, C0 must have as many values as there are output pairs. Without one, C0
        // decides n, and a missing C0 means a single output starting at 0.
        if (hasRange && count != n) {
            reportError(-1, "Function's C0 array is wrong length");
            return;
        }
        n = count;
    } else {
        if (hasRange && n != 1) {
            reportError(-1, "Function's C0 array is wrong length");
            return;
        }
        n = 1;
        c0[0] = 0;
    }
    if (!readCoefficients(dict, "C1", c1, &count, &present)) return;
    if (present) {
        // n is settled by now, so C1 can only agree with it. The default of 1 fits a single output
        // only.
        if (count != n) {
            reportError(-1, "Function's C1 array is wrong length");
            return;
        }
    } else {
        if (n != 1) {
            reportError(-1, "Function's C1 array is wrong length");
            return;
        }
        c1[0] = 1;
    }
    if (!dictNumber(dict, "N", &e)) {
        reportError(-1, "Function has missing or invalid N");
        return;
    }
    ok = true;
}

std::unique_ptr<Function> ExponentialFunction::copy() const {
    return std::make_unique<ExponentialFunction>(*this);
}

void ExponentialFunction::transform(const double* in, double* out) const {
    // The output runs from C0 where the power is 0 to C1 where it is 1. With C0 = 0.2, C1 = 1, N =
    // 2 and input 0.5, p is 0.25 and the result 0.2 + 0.25 * 0.8 = 0.4.
    double x = clipToInterval(in[0], domain[0][0], domain[0][1]);
    double p = std::pow(x, e);
    for (int i = 0; i < n; ++i) {
        out[i] = c0[i] + p * (c1[i] - c0[i]);
        // This also replaces a NaN, such as pow gives for a negative base with a fractional
        // exponent, by the lower limit.
        if (hasRange) out[i] = clipToInterval(out[i], range[i][0], range[i][1]);
    }
}

//------------------------------------------------------------------------ stitching

StitchingFunction::StitchingFunction(const Dictionary* dict, FunctionParseContext* context) {
    if (!initCommon(dict)) return;
    if (m != 1) {
        reportError(-1, "Stitching function with more than one input");
        return;
    }
    OwnedObject obj;
    dict->lookup("Functions", obj.out());
    if (!obj->isArray()) {
        reportError(-1, "Missing 'Functions' entry in stitching function");
        return;
    }
    const PdfArray* array = obj->getArray();
    int k = array->length();
    if (k < 1) {
        reportError(-1, "Stitching function without sub-functions");
        return;
    }
    for (int i = 0; i < k; ++i) {
        OwnedObject ref, sub;
        // The unresolved entry is needed to see the object and generation number that identify a
        // cycle; the resolved object fetched below no longer serves for that.
        array->getUnresolved(i, ref.out());
        bool isRef = ref->isRef();
        if (isRef) {
            // The list holds only the references on the path from the root to here, so two
            // siblings may name the same object, while an ancestor met again is a cycle.
            for (int j = 0; j < context->refCount; ++j) {
                if (context->refs[j][0] == ref->getRefNum() && context->refs[j][1] == ref->getRefGen()) {
                    reportError(-1, "Stitching function refers to itself");
                    return;
                }
            }
            // The depth test below refuses anything deeper than the list can hold.
            if (context->refCount <= maxFunctionDepth) {
                context->refs[context->refCount][0] = ref->getRefNum();
                context->refs[context->refCount][1] = ref->getRefGen();
                ++context->refCount;
            } else {
                // Nothing was pushed, so the pop after the parse must not happen either.
                isRef = false;
            }
        }
        array->get(i, sub.out());
        ++context->depth;
        std::unique_ptr<Function> f = Function::parse(sub.get(), context);
        --context->depth;
        // Depth and list are restored before the null test, so a failed sub-function leaves the
        // context balanced for the callers.
        if (isRef) --context->refCount;
        if (!f) return;
        // Every sub-function is evaluated at one point and fills the outputs of the first.
        if (f->getInputSize() != 1 || (i > 0 && f->getOutputSize() != funcs[0]->getOutputSize())) {
            reportError(-1, "Incompatible subfunctions in stitching function");
            return;
        }
        funcs.push_back(std::move(f));
    }
    // Without a Range the outputs are those of the sub-functions; callers size their arrays by n.
    if (!hasRange) n = funcs[0]->getOutputSize();

    dict->lookup("Bounds", obj.out());
    if (!obj->isArray() || obj->getArray()->length() != k - 1) {
        reportError(-1, "Missing or invalid 'Bounds' entry in stitching function");
        return;
    }
    // The inner bounds are framed by the domain's ends, so piece i spans bounds[i] to bounds[i +
    // 1]. With a single sub-function Bounds must still be present, as an empty array.
    bounds.resize(k + 1);
    bounds[0] = domain[0][0];
    for (int i = 1; i < k; ++i) {
        if (!arrayNumberAt(obj->getArray(), i - 1, &bounds[i])) {
            reportError(-1, "Invalid type in 'Bounds' array in stitching function");
            return;
        }
    }
    bounds[k] = domain[0][1];

    dict->lookup("Encode", obj.out());
    if (!obj->isArray() || obj->getArray()->length() != 2 * k) {
        reportError(-1, "Missing or invalid 'Encode' entry in stitching function");
        return;
    }
    encode.resize(2 * k);
    for (int i = 0; i < 2 * k; ++i) {
        if (!arrayNumberAt(obj->getArray(), i, &encode[i])) {
            reportError(-1, "Invalid type in 'Encode' array in stitching function");
            return;
        }
    }
    scale.resize(k);
    for (int i = 0; i < k; ++i) {
        // The slope that maps a piece onto its Encode pair. A piece of zero width gets 0 instead
        // of a division by zero, and its input is then the first Encode value.
        scale[i] = bounds[i] == bounds[i + 1] ? 0 : (encode[2 * i + 1] - encode[2 * i]) / (bounds[i + 1] - bounds[i]);
    }
    ok = true;
}

// Sub-functions are held by unique_ptr, so each is cloned through its virtual copy and the two
// objects share none of them.
StitchingFunction::StitchingFunction(const StitchingFunction& other)
    : Function(other), bounds(other.bounds), encode(other.encode), scale(other.scale), ok(other.ok) {
    funcs.reserve(other.funcs.size());
    for (const auto& f : other.funcs) funcs.push_back(f->copy());
}

std::unique_ptr<Function> StitchingFunction::copy() const { return std::make_unique<StitchingFunction>(*this); }

void StitchingFunction::transform(const double* in, double* out) const {
    double x = clipToInterval(in[0], domain[0][0], domain[0][1]);
    int k = (int)funcs.size();
    // An input equal to an inner bound belongs to the piece that starts there. The search stops at
    // the last piece, which therefore includes the domain's upper end.
    int i = 0;
    while (i < k - 1 && x >= bounds[i + 1]) ++i;
    double t[maxFunctionInputs] = {};
    // With bounds 0, 0.5, 1 and Encode 0 1 1 0, input 0.75 falls in piece 1, whose scale is (0 -
    // 1) / 0.5 = -2, and gives 0.25 * -2 + 1 = 0.5.
    t[0] = (x - bounds[i]) * scale[i] + encode[2 * i];
    // The sub-function writes its own count of outputs; only n of them are ours to hand on.
    double result[maxFunctionOutputs] = {};
    // A Range may ask for more outputs than the sub-function has; the extra ones stay at the
    // initial 0 and are then clipped.
    funcs[i]->transform(t, result);
    for (int j = 0; j < n; ++j) {
        out[j] = hasRange ? clipToInterval(result[j], range[j][0], range[j][1]) : result[j];
    }
}
