#pragma once

#include "engine/graphics/Color.h"

#include <cstdint>
#include <memory>

class PdfObject;

enum ColorSpaceMode {
    csDeviceGray = 0,
    csCalGray = 1,
    csDeviceRGB = 2,
    csCalRGB = 3,
    csDeviceCMYK = 4,
    csLab = 5,
    csICCBased = 6,
    csIndexed = 7,
    csSeparation = 8,
    csDeviceN = 9,
    csPattern = 10
};

// A colour space converts colours of its own components to gray, RGB and CMYK. The conversions
// never fail; they clamp what they produce.
class ColorSpace {
public:
    virtual ~ColorSpace() = default;
    virtual std::unique_ptr<ColorSpace> copy() const = 0;
    virtual ColorSpaceMode mode() const = 0;
    virtual void toGray(const Color* color, GrayColor* gray) const = 0;
    virtual void toRGB(const Color* color, RGBColor* rgb) const = 0;
    virtual void toCMYK(const Color* color, CMYKColor* cmyk) const = 0;
    virtual int componentCount() const = 0;
    virtual void defaultColor(Color* color) const = 0;
    // Decode ranges for image samples: component i maps sample v to low[i] + v * range[i] / maxSample.
    virtual void defaultRanges(double* low, double* range, int maxSample) const;
    virtual bool isNonMarking() const { return false; }

    // The space described by a name or array object, or null after one report.
    static std::unique_ptr<ColorSpace> parse(const PdfObject& obj);
    // Within a parse: base and alternate spaces nest (refused beyond maxColorSpaceDepth), and a
    // reference that is already being parsed is a cycle.
    static std::unique_ptr<ColorSpace> parse(const PdfObject& obj, struct ColorSpaceParseContext* context);
    // The nested space of a base or alternate entry, given unresolved (to see its reference) and
    // resolved.
    static std::unique_ptr<ColorSpace> parseNested(const PdfObject& unresolved, const PdfObject& resolved,
                                                   ColorSpaceParseContext* context);
};

// Base, alternate and underlying spaces nest; real files use two or three levels, and a
// self-referencing space must not recurse without end.
constexpr int maxColorSpaceDepth = 8;

struct ColorSpaceParseContext {
    int depth = 0;
    int refCount = 0;
    int32_t refs[maxColorSpaceDepth + 1][2] = {};
};

class DeviceGrayColorSpace : public ColorSpace {
public:
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csDeviceGray; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return 1; }
    void defaultColor(Color* color) const override;
};

class DeviceRGBColorSpace : public ColorSpace {
public:
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csDeviceRGB; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return 3; }
    void defaultColor(Color* color) const override;
};

class DeviceCMYKColorSpace : public ColorSpace {
public:
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csDeviceCMYK; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return 4; }
    void defaultColor(Color* color) const override;
};

// Shared conversion formulas, also used by the CIE and special spaces.
GrayColor convertRGBToGray(ColorComponent r, ColorComponent g, ColorComponent b);    // 0.3, 0.59, 0.11
GrayColor convertCalRGBToGray(ColorComponent r, ColorComponent g, ColorComponent b); // 0.299, 0.587, 0.114
void convertRGBToCMYK(ColorComponent r, ColorComponent g, ColorComponent b, CMYKColor* cmyk);
GrayColor convertCMYKToGray(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k);
void convertCMYKToRGB(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k, RGBColor* rgb);
