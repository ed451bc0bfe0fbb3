#pragma once

#include <cmath>
#include <cstdint>

// Colour values in 16.16 fixed point: 0x10000 is 1.0. Components are stored unclamped; every
// conversion clamps what it produces.
typedef int32_t ColorComponent;

constexpr int maxColorComponents = 32;
constexpr ColorComponent colorComponentOne = 0x10000;

struct Color {
    ColorComponent c[maxColorComponents];
};

typedef ColorComponent GrayColor;

struct RGBColor {
    ColorComponent r, g, b;
};

struct CMYKColor {
    ColorComponent c, m, y, k;
};

// x * 65536 truncated toward zero; values from the file may be huge or NaN, so the result
// saturates at the 32-bit limits and NaN gives 0.
inline ColorComponent doubleToComponent(double x) {
    double v = x * 65536.0;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (ColorComponent)v;
}

inline double componentToDouble(ColorComponent c) { return c * (1.0 / 65536.0); }

inline ColorComponent clampComponent(ColorComponent v) {
    return v < 0 ? 0 : (v > colorComponentOne ? colorComponentOne : v);
}

// clamp(0x10000 - v), in 64 bits: values from the file may sit anywhere in the 32-bit range.
inline ColorComponent invertClampComponent(ColorComponent v) {
    int64_t x = (int64_t)colorComponentOne - v;
    return x < 0 ? 0 : (x > colorComponentOne ? colorComponentOne : (ColorComponent)x);
}

// A weighted sum of components, +0.5, truncated and clamped (the rounding the gray conversions use).
inline ColorComponent roundClampComponent(double v) {
    v += 0.5;
    if (!(v > 0)) return 0;
    if (v >= 65536.0) return colorComponentOne;
    return (ColorComponent)v;
}

// The byte a device paints for a component: (v * 255 + 0x8000) >> 16 of the clamped value.
inline uint8_t componentToByte(ColorComponent v) {
    return (uint8_t)((clampComponent(v) * 255 + 0x8000) >> 16);
}

// Saturating conversion of a real from the file to a 32-bit integer (truncation, NaN gives 0).
inline int32_t saturatingDoubleToInt(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return (int32_t)x;
}
