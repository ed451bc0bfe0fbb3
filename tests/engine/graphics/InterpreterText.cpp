// Text objects, text state and text showing through the interpreter, with Type 3 fonts whose widths
// and glyph procedures the tests choose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/graphics/InterpreterHarness.h"

namespace {

// A Type 3 font: codes 32 (width 250), 65 and 66 (width 500); glyph procedures draw a unit square.
std::string type3Font(const char* fontMatrix = "[0.001 0 0 0.001 0 0]", const char* procB = "@0") {
    // The caller's object list must hold the shared glyph procedure as entry 0. Passing something
    // else as procB changes glyph B alone.
    return std::string("<< /Type /Font /Subtype /Type3 /FontMatrix ") + fontMatrix +
           " /FontBBox [0 0 1000 1000] /CharProcs << /space @0 /A @0 /B " + procB +
           " >> /Encoding << /Differences [32 /space 65 /A /B] >> /FirstChar 32 /LastChar 66 /Widths [250 " +
           std::string(32, ' ') + [] {
               std::string w;
               // Widths needs one entry for each code from 32 to 66, 35 in all: 250 for the space,
               // 32 zeros for codes 33 to 64, and 500 each for A and B.
               for (int i = 33; i < 65; ++i) w += "0 ";
               return w;
           }() + "500 500] >>";
}

// Builds a page whose only font is /F. The constructor's order matters: the glyph procedure
// becomes entry 0, the font is parsed against it and becomes entry 1, and the page resources then
// name the font as @1.
struct TextHarness {
    explicit TextHarness(RecordingDevice::Options options, const char* fontMatrix = "[0.001 0 0 0.001 0 0]",
                         const char* procB = "@0") {
        pre.push_back(pdfStream("<< >>", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"));
        pre.push_back(pdf(type3Font(fontMatrix, procB).c_str(), &pre));
        h = std::make_unique<InterpreterHarness>("<< /Font << /F @1 >> >>", &pre, options);
    }
    // Declared before h, so the objects are destroyed after the harness that was built from them.
    std::vector<Obj> pre;
    std::unique_ptr<InterpreterHarness> h;
};

// With type3 off the device is handed drawGlyph calls and the glyph procedures are not run, which
// lets the tests read origins and advances directly.
RecordingDevice::Options glyphs() {
    RecordingDevice::Options o = InterpreterHarness::upOptions();
    o.type3 = false;
    return o;
}

// Returns the number at position index, counted from 0, after the first occurrence of the given
// text, or -999 if that text is absent. For "drawGlyph 2.75 0 d" and "drawGlyph ", index 0 gives
// 2.75 and index 1 gives 0.
double field(const std::string& line, const std::string& after, int index = 0) {
    size_t at = line.find(after);
    if (at == std::string::npos) return -999;
    const char* p = line.c_str() + at + after.size();
    double v = 0;
    // strtod moves p past the number it has read, so each pass continues with the next one.
    for (int i = 0; i <= index; ++i) v = std::strtod(p, const_cast<char**>(&p));
    return v;
}

} // namespace

TEST(TextState, ObjectsAndPositioning) {
    InterpreterHarness h;
    EXPECT_EQ(h.runText("BT"), "updateTextMatrix [1 0 0 1 0 0]\nupdateTextPosition 0 0\n");
    EXPECT_EQ(h.runText("2 0 0 2 10 20 Tm"), "updateTextMatrix [2 0 0 2 10 20]\nupdateTextPosition 10 20\n");
    // The offset passes through the text matrix: 10 + 2 * 1 = 12 and 20 + 2 * 2 = 24.
    EXPECT_EQ(h.runText("1 2 Td"), "updateTextPosition 12 24\n");
    // TD moves by -14 * 2 = -28, from 24 to -4, and also sets the leading to 14. T* then repeats
    // that move and ends at -32.
    EXPECT_EQ(h.runText("0 -14 TD T*"), "updateTextPosition 12 -4\nupdateTextPosition 12 -32\n");
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getLeading(), 14);
    EXPECT_EQ(h.runText("3 TL 1 Tc 2 Tw 50 Tz 4 Ts 2 Tr ET"),
              "updateCharSpacing 1\nupdateWordSpacing 2\nupdateHorizontalScaling 0.5\nupdateTextRise 4\n"
              "updateTextRenderMode 2\nendTextObject\n");
    // Showing without a font reports and leaves the position; ' and " do not move to the next line.
    h.errors.clear();
    EXPECT_EQ(h.runText("(abc) Tj (x) ' 1 2 (y) \" [(z)] TJ"), "");
    // One error for each of the four showing operators. The count starts from zero because the
    // errors were cleared just before.
    EXPECT_EQ(h.errors.count(), 4u);
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getCurY(), -32);
}

TEST(TextShow, GlyphAdvancesWithSpacingAndScaling) {
    TextHarness t(glyphs());
    InterpreterHarness& h = *t.h;
    // Tf by itself is not enough for updateFont to appear: the call comes with the first string
    // shown, as the first line of the next run.
    h.run("BT /F 10 Tf 1 Tc 2 Tw 50 Tz");
    std::vector<std::string> l = h.run("( A) Tj");
    ASSERT_EQ(l.size(), 7u) << h.device.text();
    EXPECT_EQ(l[0], "updateFont font");
    EXPECT_EQ(l[1], "beginTextShow");
    EXPECT_EQ(l[2], "beginGlyphRun ( A)");
    // (0.25 * 10 + 1 + 2) * 0.5 = 2.75 for the space; (0.5 * 10 + 1) * 0.5 = 3 for A.
    EXPECT_EQ(l[3].substr(0, 39), "drawGlyph 0 0 d 2.75 0 o 0 0 code 32/1 ");
    EXPECT_EQ(l[4].substr(0, 32), "drawGlyph 2.75 0 d 3 0 o 0 0 cod");
    EXPECT_EQ(l[5], "endGlyphRun");
    EXPECT_EQ(l[6], "endTextShow");
    // The two advances add up: 2.75 + 3 = 5.75.
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getCurX(), 5.75);
    // The font changed only once.
    h.run("(A) Tj");
    EXPECT_TRUE(h.only("updateFont").empty());
}

TEST(TextShow, WholeStringsWhenTheDeviceTakesThem) {
    RecordingDevice::Options o = glyphs();
    o.glyphCalls = false;
    TextHarness t(o);
    InterpreterHarness& h = *t.h;
    std::vector<std::string> l = h.run("BT /F 10 Tf 1 Tc 2 Tw 50 Tz ( A) Tj");
    EXPECT_EQ(h.only("drawTextString"), std::vector<std::string>{"drawTextString ( A)"});
    EXPECT_TRUE(h.only("drawGlyph").empty());
    // The device gets the string whole, yet the position matches the glyph-by-glyph case, so the
    // interpreter still works out the advances itself.
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getCurX(), 5.75);
}

TEST(TextShow, ArrayAdjustmentsScaleWithTheLine) {
    struct Case {
        const char* scaling;
        // An adjustment of -500 at size 12 is 500 / 1000 * 12 = 6 to the right, halved to 3 when
        // the horizontal scaling is 50 percent.
        double between; // the text-space move between the glyphs, beyond A's advance
    };
    for (const Case& c : {Case{"100 Tz", 6}, Case{"50 Tz", 3}}) {
        TextHarness t(glyphs());
        InterpreterHarness& h = *t.h;
        std::vector<std::string> l = h.run(std::string("BT /F 12 Tf ") + c.scaling + " [(A) -500 (B)] TJ");
        std::vector<std::string> g = h.only("drawGlyph");
        ASSERT_EQ(g.size(), 2u) << h.device.text();
        double hs = c.scaling[0] == '1' ? 1 : 0.5;
        // A's advance is 12 * 0.5 = 6 at full scaling, so B starts at 6 + 6 = 12, or at 3 + 3 = 6
        // when scaled by half.
        EXPECT_DOUBLE_EQ(field(g[1], "drawGlyph "), 12 * 0.5 * hs + c.between) << c.scaling;
        std::vector<std::string> s = h.only("shiftText");
        ASSERT_EQ(s.size(), 1u);
        // The device is given the adjustment as written in the array, before size and scaling are
        // applied.
        EXPECT_EQ(s[0].substr(0, 15), "shiftText -500 ");
    }
}

TEST(TextShow, NextLineOperatorsAndCost) {
    TextHarness t(glyphs());
    InterpreterHarness& h = *t.h;
    h.run("BT /F 10 Tf 12 TL");
    std::vector<std::string> l = h.run("(A) ' 3 1 (B) \"");
    EXPECT_EQ(l[1], "updateTextPosition 0 -12");
    // The double quote operator takes word spacing first and character spacing second, and sets
    // both before it moves down another 12 units.
    EXPECT_NE(h.device.text().find("updateWordSpacing 3\nupdateCharSpacing 1\nupdateTextPosition 0 -24\n"),
              std::string::npos)
        << h.device.text();
    // Shown bytes count ten each toward the device flush: 7 x 300 bytes pass 20000.
    std::string content;
    std::string s(300, 'A');
    // Six strings count 6 * 300 * 10 = 18,000, and the seventh brings the total to 21,000, so the
    // limit is crossed once.
    for (int i = 0; i < 7; ++i) content += "(" + s + ") Tj\n";
    h.run(content);
    EXPECT_EQ(h.only("flushOutput").size(), 1u);
}

TEST(Type3, GlyphProceduresRunInTheGlyphMatrix) {
    TextHarness t(InterpreterHarness::upOptions(), "[0.001 0 0.0005 0.001 0 0]");
    InterpreterHarness& h = *t.h;
    h.run("BT /F 10 Tf 2 0 0 2 5 5 Tm");
    std::vector<std::string> l = h.run("(A) Tj");
    std::string text = h.device.text();
    // G = font matrix x size x text matrix: a = 0.001 * 10 * 2, c = 0.0005 * 10 * 2; origin at 5 5.
    EXPECT_NE(text.find("saveState\nupdateTransform [1 0 0 1 0 0] ctm [0.02 0 0.01 0.02 5 5]\n"
                        "beginType3Glyph 5 5 d 10 0 code 65 ctm [0.02 0 0.01 0.02 5 5]\n"
                        "setType3GlyphBox 1000 0 0 0 1000 1000\n"
                        "fillPath {m 0 0 l 1000 0 l 1000 1000 l 0 1000 l 0 0 h}\nendType3Glyph\nrestoreState\n"),
              std::string::npos)
        << text;
    // The advance is 0.5 * 10 = 5 in text space, doubled by the text matrix to 10, and the line
    // starts at x = 5.
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getCurX(), 15);

    // Horizontal scaling applies in glyph space, before the text matrix and the transform.
    TextHarness s(InterpreterHarness::upOptions(), "[0.001 0 0.0005 0.001 0 0]");
    s.h->run("BT /F 10 Tf 0 1 -1 0 0 0 Tm 50 Tz");
    s.h->run("(A) Tj");
    // Font matrix times size is [0.01 0 0.005 0.01]. Halving x gives [0.005 0 0.0025 0.01], and
    // the quarter turn maps (x, y) to (-y, x), which yields the matrix expected here. Scaling
    // after the turn would halve the wrong components.
    EXPECT_NE(s.h->device.text().find("ctm [0 0.005 -0.01 0.0025 0 0]"), std::string::npos) << s.h->device.text();
}

TEST(Type3, BadProcedureAndSelfReference) {
    // B's procedure is not a stream: reported, and the position still advances.
    TextHarness t(InterpreterHarness::upOptions(), "[0.001 0 0 0.001 0 0]", "5");
    InterpreterHarness& h = *t.h;
    h.run("BT /F 10 Tf (B) Tj");
    EXPECT_EQ(h.errors.count(), 1u);
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getCurX(), 5);
    // The end call is made even though the procedure could not run, so the device sees a closed
    // glyph.
    EXPECT_EQ(h.only("endType3Glyph").size(), 1u);

    // A glyph procedure that shows its own glyph ends at the nesting limit.
    std::vector<Obj> pre;
    // The procedure selects /F and shows A, which is drawn by this same procedure, so only the
    // interpreter's own limit ends the recursion.
    pre.push_back(pdfStream("<< >>", "0 0 d0 BT /F 1 Tf (A) Tj ET"));
    pre.push_back(pdf(type3Font().c_str(), &pre));
    InterpreterHarness r("<< /Font << /F @1 >> >>", &pre);
    r.run("BT /F 10 Tf (A) Tj");
    EXPECT_EQ(r.only("beginType3Glyph").size(), 22u);
    // Equal counts show that each nested level restored the state it had saved, including the
    // level at which the nesting was cut off.
    EXPECT_EQ(r.only("saveState").size(), r.only("restoreState").size());
}
