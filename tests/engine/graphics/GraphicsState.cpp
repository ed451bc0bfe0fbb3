/*
 * Checks path building and the graphics state with GoogleTest, each test making its own objects so
 * that none depends on another. The first tests drive a path alone, through its points, growth and
 * copying. The later ones drive a whole state: path operators feed its current path, the transform
 * maps that path to device space, and clipping narrows the device box that starts as the full
 * page. Saving and restoring return the state to use next, so a caller has to replace its pointer
 * with the result. Expected values are worked by hand from small numbers, which is why many
 * doubles are compared exactly.
 */
#include "engine/graphics/GraphicsState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/graphics/TestObjects.h"

namespace {

//------------------------------------------------------------------------ path

TEST(Path, ClosingAddsTheStartPointOnlyWhenNeeded) {
    Path p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    p.lineTo(10, 10);
    p.closePath();
    // The ASSERT forms stop the test on failure, so the lines below never go on with a missing
    // subpath or point.
    ASSERT_EQ(p.subpathCount(), 1);
    const Subpath* s = p.getSubpath(0);
    EXPECT_TRUE(s->isClosed());
    ASSERT_EQ(s->pointCount(), 4);
    EXPECT_EQ(s->getX(3), 0);
    EXPECT_EQ(s->getY(3), 0);

    // The last point already equals the first, so closing adds nothing and the count stays at 5.
    // The open triangle above ends at (10, 10) and gains (0, 0) as a fourth point.
    Path rect;
    rect.moveTo(0, 0);
    rect.lineTo(5, 0);
    rect.lineTo(5, 5);
    rect.lineTo(0, 5);
    rect.lineTo(0, 0);
    rect.closePath();
    EXPECT_EQ(rect.getSubpath(0)->pointCount(), 5);

    // m h: a one-point closed subpath.
    Path dot;
    dot.moveTo(3, 4);
    dot.closePath();
    ASSERT_EQ(dot.subpathCount(), 1);
    EXPECT_EQ(dot.getSubpath(0)->pointCount(), 1);
    EXPECT_TRUE(dot.getSubpath(0)->isClosed());
}

// A moveTo sets the current point at once, but a subpath is counted only when a segment follows. A
// second moveTo before any segment replaces the first, so the subpath here starts at (2, 3) and
// (1, 1) is lost.
TEST(Path, PendingMoveTo) {
    Path p;
    EXPECT_FALSE(p.hasCurrentPoint());
    p.moveTo(1, 1);
    EXPECT_TRUE(p.hasCurrentPoint());
    EXPECT_FALSE(p.isNonEmpty()); // a moveTo alone is no subpath
    p.moveTo(2, 3);
    p.lineTo(4, 5);
    ASSERT_EQ(p.subpathCount(), 1);
    EXPECT_EQ(p.getSubpath(0)->getX(0), 2);
    EXPECT_EQ(p.getSubpath(0)->getY(0), 3);
    // A moveTo after segments leaves the last subpath as it was.
    p.moveTo(9, 9);
    EXPECT_EQ(p.subpathCount(), 1);
    EXPECT_FALSE(p.getSubpath(0)->isClosed());
    // The curve opens a second subpath at the pending (9, 9) and adds three points: (1, 2), (3, 4)
    // and (5, 6). Only the two control points carry the curve flag; the end point at index 3 is an
    // ordinary one.
    p.curveTo(1, 2, 3, 4, 5, 6);
    ASSERT_EQ(p.subpathCount(), 2);
    const Subpath* s = p.getSubpath(1);
    ASSERT_EQ(s->pointCount(), 4);
    EXPECT_TRUE(s->isCurvePoint(1));
    EXPECT_TRUE(s->isCurvePoint(2));
    EXPECT_FALSE(s->isCurvePoint(3));
    EXPECT_EQ(s->getX(3), 5);
}

TEST(Path, ArraysGrowBySixteen) {
    Path p;
    p.moveTo(0, 0);
    // One start point plus 13 lines gives 14 points, which still fit in 16. The curve needs three
    // more, 17 in all, so capacity goes to 32; 16 further lines make 33 and capacity 48. The
    // pointer s is read after each growth, so the subpath object has to stay where it is while its
    // arrays grow.
    for (int i = 1; i < 14; ++i) p.lineTo(i, i);
    const Subpath* s = p.getSubpath(0);
    EXPECT_EQ(s->pointCount(), 14);
    EXPECT_EQ(s->pointCapacity(), 16);
    p.curveTo(1, 1, 2, 2, 3, 3);
    EXPECT_EQ(s->pointCapacity(), 32);
    EXPECT_EQ(s->pointCount(), 17);
    for (int i = 0; i < 16; ++i) p.lineTo(i, 0);
    EXPECT_EQ(s->pointCapacity(), 48);

    // Many subpaths, and a deep copy of them all.
    Path many;
    for (int i = 0; i < 40; ++i) {
        many.moveTo(i, 0);
        many.lineTo(i, 1);
    }
    EXPECT_EQ(many.subpathCount(), 40);
    std::unique_ptr<Path> copy = many.copy();
    // Lengthens the last subpath of the source after the copy was taken. The copy must still show
    // 2 points there, which proves that the point arrays are not shared.
    many.lineTo(7, 7);
    ASSERT_EQ(copy->subpathCount(), 40);
    EXPECT_EQ(copy->getSubpath(39)->pointCount(), 2);
    EXPECT_EQ(copy->getSubpath(39)->pointCapacity(), 16);
    EXPECT_EQ(copy->getSubpath(17)->getX(1), 17);
}

//------------------------------------------------------------------------ page set-up

void map(const double* m, double x, double y, double* tx, double* ty) {
    *tx = m[0] * x + m[2] * y + m[4];
    *ty = m[1] * x + m[3] * y + m[5];
}

TEST(GraphicsState, PageSetUpForEveryRotation) {
    const double box[4] = {10, 20, 110, 220}; // 100 x 200 points
    struct Case {
        int rotate;
        bool upsideDown;
        double width, height;
        // Device positions of the corners (x1, y1) and (x2, y2).
        double c1x, c1y, c2x, c2y;
    };
    // 144 dpi horizontally, 72 vertically: kx 2, ky 1.
    const Case cases[] = {
        {0, true, 200, 200, 0, 200, 200, 0},
        {0, false, 200, 200, 0, 0, 200, 200},
        {45, true, 200, 200, 0, 200, 200, 0}, // treated as 0
        {90, true, 400, 100, 0, 0, 400, 100},
        {90, false, 400, 100, 0, 100, 400, 0},
        {180, true, 200, 200, 200, 0, 0, 200},
        {180, false, 200, 200, 200, 200, 0, 0},
        {270, true, 400, 100, 400, 100, 0, 0},
        {270, false, 400, 100, 400, 0, 0, 100},
    };
    // At 90 and 270 degrees the sides swap before the resolution applies: the 200-point height
    // becomes the width, 200 x 2 = 400, and the 100-point width becomes the height, 100 x 1 = 100.
    // Unequal scales make a mix-up of the axes visible.
    for (const Case& c : cases) {
        GraphicsState s(144, 72, box, c.rotate, c.upsideDown);
        EXPECT_DOUBLE_EQ(s.getPageWidth(), c.width) << c.rotate;
        EXPECT_DOUBLE_EQ(s.getPageHeight(), c.height) << c.rotate;
        double x, y;
        map(s.getCTM(), 10, 20, &x, &y);
        EXPECT_NEAR(x, c.c1x, 1e-9) << c.rotate << c.upsideDown;
        EXPECT_NEAR(y, c.c1y, 1e-9) << c.rotate << c.upsideDown;
        map(s.getCTM(), 110, 220, &x, &y);
        EXPECT_NEAR(x, c.c2x, 1e-9) << c.rotate << c.upsideDown;
        EXPECT_NEAR(y, c.c2y, 1e-9) << c.rotate << c.upsideDown;
        double x0, y0, x1, y1;
        s.getClipBBox(&x0, &y0, &x1, &y1);
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(x1, c.width);
        EXPECT_EQ(y1, c.height);
    }
    // Rotation 90, top-down: (x2, y1) lands at (0, ky (x2 - x1)).
    GraphicsState r(72, 72, box, 90, true);
    double x, y;
    // Two opposite corners do not fix an affine map, so a third is checked. Here device x is y -
    // 20 and device y is x - 10, which sends (110, 20) to (0, 100).
    map(r.getCTM(), 110, 20, &x, &y);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 100, 1e-9);
}

TEST(GraphicsState, InitialValues) {
    const double box[4] = {0, 0, 612, 792};
    GraphicsState s(72, 72, box, 0, true);
    EXPECT_EQ(s.getFillColorSpace()->mode(), csDeviceGray);
    EXPECT_EQ(s.getStrokeColorSpace()->mode(), csDeviceGray);
    EXPECT_EQ(s.getFillColor()->c[0], 0);
    EXPECT_EQ(s.getFillPattern(), nullptr);
    EXPECT_EQ(s.getLineWidth(), 1);
    EXPECT_EQ(s.getMiterLimit(), 10);
    EXPECT_EQ(s.getFlatness(), 1);
    EXPECT_EQ(s.getHorizontalScaling(), 1);
    EXPECT_EQ(s.getFillOpacity(), 1);
    EXPECT_EQ(s.getTextMatrix()[3], 1);
    EXPECT_EQ(s.getLineDashLength(), 0);
    EXPECT_FALSE(s.isCurPt());
    EXPECT_FALSE(s.isPath());
}

TEST(GraphicsState, TransformIsClamped) {
    const double box[4] = {0, 0, 100, 100};
    GraphicsState s(72, 72, box, 0, false);
    // Entries are held within -1e10 to 1e10, and a NaN ends up at the lower bound, so no NaN stays
    // in the matrix.
    s.setCTM(1e12, -1e12, std::nan(""), 1, 2, 3);
    EXPECT_EQ(s.getCTM()[0], 1e10);
    EXPECT_EQ(s.getCTM()[1], -1e10);
    EXPECT_EQ(s.getCTM()[2], -1e10);
    EXPECT_EQ(s.getCTM()[5], 3);
    s.setCTM(2, 0, 0, 3, 10, 20);
    // The new matrix applies before the current one, so its offset is scaled: 2 x 5 + 10 = 20 and
    // 3 x 5 + 20 = 35. The other order would give 15 and 25.
    s.concatCTM(1, 0, 0, 1, 5, 5);
    EXPECT_EQ(s.getCTM()[4], 20);
    EXPECT_EQ(s.getCTM()[5], 35);
    s.concatCTM(1e6, 0, 0, 1e6, 0, 0);
    // The first concatenation leaves 2e6, within range; this one would give 2e12 and is clamped.
    // Concatenation therefore needs the limit as much as setCTM does.
    s.concatCTM(1e6, 0, 0, 1, 0, 0);
    EXPECT_EQ(s.getCTM()[0], 1e10);
    // A shift moves the clip box along with the origin: the page box 0 to 100 becomes 1 to 101 in
    // x and 2 to 102 in y. The setCTM and concatCTM calls before it left the box alone.
    s.shiftCTM(1, 2);
    EXPECT_EQ(s.getCTM()[4], 21);
    double x0, y0, x1, y1;
    s.getClipBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(y1, 102);
}

TEST(GraphicsState, PathSurvivesSaveAndRestore) {
    const double box[4] = {0, 0, 100, 100};
    GraphicsState* s = new GraphicsState(72, 72, box, 0, false);
    s->setLineWidth(3);
    s = s->save();
    EXPECT_TRUE(s->hasSaves());
    s->setLineWidth(7);
    s->moveTo(0, 0);
    s->lineTo(10, 10);
    s->setFillColorSpace(std::make_unique<DeviceRGBColorSpace>());
    // Restore brings back the line width and colour space but keeps the path and current point
    // built since the save. The path is not part of what save and restore protect.
    s = s->restore();
    EXPECT_FALSE(s->hasSaves());
    EXPECT_EQ(s->getLineWidth(), 3);
    EXPECT_EQ(s->getFillColorSpace()->mode(), csDeviceGray);
    ASSERT_TRUE(s->isPath());
    EXPECT_EQ(s->getPath()->getSubpath(0)->getX(1), 10);
    EXPECT_EQ(s->getCurX(), 10);

    // A path built before the save carries on in the copy, and back again.
    s = s->save();
    s->lineTo(20, 0);
    s->clearPath();
    s->moveTo(5, 5);
    s->lineTo(6, 6);
    s = s->save();
    s = s->restore();
    s = s->restore();
    ASSERT_EQ(s->getPath()->subpathCount(), 1);
    EXPECT_EQ(s->getPath()->getSubpath(0)->getX(1), 6);

    // Restoring with nothing saved changes nothing.
    GraphicsState* same = s->restore();
    EXPECT_EQ(same, s);
    delete s;

    // A deep chain left unrestored is destroyed without recursion.
    GraphicsState* deep = new GraphicsState(72, 72, box, 0, false);
    deep->moveTo(0, 0);
    // With 200000 linked states, one nested destructor call per state could exhaust the stack.
    // Deleting the newest state has to release the whole chain.
    for (int i = 0; i < 200000; ++i) deep = deep->save();
    deep->lineTo(1, 1);
    delete deep;
}

TEST(GraphicsState, CopyIsIndependent) {
    const double box[4] = {0, 0, 100, 100};
    GraphicsState s(72, 72, box, 0, false);
    s.setLineDash({3, 2}, 1);
    Obj pat = pdf("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] "
                  "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>");
    s.setFillPattern(Pattern::parse(*pat));
    Obj f = pdf("<< /FunctionType 2 /Domain [0 1] /N 2 >>");
    std::unique_ptr<Function> funcs[4] = {Function::parse(*f), nullptr, nullptr, nullptr};
    s.setTransfer(funcs);
    s.moveTo(1, 1);
    s.lineTo(2, 2);
    const Pattern* pattern = s.getFillPattern();
    std::unique_ptr<GraphicsState> c = s.copy();
    // Parsed objects and dash arrays never change, so the copy shares them instead of copying a mesh
    // or a long dash per save.
    EXPECT_EQ(c->getFillPattern(), pattern);
    EXPECT_EQ(c->getFillColorSpace(), s.getFillColorSpace());
    EXPECT_EQ(c->getLineDash().data(), s.getLineDash().data());
    // These calls must give s new values without altering what it shares with c. Changing the dash
    // array in place, for instance, would empty the copy's dash too.
    s.setLineDash({}, 0);
    s.setFillPattern(nullptr);
    s.setTransfer(funcs);
    s.clearPath();
    EXPECT_EQ(c->getLineDashLength(), 2);
    EXPECT_EQ(c->getLineDashPhase(), 1);
    ASSERT_TRUE(c->getFillPattern());
    ASSERT_TRUE(c->getTransfer(0));
    double in[maxFunctionInputs] = {0.5}, out[maxFunctionOutputs];
    // The function dictionary gives no C0 or C1, so the defaults 0 and 1 apply and the result is x
    // to the power N: 0.5 squared is 0.25.
    c->getTransfer(0)->transform(in, out);
    EXPECT_EQ(out[0], 0.25);
    ASSERT_TRUE(c->isPath());
    EXPECT_FALSE(c->hasSaves());
}

TEST(GraphicsState, TextPositionAndClosePath) {
    const double box[4] = {0, 0, 100, 100};
    GraphicsState s(72, 72, box, 0, false);
    s.setTextMatrix(2, 0, 0, 3, 10, 20);
    // The line position stays in text space, while the current point goes through the text matrix:
    // 2 x 1 + 10 = 12 and 3 x 1 + 20 = 23.
    s.textMoveTo(1, 1);
    EXPECT_EQ(s.getLineX(), 1);
    EXPECT_EQ(s.getCurX(), 12);
    EXPECT_EQ(s.getCurY(), 23);
    // Moves the current point by the text matrix without its offset, adding 2 and 3, and leaves
    // the line position alone. The plain shift further down adds its arguments untransformed.
    s.textShift(1, 1);
    EXPECT_EQ(s.getCurX(), 14);
    EXPECT_EQ(s.getCurY(), 26);
    EXPECT_EQ(s.getLineX(), 1);
    s.shift(1, 1);
    EXPECT_EQ(s.getCurX(), 15);

    s.moveTo(3, 4);
    s.curveTo(5, 5, 6, 6, 7, 8);
    EXPECT_EQ(s.getCurX(), 7);
    // Closing returns the current point to the start of the subpath, so later segments begin at
    // (3, 4) and not at the curve's end.
    s.closePath();
    EXPECT_EQ(s.getCurX(), 3);
    EXPECT_EQ(s.getCurY(), 4);
}

TEST(GraphicsState, ClipBoxes) {
    const double box[4] = {0, 0, 100, 100};
    GraphicsState s(144, 144, box, 0, false); // device = 2 x user
    s.moveTo(10, 10);
    s.curveTo(0, 50, 60, 60, 40, 20); // control points count too
    // The device points are (20, 20), (0, 100), (120, 120) and (80, 40), giving x 0 to 120 and y
    // 20 to 120. The curve itself does not reach its control points, so the box may be larger than
    // the drawn shape but never cuts it.
    s.clipToPath();
    double x0, y0, x1, y1;
    s.getClipBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 20);
    EXPECT_EQ(x1, 120);
    EXPECT_EQ(y1, 120);
    s.userClipBox(&x0, &y0, &x1, &y1);
    EXPECT_DOUBLE_EQ(x0, 0);
    EXPECT_DOUBLE_EQ(y0, 10);
    EXPECT_DOUBLE_EQ(x1, 60);
    EXPECT_DOUBLE_EQ(y1, 60);

    // An empty path gives the box 0 0 0 0.
    s.clearPath();
    s.clipToPath();
    s.getClipBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 0);

    // Stroke clip on a page rotated by 90: the y widening is half the width times |b|.
    GraphicsState r(72, 144, box, 90, true);
    r.setLineWidth(4);
    r.moveTo(50, 50);
    r.lineTo(60, 50);
    r.clipToStrokePath();
    r.getClipBBox(&x0, &y0, &x1, &y1);
    // The segment maps to x = 50, y 100..120; b = 2 widens y by 4, c = 1 widens x by 2.
    EXPECT_DOUBLE_EQ(x0, 48);
    EXPECT_DOUBLE_EQ(x1, 52);
    EXPECT_DOUBLE_EQ(y0, 96);
    EXPECT_DOUBLE_EQ(y1, 124);

    // A singular transform has no user clip box.
    r.setCTM(0, 0, 0, 0, 5, 5);
    r.userClipBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 0);
}

// A single name must be known, but an array is searched for its first known name: Foo is skipped,
// Screen gives 2 and Darken is not used. An array that is empty or holds only unknown names
// succeeds as mode 0, while reaching an element that is not a name fails. Names are
// case-sensitive.
TEST(GraphicsState, BlendModes) {
    struct Case {
        const char* text;
        bool ok;
        int mode;
    };
    const Case cases[] = {
        {"/Normal", true, 0},          {"/Compatible", true, 0},          {"/Multiply", true, 1},
        {"/Luminosity", true, 15},     {"/Foo", false, 0},                {"[/Foo /Screen /Darken]", true, 2},
        {"[/Foo /Bar]", true, 0},      {"[5]", false, 0},                 {"[/Foo 5]", false, 0},
        {"[]", true, 0},               {"3", false, 0},                   {"/multiply", false, 0},
    };
    for (const Case& c : cases) {
        Obj o = pdf(c.text);
        // No case expects -1, so a parse that reports success without setting the mode is caught.
        // After a failure the mode is left unchecked.
        int mode = -1;
        EXPECT_EQ(GraphicsState::parseBlendMode(*o, &mode), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mode, c.mode) << c.text;
        }
    }
}

} // namespace
