#pragma once

#include "engine/graphics/ColorSpace.h"

class PdfArray;

// CalGray converts exactly like DeviceGray; its parameters are kept for copies only.
class CalGrayColorSpace : public DeviceGrayColorSpace {
public:
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csCalGray; }
    // The whole colour-space array; element 1 must be a dictionary.
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array);

    double whiteX = 1, whiteY = 1, whiteZ = 1;
    double blackX = 0, blackY = 0, blackZ = 0;
    double gamma = 1;
};

// CalRGB converts like DeviceRGB except for its gray weights.
class CalRGBColorSpace : public DeviceRGBColorSpace {
public:
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csCalRGB; }
    void toGray(const Color* color, GrayColor* gray) const override;
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array);

    double whiteX = 1, whiteY = 1, whiteZ = 1;
    double blackX = 0, blackY = 0, blackZ = 0;
    double gammaR = 1, gammaG = 1, gammaB = 1;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

class LabColorSpace : public ColorSpace {
public:
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csLab; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return 3; }
    void defaultColor(Color* color) const override;
    void defaultRanges(double* low, double* range, int maxSample) const override;
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array);

    // Derives the white-point normalisers kr, kg, kb from the white point.
    void computeNormalisers();

    double whiteX = 1, whiteY = 1, whiteZ = 1;
    double blackX = 0, blackY = 0, blackZ = 0;
    double aMin = -100, aMax = 100, bMin = -100, bMax = 100;
    double kr = 1, kg = 1, kb = 1;
};
