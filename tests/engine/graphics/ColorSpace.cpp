/*
 * Checks that color spaces written as PDF text are parsed or refused, and that colors convert to
 * gray, RGB and CMYK with exact values. Text becomes an object and then a color space, and a color
 * is converted in all three ways at once. Components are fixed-point numbers in which 0x10000 is
 * 1.0. Refusals are also checked through the errors they report, and several tests destroy a space
 * before using its copy, which shows that the copy doesn't depend on the source.
 */
#include "engine/graphics/ColorSpace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpaceCIE.h"
#include "engine/graphics/ColorSpaceDerived.h"
#include "engine/graphics/TestObjects.h"

namespace {

// In the text, @0 stands for the first prebuilt object, which is how streams get in. The parsed
// object is gone on return, so the color space can't rely on it. Null means refused.
std::unique_ptr<ColorSpace> parseSpace(const char* text, std::vector<Obj>* prebuilt = nullptr) {
    Obj o = pdf(text, prebuilt);
    return ColorSpace::parse(*o);
}

// Components that aren't given stay 0. Values are raw fixed-point numbers and aren't limited here,
// so tests can pass out-of-range ones.
Color makeColor(std::initializer_list<ColorComponent> comps) {
    Color c = {};
    int i = 0;
    for (ColorComponent v : comps) c.c[i++] = v;
    return c;
}

struct Converted {
    GrayColor gray;
    RGBColor rgb;
    CMYKColor cmyk;
};

Converted convert(const ColorSpace& cs, const Color& color) {
    Converted r;
    cs.toGray(&color, &r.gray);
    cs.toRGB(&color, &r.rgb);
    cs.toCMYK(&color, &r.cmyk);
    return r;
}

// The argument is evaluated once per component, so a convert call inside it runs three times. The
// do-while makes the macro a single statement.
#define EXPECT_RGB(rgb, R, G, B)  \
    do {                          \
        EXPECT_EQ((rgb).r, R);    \
        EXPECT_EQ((rgb).g, G);    \
        EXPECT_EQ((rgb).b, B);    \
    } while (0)
#define EXPECT_CMYK(cmyk, C, M, Y, K) \
    do {                              \
        EXPECT_EQ((cmyk).c, C);       \
        EXPECT_EQ((cmyk).m, M);       \
        EXPECT_EQ((cmyk).y, Y);       \
        EXPECT_EQ((cmyk).k, K);       \
    } while (0)

TEST(ColorValues, ComponentConversions) {
    EXPECT_EQ(doubleToComponent(1.0), 0x10000);
    EXPECT_EQ(doubleToComponent(0.5), 0x8000);
    EXPECT_EQ(doubleToComponent(-0.00001), 0); // truncation toward zero
    // 1.99999 * 65536 is 131071.3, and the fraction is dropped.
    EXPECT_EQ(doubleToComponent(1.99999), 131071);
    // Values from the file saturate instead of overflowing; NaN gives 0.
    EXPECT_EQ(doubleToComponent(1e12), INT32_MAX);
    EXPECT_EQ(doubleToComponent(-1e12), INT32_MIN);
    EXPECT_EQ(doubleToComponent(std::nan("")), 0);
    EXPECT_EQ(componentToDouble(0x18000), 1.5);
    EXPECT_EQ(componentToByte(0x10000), 255);
    // 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(componentToByte(0x8000), 128);
    EXPECT_EQ(componentToByte(-5), 0);
}

TEST(DeviceColorSpaces, Conversions) {
    DeviceGrayColorSpace gray;
    DeviceRGBColorSpace rgb;
    DeviceCMYKColorSpace cmyk;
    CalRGBColorSpace calRGB;

    Converted r = convert(rgb, makeColor({0x10000, 0, 0}));
    // Red weighs 0.3 here: 0.3 * 65536 = 19660.8, rounded to 19661. CalRGB below gives 19595,
    // which fits a weight of 0.299, so the two must not share one formula.
    EXPECT_EQ(r.gray, 19661);
    EXPECT_EQ(convert(calRGB, makeColor({0x10000, 0, 0})).gray, 19595);
    r = convert(rgb, makeColor({0x8000, 0x4000, 0x4000}));
    // The inks are 1 - RGB = (0.5, 0.75, 0.75). Their common part 0.5 becomes black and is taken
    // off each, leaving 0, 0.25 and 0.25.
    EXPECT_CMYK(r.cmyk, 0, 0x4000, 0x4000, 0x8000);
    r = convert(rgb, makeColor({-7, 0x20000, 0x8000}));
    // Components are limited to 0..1 before use, so -7 counts as 0 and 0x20000 as 1.0.
    EXPECT_RGB(r.rgb, 0, 0x10000, 0x8000);
    EXPECT_CMYK(r.cmyk, 0x10000, 0, 0x8000, 0);

    // Black ink alone gives a dark gray, about 0.14 of full scale, not RGB 0; only all four inks
    // together, tested below, reach 0.
    EXPECT_RGB(convert(cmyk, makeColor({0, 0, 0, 0x10000})).rgb, 8998, 7969, 8224);
    EXPECT_RGB(convert(cmyk, makeColor({0x10000, 0, 0, 0})).rgb, 0, 44459, 61426);
    EXPECT_RGB(convert(cmyk, makeColor({0, 0, 0, 0})).rgb, 0x10000, 0x10000, 0x10000);
    EXPECT_RGB(convert(cmyk, makeColor({0x10000, 0x10000, 0x10000, 0x10000})).rgb, 0, 0, 0);
    r = convert(cmyk, makeColor({0x10000, 0, 0, 0}));
    EXPECT_EQ(r.gray, 45875); // 65536 - 0.3 * 65536 + 0.5
    EXPECT_CMYK(r.cmyk, 0x10000, 0, 0, 0);
    EXPECT_CMYK(convert(cmyk, makeColor({-1, 0x10001, 5, 0x20000})).cmyk, 0, 0x10000, 5, 0x10000);

    r = convert(gray, makeColor({-5}));
    EXPECT_EQ(r.gray, 0);
    EXPECT_RGB(r.rgb, 0, 0, 0);
    EXPECT_CMYK(r.cmyk, 0, 0, 0, 0x10000);
    r = convert(gray, makeColor({0x18000}));
    EXPECT_EQ(r.gray, 0x10000);
    EXPECT_CMYK(r.cmyk, 0, 0, 0, 0);
    // Extreme components do not overflow the conversions.
    r = convert(gray, makeColor({INT32_MIN}));
    EXPECT_CMYK(r.cmyk, 0, 0, 0, 0x10000);
    EXPECT_EQ(convert(rgb, makeColor({INT32_MAX, INT32_MAX, INT32_MAX})).gray, 0x10000);

    Color c;
    cmyk.defaultColor(&c);
    // The default CMYK color is black ink alone, since all components at 0 would be white.
    EXPECT_EQ(c.c[3], 0x10000);
    EXPECT_EQ(cmyk.componentCount(), 4);
    double low[4], range[4];
    cmyk.defaultRanges(low, range, 255);
    EXPECT_EQ(low[3], 0);
    EXPECT_EQ(range[3], 1);
}

TEST(CIEColorSpaces, Lab) {
    auto cs = parseSpace("[/Lab << /WhitePoint [0.9505 1 1.089] >>]");
    ASSERT_TRUE(cs);
    EXPECT_EQ(cs->mode(), csLab);
    // L is stored on its own scale of 0 to 100, hence the shift by 16. With a and b at 0, L 100 is
    // the white point and must come out as exact white.
    EXPECT_RGB(convert(*cs, makeColor({100 << 16, 0, 0})).rgb, 0x10000, 0x10000, 0x10000);
    // Y = ((50 + 16) / 116)^3 = 0.1842; its square root 0.4292 times 65536 is 28126.
    EXPECT_RGB(convert(*cs, makeColor({50 << 16, 0, 0})).rgb, 28126, 28126, 28126);
    Converted r = convert(*cs, makeColor({0, 0, 0}));
    EXPECT_RGB(r.rgb, 0, 0, 0);
    EXPECT_EQ(r.gray, 0);
    EXPECT_CMYK(r.cmyk, 0, 0, 0, 0x10000);
    // Components far out of range are limited, not wrapped.
    EXPECT_RGB(convert(*cs, makeColor({INT32_MAX, 0, 0})).rgb, 0x10000, 0x10000, 0x10000);

    Color c;
    // Range gives the limits of a and b as pairs. Both pairs here contain 0, so the default stays
    // 0; in the next space a starts at 5, and its default moves to that nearest allowed value.
    auto a = parseSpace("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [0 10 -5 5] >>]");
    ASSERT_TRUE(a);
    a->defaultColor(&c);
    EXPECT_EQ(c.c[0], 0);
    EXPECT_EQ(c.c[1], 0);
    EXPECT_EQ(c.c[2], 0);
    auto b = parseSpace("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [5 10 -5 5] >>]");
    ASSERT_TRUE(b);
    b->defaultColor(&c);
    EXPECT_EQ(c.c[1], 5 * 65536);
    double low[3], range[3];
    b->defaultRanges(low, range, 255);
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(range[0], 100);
    EXPECT_EQ(low[1], 5);
    EXPECT_EQ(range[1], 5);
    // defaultRanges gives a lower limit and a width, not an upper limit: -5 to 5 becomes -5 and
    // 10.
    EXPECT_EQ(low[2], -5);
    EXPECT_EQ(range[2], 10);

    // The copy keeps the parameters.
    auto copy = b->copy();
    b.reset();
    copy->defaultColor(&c);
    EXPECT_EQ(c.c[1], 5 * 65536);
}

TEST(CIEColorSpaces, CalGrayAndCalRGB) {
    ErrorCapture errors;
    // The parameters must be a dictionary. A name, nothing and a number are each refused with one
    // error, hence three.
    EXPECT_FALSE(parseSpace("[/CalGray /D65]"));
    EXPECT_FALSE(parseSpace("[/CalRGB]"));
    EXPECT_FALSE(parseSpace("[/Lab 5]"));
    EXPECT_EQ(errors.count(), 3u);
    errors.clear();

    auto g = parseSpace("[/CalGray << /WhitePoint [0.9 1] /Gamma 2.2 >>]");
    ASSERT_TRUE(g);
    EXPECT_EQ(errors.count(), 0u); // a wrong-length array is ignored silently
    auto* cal = static_cast<CalGrayColorSpace*>(g.get());
    // WhitePoint has two numbers instead of three, so the default 1 stays and 0.9 isn't taken.
    // Gamma, a separate entry, is still read.
    EXPECT_EQ(cal->whiteX, 1);
    EXPECT_EQ(cal->gamma, 2.2);
    EXPECT_EQ(g->mode(), csCalGray);
    EXPECT_EQ(convert(*g, makeColor({0x4000})).gray, 0x4000); // converts like DeviceGray

    auto rgb = parseSpace("[/CalRGB << /WhitePoint [0.9505 1 1.089] /Matrix [1 2 3 4 5 6 7 8 9] >>]");
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->mode(), csCalRGB);
    EXPECT_EQ(static_cast<CalRGBColorSpace*>(rgb.get())->matrix[8], 9);
    // The same result as for a CalRGB space without parameters: the matrix is stored but doesn't
    // enter this conversion.
    EXPECT_EQ(convert(*rgb, makeColor({0x10000, 0, 0})).gray, 19595);
    EXPECT_EQ(static_cast<CalRGBColorSpace*>(rgb->copy().get())->whiteX, 0.9505);
}

//------------------------------------------------------------------------ parse and special spaces

TEST(ColorSpaceParse, NamesAndFamilies) {
    struct Case {
        const char* text;
        int mode; // -1: refused
    };
    // Names are case-sensitive. Indexed can't stand as a bare name because it needs parameters. An
    // extra element after a device space is ignored, but Pattern accepts at most one underlying
    // space, which must be valid and not itself a Pattern.
    const Case cases[] = {
        {"/DeviceGray", csDeviceGray}, {"/G", csDeviceGray},     {"[/G]", csDeviceGray},
        {"/RGB", csDeviceRGB},         {"[/DeviceRGB 5]", csDeviceRGB}, {"/CMYK", csDeviceCMYK},
        {"/Pattern", csPattern},       {"[/Pattern /DeviceRGB]", csPattern},
        {"/I", -1},                    {"/Indexed", -1},          {"/Foo", -1},
        {"[/Foo]", -1},                {"[5]", -1},               {"[]", -1},
        {"7", -1},                     {"/devicegray", -1},
        {"[/Pattern /DeviceRGB /DeviceRGB]", -1}, {"[/Pattern /Pattern]", -1}, {"[/Pattern /Foo]", -1},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the errors of one text from counting for the next.
        ErrorCapture errors;
        auto cs = parseSpace(c.text);
        if (c.mode < 0) {
            EXPECT_FALSE(cs) << c.text;
            EXPECT_GE(errors.count(), 1u) << c.text;
        } else {
            ASSERT_TRUE(cs) << c.text;
            EXPECT_EQ(cs->mode(), c.mode) << c.text;
        }
    }
    auto p = parseSpace("[/Pattern /DeviceRGB]");
    auto* pattern = static_cast<PatternColorSpace*>(p.get());
    ASSERT_TRUE(pattern->getUnder());
    EXPECT_EQ(pattern->getUnder()->mode(), csDeviceRGB);
    // A pattern has no components of its own, so conversion ignores the color passed and gives
    // black.
    EXPECT_EQ(p->componentCount(), 0);
    Converted r = convert(*p, makeColor({0x10000, 0x10000, 0x10000}));
    EXPECT_EQ(r.gray, 0);
    EXPECT_RGB(r.rgb, 0, 0, 0);
    EXPECT_CMYK(r.cmyk, 0, 0, 0, 0x10000);
    EXPECT_EQ(p->copy()->mode(), csPattern);
}

TEST(ColorSpaceParse, Indexed) {
    // Index 255 over three components needs 256 * 3 = 768 bytes, so 767 is one too few.
    std::string table767(767, '\x10');
    // The length 3 is needed because the literal contains zero bytes, at which a plain C string
    // would end.
    std::string table768 = std::string("\xff\x00\x00", 3) + std::string(765, '\x20');
    {
        // Hex strings of 767 and 768 bytes.
        auto hex = [](const std::string& bytes) {
            static const char* digits = "0123456789abcdef";
            std::string s;
            // With unsigned bytes, c >> 4 stays within 0..15; a negative char would index outside
            // the digits.
            for (unsigned char c : bytes) {
                s += digits[c >> 4];
                s += digits[c & 15];
            }
            return s;
        };
        ErrorCapture errors;
        EXPECT_FALSE(parseSpace(("[/Indexed /DeviceRGB 255 <" + hex(table767) + ">]").c_str()));
        EXPECT_EQ(errors.count(), 1u);
        // Surplus bytes after the 768 needed ones are accepted and ignored.
        auto cs = parseSpace(("[/Indexed /DeviceRGB 255 <" + hex(table768 + "zzz") + ">]").c_str());
        ASSERT_TRUE(cs);
        EXPECT_RGB(convert(*cs, makeColor({0})).rgb, 0x10000, 0, 0);
    }

    // The highest index is 2 although the table has a fourth entry, blue. Indices that are too
    // large must stop at green, entry 2, and never reach blue.
    auto cs = parseSpace("[/I /DeviceRGB 2 <000000 ff0000 00ff00 0000ff>]");
    ASSERT_TRUE(cs);
    EXPECT_EQ(cs->mode(), csIndexed);
    EXPECT_EQ(cs->componentCount(), 1);
    EXPECT_RGB(convert(*cs, makeColor({0x18000})).rgb, 0, 0x10000, 0); // index 1.5 rounds to 2
    // Just under 0.5, so it rounds down to entry 0.
    EXPECT_RGB(convert(*cs, makeColor({0x7fff})).rgb, 0, 0, 0);
    EXPECT_RGB(convert(*cs, makeColor({0x10000})).rgb, 0x10000, 0, 0);
    EXPECT_RGB(convert(*cs, makeColor({50 << 16})).rgb, 0, 0x10000, 0); // limited to hival
    EXPECT_RGB(convert(*cs, makeColor({-(50 << 16)})).rgb, 0, 0, 0);
    // Rounding by adding a half would overflow this value, so it must be limited in a way that
    // can't wrap to a negative index.
    EXPECT_RGB(convert(*cs, makeColor({INT32_MAX})).rgb, 0, 0x10000, 0);
    EXPECT_EQ(convert(*cs, makeColor({0x10000})).gray, 19661);
    double low[1], range[1];
    cs->defaultRanges(low, range, 255);
    EXPECT_EQ(low[0], 0);
    // The range follows the maximum passed in, so that a sample value from 0 to 255 is itself the
    // index.
    EXPECT_EQ(range[0], 255);
    auto copy = cs->copy();
    cs.reset();
    EXPECT_RGB(convert(*copy, makeColor({0x20000})).rgb, 0, 0x10000, 0);

    // One-entry table; a Lab base maps byte 255 of L to 100.
    auto lab = parseSpace("[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] >>] 0 <ff8080>]");
    ASSERT_TRUE(lab);
    RGBColor rgb;
    Color c = makeColor({0});
    lab->toRGB(&c, &rgb);
    EXPECT_GT(rgb.r, 0xF000);

    // The lookup data may be a stream.
    std::vector<Obj> s = objs(pdfStream("<< >>", std::string("\x00\x80", 2)));
    auto fromStream = parseSpace("[/Indexed /DeviceGray 1 @0]", &s);
    ASSERT_TRUE(fromStream);
    // 128 / 255 * 65536 is about 32896.5, and the fraction is dropped.
    EXPECT_EQ(convert(*fromStream, makeColor({0x10000})).gray, 32896);
    // One byte, where index 1 over DeviceGray needs two. The last refused text uses it.
    std::vector<Obj> shortStream = objs(pdfStream("<< >>", std::string(1, '\0')));

    // The highest index must be an integer from 0 to 255, so even 1.0 is refused. The array has
    // exactly four elements, the table is a string or a stream, and the base can be neither
    // Pattern nor Indexed.
    const char* refused[] = {
        "[/Indexed /DeviceRGB 256 <00>]",
        "[/Indexed /DeviceRGB -1 <00>]",
        "[/Indexed /DeviceRGB 1.0 <000000000000>]",
        "[/Indexed /DeviceRGB 0]",
        "[/Indexed /DeviceRGB 0 <000000> 5]",
        "[/Indexed /Foo 0 <000000>]",
        "[/Indexed /DeviceRGB 0 7]",
        "[/Indexed /Pattern 0 <>]",
        "[/Indexed [/Indexed /DeviceGray 0 <00>] 0 <00>]",
        "[/Indexed /DeviceGray 1 @0]",
    };
    for (const char* text : refused) {
        ErrorCapture errors;
        EXPECT_FALSE(parseSpace(text, &shortStream)) << text;
        EXPECT_GE(errors.count(), 1u) << text;
    }
}

TEST(ColorSpaceParse, ICCBased) {
    auto parseICC = [](const char* dict) {
        // The stream data is no real profile, so the results below rest on N and the alternate
        // alone.
        std::vector<Obj> s = objs(pdfStream(dict, "profile"));
        return parseSpace("[/ICCBased @0]", &s);
    };
    auto rgb = parseICC("<< /N 3 >>");
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->mode(), csICCBased);
    EXPECT_EQ(rgb->componentCount(), 3);
    EXPECT_EQ(convert(*rgb, makeColor({0x10000, 0, 0})).gray, 19661);
    EXPECT_EQ(static_cast<ICCBasedColorSpace*>(rgb.get())->getAlternate()->mode(), csDeviceRGB);

    // N 4 selects DeviceCMYK when the alternate can't be used.
    auto cmyk = parseICC("<< /N 4 /Alternate /Foo >>"); // a bad alternate falls back to the default
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(static_cast<ICCBasedColorSpace*>(cmyk.get())->getAlternate()->mode(), csDeviceCMYK);

    auto lab = parseICC("<< /N 3 /Alternate [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>");
    ASSERT_TRUE(lab);
    EXPECT_EQ(static_cast<ICCBasedColorSpace*>(lab.get())->getAlternate()->mode(), csLab);
    double low[3], range[3];
    lab->defaultRanges(low, range, 255);
    // The ranges come from the Lab alternate, whose L runs to 100, and not from a plain 0..1.
    EXPECT_EQ(range[0], 100);

    Color c;
    auto gray = parseICC("<< /N 1 /Range [0.2 1] >>");
    ASSERT_TRUE(gray);
    gray->defaultColor(&c);
    // The default 0 lies below the range and moves to its lower limit: 0.2 * 65536 = 13107.2, cut
    // to 13107.
    EXPECT_EQ(c.c[0], 13107);
    auto negative = parseICC("<< /N 1 /Range [-2 -1] >>");
    ASSERT_TRUE(negative);
    negative->defaultColor(&c);
    // Here 0 lies above the range, so the upper limit -1 is the nearest value.
    EXPECT_EQ(c.c[0], -65536);
    auto copy = negative->copy();
    negative.reset();
    copy->defaultColor(&c);
    EXPECT_EQ(c.c[0], -65536);

    // N outside 1, 3, 4 takes the alternate's component count, or fails without one.
    auto two = parseICC("<< /N 2 /Alternate [/DeviceN [/A /B] /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>] >>");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->componentCount(), 2);
    auto forty = parseICC("<< /N 40 /Alternate /DeviceRGB >>");
    ASSERT_TRUE(forty);
    EXPECT_EQ(forty->componentCount(), 3);

    // Without a usable N or a usable alternate there is no component count to work with. 3.0 is a
    // real number and doesn't count as N, and a Pattern alternate is no help.
    const char* refused[] = {"<< /N 2 >>", "<< /N 0 >>", "<< /N 40 >>", "<< /N -3 /Alternate /Foo >>",
                             "<< /N 3.0 >>", "<< >>", "<< /N 5 /Alternate /Pattern >>"};
    for (const char* dict : refused) {
        ErrorCapture errors;
        EXPECT_FALSE(parseICC(dict)) << dict;
        EXPECT_GE(errors.count(), 1u) << dict;
    }
    ErrorCapture errors;
    EXPECT_FALSE(parseSpace("[/ICCBased << /N 3 >>]")); // not a stream
    EXPECT_FALSE(parseSpace("[/ICCBased]"));
}

TEST(ColorSpaceParse, SeparationAndDeviceN) {
    auto sep = parseSpace("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                          "/C1 [1 0.5 0 0] /N 1 >>]");
    ASSERT_TRUE(sep);
    EXPECT_EQ(sep->mode(), csSeparation);
    EXPECT_FALSE(sep->isNonMarking());
    Color c;
    sep->defaultColor(&c);
    // The default is full tint, not 0, which would leave no ink.
    EXPECT_EQ(c.c[0], 0x10000);
    // The function runs linearly from C0 to C1, so tint 0.5 gives half of (1, 0.5, 0, 0), which is
    // (0.5, 0.25, 0, 0).
    EXPECT_CMYK(convert(*sep, makeColor({0x8000})).cmyk, 0x8000, 0x4000, 0, 0);
    auto copy = sep->copy();
    sep.reset();
    EXPECT_CMYK(convert(*copy, makeColor({0x10000})).cmyk, 0x10000, 0x8000, 0, 0);
    EXPECT_EQ(static_cast<SeparationColorSpace*>(copy.get())->getName().compareCString("Spot"), 0);

    // Tint outputs reach the alternate unclamped; the alternate clamps. A function with fewer outputs
    // than the alternate has components leaves the rest 0.
    auto over = parseSpace("[/Separation /A /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [3] /N 1 >>]");
    ASSERT_TRUE(over);
    // Tint 0.5 gives 0.5 * 3 = 1.5, which DeviceRGB limits to 1.0. The single output sets red;
    // green and blue stay 0.
    EXPECT_RGB(convert(*over, makeColor({0x8000})).rgb, 0x10000, 0, 0);

    auto none = parseSpace("[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isNonMarking());

    auto dn = parseSpace("[/DeviceN [/None /Cyan] /DeviceGray << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>]");
    EXPECT_FALSE(dn); // a PostScript function must be a stream
    std::vector<Obj> f = objs(pdfStream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add 2 div }"));
    dn = parseSpace("[/DeviceN [/None /Cyan] /DeviceGray @0 << /Colorants << >> >>]", &f);
    ASSERT_TRUE(dn);
    EXPECT_EQ(dn->mode(), csDeviceN);
    EXPECT_EQ(dn->componentCount(), 2);
    // One colorant other than None is enough to make the space mark the page; it is non-marking
    // only when all of them are None or the list is empty, as tested below.
    EXPECT_FALSE(dn->isNonMarking());
    dn->defaultColor(&c);
    EXPECT_EQ(c.c[0], 0x10000);
    EXPECT_EQ(c.c[1], 0x10000);
    // The function averages its two inputs: (1 + 0) / 2 = 0.5.
    EXPECT_EQ(convert(*dn, makeColor({0x10000, 0})).gray, 0x8000);
    auto dnCopy = dn->copy();
    dn.reset();
    EXPECT_EQ(convert(*dnCopy, makeColor({0x10000, 0x10000})).gray, 0x10000);

    auto allNone = parseSpace("[/DeviceN [/None /None] /DeviceGray /Identity]");
    ASSERT_TRUE(allNone);
    EXPECT_TRUE(allNone->isNonMarking());
    auto noColorants = parseSpace("[/DeviceN [] /DeviceGray /Identity]");
    ASSERT_TRUE(noColorants);
    EXPECT_TRUE(noColorants->isNonMarking());

    // More than 32 colorants: reported, the first 32 used.
    std::string names;
    for (int i = 0; i < 40; ++i) names += "/C" + std::to_string(i) + " ";
    ErrorCapture many;
    auto big = parseSpace(("[/DeviceN [" + names + "] /DeviceGray /Identity]").c_str());
    ASSERT_TRUE(big);
    EXPECT_EQ(big->componentCount(), 32);
    // One error for the whole list, not one for each colorant dropped.
    EXPECT_EQ(many.count(), 1u);

    // The name must be a name object, each DeviceN colorant too, and the tint function can't be
    // left out. The alternate can't be a Separation, DeviceN, Indexed or Pattern space.
    const char* refused[] = {
        "[/Separation /A /DeviceGray]",
        "[/Separation (A) /DeviceGray /Identity]",
        "[/Separation /A /Foo /Identity]",
        "[/Separation /A /DeviceGray 5]",
        "[/Separation /A [/Separation /B /DeviceGray /Identity] /Identity]",
        "[/Separation /A [/Indexed /DeviceGray 0 <00>] /Identity]",
        "[/Separation /A /Pattern /Identity]",
        "[/DeviceN /A /DeviceGray /Identity]",
        "[/DeviceN [/A 5] /DeviceGray /Identity]",
        "[/DeviceN [/A] /DeviceGray]",
        "[/DeviceN [/A] [/DeviceN [/B] /DeviceGray /Identity] /Identity]",
    };
    for (const char* text : refused) {
        ErrorCapture errors;
        EXPECT_FALSE(parseSpace(text)) << text;
        EXPECT_GE(errors.count(), 1u) << text;
    }
}

TEST(ColorSpaceParse, NestingIsBounded) {
    // ICCBased alternates may nest; a chain deeper than the limit is refused, not followed.
    auto chain = [](int levels) {
        std::vector<Obj> prebuilt;
        prebuilt.push_back(pdf("/DeviceRGB"));
        // Each round wraps the space built so far in one more ICCBased layer. prebuilt holds one
        // object at a time, since @0 refers first to the inner space, then to the stream around
        // it.
        for (int i = 0; i < levels; ++i) {
            Obj s = pdfStream("<< /N 3 /Alternate @0 >>", "", &prebuilt);
            prebuilt.clear();
            Obj arr = pdf("[/ICCBased @0]", &(prebuilt = objs(std::move(s))));
            prebuilt.clear();
            prebuilt.push_back(std::move(arr));
        }
        return ColorSpace::parse(*prebuilt[0]);
    };
    // A chain of exactly the permitted depth must still parse, and following its alternates must
    // end at a space that isn't ICCBased.
    auto ok = chain(maxColorSpaceDepth);
    ASSERT_TRUE(ok);
    const ColorSpace* inner = ok.get();
    while (inner->mode() == csICCBased) inner = static_cast<const ICCBasedColorSpace*>(inner)->getAlternate();
    EXPECT_EQ(inner->mode(), csDeviceRGB);

    // One level more: the innermost alternate is refused and replaced by the default for N 3.
    ErrorCapture errors;
    auto deep = chain(maxColorSpaceDepth + 2);
    ASSERT_TRUE(deep);
    EXPECT_GE(errors.count(), 1u);
}

} // namespace
