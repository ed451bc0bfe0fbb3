/*
 * Turns pattern objects from a document into TilingPattern or ShadingPattern instances.
 * Pattern::parse picks the class by PatternType, and that class reads its own entries and the
 * shared Matrix. Many bad tiling entries are reported and replaced by defaults, while a null
 * result means the pattern cannot be used at all. Instances hold their own duplicates of the
 * objects and arrays they need, so copy() can go back through the ordinary constructors.
 */
#include "engine/graphics/Pattern.h"

#include "engine/core/ErrorReport.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/stream/Stream.h"

#include <cmath>
#include <cstring>

namespace {

// Matrix: six numbers replace the identity's entries; anything else keeps the identity silently.
void readMatrix(const Dictionary* dict, double* matrix) {
    static const double identity[6] = {1, 0, 0, 1, 0, 0};
    // The identity is written first, so the early return below still leaves the caller's six
    // numbers set.
    std::memcpy(matrix, identity, sizeof(identity));
    OwnedObject obj;
    dict->lookup("Matrix", obj.out());
    if (!obj->isArray() || obj->getArray()->length() != 6) return;
    for (int i = 0; i < 6; ++i) arrayNumberAt(obj->getArray(), i, &matrix[i]);
}

} // namespace

std::unique_ptr<Pattern> Pattern::parse(const PdfObject& obj) {
    const Dictionary* dict = objectDictionary(obj);
    if (!dict) return nullptr;
    int type;
    // There is no default type: a missing or unreadable PatternType gives null, as does a number
    // other than 1 or 2.
    if (!dictInt(dict, "PatternType", &type)) return nullptr;
    if (type == 1) return TilingPattern::parse(obj);
    if (type == 2) return ShadingPattern::parse(obj);
    return nullptr;
}

//------------------------------------------------------------------------ tiling

TilingPattern::TilingPattern(int paintType, int tilingType, const double* box, double xStep, double yStep,
                             const PdfObject& resourcesObj, const double* mat, const PdfObject& stream)
    : Pattern(1), paintType(paintType), tilingType(tilingType), xStep(xStep), yStep(yStep) {
    // The box and the matrix are copied by value, so the caller's arrays may be locals, as they
    // are in parse.
    std::memcpy(bbox, box, sizeof(bbox));
    std::memcpy(matrix, mat, sizeof(matrix));
    // These duplicates belong to the pattern and are paired with the two releases in the
    // destructor.
    resourcesObj.duplicate(&resources);
    stream.duplicate(&contentStream);
}

TilingPattern::~TilingPattern() {
    resources.release();
    contentStream.release();
}

// The constructor duplicates resources and stream again, so the copy and the original each release
// their own.
std::unique_ptr<Pattern> TilingPattern::copy() const {
    return std::make_unique<TilingPattern>(paintType, tilingType, bbox, xStep, yStep, resources, matrix,
                                           contentStream);
}

std::unique_ptr<Pattern> TilingPattern::parse(const PdfObject& obj) {
    // A tiling pattern's cell is drawn by its stream data, so a plain dictionary is refused even
    // when its PatternType is 1.
    if (!obj.isStream()) return nullptr;
    const Dictionary* dict = obj.getStream()->dictionary();
    if (!dict) return nullptr;

    int paintType = 1;
    if (!dictInt(dict, "PaintType", &paintType)) {
        // Set again so the default holds whatever the failed read left in the variable.
        paintType = 1;
        reportError(-1, "Invalid or missing PaintType in pattern");
    }
    int tilingType = 1;
    if (!dictInt(dict, "TilingType", &tilingType)) {
        tilingType = 1;
        reportError(-1, "Invalid or missing TilingType in pattern");
    }

    // The unit square stands in when BBox is not an array of exactly four entries; that is
    // reported but does not reject the pattern.
    double bbox[4] = {0, 0, 1, 1};
    OwnedObject o;
    dict->lookup("BBox", o.out());
    if (o->isArray() && o->getArray()->length() == 4) {
        for (int i = 0; i < 4; ++i) arrayNumberAt(o->getArray(), i, &bbox[i]);
    } else {
        reportError(-1, "Invalid or missing BBox in pattern");
    }

    double steps[2] = {1, 1};
    const char* stepKeys[2] = {"XStep", "YStep"};
    // A missing step and a useless one are treated differently: without XStep the step becomes 1
    // and parsing goes on, while an XStep of 0 rejects the pattern. Negative steps pass unchanged.
    for (int i = 0; i < 2; ++i) {
        if (!dictNumber(dict, stepKeys[i], &steps[i])) {
            steps[i] = 1;
            reportError(-1, "Invalid or missing {0:s} in pattern", stepKeys[i]);
        }
        // A zero step puts every tile on the same spot: the painting would never advance.
        if (steps[i] == 0 || !std::isfinite(steps[i])) {
            reportError(-1, "Invalid {0:s} in pattern", stepKeys[i]);
            return nullptr;
        }
    }

    OwnedObject resources;
    dict->lookup("Resources", resources.out());
    if (!resources->isDictionary()) {
        // Whatever was found is replaced by null, so the pattern carries either a dictionary or
        // null as its resources.
        resources.out()->initNull();
        reportError(-1, "Invalid or missing Resources in pattern");
    }

    double matrix[6];
    readMatrix(dict, matrix);
    // The pattern object itself is passed as the content stream, since its dictionary and its
    // drawing operators are one object.
    return std::make_unique<TilingPattern>(paintType, tilingType, bbox, steps[0], steps[1], resources.get(), matrix,
                                           obj);
}

//------------------------------------------------------------------------ shading

ShadingPattern::ShadingPattern(std::unique_ptr<Shading> shading, const double* mat)
    : Pattern(2), shading(std::move(shading)) {
    std::memcpy(matrix, mat, sizeof(matrix));
}

std::unique_ptr<Pattern> ShadingPattern::copy() const {
    // The shading is copied deeply through its own copy(), as each pattern is the sole owner of
    // its shading. The pointer is dereferenced unchecked, which parse allows for by never building
    // a pattern around null.
    return std::make_unique<ShadingPattern>(shading->copy(), matrix);
}

std::unique_ptr<Pattern> ShadingPattern::parse(const PdfObject& obj) {
    // Unlike a tiling pattern, this kind has to be a plain dictionary; a stream is refused here
    // even though Pattern::parse could read its type.
    if (!obj.isDictionary()) return nullptr;
    const Dictionary* dict = obj.getDictionary();
    OwnedObject shadingObj;
    dict->lookup("Shading", shadingObj.out());
    std::unique_ptr<Shading> shading = Shading::parse(shadingObj.get());
    // There is no fallback for the shading: if it cannot be parsed, the whole pattern is null and
    // the matrix is not read.
    if (!shading) return nullptr;
    double matrix[6];
    readMatrix(dict, matrix);
    return std::make_unique<ShadingPattern>(std::move(shading), matrix);
}
