// Blend functions of the PDF blend modes, on bytes in R, G, B order (one byte in the gray modes).
#include <algorithm>
#include <cmath>

#include "engine/raster/RasterOutputDevice.h"

namespace {

// Every mode other than Bilevel and Gray8 is handled as three bytes per pixel.
inline int components(ColorMode mode) {
    return mode == ColorMode::Bilevel || mode == ColorMode::Gray8 ? 1 : 3;
}

// Runs f on each component alone, with s the source byte and b the backdrop byte. Component order
// does not matter here, and r may be the same array as s or b because each byte is read before it
// is written. The result of f is cut to a byte without clamping, so f must stay within 0..255.
template <class F>
inline void separable(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode, F f) {
    const int n = components(mode);
    for (int i = 0; i < n; ++i) r[i] = uint8_t(f(int32_t(s[i]), int32_t(b[i])));
}

// The non-separable modes, on components 0..1 as the PDF standard defines them.
struct Rgb {
    double c[3];
};

// The weights add up to 1, so a gray has its own value as luminosity, and adding d to all three
// components raises the luminosity by exactly d. setLum relies on this.
double lum(const Rgb& x) { return 0.3 * x.c[0] + 0.59 * x.c[1] + 0.11 * x.c[2]; }

// Pulls components outside 0..1 towards the luminosity l, which stays unchanged. For (1.2, 0.5,
// 0.1), l is 0.666 and the offsets from l shrink by 0.334 / 0.534, so 1.2 becomes 1 and 0.5 about
// 0.562. The 1e-12 tests keep a near-zero divisor out.
Rgb clipColor(Rgb x) {
    const double l = lum(x);
    const double n = std::min({x.c[0], x.c[1], x.c[2]}), m = std::max({x.c[0], x.c[1], x.c[2]});
    if (n < 0 && l - n > 1e-12)
        for (double& v : x.c) v = l + (v - l) * l / (l - n);
    if (m > 1 && m - l > 1e-12)
        for (double& v : x.c) v = l + (v - l) * (1 - l) / (m - l);
    return x;
}

Rgb setLum(Rgb x, double l) {
    const double d = l - lum(x);
    for (double& v : x.c) v += d;
    return clipColor(x);
}

double sat(const Rgb& x) {
    return std::max({x.c[0], x.c[1], x.c[2]}) - std::min({x.c[0], x.c[1], x.c[2]});
}

Rgb setSat(Rgb x, double s) {
    int mx = 0, mn = 0;
    for (int i = 1; i < 3; ++i) {
        if (x.c[i] > x.c[mx]) mx = i;
        if (x.c[i] < x.c[mn]) mn = i;
    }
    // The indices are equal only when all three components are, as the comparisons are strict.
    // Returning here avoids a division by zero and an md outside the array.
    if (mx == mn) return Rgb{{0, 0, 0}};
    // The three indices add up to 3, so this is the one left over. With s = 0.3, (0.2, 0.8, 0.5)
    // becomes (0, 0.3, 0.15).
    const int md = 3 - mx - mn;
    Rgb r;
    r.c[md] = (x.c[md] - x.c[mn]) * s / (x.c[mx] - x.c[mn]);
    r.c[mx] = s;
    r.c[mn] = 0;
    return r;
}

template <class F>
inline void nonSeparable(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode, F f) {
    // A gray colour is the colour with three equal components.
    const bool gray = components(mode) == 1;
    const Rgb cs{{s[0] / 255.0, (gray ? s[0] : s[1]) / 255.0, (gray ? s[0] : s[2]) / 255.0}};
    const Rgb cb{{b[0] / 255.0, (gray ? b[0] : b[1]) / 255.0, (gray ? b[0] : b[2]) / 255.0}};
    const Rgb out = f(cs, cb);
    for (int i = 0; i < (gray ? 1 : 3); ++i) {
        const double v = std::floor(out.c[i] * 255 + 0.5);
        // The negated test also sends NaN to 0, and the range is settled before the conversion to
        // an integer.
        r[i] = uint8_t(!(v > 0) ? 0 : v > 255 ? 255 : int32_t(v));
    }
}

} // namespace

namespace RasterBlend {

void blendMultiply(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return x * y / 255; });
}

void blendScreen(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return x + y - x * y / 255; });
}

// Hard light with the roles swapped: here the backdrop picks the branch.
void blendOverlay(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) {
        return y < 128 ? 2 * x * y / 255 : 255 - 2 * (255 - x) * (255 - y) / 255;
    });
}

void blendDarken(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return std::min(x, y); });
}

void blendLighten(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return std::max(x, y); });
}

void blendColorDodge(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    // A source of 255 would divide by zero. For x = 200, y = 100 the quotient is 463, limited to
    // 255.
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return x == 255 ? 255 : std::min(255, y * 255 / (255 - x)); });
}

void blendColorBurn(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) {
        // Keeps the division below from a zero divisor.
        if (x == 0) return 0;
        const int32_t t = (255 - y) * 255 / x;
        return t > 255 ? 0 : 255 - t;
    });
}

void blendHardLight(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) {
        return x < 128 ? 2 * x * y / 255 : 255 - 2 * (255 - x) * (255 - y) / 255;
    });
}

void blendSoftLight(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) {
        // 65025 is 255 * 255, as two byte factors are scaled out at once.
        if (x < 128) return y - (255 - 2 * x) * (255 - y) * y / 65025;
        // The polynomial and the square root nearly meet at the switch: y = 63 gives 126 and y =
        // 64 gives 127.
        const int32_t d = y < 64 ? ((16 * y - 3060) * y / 255 + 1020) * y / 255
                                 : int32_t(std::sqrt(255.0 * y));
        return y + (2 * x - 255) * (d - y) / 255;
    });
}

void blendDifference(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return x > y ? x - y : y - x; });
}

void blendExclusion(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    separable(s, b, r, mode, [](int32_t x, int32_t y) { return x + y - 2 * x * y / 255; });
}

// In the gray modes the saturation is 0, so hue, saturation and color all return the backdrop,
// while luminosity returns the source.
void blendHue(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    nonSeparable(s, b, r, mode, [](const Rgb& cs, const Rgb& cb) { return setLum(setSat(cs, sat(cb)), lum(cb)); });
}

void blendSaturation(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    nonSeparable(s, b, r, mode, [](const Rgb& cs, const Rgb& cb) { return setLum(setSat(cb, sat(cs)), lum(cb)); });
}

void blendColor(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    nonSeparable(s, b, r, mode, [](const Rgb& cs, const Rgb& cb) { return setLum(cs, lum(cb)); });
}

void blendLuminosity(const uint8_t* s, const uint8_t* b, uint8_t* r, ColorMode mode) {
    nonSeparable(s, b, r, mode, [](const Rgb& cs, const Rgb& cb) { return setLum(cb, lum(cs)); });
}

// The table is indexed by the mode number, so its order must follow the BlendMode values. A number
// outside 0..15 gives null, the same as Normal.
BlendFunction forMode(int mode) {
    static const BlendFunction table[16] = {
        nullptr,         blendMultiply,  blendScreen,     blendOverlay,   blendDarken,    blendLighten,
        blendColorDodge, blendColorBurn, blendHardLight,  blendSoftLight, blendDifference, blendExclusion,
        blendHue,        blendSaturation, blendColor,     blendLuminosity};
    return mode >= 0 && mode < 16 ? table[mode] : nullptr;
}

} // namespace RasterBlend
