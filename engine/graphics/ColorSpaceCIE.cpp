/*
 * Implements the CalGray, CalRGB and Lab colour spaces: reading their parameters from the
 * dictionary in element 1 of the colour-space array, and converting their colours. A missing or
 * wrongly sized array entry leaves its default in place, so parsing fails here only when that
 * dictionary is absent. Lab does real colorimetry, going through XYZ to RGB and deriving gray and
 * CMYK from that RGB. Its white-point normalisers have to be computed after the white point is set
 * and before the first conversion.
 */
#include "engine/graphics/ColorSpaceCIE.h"

#include "engine/core/ErrorReport.h"
#include "engine/graphics/FunctionHelpers.h"

#include <cmath>

namespace {

// An array entry of exactly `n` elements, read into `values`; otherwise the values stay (no message).
void readFixedArray(const Dictionary* dict, const char* key, int n, double* values) {
    // The caller preloads values with its defaults, which survive when the entry is not an array
    // or has another length. Once the length fits, all n values are overwritten, with 0.0 passed
    // as the fallback for an element.
    OwnedObject o;
    dict->lookup(key, o.out());
    if (!o->isArray() || o->getArray()->length() != n) return;
    for (int i = 0; i < n; ++i) values[i] = arrayNumberOr(o->getArray(), i, 0.0);
}

// Element 1 of a CIE colour-space array, which must be a dictionary.
bool cieDictionary(const PdfArray* array, OwnedObject* dict, const char* family) {
    // The caller owns the OwnedObject, so the dictionary stays available to it after this check
    // returns.
    array->get(1, dict->out());
    if (!(*dict)->isDictionary()) {
        reportError(-1, "Bad {0:s} color space", family);
        return false;
    }
    return true;
}

// Each row makes one output channel (red, green, blue) from X, Y and Z.
const double labToRGBMatrix[3][3] = {{3.240449, -1.537136, -0.498531},
                                     {-0.969265, 1.876011, 0.041556},
                                     {0.055643, -0.204026, 1.057229}};

// Undoes the cube-root curve of Lab: a cube above 6/29 and a straight line below it. The branches
// meet at 6/29, where both give 216/24389, about 0.00886. The line goes negative below 4/29, and
// the later clamp in labOutput takes care of that.
double labF(double x) {
    if (x >= 6.0 / 29.0) return x * x * x;
    return (x - 4.0 / 29.0) * (108.0 / 841.0);
}

// The square root serves as the output gamma, so a linear 0.25 becomes 0.5, or 0x8000. Clamping
// comes first because the root of a negative value would be NaN; the negated comparison also turns
// a NaN input into 0.
ColorComponent labOutput(double v) {
    if (!(v >= 0)) v = 0;
    if (v > 1) v = 1;
    return doubleToComponent(std::sqrt(v));
}

} // namespace

//------------------------------------------------------------------------ CalGray

std::unique_ptr<ColorSpace> CalGrayColorSpace::copy() const { return std::make_unique<CalGrayColorSpace>(*this); }

// The fields are copied into arrays and back because readFixedArray needs contiguous storage;
// starting from the fields lets their initial values act as the defaults.
std::unique_ptr<ColorSpace> CalGrayColorSpace::parse(const PdfArray* array) {
    OwnedObject dict;
    if (!cieDictionary(array, &dict, "CalGray")) return nullptr;
    auto cs = std::make_unique<CalGrayColorSpace>();
    const Dictionary* d = dict->getDictionary();
    double w[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
    readFixedArray(d, "WhitePoint", 3, w);
    double b[3] = {cs->blackX, cs->blackY, cs->blackZ};
    readFixedArray(d, "BlackPoint", 3, b);
    cs->whiteX = w[0], cs->whiteY = w[1], cs->whiteZ = w[2];
    cs->blackX = b[0], cs->blackY = b[1], cs->blackZ = b[2];
    dictNumber(d, "Gamma", &cs->gamma);
    return cs;
}

//------------------------------------------------------------------------ CalRGB

std::unique_ptr<ColorSpace> CalRGBColorSpace::copy() const { return std::make_unique<CalRGBColorSpace>(*this); }

// Overrides just the gray conversion, for the 0.299, 0.587, 0.114 weights; RGB and CMYK come from
// the DeviceRGB base class.
void CalRGBColorSpace::toGray(const Color* color, GrayColor* gray) const {
    *gray = convertCalRGBToGray(color->c[0], color->c[1], color->c[2]);
}

std::unique_ptr<ColorSpace> CalRGBColorSpace::parse(const PdfArray* array) {
    OwnedObject dict;
    if (!cieDictionary(array, &dict, "CalRGB")) return nullptr;
    auto cs = std::make_unique<CalRGBColorSpace>();
    const Dictionary* d = dict->getDictionary();
    double w[3] = {1, 1, 1}, b[3] = {0, 0, 0}, g[3] = {1, 1, 1};
    readFixedArray(d, "WhitePoint", 3, w);
    readFixedArray(d, "BlackPoint", 3, b);
    readFixedArray(d, "Gamma", 3, g);
    // The matrix is already an array, so it is read in place and stays the identity unless the
    // entry has exactly nine elements.
    readFixedArray(d, "Matrix", 9, cs->matrix);
    cs->whiteX = w[0], cs->whiteY = w[1], cs->whiteZ = w[2];
    cs->blackX = b[0], cs->blackY = b[1], cs->blackZ = b[2];
    cs->gammaR = g[0], cs->gammaG = g[1], cs->gammaB = g[2];
    return cs;
}

//------------------------------------------------------------------------ Lab

std::unique_ptr<ColorSpace> LabColorSpace::copy() const { return std::make_unique<LabColorSpace>(*this); }

// Each factor is the reciprocal of what the matrix gives for the white point in that channel, so
// white comes out as 1 in all three. With the white point 1, 1, 1 the red row sums to 1.204782 and
// kr is about 0.83. Run it again after any change to the white point.
void LabColorSpace::computeNormalisers() {
    double k[3];
    for (int i = 0; i < 3; ++i) {
        const double* m = labToRGBMatrix[i];
        k[i] = 1.0 / (m[0] * whiteX + m[1] * whiteY + m[2] * whiteZ);
    }
    kr = k[0], kg = k[1], kb = k[2];
}

// Components hold L, a and b as 16.16 numbers in their own units, so L of 100 is stored as 100 *
// 65536. For L 100 with a and b 0, t is 1, XYZ equals the white point, and the normalised channels
// come out at about 1.0, which is white.
void LabColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    double l = componentToDouble(color->c[0]);
    double a = componentToDouble(color->c[1]);
    double b = componentToDouble(color->c[2]);
    double t = (l + 16) * (1.0 / 116);
    double x = whiteX * labF(t + a / 500);
    double y = whiteY * labF(t);
    double z = whiteZ * labF(t - b / 200);
    const double(*m)[3] = labToRGBMatrix;
    rgb->r = labOutput((m[0][0] * x + m[0][1] * y + m[0][2] * z) * kr);
    rgb->g = labOutput((m[1][0] * x + m[1][1] * y + m[1][2] * z) * kg);
    rgb->b = labOutput((m[2][0] * x + m[2][1] * y + m[2][2] * z) * kb);
}

void LabColorSpace::toGray(const Color* color, GrayColor* gray) const {
    RGBColor rgb;
    toRGB(color, &rgb);
    *gray = convertCalRGBToGray(rgb.r, rgb.g, rgb.b);
}

void LabColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    RGBColor rgb;
    toRGB(color, &rgb);
    convertRGBToCMYK(rgb.r, rgb.g, rgb.b, cmyk);
}

// Picks the value nearest to 0 that the range allows: an a range of 10 to 50 starts at 10, one of
// -50 to -10 at -10, and one that spans 0 at 0.
void LabColorSpace::defaultColor(Color* color) const {
    color->c[0] = 0;
    color->c[1] = aMin > 0 ? doubleToComponent(aMin) : (aMax < 0 ? doubleToComponent(aMax) : 0);
    color->c[2] = bMin > 0 ? doubleToComponent(bMin) : (bMax < 0 ? doubleToComponent(bMax) : 0);
}

// L always spans 0 to 100, while a and b follow the Range entry. With -100 to 100, an 8-bit a
// sample of 128 decodes to -100 + 128 * 200 / 255, about 0.39.
void LabColorSpace::defaultRanges(double* low, double* range, int) const {
    low[0] = 0;
    range[0] = 100;
    low[1] = aMin;
    range[1] = aMax - aMin;
    low[2] = bMin;
    range[2] = bMax - bMin;
}

std::unique_ptr<ColorSpace> LabColorSpace::parse(const PdfArray* array) {
    OwnedObject dict;
    if (!cieDictionary(array, &dict, "Lab")) return nullptr;
    auto cs = std::make_unique<LabColorSpace>();
    const Dictionary* d = dict->getDictionary();
    double w[3] = {1, 1, 1}, b[3] = {0, 0, 0}, r[4] = {-100, 100, -100, 100};
    readFixedArray(d, "WhitePoint", 3, w);
    readFixedArray(d, "BlackPoint", 3, b);
    readFixedArray(d, "Range", 4, r);
    cs->whiteX = w[0], cs->whiteY = w[1], cs->whiteZ = w[2];
    cs->blackX = b[0], cs->blackY = b[1], cs->blackZ = b[2];
    cs->aMin = r[0], cs->aMax = r[1], cs->bMin = r[2], cs->bMax = r[3];
    // Must follow the white point assignment above; before it, the factors would be those of the
    // default white.
    cs->computeNormalisers();
    return cs;
}
