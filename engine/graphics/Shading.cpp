/*
 * Turns shading dictionaries and streams into Shading objects and computes colours from their
 * functions. Shading::parse picks the class by ShadingType; types 1 to 3 are read here, while 4 to
 * 7 are handed to the mesh classes with their stream. Each parser here reads its own geometry and
 * functions, then calls parseCommon for the colour space, background and box, and last
 * checkFunctions, which depends on that colour space. A failure at any of these steps discards the
 * half-built object and gives null. For drawing, getColor passes its input to
 * evaluateShadingFunctions, which gathers the function outputs into one Color.
 */
#include "engine/graphics/Shading.h"

#include "engine/core/ErrorReport.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/stream/Stream.h"

#include <cstring>

//------------------------------------------------------------------------ base

Shading::Shading(const Shading& other)
    : type(other.type),
      colorSpace(other.colorSpace ? other.colorSpace->copy() : nullptr),
      background(other.background),
      hasBackground(other.hasBackground),
      xMin(other.xMin),
      yMin(other.yMin),
      xMax(other.xMax),
      yMax(other.yMax),
      hasBBox(other.hasBBox) {}

// An object that is neither a dictionary nor a stream gives null without a report. Types 1 to 3
// may also come as a stream, of which just the dictionary is used.
std::unique_ptr<Shading> Shading::parse(const PdfObject& obj) {
    const Dictionary* dict;
    if (obj.isDictionary()) {
        dict = obj.getDictionary();
    } else if (obj.isStream()) {
        dict = obj.getStream()->dictionary();
    } else {
        return nullptr;
    }
    if (!dict) return nullptr;
    int type;
    if (!dictInt(dict, "ShadingType", &type)) {
        reportError(-1, "Invalid ShadingType in shading dictionary");
        return nullptr;
    }
    switch (type) {
    case 1:
        return FunctionShading::parse(dict);
    case 2:
        return AxialShading::parse(dict);
    case 3:
        return RadialShading::parse(dict);
    case 4:
    case 5:
        // Mesh data lives in the stream, so a mesh type in a plain dictionary leaves the switch
        // and ends in the same report as an unknown type.
        if (obj.isStream()) return TriangleMeshShading::parse(type, dict, obj.getStream());
        break;
    case 6:
    case 7:
        if (obj.isStream()) return PatchMeshShading::parse(type, dict, obj.getStream());
        break;
    default:
        break;
    }
    reportError(-1, "Unimplemented shading type {0:d}", type);
    return nullptr;
}

// The colour space is the one entry that can make this fail. A Background or BBox of the wrong
// length is reported and ignored, and the shading is kept with its flag still false.
bool Shading::parseCommon(Shading* shading, const Dictionary* dict) {
    OwnedObject obj;
    dict->lookup("ColorSpace", obj.out());
    shading->colorSpace = ColorSpace::parse(obj.get());
    if (!shading->colorSpace) {
        reportError(-1, "Bad color space in shading dictionary");
        return false;
    }

    dict->lookup("Background", obj.out());
    if (obj->isArray()) {
        const PdfArray* array = obj->getArray();
        // Needs the colour space parsed above: an RGB shading takes 3 numbers here, a CMYK one 4.
        if (array->length() == shading->colorSpace->componentCount()) {
            for (int i = 0; i < array->length(); ++i) {
                shading->background.c[i] = doubleToComponent(arrayNumberOr(array, i, 0));
            }
            shading->hasBackground = true;
        } else {
            reportError(-1, "Bad Background in shading dictionary");
        }
    }

    dict->lookup("BBox", obj.out());
    if (obj->isArray()) {
        const PdfArray* array = obj->getArray();
        if (array->length() == 4) {
            shading->xMin = arrayNumberOr(array, 0, 0);
            shading->yMin = arrayNumberOr(array, 1, 0);
            shading->xMax = arrayNumberOr(array, 2, 0);
            shading->yMax = arrayNumberOr(array, 3, 0);
            shading->hasBBox = true;
        } else {
            reportError(-1, "Bad BBox in shading dictionary");
        }
    }
    return true;
}

// Call after parseCommon, since colorSpace is used without a null check. An empty list passes,
// which lets a mesh carry colours at its vertices instead of functions. For three components
// either one function with 3 outputs or three functions with 1 output each are accepted.
bool Shading::checkFunctions(const FunctionList& funcs, int inputs) const {
    if (funcs.empty()) return true;
    int nComps = colorSpace->componentCount();
    bool ok = true;
    for (const auto& f : funcs) {
        if (f->getInputSize() != inputs) ok = false;
    }
    if (funcs.size() == 1) {
        if (funcs[0]->getOutputSize() != nComps) ok = false;
    } else {
        if ((int)funcs.size() != nComps) ok = false;
        for (const auto& f : funcs) {
            if (f->getOutputSize() != 1) ok = false;
        }
    }
    if (!ok) reportError(-1, "Shading functions do not match the color space");
    return ok;
}

bool parseShadingFunctions(const Dictionary* dict, FunctionList* funcs, bool allowAbsent) {
    OwnedObject obj;
    dict->lookup("Function", obj.out());
    // When the entry is required, a null object goes on to Function::parse below and its result
    // decides.
    if (obj->isNull() && allowAbsent) return true;
    if (obj->isArray()) {
        const PdfArray* array = obj->getArray();
        if (array->length() > maxShadingFunctions) {
            reportError(-1, "Invalid Function array in shading dictionary");
            return false;
        }
        for (int i = 0; i < array->length(); ++i) {
            OwnedObject e;
            array->get(i, e.out());
            std::unique_ptr<Function> f = Function::parse(e.get());
            // Functions parsed before the bad one stay in the list; the callers here drop the
            // whole shading, and the list with it.
            if (!f) return false;
            funcs->push_back(std::move(f));
        }
        return true;
    }
    std::unique_ptr<Function> f = Function::parse(obj.get());
    if (!f) return false;
    funcs->push_back(std::move(f));
    return true;
}

// The list owns its functions through unique_ptr, so copying a shading has to clone each one.
// Entries must not be null, which parseShadingFunctions ensures by adding a function only after it
// parsed.
FunctionList copyFunctions(const FunctionList& funcs) {
    FunctionList result;
    result.reserve(funcs.size());
    for (const auto& f : funcs) result.push_back(f->copy());
    return result;
}

void evaluateShadingFunctions(const FunctionList& funcs, const double* in, Color* color) {
    double out[maxFunctionOutputs] = {};
    double args[maxFunctionInputs] = {};
    args[0] = in[0];
    // The second input is read just when the first function takes two. The axial, radial and mesh
    // callers pass the address of a single double, so reading in[1] for them would run past it.
    args[1] = funcs.empty() || funcs[0]->getInputSize() < 2 ? 0 : in[1];
    for (size_t i = 0; i < funcs.size() && i < (size_t)maxFunctionOutputs; ++i) {
        // A function may not write past the buffer, whatever its output count.
        double result[maxFunctionOutputs] = {};
        funcs[i]->transform(args, result);
        int n = funcs[i]->getOutputSize();
        // Three functions with one output each fill positions 0, 1 and 2; one function with three
        // outputs fills the same positions from i = 0.
        for (int j = 0; j < n && i + j < (size_t)maxFunctionOutputs; ++j) out[i + j] = result[j];
    }
    // Positions no function wrote are still 0 from the initialisation, so the components beyond
    // those of the colour space are set too and not left with old data.
    for (int i = 0; i < maxColorComponents; ++i) color->c[i] = doubleToComponent(out[i]);
}

namespace {

// An array entry of exactly n numbers (integers as their value, anything else read as 0).
bool readNumbers(const Dictionary* dict, const char* key, int n, double* values) {
    OwnedObject obj;
    dict->lookup(key, obj.out());
    // A missing entry or a wrong length returns before anything is written, so a caller may pass a
    // field that already holds its default.
    if (!obj->isArray() || obj->getArray()->length() != n) return false;
    for (int i = 0; i < n; ++i) values[i] = arrayNumberOr(obj->getArray(), i, 0);
    return true;
}

// Extend: two booleans (or integers, true when non-zero).
void readExtend(const Dictionary* dict, bool* extend0, bool* extend1) {
    OwnedObject obj;
    dict->lookup("Extend", obj.out());
    // Both flags keep the caller's values, false for a new shading, unless there are exactly two
    // entries. An entry of another type leaves just its own flag as it was.
    if (!obj->isArray() || obj->getArray()->length() != 2) return;
    bool* flags[2] = {extend0, extend1};
    for (int i = 0; i < 2; ++i) {
        OwnedObject e;
        obj->getArray()->get(i, e.out());
        if (e->isBool()) {
            *flags[i] = e->getBool();
        } else if (e->isInt()) {
            *flags[i] = e->getInt() != 0;
        }
    }
}

} // namespace

//------------------------------------------------------------------------ function-based

std::unique_ptr<Shading> FunctionShading::copy() const {
    auto s = std::make_unique<FunctionShading>(*this);
    return s;
}

std::unique_ptr<Shading> FunctionShading::parse(const Dictionary* dict) {
    auto shading = std::make_unique<FunctionShading>();
    double domain[4];
    // Domain holds the x limits first and then the y limits, unlike the point by point order of
    // Coords. Without it the unit square set in the class stays.
    if (readNumbers(dict, "Domain", 4, domain)) {
        shading->x0 = domain[0];
        shading->x1 = domain[1];
        shading->y0 = domain[2];
        shading->y1 = domain[3];
    }
    // The result can be ignored: on failure the matrix remains the identity.
    readNumbers(dict, "Matrix", 6, shading->matrix);
    if (!parseShadingFunctions(dict, &shading->funcs, false)) return nullptr;
    if (!parseCommon(shading.get(), dict)) return nullptr;
    // Two inputs, because getColor passes x and y.
    if (!shading->checkFunctions(shading->funcs, 2)) return nullptr;
    return shading;
}

void FunctionShading::getColor(double x, double y, Color* color) const {
    double in[2] = {x, y};
    evaluateShadingFunctions(funcs, in, color);
}

//------------------------------------------------------------------------ axial and radial

std::unique_ptr<Shading> AxialShading::copy() const { return std::make_unique<AxialShading>(*this); }

std::unique_ptr<Shading> AxialShading::parse(const Dictionary* dict) {
    auto shading = std::make_unique<AxialShading>();
    double coords[4];
    // Coords is required because no default axis makes sense, whereas a missing Domain below
    // simply leaves t running from 0 to 1.
    if (!readNumbers(dict, "Coords", 4, coords)) {
        reportError(-1, "Missing or invalid Coords in shading dictionary");
        return nullptr;
    }
    shading->x0 = coords[0];
    shading->y0 = coords[1];
    shading->x1 = coords[2];
    shading->y1 = coords[3];
    double domain[2];
    if (readNumbers(dict, "Domain", 2, domain)) {
        shading->t0 = domain[0];
        shading->t1 = domain[1];
    }
    if (!parseShadingFunctions(dict, &shading->funcs, false)) return nullptr;
    readExtend(dict, &shading->extend0, &shading->extend1);
    if (!parseCommon(shading.get(), dict)) return nullptr;
    // One input, the parameter t that getColor passes on.
    if (!shading->checkFunctions(shading->funcs, 1)) return nullptr;
    return shading;
}

std::unique_ptr<Shading> RadialShading::copy() const { return std::make_unique<RadialShading>(*this); }

std::unique_ptr<Shading> RadialShading::parse(const Dictionary* dict) {
    auto shading = std::make_unique<RadialShading>();
    double coords[6];
    // Six numbers, each circle as centre and then radius: 0 0 5 10 0 20 gives radius 5 around (0,
    // 0) and radius 20 around (10, 0).
    if (!readNumbers(dict, "Coords", 6, coords)) {
        reportError(-1, "Missing or invalid Coords in shading dictionary");
        return nullptr;
    }
    shading->x0 = coords[0];
    shading->y0 = coords[1];
    shading->r0 = coords[2];
    shading->x1 = coords[3];
    shading->y1 = coords[4];
    shading->r1 = coords[5];
    double domain[2];
    if (readNumbers(dict, "Domain", 2, domain)) {
        shading->t0 = domain[0];
        shading->t1 = domain[1];
    }
    if (!parseShadingFunctions(dict, &shading->funcs, false)) return nullptr;
    readExtend(dict, &shading->extend0, &shading->extend1);
    // Has to come before checkFunctions, which compares the output counts with the colour space
    // set here.
    if (!parseCommon(shading.get(), dict)) return nullptr;
    if (!shading->checkFunctions(shading->funcs, 1)) return nullptr;
    return shading;
}
