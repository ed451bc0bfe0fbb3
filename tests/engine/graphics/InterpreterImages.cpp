// XObjects, images, inline images, forms and groups through the interpreter.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/InterpreterHarness.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

RecordingDevice::Options noRead() {
    RecordingDevice::Options o = InterpreterHarness::upOptions();
    o.readImages = false;
    return o;
}

} // namespace

TEST(InlineImage, DictionaryKeysAndDataEnd) {
    struct Case {
        const char* content;
        const char* image; // the drawImage/drawImageMask line up to " ctm"
        bool strokeAfter;  // the stroke after EI ran
    };
    const Case cases[] = {
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 0 0 m 1 1 l S", "drawImage - 2x1 DeviceGray bpc 8 inline", true},
        {"BI /Width 3 /W 2 /H 1 /BPC 8 /CS /RGB ID abcdefghi EI 0 0 m 1 1 l S",
         "drawImage - 3x1 DeviceRGB bpc 8 inline", true},
        {"BI /W 8 /H 2 /IM true ID \xff\x01 EI 0 0 m 1 1 l S", "drawImageMask - 8x2 inline", true},
        {"BI /W 8 /H 1 /IM true /D [1 0] ID \xff EI 0 0 m 1 1 l S", "drawImageMask - 8x1 invert inline", true},
        {"BI /W 8 /H 1 /IM true /D [1.0 0.0] ID \xff EI 0 0 m 1 1 l S", "drawImageMask - 8x1 invert inline", true},
        {"BI /W 8 /H 1 /IM true /D [0 1] ID \xff EI 0 0 m 1 1 l S", "drawImageMask - 8x1 inline", true},
        // Colour key with a low and a high value per component.
        {"BI /W 1 /H 1 /BPC 8 /CS /RGB /Mask [1 2 3 4 5 6] ID abc EI", "drawImage - 1x1 DeviceRGB bpc 8 key 1 2 3 4 5 6 inline",
         false},
        // Too few colour-key entries: drawn without the key.
        {"BI /W 1 /H 1 /BPC 8 /CS /RGB /Mask [1 2 3] ID abc EI", "drawImage - 1x1 DeviceRGB bpc 8 inline", false},
    };
    for (const Case& c : cases) {
        InterpreterHarness h;
        std::vector<std::string> lines = h.run(c.content);
        ASSERT_FALSE(lines.empty()) << c.content;
        EXPECT_EQ(lines[0].substr(0, lines[0].find(" ctm")), c.image) << c.content;
        EXPECT_EQ(h.only("strokePath").size(), c.strokeAfter ? 1u : 0u) << c.content << "\n" << joined(lines);
    }
}

TEST(InlineImage, DataEndsOnlyAtAStandaloneEI) {
    // The device reads nothing, so the search for EI starts at the first data byte: EI inside the samples
    // (not preceded by white space, or followed by a regular character) is not the end.
    InterpreterHarness h("", nullptr, noRead());
    h.run("BI /W 9 /H 1 /BPC 8 /CS /G ID xEI EIx\x01EI EI 0 0 m 1 1 l S");
    EXPECT_EQ(h.only("strokePath").size(), 1u) << h.device.text();
    EXPECT_EQ(h.errors.count(), 0u);

    // An undrawing device still consumes the data through the base class, so content after EI parses.
    struct Quiet : public RecordingDevice {
        void drawImage(GraphicsState* s, PdfObject* r, Stream* str, int w, int h, ImageSampleConverter* c,
                       const int* m, bool inl) override {
            OutputDevice::drawImage(s, r, str, w, h, c, m, inl);
        }
    };
    ErrorCapture errors;
    Quiet device;
    double box[4] = {0, 0, 100, 100};
    {
        ContentInterpreter ci(nullptr, &device, 1, nullptr, 72, 72, box, nullptr, 0, nullptr, nullptr);
        device.clear();
        Obj str = pdfStream("<< >>", std::string("BI /W 4 /H 1 /BPC 8 /CS /G ID \nEI\n EI 0 0 m 1 1 l S"));
        ci.display(str.get(), false);
        EXPECT_EQ(device.countOf("strokePath"), 1u) << device.text();
    }
    EXPECT_EQ(errors.count(), 0u);
}

TEST(InlineImage, Refusals) {
    const char* cases[] = {
        "BI /W 0 /H 1 /BPC 8 /CS /G ID x EI",       // empty image
        "BI /W 1 /H -1 /BPC 8 /CS /G ID x EI",      // negative height
        "BI /W 1.5 /H 1 /BPC 8 /CS /G ID x EI",     // real width
        "BI /W 1 /H 1 /BPC 3 /CS /G ID x EI",       // bit depth not 1, 2, 4, 8 or 16
        "BI /W 1 /H 1 /BPC 8 ID x EI",              // no colour space
        "BI /W 1 /H 1 /IM true /BPC 8 ID x EI",     // mask of 8 bits
        "BI /W 1 /H 1 /IM 3 ID x EI",               // ImageMask not a boolean
        "BI /W 1 /H 1 /IM true /D 5 ID x EI",       // Decode of a mask not an array
    };
    for (const char* c : cases) {
        InterpreterHarness h;
        std::vector<std::string> lines = h.run(std::string(c) + " 0 0 m 1 1 l S");
        EXPECT_TRUE(h.only("drawImage").empty() && h.only("drawImageMask").empty()) << c;
        EXPECT_GE(h.errors.count(), 1u) << c;
        EXPECT_EQ(h.only("strokePath").size(), 1u) << c;
    }
    // End of data inside the dictionary: no image, no stream.
    InterpreterHarness h;
    h.run("BI /W 1 /H 1");
    EXPECT_TRUE(h.device.lines().empty());
    EXPECT_GE(h.errors.count(), 1u);
}

TEST(ImageXObject, MasksAndSoftMasks) {
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray"
                            " /SMask @1 >>",
                            "abcd", nullptr));
    pre.push_back(pdfStream("<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "wxyz"));
    pre.push_back(pdfStream("<< /Width 8 /Height 1 /ImageMask true /Decode [1 0] >>", "\x0f"));
    pre.push_back(pdfStream("<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /CalGray >>", "wxyz"));
    // Rebuild the image with SMask = @1 now that @1 exists.
    std::vector<Obj> images;
    images.push_back(pdfStream("<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray"
                               " /SMask @1 >>",
                               "abcd", &pre));
    images.push_back(pdfStream("<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"
                               " /Mask @2 >>",
                               "ab", &pre));
    images.push_back(pdfStream("<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray"
                               " /SMask @3 >>",
                               "abcd", &pre));
    images.push_back(pdfStream("<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 16 /ColorSpace /Cs1 >>",
                               "abcd"));
    images.push_back(pdfStream("<< /Subtype /Foo >>", ""));
    images.push_back(pdfStream("<< /Subtype /PS /Level1 @1 >>", "", &pre));
    InterpreterHarness h("<< /ColorSpace << /Cs1 /DeviceGray >> /XObject << /S @0 /M @1 /Bad @2 /G16 @3 /F @4"
                         " /P @5 /N 5 >> >>",
                         &images);
    std::string t = h.runText("/S Do /M Do /G16 Do /P Do");
    EXPECT_NE(t.find("drawSoftMaskedImage direct 2x2 DeviceGray smask 2x2 ctm [1 0 0 1 0 0] data 4/4 #"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("drawMaskedImage direct 2x1 DeviceGray mask 8x1 invert"), std::string::npos) << t;
    EXPECT_NE(t.find("drawImage direct 2x1 DeviceGray bpc 16 ctm"), std::string::npos) << t;
    EXPECT_NE(t.find("drawPostScriptXObject level1"), std::string::npos) << t;
    EXPECT_EQ(h.errors.count(), 0u);
    // A soft mask that is not DeviceGray, an unknown subtype, a non-stream and a missing name.
    for (const char* c : {"/Bad Do", "/F Do", "/N Do", "/Missing Do"}) {
        h.errors.clear();
        EXPECT_EQ(h.runText(c), "") << c;
        EXPECT_GE(h.errors.count(), 1u) << c;
    }
}

TEST(ImageXObject, SkippedWhenTheDeviceDrawsOnlyText) {
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "a"));
    RecordingDevice::Options o = InterpreterHarness::upOptions();
    o.nonText = false;
    InterpreterHarness h("<< /XObject << /I @0 >> >>", &pre, o);
    EXPECT_EQ(h.runText("/I Do"), "");
    // Inline images are drawn whatever the answer.
    EXPECT_NE(h.runText("BI /W 1 /H 1 /BPC 8 /CS /G ID a EI").find("drawImage - 1x1"), std::string::npos);
}

TEST(Forms, MatrixClipAndResources) {
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /Subtype /Form /BBox [0 0 50 50] /Matrix [2 0 0 2 0 0] /Resources << /ExtGState"
                            " << /W << /ca 0.5 >> >> >> >>",
                            "/W gs /L gs 0 0 10 10 re f"));
    InterpreterHarness h("<< /XObject << /F @0 >> /ExtGState << /L << /CA 0.25 >> /W << /ca 0.75 >> >> >>", &pre);
    std::string t = h.runText("/F Do");
    EXPECT_EQ(t, "saveState\nupdateTransform [2 0 0 2 0 0] ctm [2 0 0 2 0 0]\n"
                 "clipPath {m 0 0 l 50 0 l 50 50 l 0 50 l 0 0 h} clip 0 0 100 100\n"
                 "updateFillOpacity 0.5\nupdateStrokeOpacity 0.25\nfillPath {m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h}\n"
                 "restoreState\n");
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getFillOpacity(), 1);
}

TEST(Forms, TransparencyGroupSequence) {
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /I true /K true >> >>",
                            "0 0 1 1 re f"));
    InterpreterHarness h("<< /XObject << /G @0 >> /ExtGState << /T << /BM /Screen /ca 0.5 >> >> >>", &pre);
    h.run("/T gs");
    std::string t = h.runText("/G Do");
    EXPECT_EQ(t, "saveState\nupdateTransform [1 0 0 1 0 0] ctm [1 0 0 1 0 0]\n"
                 "clipPath {m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h} clip 0 0 10 10\n"
                 "updateBlendMode 0\nupdateFillOpacity 1\nclearSoftMask\n"
                 "beginTransparencyGroup 0 0 10 10 - isolated knockout ctm [1 0 0 1 0 0]\n"
                 "fillPath {m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h}\nendTransparencyGroup\nrestoreState\n"
                 "paintTransparencyGroup 0 0 10 10\n");
}

TEST(Forms, NestingIsBounded) {
    // A form without resources of its own finds itself through the page's: in memory it has no file
    // identity, so the depth limit ends the recursion.
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /Subtype /Form /BBox [0 0 10 10] >>", "0 0 1 1 re f /F Do"));
    InterpreterHarness h("<< /XObject << /F @0 >> >>", &pre);
    h.run("/F Do");
    // Forms nest 21 deep; the 22nd is skipped silently.
    EXPECT_EQ(h.device.countOf("fillPath"), 21u);
    EXPECT_EQ(h.device.countOf("saveState"), h.device.countOf("restoreState"));
    EXPECT_EQ(h.errors.count(), 0u);
}

TEST(Annotations, AppearanceFitsTheRectangleAndBorderFollowsTheAxis) {
    for (bool topDown : {false, true}) {
        RecordingDevice::Options o = InterpreterHarness::upOptions();
        o.topDown = topDown;
        InterpreterHarness h("", nullptr, o);
        Obj appearance = pdfStream("<< /Subtype /Form /BBox [0 0 50 10] >>", "0 0 50 10 re f");
        double dash[2] = {3, 1};
        AnnotationBorder border;
        border.width = 1;
        border.style = 4;
        border.dash = dash;
        border.dashLength = 2;
        border.r = 1;
        h.device.clear();
        h.interpreter->drawAnnotation(appearance.get(), &border, 10, 10, 110, 30);
        std::string t = h.device.text();
        // A 100 x 20 rectangle over a 50 x 10 box: the appearance is scaled by 2.
        std::string ctm = topDown ? "ctm [2 0 0 -2 10 90]" : "ctm [2 0 0 2 10 10]";
        EXPECT_NE(t.find("updateTransform [2 0 0 2 10 10] " + ctm), std::string::npos) << t;
        EXPECT_NE(t.find("updateStrokeColorSpace DeviceRGB/3\nupdateStrokeColor [1 0 0]\nupdateLineWidth 1\n"),
                  std::string::npos)
            << t;
        // Underlined: one line along the bottom edge of the rectangle, whichever way the device's y
        // axis points; an underline is not dashed.
        EXPECT_EQ(h.only("strokePath"), std::vector<std::string>{"strokePath {m 10 10 l 110 10}"}) << t;
        EXPECT_EQ(h.interpreter->getState()->getLineDashLength(), 0);
    }
}

TEST(Annotations, EachBorderSetsItsOwnDash) {
    InterpreterHarness h;
    Obj none = pdf("null");
    double dash[2] = {3, 1};
    AnnotationBorder dashed;
    dashed.width = 1;
    dashed.style = 1;
    dashed.dash = dash;
    dashed.dashLength = 2;
    AnnotationBorder solid = dashed;
    solid.style = 0;
    h.device.clear();
    h.interpreter->drawAnnotation(none.get(), &dashed, 10, 10, 20, 20);
    EXPECT_EQ(h.interpreter->getState()->getLineDashLength(), 2);
    h.interpreter->drawAnnotation(none.get(), &solid, 30, 10, 40, 20);
    EXPECT_EQ(h.interpreter->getState()->getLineDashLength(), 0);
    EXPECT_EQ(h.device.countOf("updateLineDash"), 2u);
    EXPECT_EQ(h.device.countOf("strokePath"), 2u);
}

TEST(InlineImage, BlockReadingDecodersStopAtEI) {
    // A baseline JPEG of 8 x 8 gray samples: its decoder reads its input in blocks, so the data is taken
    // up to EI first and the operators after the image still run.
    static const char jpeg[] = "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43\x00\x10\x0b\x0c\x0e\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16\x16\x18\x31\x23\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40\x44\x57\x45\x37\x38\x50\x6d\x51\x57\x5f\x62\x67\x68\x67\x3e\x4d\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00\xff\xc4\x00\x1f\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x10\x00\x02\x01\x03\x03\x02\x04\x03\x05\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22\x71\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1\x15\x52\xd1\xf0\x24\x33\x62\x72\x82\x09\x0a\x16\x17\x18\x19\x1a\x25\x26\x27\x28\x29\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x48\x3c\x1d\xff\x00\x4c\xff\x00\x4a\xff\xd9";
    std::string content = "BI /W 8 /H 8 /BPC 8 /CS /G /F /DCT ID " + std::string(jpeg, sizeof jpeg - 1) +
                          "\nEI 0 0 m 1 1 l S";
    InterpreterHarness h;
    std::vector<std::string> lines = h.run(content);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("drawImage - 8x8 DeviceGray bpc 8 inline"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("data 64/64"), std::string::npos) << lines[0];
    EXPECT_EQ(h.only("strokePath").size(), 1u);
    EXPECT_EQ(h.errors.count(), 0u);
    // An empty image still ends at its EI.
    h.run("BI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID EI 0 0 m 1 1 l S");
    EXPECT_EQ(h.only("strokePath").size(), 1u);
}
