// The interpreter's loop and dispatch rules, the graphics-state, path, painting, clipping and colour
// operators, seen through the calls a recording device receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/graphics/InterpreterHarness.h"

namespace {

// Compares whole lines, so an expected string has to carry the call's arguments too. A bare call
// name such as "updateLineWidth" would match nothing here; looking up by name is what h.only is
// for.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Used only to print the recording when an expectation fails.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

} // namespace

// The strict comparison of neighbours rules out duplicate names as well as wrong order. A new
// operator has to go in at its strcmp position, and the count checked here has to change with it.
TEST(OperatorTable, SortedCompleteAndFound) {
    ASSERT_EQ(ContentInterpreter::operatorCount, 73);
    for (int i = 1; i < ContentInterpreter::operatorCount; ++i)
        EXPECT_LT(std::strcmp(ContentInterpreter::operatorTable[i - 1].name, ContentInterpreter::operatorTable[i].name), 0)
            << ContentInterpreter::operatorTable[i].name;
    // The pointers are compared, so the lookup must return the table's own entry and not one that
    // merely has the same name.
    for (int i = 0; i < ContentInterpreter::operatorCount; ++i)
        EXPECT_EQ(ContentInterpreter::findOperator(ContentInterpreter::operatorTable[i].name),
                  &ContentInterpreter::operatorTable[i]);
    // These names probe the ends of the order and the gaps inside it. The empty string sorts
    // before every entry, and \x80 after all ASCII names because strcmp compares bytes as
    // unsigned. "Tj*", "q1" and "SCNX" extend real operators by one character, so a prefix match
    // must not count as a hit.
    for (const char* name : {"", "A", "BZ", "zz", "\x80", "Tj*", "q1", "SCNX"})
        EXPECT_EQ(ContentInterpreter::findOperator(name), nullptr) << name;
}

TEST(Dispatch, ExtraOperandsInFrontAreDropped) {
    InterpreterHarness h;
    // The operator takes its operands from the end of the list. Of the seven numbers in front of m
    // the last two, 6 and 7, become the point, and 1 to 5 are dropped without a report.
    h.run("1 2 3 4 5 6 7 m 8 9 l S");
    EXPECT_EQ(h.only("strokePath"), std::vector<std::string>{"strokePath {m 6 7 l 8 9}"});
    EXPECT_EQ(h.errors.count(), 0u);
}

TEST(Dispatch, OperandsBeyondTheLimitAreReportedOneByOne) {
    InterpreterHarness h;
    std::string content;
    // Forty operands with seven reports means that 33 are kept, and they are the first 33. So re
    // receives 30 31 32 33 as x, y, width and height, which gives the corners 30 + 32 = 62 and 31
    // + 33 = 64.
    for (int i = 1; i <= 40; ++i) content += std::to_string(i) + " ";
    h.run(content + "re f");
    EXPECT_EQ(h.errors.count(), 7u);
    EXPECT_EQ(h.only("fillPath"), std::vector<std::string>{"fillPath {m 30 31 l 62 31 l 62 64 l 30 64 l 30 31 h}"});
}

TEST(Dispatch, OperandChecks) {
    // A null in either of the last two fields skips that check. expectLine is matched as a
    // complete line, absentName by call name alone.
    struct Case {
        const char* content;
        size_t errors;
        const char* expectLine; // must appear (or null)
        const char* absentName; // must not appear (or null)
    };
    // Operators with a fixed count, like m, drop surplus operands in front, while sc has an upper
    // limit and refuses a fifth. In the nested row the first EX closes only the inner section, so
    // the second xyz is still silent. In "EX xyz" the single error belongs to xyz: a depth that
    // had moved away from 0 could hide it.
    const Case cases[] = {
        {"0.1 0.2 0.3 0.4 0.5 sc", 1, nullptr, "updateFillColor"},   // too many for at-most-4
        {"1 Tr", 0, "updateTextRenderMode 1", nullptr},               // integer passes
        {"1.5 Tr", 1, nullptr, "updateTextRenderMode"},               // real fails the integer check
        {"(x) w", 1, nullptr, "updateLineWidth"},                     // wrong kind
        {"5 m", 1, nullptr, nullptr},                                  // too few
        {"/Foo 1 2 xyz", 1, nullptr, nullptr},                         // unknown operator
        {"BX 1 2 xyz EX", 0, nullptr, nullptr},                        // unknown inside BX/EX
        {"BX BX xyz EX xyz EX", 0, nullptr, nullptr},                  // nested sections
        {"EX xyz", 1, nullptr, nullptr},                               // EX without BX keeps the depth at 0
        {"1 2 m 3 4", 1, nullptr, nullptr},                            // left-over operands, once
        {"/Tag BMC /Tag << /A 1 >> BDC EMC /P MP /P /Props DP /Intent ri", 0, nullptr, nullptr},
        {"/Tag 5 BDC", 1, nullptr, nullptr},                           // property list must be dict or name
        {"1 0 0 1 /P scn", 1, nullptr, "updateFillColor"},             // names pass the check; the count fails
    };
    for (const Case& c : cases) {
        // A new harness for each row keeps an open BX, a current point or an error count from
        // reaching the next row.
        InterpreterHarness h;
        std::vector<std::string> lines = h.run(c.content);
        EXPECT_EQ(h.errors.count(), c.errors) << c.content;
        if (c.expectLine) {
            EXPECT_TRUE(contains(lines, c.expectLine)) << c.content << "\n" << joined(lines);
        }
        if (c.absentName) {
            EXPECT_TRUE(h.only(c.absentName).empty()) << c.content;
        }
    }
}

namespace {

// Passed to countAbort as its user data. With stopAt at 0 the polls are only counted and the run
// is never stopped.
struct AbortCounter {
    int calls = 0;
    int stopAt = 0;
};

// The call is counted before the comparison, so stopAt = 2 asks for the stop on the second poll
// itself. The >= keeps the answer true for any later poll.
int countAbort(void* data) {
    auto* c = static_cast<AbortCounter*>(data);
    ++c->calls;
    return c->stopAt && c->calls >= c->stopAt;
}

} // namespace

TEST(Loop, FlushesEvery20000OperatorsAndAtTheEnd) {
    AbortCounter counter;
    InterpreterHarness h("", nullptr, InterpreterHarness::upOptions(), nullptr, countAbort, &counter);
    std::string content;
    // 45000 operators cross the flush interval twice, at 20000 and 40000. The flush at the end
    // makes three.
    for (int i = 0; i < 45000; ++i) content += "n\n";
    std::vector<std::string> lines = h.run(content, true);
    EXPECT_EQ(h.only("flushOutput").size(), 3u);
    // Polled once every 11 operators, the count starting again at each flush.
    EXPECT_EQ(counter.calls, 2 * (19999 / 11) + 5000 / 11);
}

TEST(Loop, NestedRunsDoNotFlushAtTheirEnd) {
    InterpreterHarness h;
    // The second argument of run tells a nested run (false) from a page's own (true). The content
    // is the same both times, so the flag alone accounts for the flush.
    h.run("0 0 m n", false);
    EXPECT_TRUE(h.only("flushOutput").empty());
    h.run("0 0 m n", true);
    EXPECT_EQ(h.only("flushOutput").size(), 1u);
}

TEST(Loop, AbortStopsThePage) {
    AbortCounter counter;
    // With one poll every 11 operators, the second poll comes after 2 * 11 = 22 operators, well
    // before the 100 line widths run out.
    counter.stopAt = 2;
    InterpreterHarness h("", nullptr, InterpreterHarness::upOptions(), nullptr, countAbort, &counter);
    std::string content;
    for (int i = 0; i < 100; ++i) content += std::to_string(i) + " w\n";
    h.run(content);
    // Stopped after the 22nd operator.
    EXPECT_EQ(h.only("updateLineWidth").size(), 22u);
}

TEST(SaveChain, SaveRestoreAndUnbalancedContent) {
    InterpreterHarness h;
    // The inner Q brings the width back from 3 to 2 and the outer one from 2 to the initial 1.
    h.run("q 2 w q 3 w Q Q");
    EXPECT_EQ(h.only("saveState").size(), 2u);
    EXPECT_EQ(h.only("restoreState").size(), 2u);
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getLineWidth(), 1);

    // A Q too many cannot pop below where the content started; saves left open end with the run.
    h.run("Q");
    // Each run starts a new recording: the two restoreState lines of the run above are no longer
    // there.
    EXPECT_TRUE(h.only("restoreState").empty());
    EXPECT_EQ(h.errors.count(), 1u);
    // Nothing in the content closes these two saves, so both restoreState calls come from the end
    // of the run, and the width set inside them goes back to 1.
    h.run("q q 5 w");
    EXPECT_EQ(h.only("restoreState").size(), 2u);
    EXPECT_DOUBLE_EQ(h.interpreter->getState()->getLineWidth(), 1);
}

TEST(SaveChain, DestructorPopsAndFinishesThePage) {
    InterpreterHarness h;
    h.interpreter->saveState();
    h.interpreter->saveState();
    // Drops the page set-up and the two saveState lines, so that the text below holds only what
    // the destructor does. The open saves must be popped before the page is finished.
    h.device.clear();
    h.interpreter.reset();
    EXPECT_EQ(h.device.text(), "restoreState\nrestoreState\nfinishPage\n");
}

TEST(Construction, PageSetUpCalls) {
    RecordingDevice device;
    double box[4] = {0, 0, 200, 100};
    double crop[4] = {10, 10, 50, 50};
    {
        // The inner scope destroys the interpreter before the lines are read; without it
        // finishPage would not be recorded yet.
        ContentInterpreter ci(nullptr, &device, 3, nullptr, 72, 72, box, crop, 0, nullptr, nullptr);
    }
    std::vector<std::string> l = device.lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "beginPage 3 200 100");
    EXPECT_EQ(l[1], "setDefaultTransform [1 0 0 -1 0 100]");
    EXPECT_EQ(l[2], "updateAll");
    EXPECT_TRUE(contains(l, "updateFont none"));
    // The path is recorded in page coordinates and the clip box in device coordinates. With y
    // flipped as 100 - y, the crop box's 10 to 50 becomes 50 to 90, while x is unchanged.
    EXPECT_TRUE(contains(l, "clipPath {m 10 10 l 50 10 l 50 50 l 10 50 l 10 10 h} clip 10 50 50 90")) << device.text();
    EXPECT_EQ(l.back(), "finishPage");
}

TEST(PathOperators, PaintingAndCurrentPointRules) {
    InterpreterHarness h;
    // A lone moveTo paints nothing and clears the path; a later lineTo has no current point.
    h.run("10 10 m S 20 20 l");
    EXPECT_TRUE(h.only("strokePath").empty());
    EXPECT_EQ(h.errors.count(), 1u);

    // S on an empty path keeps the pending clip; n then clears it without clipping.
    h.errors.clear();
    // The last S paints a real path, so a clip still pending from W would show up there. None
    // does, because n has cleared it.
    h.run("W S n 0 0 m 5 5 l S");
    EXPECT_TRUE(h.only("clipPath").empty());
    EXPECT_EQ(h.only("strokePath").size(), 1u);

    // W n clips to the path's box; W f fills first and then clips.
    h.run("0 0 m 10 0 l W n 20 20 30 30 re f");
    // Exactly one clipPath line also shows that the pending clip is used up by n: the f that
    // follows does not clip again.
    EXPECT_EQ(h.only("clipPath"), std::vector<std::string>{"clipPath {m 0 0 l 10 0} clip 0 0 10 0"});
    h.run("q 0 0 50 50 re W* f Q");
    std::vector<std::string> lines = h.device.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "fillPath {m 0 0 l 50 0 l 50 50 l 0 50 l 0 0 h}");
    EXPECT_EQ(lines[2], "clipPathEvenOdd {m 0 0 l 50 0 l 50 50 l 0 50 l 0 0 h} clip 0 0 10 0");
}

TEST(PathOperators, ConstructionAndCombinedPainting) {
    InterpreterHarness h;
    // v takes the current point 4 4 as its first control point, and y uses its end point 8 8 as
    // the second one as well. h adds the line back to 1 1, and the closing built into b then adds
    // no second one.
    h.run("1 1 m 2 2 3 3 4 4 c 5 5 6 6 v 7 7 8 8 y h b");
    EXPECT_EQ(h.only("fillPath"),
              std::vector<std::string>{"fillPath {m 1 1 c 2 2 3 3 4 4 c 4 4 5 5 6 6 c 7 7 8 8 8 8 l 1 1 h}"});
    EXPECT_EQ(h.only("strokePath").size(), 1u);
    // B* leaves the subpath open for both calls and uses the even-odd rule only for the fill.
    h.run("0 0 m 1 1 l B*");
    std::vector<std::string> l = h.device.lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "fillPathEvenOdd {m 0 0 l 1 1}");
    EXPECT_EQ(l[1], "strokePath {m 0 0 l 1 1}");
    // s closes the path before stroking, hence the extra line back to 0 0.
    h.run("0 0 m 1 1 l s");
    EXPECT_EQ(h.only("strokePath"), std::vector<std::string>{"strokePath {m 0 0 l 1 1 l 0 0 h}"});
}

TEST(StateOperators, UpdatesAndValues) {
    struct Case {
        const char* content;
        const char* line;
    };
    // The two negative dashes differ by their sum: 2 - 3 = -1 becomes solid, 2 - 1 = 1 is kept.
    // Flatness is cut to an integer toward zero, so 2.9 gives 2 and -0.5 gives 0. Negative widths
    // and miter limits pass through unclamped. In the cm row both matrices are equal because the
    // harness starts from the identity.
    const Case cases[] = {
        {"[3 2] 1 d", "updateLineDash [3 2] 1"},
        {"[] 0 d", "updateLineDash [] 0"},
        {"[0 0] 0 d", "updateLineDash [] 0"},       // no positive length: solid
        {"[2 -3] 0 d", "updateLineDash [] 0"},      // negative sum: solid
        {"[2 -1] 0 d", "updateLineDash [2 -1] 0"},  // stored unchanged otherwise
        {"2.9 i", "updateFlatness 2"},
        {"-0.5 i", "updateFlatness 0"},
        {"2 j", "updateLineJoin 2"},
        {"1 J", "updateLineCap 1"},
        {"-3 M", "updateMiterLimit -3"},
        {"-2 w", "updateLineWidth -2"},
        {"2 0 0 2 5 5 cm", "updateTransform [2 0 0 2 5 5] ctm [2 0 0 2 5 5]"},
    };
    for (const Case& c : cases) {
        InterpreterHarness h;
        // The entire recording is compared, so an additional device call fails the row too.
        EXPECT_EQ(h.runText(c.content), std::string(c.line) + "\n") << c.content;
    }
}

TEST(ExtGState, EntriesInOrder) {
    InterpreterHarness h(
        "<< /ExtGState << /A << /BM /Multiply /ca 0.5 /CA 0.25 /OP true /SA true /TR /Identity /SMask /None >>"
        " /B << /op false /OP true >> /C << /SMask /Foo >> /D << /BM /NoSuchMode >> /E 5"
        " /F << /TR [ << /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >>"
        " 7 << /FunctionType 2 /Domain [0 1] /N 1 >> ] >> >> >>");
    // /OP without /op sets both overprint flags, the stroke's first. In /B the explicit /op false
    // must survive the /OP true after it.
    EXPECT_EQ(h.runText("/A gs"), "updateBlendMode 1\nupdateFillOpacity 0.5\nupdateStrokeOpacity 0.25\n"
                                  "updateStrokeOverprint 1\nupdateFillOverprint 1\nupdateStrokeAdjust 1\n"
                                  "updateTransfer - - - -\nclearSoftMask\n");
    EXPECT_EQ(h.runText("/B gs"), "updateFillOverprint 0\nupdateStrokeOverprint 1\n");
    EXPECT_FALSE(h.interpreter->getState()->getFillOverprint());
    h.errors.clear();
    EXPECT_EQ(h.runText("/C gs"), "");
    EXPECT_EQ(h.errors.count(), 1u);
    h.errors.clear();
    EXPECT_EQ(h.runText("/D gs"), "");
    EXPECT_EQ(h.errors.count(), 1u);
    h.errors.clear();
    // One report for an entry that is not a dictionary and one for a name that is absent; neither
    // touches the state.
    EXPECT_EQ(h.runText("/E gs /Missing gs"), "");
    EXPECT_EQ(h.errors.count(), 2u);
    // A transfer array with one entry that is not a function changes nothing.
    EXPECT_EQ(h.runText("/F gs"), "");
}

TEST(ExtGState, LineParametersAsTheirOperatorsSetThem) {
    InterpreterHarness h(
        "<< /ExtGState << /L << /LW 3 /LC 1 /LJ 2 /ML 4.5 /FL 2 /D [[2 1] 0.5] >>"
        " /S << /D [[0 0] 0] >> /Bad << /LC 1.5 /D [[2 1]] /Font [1] >> >> >>");
    // Unlike the d operator, /D holds the dash array and the phase together in one outer array.
    EXPECT_EQ(h.runText("/L gs"), "updateLineWidth 3\nupdateLineCap 1\nupdateLineJoin 2\nupdateMiterLimit 4.5\n"
                                  "updateFlatness 2\nupdateLineDash [2 1] 0.5\n");
    // A dash of no length strokes solid, as with d.
    EXPECT_EQ(h.runText("/S gs"), "updateLineDash [] 0\n");
    h.errors.clear();
    EXPECT_EQ(h.runText("/Bad gs"), "");
    // /Bad has three malformed entries, but only two reports are expected. None of the three
    // reaches the device.
    EXPECT_EQ(h.errors.count(), 2u);
}

TEST(ExtGState, SoftMaskGroup) {
    std::vector<Obj> pre;
    pre.push_back(pdfStream("<< /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS /DeviceRGB >> >>",
                            "0 0 5 5 re f"));
    InterpreterHarness h("<< /ExtGState << /M << /SMask << /S /Alpha /G @0 >> >> >> >>", &pre);
    // Scaling before gs shows which matrix the mask group is drawn with: the one in force when gs
    // runs, while the group's box stays in its own units.
    std::string t = h.runText("0.5 0 0 0.5 0 0 cm /M gs");
    // The search is for a substring because cm and the save come first in the recording.
    // restoreState has to precede setSoftMask: otherwise the mask would be set on the group's
    // inner state and lost with it.
    EXPECT_NE(t.find("clearSoftMask\nbeginTransparencyGroup 0 0 10 10 DeviceRGB softmask ctm [0.5 0 0 0.5 0 0]\n"
                     "fillPath {m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h}\nendTransparencyGroup\nrestoreState\n"
                     "setSoftMask 0 0 10 10 alpha bc 0 0 0 0\n"),
              std::string::npos)
        << t;
}

TEST(ColorOperators, SettingSpacesAndColours) {
    std::vector<Obj> pre;
    pre.push_back(pdf("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0]"
                      " /Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>"));
    const char* resources = "<< /ColorSpace << /PR [/Pattern /DeviceRGB] /Cs2 /DeviceCMYK >> /Pattern << /P1 @0 >> >>";
    struct Case {
        const char* content;
        const char* trace;
        size_t errors;
    };
    // cs and CS also set the initial colour of the space, which is 0 0 0 1 for CMYK and an empty
    // list for Pattern. /PR is a pattern space over RGB, so scn accepts three components before
    // the name or none, and two are an error. With none, no second updateFillColor follows.
    const Case cases[] = {
        {"0.5 g", "updateFillColorSpace DeviceGray/1\nupdateFillColor [0.5]\n", 0},
        {"2 g", "updateFillColorSpace DeviceGray/1\nupdateFillColor [2]\n", 0},
        {"1 0 0 RG", "updateStrokeColorSpace DeviceRGB/3\nupdateStrokeColor [1 0 0]\n", 0},
        {"0 0 0 1 k", "updateFillColorSpace DeviceCMYK/4\nupdateFillColor [0 0 0 1]\n", 0},
        {"/Cs1 cs", "", 1},
        {"/DeviceRGB cs", "updateFillColorSpace DeviceRGB/3\nupdateFillColor [0 0 0]\n", 0},
        {"/Cs2 CS", "updateStrokeColorSpace DeviceCMYK/4\nupdateStrokeColor [0 0 0 1]\n", 0},
        {"0.2 0.3 sc", "", 1},
        {"0.25 sc", "updateFillColor [0.25]\n", 0},
        {"/PR cs 1 0 0 /P1 scn", "updateFillColorSpace Pattern/0\nupdateFillColor []\nupdateFillColor []\n", 0},
        {"/PR cs 1 0 /P1 scn", "updateFillColorSpace Pattern/0\nupdateFillColor []\n", 1},
        {"/PR cs /P1 scn", "updateFillColorSpace Pattern/0\nupdateFillColor []\n", 0},
        {"/PR cs /Nope scn", "updateFillColorSpace Pattern/0\nupdateFillColor []\n", 1},
    };
    for (const Case& c : cases) {
        InterpreterHarness h(resources, &pre);
        EXPECT_EQ(h.runText(c.content), c.trace) << c.content;
        // Only the presence of errors is compared, not their number, so the errors column works as
        // a flag.
        EXPECT_EQ(h.errors.count() > 0, c.errors > 0) << c.content;
    }
    InterpreterHarness h(resources, &pre);
    // The pattern colour: components before the name, and the pattern itself.
    h.run("/PR cs 1 0 0 /P1 scn");
    const GraphicsState* s = h.interpreter->getState();
    // Components are stored in fixed point with 65536 standing for 1.0, so the 0.5 set further
    // down reads back as 32768.
    EXPECT_EQ(s->getFillColor()->c[0], 65536);
    EXPECT_EQ(s->getFillColor()->c[1], 0);
    ASSERT_NE(s->getFillPattern(), nullptr);
    // A plain colour operator resets the pattern.
    h.run("0.5 g");
    EXPECT_EQ(h.interpreter->getState()->getFillPattern(), nullptr);
    EXPECT_EQ(h.interpreter->getState()->getFillColor()->c[0], 32768);
}
