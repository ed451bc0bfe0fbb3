/*
 * Colour spaces defined through another colour space, which does the final conversion to gray, RGB
 * or CMYK. An ICC-based space hands its colour on unchanged, an indexed one first looks up a base
 * colour, and the Separation and DeviceN spaces first run their components through a function to
 * get a colour of the alternate. A pattern space ignores the colour it is given and reports black.
 * The inner spaces and functions are held by unique_ptr, so an object owns its whole chain, and
 * duplicates are made through copy() rather than by a copy constructor.
 */
#pragma once

#include "engine/core/ByteString.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"

#include <vector>

class PdfArray;

// An ICC profile is never read: the space converts exactly like its alternate.
class ICCBasedColorSpace : public ColorSpace {
public:
    // Takes ownership of alt, which must not be null: the conversions and defaultRanges() use it
    // unchecked. Since alt reads the same Color that was meant for this space, its component count
    // has to agree with nComps.
    ICCBasedColorSpace(int nComps, std::unique_ptr<ColorSpace> alt, int refNum, int refGen);
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csICCBased; }
    void toGray(const Color* color, GrayColor* gray) const override { alt->toGray(color, gray); }
    void toRGB(const Color* color, RGBColor* rgb) const override { alt->toRGB(color, rgb); }
    void toCMYK(const Color* color, CMYKColor* cmyk) const override { alt->toCMYK(color, cmyk); }
    int componentCount() const override { return nComps; }
    void defaultColor(Color* color) const override;
    // The decode ranges come from the alternate, so rangeMin and rangeMax have no influence here.
    void defaultRanges(double* low, double* range, int maxSample) const override {
        alt->defaultRanges(low, range, maxSample);
    }
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array, ColorSpaceParseContext* context);

    const ColorSpace* getAlternate() const { return alt.get(); }
    // The index is not checked; it must lie from 0 to componentCount() - 1.
    double getRangeMin(int i) const { return rangeMin[i]; }
    double getRangeMax(int i) const { return rangeMax[i]; }
    int getRefNum() const { return refNum; }
    int getRefGen() const { return refGen; }

private:
    int32_t nComps;
    std::unique_ptr<ColorSpace> alt;
    double rangeMin[maxColorComponents];
    double rangeMax[maxColorComponents];
    int32_t refNum;
    int32_t refGen;
};

class IndexedColorSpace : public ColorSpace {
public:
    // hival is the highest valid index, not the number of entries: a palette of 256 colours has
    // hival 255.
    IndexedColorSpace(std::unique_ptr<ColorSpace> base, int hival);
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csIndexed; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return 1; }
    // Index 0 selects the first palette entry, so the initial colour is whatever that entry holds,
    // not necessarily black.
    void defaultColor(Color* color) const override { color->c[0] = 0; }
    void defaultRanges(double* low, double* range, int maxSample) const override;
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array, ColorSpaceParseContext* context);

    const ColorSpace* getBase() const { return base.get(); }
    int getHival() const { return hival; }
    // (hival + 1) entries of the base's component count each.
    const unsigned char* getLookup() const { return lookup.data(); }

private:
    // The base colour of the entry that component 0 selects.
    void mapToBase(const Color* color, Color* baseColor) const;

    std::unique_ptr<ColorSpace> base;
    int32_t hival;
    // Entries lie one after another, a byte per base component. With hival 255 and a
    // three-component base that makes 256 * 3 = 768 bytes, and index 2 uses bytes 6 to 8.
    std::vector<unsigned char> lookup;
};

class SeparationColorSpace : public ColorSpace {
public:
    SeparationColorSpace(const ByteString& name, std::unique_ptr<ColorSpace> alt, std::unique_ptr<Function> func);
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csSeparation; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return 1; }
    // A tint starts at full strength, so painting before a colour is set lays down the full
    // colorant.
    void defaultColor(Color* color) const override { color->c[0] = colorComponentOne; }
    bool isNonMarking() const override { return nonMarking; }
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array, ColorSpaceParseContext* context);

    const ByteString& getName() const { return name; }
    const ColorSpace* getAlternate() const { return alt.get(); }
    const Function* getFunction() const { return func.get(); }

private:
    // First half of a conversion: func turns the tint into components of alt, written to the
    // caller's altColor, which alt can then convert.
    void mapToAlternate(const Color* color, Color* altColor) const;

    ByteString name;
    std::unique_ptr<ColorSpace> alt;
    std::unique_ptr<Function> func;
    bool nonMarking;
};

class DeviceNColorSpace : public ColorSpace {
public:
    // names must point to at least nComps strings, and nComps may not exceed maxColorComponents,
    // the fixed size of the member array.
    DeviceNColorSpace(int nComps, const ByteString* names, std::unique_ptr<ColorSpace> alt,
                      std::unique_ptr<Function> func);
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csDeviceN; }
    void toGray(const Color* color, GrayColor* gray) const override;
    void toRGB(const Color* color, RGBColor* rgb) const override;
    void toCMYK(const Color* color, CMYKColor* cmyk) const override;
    int componentCount() const override { return nComps; }
    void defaultColor(Color* color) const override;
    bool isNonMarking() const override { return nonMarking; }
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array, ColorSpaceParseContext* context);

    // Meaningful for i below nComps; the array is longer than that when fewer colorants are in
    // use.
    const ByteString& getColorantName(int i) const { return names[i]; }
    const ColorSpace* getAlternate() const { return alt.get(); }
    const Function* getFunction() const { return func.get(); }

private:
    void mapToAlternate(const Color* color, Color* altColor) const;

    int32_t nComps;
    ByteString names[maxColorComponents];
    std::unique_ptr<ColorSpace> alt;
    std::unique_ptr<Function> func;
    bool nonMarking;
};

// A marker space: the colour is the pattern's. Converts every colour to black.
class PatternColorSpace : public ColorSpace {
public:
    // A null under is allowed and means that the pattern brings its own colours, so callers of
    // getUnder() have to test for it.
    explicit PatternColorSpace(std::unique_ptr<ColorSpace> under) : under(std::move(under)) {}
    std::unique_ptr<ColorSpace> copy() const override;
    ColorSpaceMode mode() const override { return csPattern; }
    // The Color argument is not touched in these three conversions, so it need not hold a
    // meaningful value.
    void toGray(const Color*, GrayColor* gray) const override { *gray = 0; }
    void toRGB(const Color*, RGBColor* rgb) const override { rgb->r = rgb->g = rgb->b = 0; }
    void toCMYK(const Color*, CMYKColor* cmyk) const override {
        cmyk->c = cmyk->m = cmyk->y = 0;
        // Black in CMYK is full k with the other inks at zero, whereas in gray and RGB it is zero
        // throughout.
        cmyk->k = colorComponentOne;
    }
    int componentCount() const override { return 0; }
    // With zero components there is nothing to set; the caller's Color keeps its former contents.
    void defaultColor(Color*) const override {}
    static std::unique_ptr<ColorSpace> parse(const PdfArray* array, ColorSpaceParseContext* context);

    // The space of an uncoloured pattern's colour, or null.
    const ColorSpace* getUnder() const { return under.get(); }

private:
    std::unique_ptr<ColorSpace> under;
};
