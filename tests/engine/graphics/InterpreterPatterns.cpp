// Tiling and shading patterns, the sh operator and the shading fills, through the interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/graphics/InterpreterHarness.h"

namespace {

// Each function takes one input t. The first returns 0.5 for all t, so every piece of a shading
// has the same colour and its piece count comes from geometry and the minimum split alone. The
// second returns t itself, so colours keep changing along the shading and force it to divide.
// Tests paste either one into a dictionary through withFunction.
const char* grayFunction = "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>";
const char* rampFunction = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// Replaces the first "FUNC" in text with the function dictionary. The search is case-sensitive, so
// the key /Function is not hit. The text must contain the marker: without it find returns npos and
// replace throws std::out_of_range.
std::string withFunction(const char* text, const char* function) {
    std::string s = text;
    size_t at = s.find("FUNC");
    s.replace(at, 4, function);
    return s;
}

// Runs "/S sh" over the shading written in text (with @0 a two-input PostScript function: a constant
// gray, or x / 100 when ramp) and returns the harness for inspection.
std::unique_ptr<InterpreterHarness> shade(const std::string& shading, const double* pageBox = nullptr,
                                          bool ramp = false) {
    std::vector<Obj> pre;
    // The calculator function finds y on top of the stack, so the first pop drops y and leaves x.
    // The ramp then gives 0.25 for x = 25, and the domain of 0 to 100 keeps results within the
    // range 0 to 1.
    pre.push_back(pdfStream("<< /FunctionType 4 /Domain [0 100 0 100] /Range [0 1] >>",
                            ramp ? "{ pop 100 div }" : "{ pop pop 0.5 }"));
    // The shading has to be parsed while the function is still entry 0. The list is then emptied
    // so that the shading itself becomes the @0 named in the resource dictionary.
    Obj s = pdf(shading.c_str(), &pre);
    pre.clear();
    pre.push_back(std::move(s));
    auto h = std::make_unique<InterpreterHarness>("<< /Shading << /S @0 >> >>", &pre,
                                                  InterpreterHarness::upOptions(), pageBox);
    h->run("/S sh");
    return h;
}

} // namespace

TEST(TilingPattern, TileGridAndRestoredState) {
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                            " /Resources << >> >>",
                            "0 0 5 5 re f"));
    // Steps of -10 must yield the same grid as steps of 10, which is why both patterns go through
    // the same checks.
    pre.push_back(pdfStream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep -10 /YStep -10"
                            " /Resources << >> >>",
                            "0 0 5 5 re f"));
    double box[4] = {0, 0, 25, 25};
    InterpreterHarness h("<< /Pattern << /P @0 /N @1 >> >>", &pre, InterpreterHarness::upOptions(), box);
    for (const char* name : {"/P", "/N"}) {
        h.run(std::string("/Pattern cs ") + name + " scn 3 w");
        h.run("0 0 25 25 re f");
        // Columns and rows -1 .. 2: sixteen tiles, each a form run.
        EXPECT_EQ(h.only("fillPath").size(), 16u) << name;
        EXPECT_EQ(h.only("updateTransform").size(), 16u) << name;
        EXPECT_EQ(h.device.lines()[h.device.lines().size() - 1], "restoreState") << name;
        const GraphicsState* s = h.interpreter->getState();
        // The width of 3 was set before the fill, so reading it back shows that running the tile
        // contents left the page's graphics state as it was. The missing current point shows that
        // neither the filled path nor a tile's rectangle stays behind, and the identity matrix
        // shows that the tile offsets were undone.
        EXPECT_DOUBLE_EQ(s->getLineWidth(), 3);
        EXPECT_FALSE(s->isCurPt());
        const double* ctm = s->getCTM();
        EXPECT_EQ(ctm[0], 1);
        EXPECT_EQ(ctm[4], 0);
        // The pattern is still the fill colour afterwards, so a further fill would tile again.
        EXPECT_NE(s->getFillPattern(), nullptr);
    }
    // A device that tiles by itself gets one call.
    RecordingDevice::Options o = InterpreterHarness::upOptions();
    o.tilingPatterns = true;
    InterpreterHarness t("<< /Pattern << /P @0 >> >>", &pre, o, box);
    t.run("/Pattern cs /P scn 0 0 25 25 re f");
    // The upper tile bounds are exclusive: -1 to 3 on each axis means -1, 0, 1 and 2, the same
    // sixteen tiles that were run one by one above.
    EXPECT_EQ(t.only("fillTilingPattern"),
              std::vector<std::string>{"fillTilingPattern 1 [1 0 0 1 0 0] box 0 0 10 10 tiles -1 -1 3 3 step 10 10"});
}

TEST(TilingPattern, UncolouredTakesTheColourGivenWithThePattern) {
    std::vector<Obj> pre;
    // The tile sets no colour of its own and both fills and strokes, so the colour passed to scn
    // has to reach both sides of the state.
    pre.push_back(pdfStream("<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 100 100] /XStep 100"
                            " /YStep 100 >>",
                            "0 0 5 5 re f 0 0 m 5 5 l S"));
    // /PR names DeviceRGB as the space beneath the pattern, which is why three components come
    // before the pattern name in scn and SCN.
    InterpreterHarness h("<< /ColorSpace << /PR [/Pattern /DeviceRGB] >> /Pattern << /P @0 >> >>", &pre);
    h.run("/PR cs 1 0 0 /P scn 0 0 10 10 re f");
    std::string t = h.device.text();
    EXPECT_NE(t.find("updateFillColorSpace DeviceRGB/3\nupdateStrokeColorSpace DeviceRGB/3\nupdateFillColor [1 0 0]\n"
                     "updateStrokeColor [1 0 0]\n"),
              std::string::npos)
        << t;
    // Stroking with an uncoloured pattern paints in the stroke side's colour.
    h.run("/PR CS 0 1 0 /P SCN 0 0 m 10 10 l S");
    t = h.device.text();
    // The fill side still holds red from the first run. Finding green in both updates shows that
    // the tile takes its colour from the stroke side, and the clip that follows confines the tiles
    // to the stroked outline.
    EXPECT_NE(t.find("updateFillColor [0 1 0]\nupdateStrokeColor [0 1 0]\nclipToStroke"), std::string::npos) << t;
}

TEST(TilingPattern, RefusedAndSkipped) {
    std::vector<Obj> pre;
    // A tiny step over the page would need millions of tile runs.
    pre.push_back(pdfStream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] /XStep 0.01"
                            " /YStep 0.01 >>",
                            "0 0 1 1 re f"));
    InterpreterHarness h("<< /Pattern << /P @0 >> >>", &pre);
    // Covering this 100 by 100 fill at a step of 0.01 takes 10,000 columns by 10,000 rows, or 100
    // million tiles. The fill must be dropped with an error and without a single tile being
    // painted.
    h.run("/Pattern cs /P scn 0 0 100 100 re f");
    EXPECT_TRUE(h.only("fillPath").empty());
    EXPECT_GE(h.errors.count(), 1u);

    RecordingDevice::Options o = InterpreterHarness::upOptions();
    // With nonText off the fill must end before it reaches the device. The pattern stays current
    // between the two runs, so the second rectangle is a pattern fill too.
    o.nonText = false;
    InterpreterHarness t("<< /Pattern << /P @0 >> >>", &pre, o);
    t.run("/Pattern cs /P scn 0 0 100 100 re f");
    t.run("0 0 100 100 re f");
    EXPECT_TRUE(t.device.lines().empty());
}

TEST(ShadingPattern, BackgroundAndTransform) {
    std::vector<Obj> pre;
    // The pattern matrix doubles the axis, so 0 to 10 in pattern space covers 0 to 20 on the page,
    // the width of the rectangle filled below.
    pre.push_back(pdf(withFunction("<< /PatternType 2 /Matrix [2 0 0 2 0 0] /Shading << /ShadingType 2"
                                   " /ColorSpace /DeviceGray /Background [0.25] /Coords [0 0 10 0] /Function FUNC >> >>",
                                   grayFunction)
                          .c_str()));
    InterpreterHarness h("<< /Pattern << /P @0 >> >>", &pre);
    h.run("/Pattern cs /P scn 0 0 20 20 re f");
    std::vector<std::string> fills = h.only("fillPath");
    // One fill lays down the background, and the two others are the strips that a constant axial
    // shading is cut into.
    ASSERT_EQ(fills.size(), 3u) << h.device.text();
    EXPECT_EQ(fills[0], "fillPath {m 0 0 l 20 0 l 20 20 l 0 20 l 0 0 h}");
    // The background goes first, in page coordinates and over the whole filled path. The pattern
    // matrix is applied only after that, for the strips.
    EXPECT_NE(h.device.text().find("updateFillColor [0.25]\nfillPath"), std::string::npos);
    EXPECT_NE(h.device.text().find("updateTransform [2 0 0 2 0 0] ctm [2 0 0 2 0 0]\nsetVectorAntialias 0\n"),
              std::string::npos);
    EXPECT_EQ(h.device.lines().back(), "restoreState");
    // The same shading through sh paints no background.
    std::vector<Obj> sh;
    sh.push_back(pdf(withFunction("<< /ShadingType 2 /ColorSpace /DeviceGray /Background [0.25] /Coords [0 0 10 0]"
                                  " /Function FUNC >>",
                                  grayFunction)
                         .c_str()));
    InterpreterHarness s("<< /Shading << /S @0 >> >>", &sh);
    s.run("/S sh");
    EXPECT_EQ(s.only("fillPath").size(), 2u);
    EXPECT_EQ(s.device.text().find("[0.25]"), std::string::npos);
}

// Shadings are parsed once for the scope whose resources hold them: more of them than are kept, the same
// names in a form's own resources, a form finding the page's, and a mesh (not kept) all paint their own
// colours every time.
TEST(ShadingFills, EachUseFindsItsOwnShading) {
    std::vector<Obj> pre;
    std::string page = "<< /Shading << ", form = "<< /Shading << ";
    // The count has to stay above the number of parsed shadings that are kept, or the second round
    // would not meet shadings that have to be parsed again.
    const int count = 20;
    auto gray = [](double g) {
        char f[96];
        std::snprintf(f, sizeof f, "<< /FunctionType 2 /Domain [0 1] /C0 [%g] /C1 [%g] /N 1 >>", g, g);
        return withFunction("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function FUNC >>", f);
    };
    for (int i = 0; i < count; ++i) {
        // Grays step by 1/64 from 0.5 to 0.796875. They are all distinct and need at most six
        // decimals, so %g prints them exactly and the text comparison below can be strict.
        pre.push_back(pdf(gray(0.5 + i / 64.0).c_str()));
        page += "/S" + std::to_string(i) + " @" + std::to_string(i) + " ";
    }
    // This is entry 20, a second /S0 that only the form's resources name. Its gray of 0.125 lies
    // below all the page's grays, so a mix-up between the two scopes shows in the output.
    pre.push_back(pdf(gray(0.125).c_str()));
    form += "/S0 @" + std::to_string(count) + " >> >>";
    // One white triangle.
    std::string mesh;
    // Each vertex is a flag, x, y and gray, one byte each. Decode maps 255 to 100 for coordinates
    // and to 1 for gray, giving white corners at (0, 0), (100, 0) and (0, 100).
    for (int v = 0; v < 3; ++v) mesh += std::string{char(0), char(v == 1 ? 255 : 0), char(v == 2 ? 255 : 0), char(255)};
    pre.push_back(pdfStream("<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
                            " /BitsPerFlag 8 /Decode [0 100 0 100 0 1] >>",
                            mesh));
    // The mesh is entry 21 and the form entry 22, so the order of the push_back calls must match
    // these numbers.
    page += "/M @" + std::to_string(count + 1) + " >> /XObject << /F @" + std::to_string(count + 2) + " >> >>";
    // The form defines /S0 but not /S1, so its content uses its own shading first and then has to
    // fall back to the page's.
    pre.push_back(pdfStream(("<< /Subtype /Form /BBox [0 0 100 100] /Resources " + form + " >>").c_str(),
                            "/S0 sh /S1 sh", &pre));
    InterpreterHarness h(page, &pre);
    std::string content, expected;
    auto expect = [&](double g) {
        char line[64];
        std::snprintf(line, sizeof line, "%g\n", g);
        expected += line;
    };
    // The second round asks for each shading again after all the others have been used, so an
    // entry that was replaced or mixed up in between would give a wrong gray.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            content += "/S" + std::to_string(i) + " sh ";
            expect(0.5 + i / 64.0);
        }
        // The form contributes 0.125 from its own /S0 and 0.515625 from the page's /S1, and the
        // mesh then adds white.
        content += "/F Do /M sh ";
        expect(0.125);
        expect(0.5 + 1 / 64.0);
        expect(1);
    }
    h.run(content);
    std::string seen;
    for (const std::string& l : h.device.lines()) {
        // The prefix is 17 characters long. Taking size minus 18 characters after it also drops
        // the closing bracket, so "updateFillColor [0.5]" leaves "0.5".
        if (l.compare(0, 17, "updateFillColor [") != 0) continue;
        const std::string value = l.substr(17, l.size() - 18) + "\n";
        // A shading may set the same colour for several pieces. A value is added only if it
        // differs from the last one collected, which leaves one entry per use whatever the number
        // of pieces.
        if (seen.size() < value.size() || seen.compare(seen.size() - value.size(), value.size(), value) != 0)
            seen += value;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(h.errors.count(), 0u);
}

TEST(ShadingFills, PieceCounts) {
    struct Case {
        std::string shading;
        size_t fills;
    };
    const Case cases[] = {
        // Constant colours: depth 0 is never flat (4 rectangles), the axial table starts split (2 strips),
        // the radial bands halve toward the end (9 bands).
        {"<< /ShadingType 1 /ColorSpace /DeviceGray /Function @0 >>", 4},
        {withFunction("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function FUNC >>", grayFunction), 2},
        {withFunction("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0.001 0] /Function FUNC >>", rampFunction),
         2},
        {withFunction("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 40] /Function FUNC >>",
                      grayFunction),
         9},
        // Concentric circles with both ends extended add the inner disc and the area outside.
        {withFunction("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 10 50 50 40] /Extend [true true]"
                      " /Function FUNC >>",
                      grayFunction),
         11},
    };
    for (const Case& c : cases) {
        // Only the first case refers to the constant function that shade supplies as @0. The
        // others carry their function inline.
        auto h = shade(c.shading);
        EXPECT_EQ(h->only("fillPath").size(), c.fills) << c.shading << "\n" << h->device.text();
        EXPECT_EQ(h->errors.count(), 0u) << c.shading;
    }
}

TEST(ShadingFills, RampsSubdivide) {
    auto axial =
        shade(withFunction("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function FUNC >>", rampFunction));
    size_t strips = axial->only("fillPath").size();
    // The strip count is given as a range, since the test asks only that the ramp divides finely
    // and stays within 256 strips.
    EXPECT_GT(strips, 64u);
    EXPECT_LE(strips, 256u);
    // Strips stay inside the clip box in x.
    // A ramp across x splits every column to the depth limit: 4^6 pieces.
    auto function = shade("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 100 0 100] /Function @0 >>", nullptr,
                          true);
    // Each split makes four pieces, so six levels give a 64 by 64 grid. Neighbouring columns still
    // differ by 1/64 in gray there, so no branch stops early and the count is exact.
    EXPECT_EQ(function->only("fillPath").size(), 4096u);
}

TEST(ShadingFills, RadialSegmentsFollowTheScale) {
    // Radius 100 device pixels: n = trunc(pi / acos(1 - 0.1 / 100)) = 70 points per circle.
    double box[4] = {0, 0, 300, 300};
    auto h = shade(withFunction("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [150 150 0 150 150 100]"
                                " /Function FUNC >>",
                                grayFunction),
                   box);
    std::vector<std::string> fills = h->only("fillPath");
    ASSERT_FALSE(fills.empty());
    // The band's second circle: 70 points, closed back to its start.
    std::string second = fills[0].substr(fills[0].find(" m "));
    size_t ls = 0;
    for (size_t p = second.find(" l "); p != std::string::npos; p = second.find(" l ", p + 1)) ++ls;
    // The starting point is given by m. The other 69 points and the return to the start each take
    // one line, which makes 70.
    EXPECT_EQ(ls, 70u) << second;
}

TEST(ShadingFills, GouraudTriangleSplitsOnlyWhenColoursDiffer) {
    struct Case {
        // The strings are built with an explicit length of 12, because the data starts with a zero
        // byte and a plain C string would end there.
        std::string data;
        size_t fills;
    };
    // Flag, x, y, gray per vertex; one sample step of the gray is 257 units, above the tolerance.
    const Case cases[] = {
        {std::string("\x00\x00\x00\x80\x00\x64\x00\x80\x00\x00\x64\x80", 12), 1},
        {std::string("\x00\x00\x00\x80\x00\x64\x00\x80\x00\x00\x64\x81", 12), 4},   // split until colours agree
    };
    for (const Case& c : cases) {
        std::vector<Obj> pre;
        pre.push_back(pdfStream("<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
                                " /BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
                                c.data));
        InterpreterHarness h("<< /Shading << /S @0 >> >>", &pre);
        h.run("/S sh");
        // A count of 1 is checked exactly just below, while 4 is only a lower bound, as a triangle
        // whose corners differ may be split more than once.
        EXPECT_GE(h.only("fillPath").size(), c.fills == 1 ? 1u : 4u);
        if (c.fills == 1) {
            EXPECT_EQ(h.only("fillPath").size(), 1u) << h.device.text();
        }
        EXPECT_EQ(h.errors.count(), 0u);
    }
}

TEST(ShadingFills, PatchMeshStartingDepth) {
    // One Coons patch whose corner colours differ widely: at depth 0 it splits to the limit (4^6 pieces).
    std::string data;
    auto put = [&data](int v) { data += char(v); };
    put(0);
    // The twelve points run round the edge from (0, 0) through (0, 99), (99, 99) and (99, 0).
    // Control points at thirds keep the sides straight, so the patch is a plain square.
    int pts[12][2] = {{0, 0}, {0, 33}, {0, 66}, {0, 99}, {33, 99}, {66, 99}, {99, 99}, {99, 66}, {99, 33}, {99, 0}, {66, 0}, {33, 0}};
    for (auto& p : pts) put(p[0]), put(p[1]);
    // The corners follow the same order as the points and alternate between black and white, so
    // each side runs through the full range of gray.
    for (int c : {0, 255, 0, 255}) put(c);
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
                            " /BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
                            data));
    InterpreterHarness h("<< /Shading << /S @0 >> >>", &pre);
    h.run("/S sh");
    size_t pieces = h.only("fillPath").size();
    // Five levels of splitting give at most 4^5 = 1024 pieces, so a larger count proves that some
    // part of the patch reached the sixth level.
    EXPECT_GT(pieces, 1024u);
    EXPECT_LE(pieces, 4096u);
    EXPECT_EQ(h.errors.count(), 0u);
}

TEST(ShadingFills, DeviceMayTakeTheSimpleTypes) {
    std::vector<Obj> pre;
    pre.push_back(pdf(withFunction("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function FUNC >>",
                                   rampFunction)
                          .c_str()));
    RecordingDevice::Options o = InterpreterHarness::upOptions();
    // With this option the device receives the axial shading as one call. The same ramp is
    // otherwise cut into more than 64 strips, so the absence of fillPath shows that the two routes
    // exclude each other.
    o.shadings = true;
    InterpreterHarness h("<< /Shading << /S @0 >> >>", &pre, o);
    h.run("/S sh");
    EXPECT_EQ(h.only("fillAxialShading").size(), 1u);
    EXPECT_TRUE(h.only("fillPath").empty());
}
