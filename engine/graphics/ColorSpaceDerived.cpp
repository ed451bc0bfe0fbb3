/*
 * Builds colour spaces from PDF objects and implements the spaces defined through another one:
 * ICCBased, Indexed, Separation, DeviceN and Pattern. ColorSpace::parse picks the family by name
 * and passes the array to that family's parser, which comes back through parseNested for its base,
 * alternate or underlying space, so one context carries the nesting depth and the open references
 * through the recursion. To convert a colour, Indexed looks it up in a byte table and Separation
 * and DeviceN run a tint function; the result is then converted by the inner space, which each
 * object owns. A parser returns null on failure, and the parsers above it decide whether that is
 * fatal.
 */
#include "engine/graphics/ColorSpaceDerived.h"

#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpaceCIE.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/stream/Stream.h"

#include <cmath>
#include <cstring>

//------------------------------------------------------------------------ ColorSpace::parse

std::unique_ptr<ColorSpace> ColorSpace::parse(const PdfObject& obj) {
    // Each top-level call gets its own context, so depth and open references do not carry over
    // between separate parses.
    ColorSpaceParseContext context;
    return parse(obj, &context);
}

// Keeps the references now being parsed as a stack in the context. If object 12 names itself as
// its alternate, the first nested visit pushes 12 and the second finds it there and stops. Object
// number and generation must both match. Direct objects are not recorded and are bounded by the
// depth test alone.
std::unique_ptr<ColorSpace> ColorSpace::parseNested(const PdfObject& unresolved, const PdfObject& resolved,
                                                    ColorSpaceParseContext* context) {
    bool pushed = false;
    if (unresolved.isRef()) {
        for (int i = 0; i < context->refCount; ++i) {
            if (context->refs[i][0] == unresolved.getRefNum() && context->refs[i][1] == unresolved.getRefGen()) {
                reportError(-1, "Color space refers to itself");
                return nullptr;
            }
        }
        // Deeper than the list holds is refused by the depth test anyway.
        if (context->refCount <= maxColorSpaceDepth) {
            // At this point refCount is at most depth, and parse refuses a depth above 8, so the
            // index stays within the nine rows of refs.
            context->refs[context->refCount][0] = unresolved.getRefNum();
            context->refs[context->refCount][1] = unresolved.getRefGen();
            ++context->refCount;
            pushed = true;
        }
    }
    // Depth and the reference are undone after the call even when it returned null, so the list
    // describes just the open path. The same space used twice side by side is therefore not
    // mistaken for a cycle.
    ++context->depth;
    std::unique_ptr<ColorSpace> cs = parse(resolved, context);
    --context->depth;
    if (pushed) --context->refCount;
    return cs;
}

// The outermost space has depth 0 and depth 8 is still accepted, so nine levels can be open at
// once; the tenth is refused. A name gives a device space or a plain Pattern, since the other
// families need parameters and so an array.
std::unique_ptr<ColorSpace> ColorSpace::parse(const PdfObject& obj, ColorSpaceParseContext* context) {
    if (context->depth > maxColorSpaceDepth) {
        reportError(-1, "Color spaces nested too deeply");
        return nullptr;
    }
    if (obj.isName()) {
        if (obj.isName("DeviceGray") || obj.isName("G")) return std::make_unique<DeviceGrayColorSpace>();
        if (obj.isName("DeviceRGB") || obj.isName("RGB")) return std::make_unique<DeviceRGBColorSpace>();
        if (obj.isName("DeviceCMYK") || obj.isName("CMYK")) return std::make_unique<DeviceCMYKColorSpace>();
        // A bare Pattern name has no underlying space, which is stored as null.
        if (obj.isName("Pattern")) return std::make_unique<PatternColorSpace>(nullptr);
        reportError(-1, "Bad color space '{0:s}'", obj.getName());
        return nullptr;
    }
    if (obj.isArray()) {
        const PdfArray* array = obj.getArray();
        OwnedObject family;
        array->get(0, family.out());
        if (!family->isName()) {
            reportError(-1, "Bad color space");
            return nullptr;
        }
        const PdfObject& f = family.get();
        // A device family written as an array is accepted on its first element; later elements are
        // not looked at.
        if (f.isName("DeviceGray") || f.isName("G")) return std::make_unique<DeviceGrayColorSpace>();
        if (f.isName("DeviceRGB") || f.isName("RGB")) return std::make_unique<DeviceRGBColorSpace>();
        if (f.isName("DeviceCMYK") || f.isName("CMYK")) return std::make_unique<DeviceCMYKColorSpace>();
        if (f.isName("CalGray")) return CalGrayColorSpace::parse(array);
        if (f.isName("CalRGB")) return CalRGBColorSpace::parse(array);
        if (f.isName("Lab")) return LabColorSpace::parse(array);
        if (f.isName("ICCBased")) return ICCBasedColorSpace::parse(array, context);
        if (f.isName("Indexed") || f.isName("I")) return IndexedColorSpace::parse(array, context);
        if (f.isName("Separation")) return SeparationColorSpace::parse(array, context);
        if (f.isName("DeviceN")) return DeviceNColorSpace::parse(array, context);
        if (f.isName("Pattern")) return PatternColorSpace::parse(array, context);
        reportError(-1, "Bad color space '{0:s}'", f.getName());
        return nullptr;
    }
    reportError(-1, "Bad color space - expected name or array");
    return nullptr;
}

namespace {

// The spaces that convert through another one; none of them may serve as the base of an Indexed
// space or the alternate of a Separation or DeviceN space, which also ends any cycle among them.
bool isSpecialMode(ColorSpaceMode mode) {
    return mode == csIndexed || mode == csSeparation || mode == csDeviceN || mode == csPattern;
}

// Gives null for a count without a device space; the ICCBased parser calls it just for 1, 3 or 4.
std::unique_ptr<ColorSpace> defaultSpaceForComponents(int n) {
    switch (n) {
    case 1:
        return std::make_unique<DeviceGrayColorSpace>();
    case 3:
        return std::make_unique<DeviceRGBColorSpace>();
    case 4:
        return std::make_unique<DeviceCMYKColorSpace>();
    default:
        return nullptr;
    }
}

// Element `index` of the array as a nested space.
std::unique_ptr<ColorSpace> parseElement(const PdfArray* array, int index, ColorSpaceParseContext* context) {
    // Both forms are needed: the unresolved one carries the reference for the cycle check, the
    // resolved one holds what is parsed.
    OwnedObject unresolved, obj;
    array->getUnresolved(index, unresolved.out());
    array->get(index, obj.out());
    return ColorSpace::parseNested(unresolved.get(), obj.get(), context);
}

// Element `index` of the array as a non-special alternate space; null after a report.
std::unique_ptr<ColorSpace> parseAlternate(const PdfArray* array, int index, ColorSpaceParseContext* context,
                                           const char* family) {
    std::unique_ptr<ColorSpace> alt = parseElement(array, index, context);
    if (!alt) {
        reportError(-1, "Bad {0:s} color space (alternate color space)", family);
        return nullptr;
    }
    // Judged after the nested space has been fully parsed, so a faulty special alternate is
    // reported for its own error first. Device, CIE and ICCBased alternates pass.
    if (isSpecialMode(alt->mode())) {
        reportError(-1, "Bad {0:s} color space (special alternate color space)", family);
        return nullptr;
    }
    return alt;
}

} // namespace

//------------------------------------------------------------------------ ICCBased

ICCBasedColorSpace::ICCBasedColorSpace(int nComps, std::unique_ptr<ColorSpace> alt, int refNum, int refGen)
    : nComps(nComps), alt(std::move(alt)), refNum(refNum), refGen(refGen) {
    // All 32 entries get 0 to 1, so components without a Range entry have usable limits.
    for (int i = 0; i < maxColorComponents; ++i) {
        rangeMin[i] = 0;
        rangeMax[i] = 1;
    }
}

// The constructor resets the ranges to 0 and 1, so they are copied over afterwards. The alternate
// is duplicated too, giving the copy its own; it must not be null here.
std::unique_ptr<ColorSpace> ICCBasedColorSpace::copy() const {
    auto cs = std::make_unique<ICCBasedColorSpace>(nComps, alt->copy(), refNum, refGen);
    std::memcpy(cs->rangeMin, rangeMin, sizeof(rangeMin));
    std::memcpy(cs->rangeMax, rangeMax, sizeof(rangeMax));
    return cs;
}

// Uses 0 where the component's range allows it, otherwise the end of the range nearest to 0: a
// range of 0.2 to 1 starts at 0.2.
void ICCBasedColorSpace::defaultColor(Color* color) const {
    for (int i = 0; i < nComps; ++i) {
        if (rangeMin[i] > 0) {
            color->c[i] = doubleToComponent(rangeMin[i]);
        } else if (rangeMax[i] < 0) {
            color->c[i] = doubleToComponent(rangeMax[i]);
        } else {
            color->c[i] = 0;
        }
    }
}

// Takes N, Alternate and Range from the stream's dictionary and does not read the profile data
// itself. An unusable alternate is tolerated when N is 1, 3 or 4, because a device space can stand
// in.
std::unique_ptr<ColorSpace> ICCBasedColorSpace::parse(const PdfArray* array, ColorSpaceParseContext* context) {
    OwnedObject obj;
    array->getUnresolved(1, obj.out());
    int num = 0, gen = 0;
    // The reference has to be noted before obj is reused for the resolved stream. A direct object
    // leaves both numbers 0.
    if (obj->isRef()) {
        num = obj->getRefNum();
        gen = obj->getRefGen();
    }
    array->get(1, obj.out());
    if (!obj->isStream()) {
        reportError(-1, "Bad ICCBased color space (stream)");
        return nullptr;
    }
    const Dictionary* dict = obj->getStream()->dictionary();
    int n;
    if (!dict || !dictInt(dict, "N", &n)) {
        reportError(-1, "Bad ICCBased color space (N)");
        return nullptr;
    }

    std::unique_ptr<ColorSpace> alt;
    OwnedObject altRef, altObj;
    dict->lookupNoFetch("Alternate", altRef.out());
    dict->lookup("Alternate", altObj.out());
    if (!altObj->isNull()) {
        alt = ColorSpace::parseNested(altRef.get(), altObj.get(), context);
        // A Pattern space has no component values to convert through, so it is dropped and handled
        // below as if no alternate had been given.
        if (alt && alt->mode() == csPattern) {
            reportError(-1, "Bad ICCBased color space (pattern alternate)");
            alt.reset();
        }
    }
    // Only 1, 3 and 4 components name a default space; any other N is taken from a usable alternate.
    bool standardN = n == 1 || n == 3 || n == 4;
    // For example, N 2 with a DeviceRGB alternate continues with 3 components, while N 2 with no
    // alternate fails. From here on n may differ from the dictionary's N.
    if (!standardN) {
        if (!alt) {
            reportError(-1, "Bad ICCBased color space (N {0:d} without a usable alternate)", n);
            return nullptr;
        }
        reportError(-1, "ICCBased color space with N {0:d}; using the alternate's component count", n);
        n = alt->componentCount();
    } else if (!alt) {
        // After this, alt is set on every path that goes on, which copy depends on.
        alt = defaultSpaceForComponents(n);
    }

    auto cs = std::make_unique<ICCBasedColorSpace>(n, std::move(alt), num, gen);
    OwnedObject rangeObj;
    dict->lookup("Range", rangeObj.out());
    // Range holds a minimum and maximum per component, so 3 components need exactly 6 numbers;
    // with any other length the ranges stay 0 to 1. The test uses the corrected n.
    if (rangeObj->isArray() && n > 0 && rangeObj->getArray()->length() == 2 * n) {
        for (int i = 0; i < n; ++i) {
            cs->rangeMin[i] = arrayNumberOr(rangeObj->getArray(), 2 * i, 0);
            cs->rangeMax[i] = arrayNumberOr(rangeObj->getArray(), 2 * i + 1, 1);
        }
    }
    return cs;
}

//------------------------------------------------------------------------ Indexed

IndexedColorSpace::IndexedColorSpace(std::unique_ptr<ColorSpace> base, int hival)
    : base(std::move(base)), hival(hival) {
    // The parameter base has already been moved from and is null, so the member must be named
    // through this. The table holds hival + 1 entries of one byte per base component: hival 255
    // over an RGB base takes 768 bytes.
    lookup.assign((size_t)(hival + 1) * this->base->componentCount(), 0);
}

// The constructor makes a zeroed table of the right size, which is then replaced by this one's
// contents.
std::unique_ptr<ColorSpace> IndexedColorSpace::copy() const {
    auto cs = std::make_unique<IndexedColorSpace>(base->copy(), hival);
    cs->lookup = lookup;
    return cs;
}

// Makes decoding an identity: 0 + v * maxSample / maxSample is v, so the image sample itself is
// the table index.
void IndexedColorSpace::defaultRanges(double* low, double* range, int maxSample) const {
    low[0] = 0;
    range[0] = maxSample;
}

// Turns an index into a colour of the base space. The index is rounded to the nearest integer and
// held to 0 to hival: with hival 3, 1.6 picks entry 2, 9 picks entry 3 and -4 picks entry 0.
// Without the limits the lookup would run outside the table.
void IndexedColorSpace::mapToBase(const Color* color, Color* baseColor) const {
    double x = componentToDouble(color->c[0]) + 0.5;
    int index = x >= hival ? hival : (x > 0 ? (int)x : 0);
    double low[maxColorComponents], range[maxColorComponents];
    // Table bytes cover the base's own decode range rather than 0 to 1: over a Lab base, byte 255
    // of the first component becomes 100, and with an a range of -100 to 100, byte 0 of the second
    // becomes -100.
    base->defaultRanges(low, range, hival);
    int n = base->componentCount();
    const unsigned char* entry = &lookup[(size_t)index * n];
    // Clears the components the base does not use, so the Color is fully defined.
    std::memset(baseColor, 0, sizeof(*baseColor));
    for (int k = 0; k < n; ++k) baseColor->c[k] = doubleToComponent(entry[k] / 255.0 * range[k] + low[k]);
}

void IndexedColorSpace::toGray(const Color* color, GrayColor* gray) const {
    Color c;
    mapToBase(color, &c);
    base->toGray(&c, gray);
}

void IndexedColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    Color c;
    mapToBase(color, &c);
    base->toRGB(&c, rgb);
}

void IndexedColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    Color c;
    mapToBase(color, &c);
    base->toCMYK(&c, cmyk);
}

// Expects four elements: the family name, the base space, the highest index and the table as a
// stream or string. The base comes first because its component count sets the table size.
std::unique_ptr<ColorSpace> IndexedColorSpace::parse(const PdfArray* array, ColorSpaceParseContext* context) {
    if (array->length() != 4) {
        reportError(-1, "Bad Indexed color space");
        return nullptr;
    }
    OwnedObject obj;
    std::unique_ptr<ColorSpace> base = parseElement(array, 1, context);
    if (!base) {
        reportError(-1, "Bad Indexed color space (base color space)");
        return nullptr;
    }
    // Narrower than isSpecialMode: a Separation or DeviceN base is accepted, and mapToBase then
    // feeds its tints from the table.
    if (base->mode() == csIndexed || base->mode() == csPattern) {
        reportError(-1, "Bad Indexed color space (Indexed or Pattern base)");
        return nullptr;
    }
    array->get(2, obj.out());
    if (!obj->isInt()) {
        reportError(-1, "Bad Indexed color space (hival)");
        return nullptr;
    }
    int hival = obj->getInt();
    // Entries are addressed with one byte at most, so this range also bounds the allocation in the
    // constructor.
    if (hival < 0 || hival > 255) {
        reportError(-1, "Bad Indexed color space (invalid hival value {0:d})", hival);
        return nullptr;
    }
    auto cs = std::make_unique<IndexedColorSpace>(std::move(base), hival);
    size_t size = cs->lookup.size();
    array->get(3, obj.out());
    if (obj->isStream()) {
        Stream* str = obj->getStream();
        str->reset();
        // Reads exactly the bytes the table needs and ignores any that follow. A stream that ends
        // early rejects the whole space, and it is closed on that path as well.
        for (size_t i = 0; i < size; ++i) {
            int c = str->readChar();
            if (c < 0) {
                str->close();
                reportError(-1, "Bad Indexed color space (lookup table stream too short)");
                return nullptr;
            }
            cs->lookup[i] = (unsigned char)c;
        }
        str->close();
    } else if (obj->isString()) {
        const ByteString* s = obj->getString();
        // A longer string is fine and its tail is ignored; a shorter one is refused because the
        // copy below reads size bytes.
        if ((size_t)s->length() < size) {
            reportError(-1, "Bad Indexed color space (lookup table string too short)");
            return nullptr;
        }
        if (size > 0) std::memcpy(cs->lookup.data(), s->cString(), size);
    } else {
        reportError(-1, "Bad Indexed color space (lookup table)");
        return nullptr;
    }
    return cs;
}

//------------------------------------------------------------------------ Separation

SeparationColorSpace::SeparationColorSpace(const ByteString& name, std::unique_ptr<ColorSpace> alt,
                                           std::unique_ptr<Function> func)
    : name(name), alt(std::move(alt)), func(std::move(func)), nonMarking(name.compareCString("None") == 0) {}

// Duplicates the alternate space and the function, so neither object depends on the other's
// lifetime. The constructor works out nonMarking again from the name.
std::unique_ptr<ColorSpace> SeparationColorSpace::copy() const {
    return std::make_unique<SeparationColorSpace>(name, alt->copy(), func->copy());
}

// Runs the single tint through the function and stores its outputs as a colour of the alternate
// space. Nothing is clamped here; the alternate's own conversion does that.
void SeparationColorSpace::mapToAlternate(const Color* color, Color* altColor) const {
    // Whole arrays, so that a function with other counts than ours reads zeros and writes nothing
    // beyond them; missing outputs stay 0.
    double in[maxFunctionInputs] = {};
    double out[maxFunctionOutputs] = {};
    in[0] = componentToDouble(color->c[0]);
    func->transform(in, out);
    std::memset(altColor, 0, sizeof(*altColor));
    int n = alt->componentCount();
    for (int i = 0; i < n; ++i) altColor->c[i] = doubleToComponent(out[i]);
}

void SeparationColorSpace::toGray(const Color* color, GrayColor* gray) const {
    Color c;
    mapToAlternate(color, &c);
    alt->toGray(&c, gray);
}

void SeparationColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    Color c;
    mapToAlternate(color, &c);
    alt->toRGB(&c, rgb);
}

void SeparationColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    Color c;
    mapToAlternate(color, &c);
    alt->toCMYK(&c, cmyk);
}

// Expects four elements: the family name, the colorant name, the alternate space and the tint
// function. The parts are checked in that order, and the first bad one ends the parse.
std::unique_ptr<ColorSpace> SeparationColorSpace::parse(const PdfArray* array, ColorSpaceParseContext* context) {
    if (array->length() != 4) {
        reportError(-1, "Bad Separation color space");
        return nullptr;
    }
    OwnedObject obj;
    array->get(1, obj.out());
    if (!obj->isName()) {
        reportError(-1, "Bad Separation color space (name)");
        return nullptr;
    }
    // Kept in a separate ByteString because obj is reused for the function below.
    ByteString name(obj->getName());
    std::unique_ptr<ColorSpace> alt = parseAlternate(array, 2, context, "Separation");
    if (!alt) return nullptr;
    array->get(3, obj.out());
    std::unique_ptr<Function> func = Function::parse(obj.get());
    // Unlike the failures above, this one adds no report at this level.
    if (!func) return nullptr;
    return std::make_unique<SeparationColorSpace>(name, std::move(alt), std::move(func));
}

//------------------------------------------------------------------------ DeviceN

DeviceNColorSpace::DeviceNColorSpace(int nComps, const ByteString* colorants, std::unique_ptr<ColorSpace> alt,
                                     std::unique_ptr<Function> func)
    : nComps(nComps), alt(std::move(alt)), func(std::move(func)) {
    // Starts true and is cleared by the first colorant not called None, so None with None marks
    // nothing while None with Cyan does.
    nonMarking = true;
    for (int i = 0; i < nComps; ++i) {
        names[i] = colorants[i];
        if (names[i].compareCString("None") != 0) nonMarking = false;
    }
}

// The names array is passed back through the constructor, which copies the first nComps names and
// derives nonMarking afresh.
std::unique_ptr<ColorSpace> DeviceNColorSpace::copy() const {
    return std::make_unique<DeviceNColorSpace>(nComps, names, alt->copy(), func->copy());
}

// Starts each colorant at full tint, 1.0, rather than at 0 as the device gray and RGB spaces do.
void DeviceNColorSpace::defaultColor(Color* color) const {
    for (int i = 0; i < nComps; ++i) color->c[i] = colorComponentOne;
}

// Like the Separation version, but with one function input per colorant. The input and output
// arrays start at zero, so unused inputs read 0 and outputs the function does not set become 0 in
// the alternate colour.
void DeviceNColorSpace::mapToAlternate(const Color* color, Color* altColor) const {
    double in[maxFunctionInputs] = {};
    double out[maxFunctionOutputs] = {};
    for (int i = 0; i < nComps; ++i) in[i] = componentToDouble(color->c[i]);
    func->transform(in, out);
    std::memset(altColor, 0, sizeof(*altColor));
    int n = alt->componentCount();
    for (int i = 0; i < n; ++i) altColor->c[i] = doubleToComponent(out[i]);
}

void DeviceNColorSpace::toGray(const Color* color, GrayColor* gray) const {
    Color c;
    mapToAlternate(color, &c);
    alt->toGray(&c, gray);
}

void DeviceNColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    Color c;
    mapToAlternate(color, &c);
    alt->toRGB(&c, rgb);
}

void DeviceNColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    Color c;
    mapToAlternate(color, &c);
    alt->toCMYK(&c, cmyk);
}

// Elements 1 to 3 are the colorant names, the alternate space and the tint function. A fifth
// element is allowed by the length check but not read.
std::unique_ptr<ColorSpace> DeviceNColorSpace::parse(const PdfArray* array, ColorSpaceParseContext* context) {
    if (array->length() != 4 && array->length() != 5) {
        reportError(-1, "Bad DeviceN color space");
        return nullptr;
    }
    OwnedObject obj;
    array->get(1, obj.out());
    if (!obj->isArray()) {
        reportError(-1, "Bad DeviceN color space (names)");
        return nullptr;
    }
    int n = obj->getArray()->length();
    if (n > maxColorComponents) {
        reportError(-1, "DeviceN color space with {0:d} > {1:d} components", n, maxColorComponents);
        // Too many colorants is reported but not fatal: with 40 names, the first 32 are kept. The
        // limit keeps names, and later the component loops over a Color, within their arrays.
        n = maxColorComponents;
    }
    ByteString names[maxColorComponents];
    for (int i = 0; i < n; ++i) {
        // Each name needs its own holder, because obj still holds the array being walked; fetching
        // into obj would replace that array in mid-loop.
        OwnedObject e;
        obj->getArray()->get(i, e.out());
        if (!e->isName()) {
            reportError(-1, "Bad DeviceN color space (names)");
            return nullptr;
        }
        names[i] = ByteString(e->getName());
    }
    std::unique_ptr<ColorSpace> alt = parseAlternate(array, 2, context, "DeviceN");
    if (!alt) return nullptr;
    // Safe to reuse obj only now that the names have been taken out of its array.
    array->get(3, obj.out());
    std::unique_ptr<Function> func = Function::parse(obj.get());
    if (!func) return nullptr;
    return std::make_unique<DeviceNColorSpace>(n, names, std::move(alt), std::move(func));
}

//------------------------------------------------------------------------ Pattern

std::unique_ptr<ColorSpace> PatternColorSpace::copy() const {
    // A missing underlying space stays missing in the copy.
    return std::make_unique<PatternColorSpace>(under ? under->copy() : nullptr);
}

// One element means a pattern without an underlying space; two means that element 1 gives the
// space for its colour components. If that second element is present but unusable, the whole space
// is refused instead of falling back to a plain Pattern.
std::unique_ptr<ColorSpace> PatternColorSpace::parse(const PdfArray* array, ColorSpaceParseContext* context) {
    if (array->length() != 1 && array->length() != 2) {
        reportError(-1, "Bad Pattern color space");
        return nullptr;
    }
    std::unique_ptr<ColorSpace> under;
    if (array->length() == 2) {
        under = parseElement(array, 1, context);
        if (!under) {
            reportError(-1, "Bad Pattern color space (underlying color space)");
            return nullptr;
        }
        // Only another Pattern is refused here; Indexed, Separation and DeviceN may all lie
        // underneath.
        if (under->mode() == csPattern) {
            reportError(-1, "Bad Pattern color space (Pattern underlying space)");
            return nullptr;
        }
    }
    return std::make_unique<PatternColorSpace>(std::move(under));
}
