/*
 * Checks how patterns are parsed from PDF objects and how raw image samples become colours. The
 * helpers build an object from text, parse it and hand back an owned result, so the assertions
 * work on something that has outlived its source text object. Tiling patterns need a stream and
 * shading patterns a plain dictionary. ErrorCapture counts messages, which separates a silent
 * refusal from a reported one and a reported default from a lenient one. Colour components are
 * fixed point, with 0x10000 as full intensity.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpaceDerived.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/graphics/Pattern.h"
#include "engine/graphics/TestObjects.h"
#include "engine/stream/Stream.h"

namespace {

//------------------------------------------------------------------------ patterns

std::unique_ptr<Pattern> parseTiling(const char* dict) {
    // The local s goes out of scope on return, while the content stream is read later through the
    // pattern.
    Obj s = pdfStream(dict, "0 0 1 1 re f");
    return Pattern::parse(*s);
}

TEST(Pattern, Tiling) {
    ErrorCapture errors;
    auto p = parseTiling("<< /PatternType 1 /PaintType 2 /TilingType 3 /BBox [0 0 10 20] /XStep 10 /YStep 20.5 "
                         "/Resources << /Font << >> >> /Matrix [2 0 0 2 5 6] >>");
    ASSERT_TRUE(p);
    EXPECT_EQ(errors.count(), 0u);
    EXPECT_EQ(p->getType(), 1);
    auto* t = static_cast<TilingPattern*>(p.get());
    EXPECT_EQ(t->getPaintType(), 2);
    EXPECT_EQ(t->getTilingType(), 3);
    EXPECT_EQ(t->getBBox()[3], 20);
    EXPECT_EQ(t->getXStep(), 10);
    EXPECT_EQ(t->getYStep(), 20.5);
    EXPECT_TRUE(t->getResources().isDictionary());
    EXPECT_EQ(t->getMatrix()[5], 6);

    // The copy outlives the original and still reads its content stream.
    std::unique_ptr<Pattern> copy = p->copy();
    p.reset();
    auto* c = static_cast<TilingPattern*>(copy.get());
    ASSERT_TRUE(c->getContentStream().isStream());
    Stream* str = c->getContentStream().getStream();
    str->reset();
    std::string text;
    // ch is an int so that the negative end value stays distinct from every byte value.
    for (int ch; (ch = str->readChar()) >= 0;) text += (char)ch;
    EXPECT_EQ(text, "0 0 1 1 re f");
    EXPECT_EQ(c->getXStep(), 10);
}

TEST(Pattern, TilingDefaults) {
    ErrorCapture errors;
    auto p = parseTiling("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 /x 10] /YStep 2 "
                         "/Resources << >> /Matrix [1 2 3] >>");
    ASSERT_TRUE(p);
    auto* t = static_cast<TilingPattern*>(p.get());
    // XStep is absent, so it falls back to 1 with a message, and the pattern is still usable.
    EXPECT_EQ(t->getXStep(), 1.0);
    EXPECT_EQ(errors.count(), 1u); // XStep only; BBox and Matrix are lenient
    EXPECT_EQ(t->getBBox()[0], 0);
    // The name /x is no number, so that one entry becomes 1 while its neighbours keep their
    // values.
    EXPECT_EQ(t->getBBox()[2], 1);
    EXPECT_EQ(t->getBBox()[3], 10);
    // A matrix of three numbers is not taken over in part: entry 1 is 0 as in the identity, not
    // the 2 from the text.
    EXPECT_EQ(t->getMatrix()[1], 0);

    // Clearing here keeps the XStep message of the first pattern out of the next count.
    errors.clear();
    p = parseTiling("<< /PatternType 1 /XStep 1 /YStep 1 >>");
    ASSERT_TRUE(p);
    t = static_cast<TilingPattern*>(p.get());
    EXPECT_EQ(errors.count(), 4u); // PaintType, TilingType, BBox, Resources
    EXPECT_EQ(t->getPaintType(), 1);
    EXPECT_TRUE(t->getResources().isNull());
    EXPECT_EQ(t->getBBox()[2], 1);
}

TEST(Pattern, Refused) {
    // Steps of zero would never advance the tiling.
    const char* steps[] = {
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 0 /YStep 1 /Resources << >> >>",
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 0.0 /Resources << >> >>",
    };
    for (const char* dict : steps) {
        ErrorCapture errors;
        EXPECT_FALSE(parseTiling(dict)) << dict;
        EXPECT_GE(errors.count(), 1u);
    }

    ErrorCapture errors;
    // Right keys, wrong kind of object: a tiling pattern without a stream has no content to paint.
    // The shading pattern below is the reverse case, a dictionary's worth of keys wrapped in a
    // stream.
    Obj tilingDict = pdf("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>");
    EXPECT_FALSE(Pattern::parse(*tilingDict));
    Obj shadingStream = pdfStream("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] "
                                  "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>",
                                  "");
    EXPECT_FALSE(Pattern::parse(*shadingStream));
    Obj type3 = pdf("<< /PatternType 3 >>");
    EXPECT_FALSE(Pattern::parse(*type3));
    Obj noType = pdf("<< /Shading 5 >>");
    EXPECT_FALSE(Pattern::parse(*noType));
    Obj number = pdf("5");
    EXPECT_FALSE(Pattern::parse(*number));
    // All five refusals above are silent, unlike the zero steps, which are reported.
    EXPECT_EQ(errors.count(), 0u);
}

TEST(Pattern, Shading) {
    Obj o = pdf("<< /PatternType 2 /Matrix [1 0 0 1 10 20] /ExtGState << >> /Shading << /ShadingType 2 "
                "/ColorSpace /DeviceGray /Coords [0 0 1 1] /Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>");
    auto p = Pattern::parse(*o);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getType(), 2);
    auto copy = p->copy();
    p.reset();
    auto* s = static_cast<ShadingPattern*>(copy.get());
    EXPECT_EQ(s->getMatrix()[5], 20);
    ASSERT_TRUE(s->getShading());
    Color c;
    // With no C0 or C1 the function runs from 0 to 1, so 0.5 gives half of 0x10000.
    static_cast<const AxialShading*>(s->getShading())->getColor(0.5, &c);
    EXPECT_EQ(c.c[0], 0x8000);

    ErrorCapture errors;
    Obj bad = pdf("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray >> >>");
    // The shading lacks Coords and Function, and a shading pattern whose shading fails to parse
    // fails with it.
    EXPECT_FALSE(Pattern::parse(*bad));
    EXPECT_GE(errors.count(), 1u);
}

//------------------------------------------------------------------------ image samples

std::unique_ptr<ImageSampleConverter> makeConverter(int bits, const char* decode, const char* space) {
    Obj d = pdf(decode);
    Obj cs = pdf(space);
    // The converter takes over the parsed colour space, and d need only live until the constructor
    // returns.
    return std::make_unique<ImageSampleConverter>(bits, *d, ColorSpace::parse(*cs));
}

TEST(ImageSampleConverter, GrayTables) {
    auto c = makeConverter(8, "null", "/DeviceGray");
    ASSERT_TRUE(c->isOk());
    EXPECT_EQ(c->getComponentCount(), 1);
    EXPECT_EQ(c->getBitsPerComponent(), 8);
    EXPECT_EQ(c->tableEntry(0, 255), 0x10000);
    // 128 / 255 of 0x10000 is about 32896.5, and the fraction is dropped.
    EXPECT_EQ(c->tableEntry(0, 128), 32896);
    unsigned char s = 128;
    GrayColor g;
    c->toGray(&s, &g);
    EXPECT_EQ(g, 32896);

    auto inverted = makeConverter(8, "[1 0]", "/DeviceGray");
    ASSERT_TRUE(inverted->isOk());
    // Decode [1 0] runs backwards, so sample 0 maps to 1 and sample 255 to 0.
    EXPECT_EQ(inverted->tableEntry(0, 0), 0x10000);
    EXPECT_EQ(inverted->tableEntry(0, 255), 0);

    // Byte values past the largest 1-bit sample repeat its entry rather than reading past the table.
    auto oneBit = makeConverter(1, "null", "/DeviceGray");
    ASSERT_TRUE(oneBit->isOk());
    EXPECT_EQ(oneBit->tableEntry(0, 1), 0x10000);
    EXPECT_EQ(oneBit->tableEntry(0, 255), 0x10000);
}

TEST(ImageSampleConverter, DecodeArrays) {
    // RGB needs three pairs, and four numbers are too few. Surplus numbers are harmless, as the
    // seventh entry of the next array shows.
    EXPECT_FALSE(makeConverter(1, "[0 1 0 1]", "/DeviceRGB")->isOk());
    auto seven = makeConverter(1, "[0 1 0 1 1 0 9]", "/DeviceRGB");
    ASSERT_TRUE(seven->isOk());
    // Samples arrive unpacked, one per byte, even at 1 bit per component.
    unsigned char px[3] = {1, 0, 0};
    RGBColor rgb;
    seven->toRGB(px, &rgb);
    EXPECT_EQ(rgb.r, 0x10000);
    EXPECT_EQ(rgb.g, 0);
    // The third pair is [1 0], so blue sample 0 comes out at full intensity.
    EXPECT_EQ(rgb.b, 0x10000);
    EXPECT_FALSE(makeConverter(8, "[0 /One]", "/DeviceGray")->isOk());
    EXPECT_FALSE(makeConverter(8, "5", "/DeviceGray")->isOk());
    EXPECT_FALSE(makeConverter(0, "null", "/DeviceGray")->isOk());
    EXPECT_FALSE(makeConverter(17, "null", "/DeviceGray")->isOk());
    // A failed converter still owns its colour space.
    EXPECT_TRUE(makeConverter(8, "5", "/DeviceGray")->getColorSpace());
}

TEST(ImageSampleConverter, IndexedAndSeparation) {
    const char* indexed = "[/Indexed /DeviceRGB 3 <000000 ff0000 00ff00 0000ff>]";
    auto c = makeConverter(8, "null", indexed);
    ASSERT_TRUE(c->isOk());
    unsigned char s = 200; // past hival: entry 3
    RGBColor rgb;
    c->toRGB(&s, &rgb);
    EXPECT_EQ(rgb.r, 0);
    // Entry 3 of the palette is 0000ff, pure blue.
    EXPECT_EQ(rgb.b, 0x10000);
    s = 1;
    c->toRGB(&s, &rgb);
    EXPECT_EQ(rgb.r, 0x10000);
    GrayColor g;
    c->toGray(&s, &g);
    // Entry 1 is pure red, and 0.3 * 65536 + 0.5 = 19661.3, cut to 19661.
    EXPECT_EQ(g, 19661);

    // For an indexed space Decode yields palette indices, but the table holds components of the
    // base space. Component 0 is therefore the red of the looked-up entry.
    auto direct = makeConverter(1, "[0 1]", indexed);
    ASSERT_TRUE(direct->isOk());
    EXPECT_EQ(direct->tableEntry(0, 1), 0x10000); // entry 1 is red
    auto invertedBits = makeConverter(1, "[1 0]", indexed);
    ASSERT_TRUE(invertedBits->isOk());
    // Sample 0 now decodes to index 1, which is red, and sample 1 to index 0, which is black.
    EXPECT_EQ(invertedBits->tableEntry(0, 0), 0x10000);
    EXPECT_EQ(invertedBits->tableEntry(0, 1), 0);

    auto sep = makeConverter(8, "null",
                             "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
                             "/C1 [0 0.5 1] /N 1 >>]");
    ASSERT_TRUE(sep->isOk());
    s = 255;
    sep->toRGB(&s, &rgb);
    // Sample 255 is tint 1, so the function returns C1, and 0 0.5 1 becomes the RGB result.
    EXPECT_EQ(rgb.r, 0);
    EXPECT_EQ(rgb.g, 0x8000);
    EXPECT_EQ(rgb.b, 0x10000);
    sep->toGray(&s, &g);
    // Red is 0, so its term is left out of the weighted sum.
    EXPECT_EQ(g, (GrayColor)(0.59 * 0x8000 + 0.11 * 0x10000 + 0.5));
}

} // namespace
