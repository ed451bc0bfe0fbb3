/*
 * Converts colours between gray, RGB and CMYK in 16.16 fixed point, and implements the three
 * device colour spaces on top of those formulas. Each device space reads as many leading entries
 * of a Color as it has components, then either clamps them straight through or hands them to a
 * shared formula. The formulas keep no state, so they can be called in any order. Apart from CMYK
 * to RGB, which interpolates between measured-looking corner colours held in a table, they are
 * weighted sums or inversions. Inputs may lie outside 0 to 0x10000; outputs do not.
 */
#include "engine/graphics/ColorSpace.h"

#include <cstring>

// Gives each component the decode range 0 to 1, whatever the sample depth, so the sample maximum
// is left unnamed. An 8-bit sample of 51 then decodes to 0 + 51 * 1 / 255 = 0.2. Spaces whose
// components have another natural range must override this.
void ColorSpace::defaultRanges(double* low, double* range, int) const {
    int n = componentCount();
    for (int i = 0; i < n; ++i) {
        low[i] = 0;
        range[i] = 1;
    }
}

//------------------------------------------------------------------------ formulas

GrayColor convertRGBToGray(ColorComponent r, ColorComponent g, ColorComponent b) {
    // The weights add up to 1, so equal components keep their value: three times 0x8000 gives
    // 32768.5, truncated to 32768. Pure red gives 19660.8 + 0.5, truncated to 19661.
    return roundClampComponent(0.3 * r + 0.59 * g + 0.11 * b);
}

// Same method as convertRGBToGray with slightly different weights, so the two are not
// interchangeable: pure red gives 19595 here and 19661 there.
GrayColor convertCalRGBToGray(ColorComponent r, ColorComponent g, ColorComponent b) {
    return roundClampComponent(0.299 * r + 0.587 * g + 0.114 * b);
}

// Moves the whole gray part of the colour into black. RGB 0.5, 0.25, 0.25 inverts to 0.5, 0.75,
// 0.75; the smallest, 0.5, becomes k, which leaves c 0, m 0.25 and y 0.25. Inverting with a clamp
// first keeps each value in 0 to 0x10000, and since k is the minimum, none of the subtractions can
// go negative.
void convertRGBToCMYK(ColorComponent r, ColorComponent g, ColorComponent b, CMYKColor* cmyk) {
    ColorComponent c = invertClampComponent(r);
    ColorComponent m = invertClampComponent(g);
    ColorComponent y = invertClampComponent(b);
    ColorComponent k = c < m ? c : m;
    if (y < k) k = y;
    cmyk->c = c - k;
    cmyk->m = m - k;
    cmyk->y = y - k;
    cmyk->k = k;
}

// Starting from the double 65536.0 makes the whole sum floating point, so extreme components
// cannot overflow an integer. Full cyan alone gives 65536 - 19660.8 + 0.5, truncated to 45875.
// Heavy ink drives the sum below 0, which the clamp turns into black.
GrayColor convertCMYKToGray(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k) {
    return roundClampComponent(65536.0 - k - 0.3 * c - 0.59 * m - 0.11 * y);
}

namespace {

// Corner colours of the CMYK cube, indexed by c*8 + m*4 + y*2 + k.
constexpr double cmykCorners[16][3] = {
    {1, 1, 1},                {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},           {0.1098, 0.102, 0},
    {0.9255, 0, 0.549},       {0.1412, 0, 0},           {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},
    {0, 0.6784, 0.9373},      {0, 0.0588, 0.1412},      {0, 0.651, 0.3137},       {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235}, {0, 0, 0}};

// Per channel, the corners whose value is not 0, in corner order.
struct CornerTerms {
    // Only the first count entries of index are meaningful; the others stay 0, which is itself a
    // valid corner number, so loops must stop at count.
    int count;
    int8_t index[16];
};

// Runs at compile time. For channel 0 it collects corners 0 to 7, 12 and 14, so red needs ten
// products instead of sixteen. The lists follow cmykCorners by themselves when its values change.
constexpr CornerTerms cornerTerms(int channel) {
    CornerTerms t{0, {}};
    for (int i = 0; i < 16; ++i)
        if (cmykCorners[i][channel] != 0) t.index[t.count++] = int8_t(i);
    return t;
}

constexpr CornerTerms channelTerms[3] = {cornerTerms(0), cornerTerms(1), cornerTerms(2)};

// The list yields corner numbers, and the same number indexes both the weight and the colour, so w
// must use the c*8 + m*4 + y*2 + k order of cmykCorners.
inline double sumCorners(const double* w, int channel) {
    const CornerTerms& t = channelTerms[channel];
    double sum = 0;
    for (int n = 0; n < t.count; ++n) sum += w[t.index[n]] * cmykCorners[t.index[n]][channel];
    return sum;
}

// Truncates without adding a half, unlike roundClampComponent. The negated test also sends NaN to
// 0, and the limits are checked before the cast so that it stays in range.
inline ColorComponent clampUnitToComponent(double v) {
    double x = v * 65536.0;
    if (!(x > 0)) return 0;
    if (x >= 65536.0) return colorComponentOne;
    return (ColorComponent)x;
}

} // namespace

// Interpolates linearly along all four ink axes between the sixteen corner colours. With only k at
// 1.0, corner 1 has weight 1 and the others 0, giving 8998, 7969 and 8224: full black ink alone is
// a dark gray, not zero. Inputs are not clamped, so values outside 0 to 1 extrapolate and the
// final clamp bounds the result.
void convertCMYKToRGB(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k, RGBColor* rgb) {
    const double x[4] = {componentToDouble(c), componentToDouble(m), componentToDouble(y), componentToDouble(k)};
    // Weights are the products over c, m, y, k taken left to right; the shared leading factors are made once,
    // which gives the same bits as multiplying out each weight.
    const double wc[2] = {1 - x[0], x[0]};
    const double wm[2] = {1 - x[1], x[1]};
    const double wy[2] = {1 - x[2], x[2]};
    const double wk[2] = {1 - x[3], x[3]};
    double cm[4], cmy[8], w[16];
    // Each step appends one ink as the lowest bit: the index shifted right picks the product so
    // far, the low bit picks ink absent or present. Weight 13, binary 1101, is therefore c * m *
    // (1 - y) * k.
    for (int j = 0; j < 4; ++j) cm[j] = wc[j >> 1] * wm[j & 1];
    for (int j = 0; j < 8; ++j) cmy[j] = cm[j >> 1] * wy[j & 1];
    for (int i = 0; i < 16; ++i) w[i] = cmy[i >> 1] * wk[i & 1];
    // Each channel sums its weighted corners in corner order; corners of 0 add nothing (a +-0 term leaves a
    // sum alone, and the clamp takes -0 as 0), so the chains of additions skip them.
    rgb->r = clampUnitToComponent(sumCorners(w, 0));
    rgb->g = clampUnitToComponent(sumCorners(w, 1));
    rgb->b = clampUnitToComponent(sumCorners(w, 2));
}

//------------------------------------------------------------------------ DeviceGray

std::unique_ptr<ColorSpace> DeviceGrayColorSpace::copy() const {
    return std::make_unique<DeviceGrayColorSpace>();
}

void DeviceGrayColorSpace::toGray(const Color* color, GrayColor* gray) const {
    *gray = clampComponent(color->c[0]);
}

void DeviceGrayColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    rgb->r = rgb->g = rgb->b = clampComponent(color->c[0]);
}

// Gray goes to the black ink alone, so 0.25 gray becomes k 0.75 with no coloured ink.
void DeviceGrayColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    cmyk->c = cmyk->m = cmyk->y = 0;
    cmyk->k = invertClampComponent(color->c[0]);
}

void DeviceGrayColorSpace::defaultColor(Color* color) const { color->c[0] = 0; }




//------------------------------------------------------------------------ DeviceRGB

std::unique_ptr<ColorSpace> DeviceRGBColorSpace::copy() const {
    return std::make_unique<DeviceRGBColorSpace>();
}

void DeviceRGBColorSpace::toGray(const Color* color, GrayColor* gray) const {
    *gray = convertRGBToGray(color->c[0], color->c[1], color->c[2]);
}

void DeviceRGBColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    rgb->r = clampComponent(color->c[0]);
    rgb->g = clampComponent(color->c[1]);
    rgb->b = clampComponent(color->c[2]);
}

void DeviceRGBColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    convertRGBToCMYK(color->c[0], color->c[1], color->c[2], cmyk);
}

void DeviceRGBColorSpace::defaultColor(Color* color) const { color->c[0] = color->c[1] = color->c[2] = 0; }




//------------------------------------------------------------------------ DeviceCMYK

std::unique_ptr<ColorSpace> DeviceCMYKColorSpace::copy() const {
    return std::make_unique<DeviceCMYKColorSpace>();
}

void DeviceCMYKColorSpace::toGray(const Color* color, GrayColor* gray) const {
    *gray = convertCMYKToGray(color->c[0], color->c[1], color->c[2], color->c[3]);
}

void DeviceCMYKColorSpace::toRGB(const Color* color, RGBColor* rgb) const {
    convertCMYKToRGB(color->c[0], color->c[1], color->c[2], color->c[3], rgb);
}

void DeviceCMYKColorSpace::toCMYK(const Color* color, CMYKColor* cmyk) const {
    cmyk->c = clampComponent(color->c[0]);
    cmyk->m = clampComponent(color->c[1]);
    cmyk->y = clampComponent(color->c[2]);
    cmyk->k = clampComponent(color->c[3]);
}

// Black made with the k ink only; zeros in all four components would be white in this space.
void DeviceCMYKColorSpace::defaultColor(Color* color) const {
    color->c[0] = color->c[1] = color->c[2] = 0;
    color->c[3] = colorComponentOne;
}



