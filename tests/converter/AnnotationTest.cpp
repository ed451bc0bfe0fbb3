/*
 * Checks how annotations are read from a page and how form widgets get their appearance, on small
 * PDFs written out object by object. FormDocument takes the numbered objects, the page's
 * annotation array and the form dictionary; the tests then read the resulting list, whose order
 * follows the array. Tests of generated text call generate() before reading it.
 */
#include <gtest/gtest.h>

#include "converter/FormFixture.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/Stream.h"

using fixture::FormDocument;

namespace {

TEST(Annotation, RectangleIsPutInOrderAndABadOneDropsTheAnnotation) {
    ErrorCapture errors;
    // Objects 10 and 13 survive: 11 has three numbers, 12 has a name for its rectangle, and 14 is
    // not defined. Corners may come in either order, so [100 200 50 20] becomes 50, 20 to 100,
    // 200.
    FormDocument form({{10, "<< /Subtype /Square /Rect [100 200 50 20] >>"},
                       {11, "<< /Subtype /Square /Rect [1 2 3] >>"},
                       {12, "<< /Subtype /Square /Rect /Nothing >>"},
                       {13, "<< /Subtype /Square /Rect [0 (x) 5 5] >>"}},
                      "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]", "");
    ASSERT_EQ(form.list->count(), 2);
    const Annotation* a = form.list->at(0);
    EXPECT_EQ(a->xMin(), 50);
    EXPECT_EQ(a->yMin(), 20);
    EXPECT_EQ(a->xMax(), 100);
    EXPECT_EQ(a->yMax(), 200);
    EXPECT_EQ(a->refNum(), 10);
    EXPECT_EQ(a->getSubtype()->compareCString("Square"), 0);
    // A coordinate that is not a number stays 0.
    EXPECT_EQ(form.list->at(1)->yMin(), 0);
    EXPECT_EQ(form.list->at(1)->xMax(), 5);
    EXPECT_EQ(errors.count(), 2u);
}

TEST(Annotation, BorderStyles) {
    // The third number of /Border is the width and a dash array may follow; a fourth item that is
    // no array gives width 0. A dash element that is no number reads as 1, so [2 /x] becomes 2, 1.
    // /BS wins over /Border: in the last row the unknown style /Q stays solid and the width is 1,
    // not 4.
    struct Case {
        const char* entries;
        int style;
        double width;
        std::vector<double> dash;
    } cases[] = {
        {"", AnnotationBorderStyle::solid, 1, {}},
        {"/Border [0 0 2]", AnnotationBorderStyle::solid, 2, {}},
        {"/Border [0 0 2 [3]]", AnnotationBorderStyle::dashed, 2, {3}},
        {"/Border [0 0 2 5]", AnnotationBorderStyle::solid, 0, {}},
        {"/Border [0 0]", AnnotationBorderStyle::solid, 1, {}},
        {"/BS << /S /D /W 3 /D [2 /x] >>", AnnotationBorderStyle::dashed, 3, {2, 1}},
        {"/BS << /S /B >>", AnnotationBorderStyle::beveled, 1, {}},
        {"/BS << /S /I >>", AnnotationBorderStyle::inset, 1, {}},
        {"/BS << /S /U /W 0 >>", AnnotationBorderStyle::underline, 0, {}},
        {"/BS << /S /Q >> /Border [0 0 4]", AnnotationBorderStyle::solid, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        FormDocument form({{10, std::string("<< /Subtype /Link /Rect [0 0 1 1] ") + c.entries + " >>"}},
                          "[10 0 R]", "");
        ASSERT_EQ(form.list->count(), 1);
        const AnnotationBorderStyle& border = form.list->at(0)->getBorderStyle();
        EXPECT_EQ(border.style, c.style);
        EXPECT_EQ(border.width, c.width);
        EXPECT_EQ(border.dash, c.dash);
        EXPECT_EQ(border.b, 1);
    }
    // Three numbers in /C set red, green and blue; an array of two leaves the default red of 0.
    FormDocument coloured(
        {{10, "<< /Rect [0 0 1 1] /C [1 0.5 0] >>"}, {11, "<< /Rect [0 0 1 1] /C [1 0.5] >>"}},
        "[10 0 R 11 0 R]", "");
    ASSERT_EQ(coloured.list->count(), 2);
    EXPECT_EQ(coloured.list->at(0)->getBorderStyle().r, 1);
    EXPECT_EQ(coloured.list->at(0)->getBorderStyle().g, 0.5);
    EXPECT_EQ(coloured.list->at(0)->getBorderStyle().b, 0);
    EXPECT_EQ(coloured.list->at(1)->getBorderStyle().r, 0);
}

TEST(Annotation, AppearanceByState) {
    // /AS picks a stream from the /N dictionary; a state missing there falls back to /Off, and
    // without /Off there is no appearance. When /N is itself a stream, /AS does not matter.
    struct Case {
        const char* entries;
        int64_t expectedLength; // of the chosen stream, -1 for none
    } cases[] = {
        {"/AS /On /AP << /N << /On 20 0 R /Off 21 0 R >> >>", 1},
        {"/AS /Gone /AP << /N << /On 20 0 R /Off 21 0 R >> >>", 2},
        {"/AS /Gone /AP << /N << /On 20 0 R >> >>", -1},
        {"/AP << /N 22 0 R >>", 3},
        {"/AS /On /AP << /N 22 0 R >>", 3},
        {"/AP << /N << /On 20 0 R >> >>", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        FormDocument form({{10, std::string("<< /Subtype /Widget /Rect [0 0 1 1] ") + c.entries + " >>"},
                           {20, fixture::streamObject("/BBox [0 0 1 1]", "n")},
                           {21, fixture::streamObject("/BBox [0 0 1 1]", "n n")},
                           {22, fixture::streamObject("/BBox [0 0 1 1]", "n n n")}},
                          "[10 0 R]", "");
        ASSERT_EQ(form.list->count(), 1);
        const PdfObject* appearance = form.list->at(0)->getAppearance();
        if (c.expectedLength < 0) {
            EXPECT_FALSE(appearance->isStream());
            continue;
        }
        ASSERT_TRUE(appearance->isStream());
        PdfObject length;
        appearance->getStream()->dictionary()->lookup("Length", &length);
        // The streams hold one, two or three n operators with spaces between, so an expected
        // number k means k * 2 - 1 bytes: 3 stands for "n n n", 5 bytes.
        EXPECT_EQ(length.getInt(), c.expectedLength * 2 - 1);
        length.release();
    }
}

TEST(Annotation, InheritedValuesFollowParentsAndStopAtALoop) {
    // The parent of 10 is 11 and that of 11 is 12, but 12 points back to 11. /FT is found one step
    // up and /Q two steps up, before the loop matters.
    FormDocument form({{10, "<< /Parent 11 0 R /Rect [0 0 1 1] >>"},
                       {11, "<< /Parent 12 0 R /FT /Tx >>"},
                       {12, "<< /Parent 11 0 R /Q 2 >>"}},
                      "[10 0 R]", "");
    PdfObject field, value;
    loadIndirectObject(form.document->xref(), 10, 0, &field);
    ASSERT_TRUE(field.isDictionary());
    EXPECT_TRUE(lookupInheritable(field.getDictionary(), "FT", &value)->isName("Tx"));
    value.release();
    EXPECT_EQ(lookupInheritable(field.getDictionary(), "Q", &value)->getInt(), 2);
    value.release();
    {
        // /V is nowhere on the chain, so the search meets the loop, gives null and reports once.
        // The capture starts here to count that lookup's reports alone.
        ErrorCapture errors;
        EXPECT_TRUE(lookupInheritable(field.getDictionary(), "V", &value)->isNull());
        value.release();
        EXPECT_EQ(errors.count(), 1u);
    }
    field.release();
}

// Kids that point back up the tree are walked once; the widget still gets its appearance.
TEST(Annotation, CyclicFieldTreeFinishes) {
    // Object 10 is its own kid and is listed twice in /Fields, and 11 and 12 name each other.
    // Widget 13 has no /FT, /V or /DA and takes them from its parent 10.
    FormDocument form({{10, "<< /Kids [11 0 R 10 0 R] /FT /Tx /V (A) /DA (/Helv 10 Tf) >>"},
                       {11, "<< /Kids [12 0 R] /Parent 10 0 R >>"},
                       {12, "<< /Kids [10 0 R 11 0 R] /Parent 11 0 R >>"},
                       {13, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 50 20] >>"}},
                      "[13 0 R]", "<< /Fields [10 0 R 13 0 R 10 0 R] /NeedAppearances true >>");
    form.generate();
    EXPECT_NE(form.text().find("(A) Tj"), std::string::npos);
}

TEST(Annotation, WidgetsMatchTheirFieldByReference) {
    // A direct kid matches only a direct annotation; a widget that is not on this page gets nothing.
    FormDocument direct(
        {{10, "<< /FT /Tx /V (A) /DA (/Helv 10 Tf) /Kids [<< /Subtype /Widget /Rect [0 0 9 9] >>] >>"},
         {11, "<< /Subtype /Widget /Rect [0 0 9 9] >>"},
         {12, "<< /Subtype /Widget /FT /Tx /V (B) /DA (/Helv 10 Tf) /Rect [0 0 9 9] >>"}},
        "[11 0 R << /Subtype /Widget /Rect [0 0 5 5] >>]",
        "<< /Fields [10 0 R 12 0 R] /NeedAppearances true >>");
    direct.generate();
    ASSERT_EQ(direct.list->count(), 2);
    EXPECT_EQ(direct.text(0), "");
    EXPECT_NE(direct.text(1).find("(A) Tj"), std::string::npos);
    // A direct annotation has no object number and goes by the reference -1, -1. Object 12 is a
    // field but not in the page's array, so the search finds nothing.
    EXPECT_EQ(direct.list->findByReference(-1, -1), direct.list->at(1));
    EXPECT_EQ(direct.list->findByReference(11, 0), direct.list->at(0));
    EXPECT_EQ(direct.list->findByReference(12, 0), nullptr);
}

// Only widgets get an appearance, and Fields that is not an array walks nothing.
TEST(Annotation, OnlyWidgetsAreGenerated) {
    FormDocument form({{10, "<< /Subtype /Square /FT /Tx /V (A) /Rect [0 0 9 9] >>"},
                       {11, "<< /FT /Tx /V (A) /Rect [0 0 9 9] >>"}},
                      "[10 0 R 11 0 R]", "<< /Fields [10 0 R 11 0 R] /NeedAppearances true >>");
    form.generate();
    // Both objects are listed as text fields with a value; /Subtype rules them out, being Square
    // on one and absent on the other.
    EXPECT_EQ(form.list->at(0)->getAppearanceText(), nullptr);
    EXPECT_EQ(form.list->at(1)->getAppearanceText(), nullptr);
}

} // namespace
