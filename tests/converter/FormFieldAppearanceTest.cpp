/*
 * Describes form fields as PDF text, has the engine generate their appearance and compares the
 * resulting content stream with expected operators. A test builds a form with singleField, calls
 * generate and then reads text, which is empty until an appearance has been generated. The fixture
 * font gives A and B half an em and other codes no width, so sizes and positions can be worked out
 * by hand. The checks rely on the exact spacing and number format of the generated text.
 */
#include <gtest/gtest.h>

#include "converter/FormFixture.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/Stream.h"

using fixture::occurrences;
using fixture::singleField;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The field's value in a 100 x 20 field with border width 1, in the form's /Helv (A and B half an em).
TEST(FormFieldAppearance, SingleLineTextSizesToTheField) {
    auto form = singleField("/FT /Tx /V (AB) /DA (/Helv 0 Tf 0 g) /Rect [0 0 100 20]");
    form.generate();
    const std::string text = form.text();
    // min(20 - 2, (100 - 4 - 2) / 1.0 em) = 18, written back into the DA words.
    EXPECT_TRUE(has(text, "/Helv 18 Tf 0 g 1 0 0 1 3 2.8 Tm\n(AB) Tj\n")) << text;
    // rfind with position 0 can match at the very start alone, so this checks how the text begins.
    EXPECT_EQ(text.rfind("/Tx BMC\nq\nBT\n", 0), 0u) << text;
    EXPECT_TRUE(has(text, "ET\nQ\nEMC\n")) << text;

    // Quadding centres and right-aligns by the width at the chosen size (18 pt x 1 em).
    auto centred = singleField("/FT /Tx /V (AB) /Q 1 /DA (/Helv 0 Tf) /Rect [0 0 100 20]");
    // AB is 18 points wide at size 18, so the text starts at (100 - 18) / 2 = 41.
    centred.generate();
    EXPECT_TRUE(has(centred.text(), "1 0 0 1 41 2.8 Tm")) << centred.text();
    auto right = singleField("/FT /Tx /V (AB) /Q 2 /DA (/Helv 10 Tf 2 0 0 2 7 7 Tm) /Rect [0 0 100 20]");
    // At size 10 the text is 10 wide and keeps 3 from the right edge: 100 - 10 - 3 = 87. The
    // baseline equals 20 / 2 - 0.4 x size here, which gives 6 at size 10 and 2.8 at size 18. The
    // scale 2 0 0 2 from the DA stays, and 7 7 is replaced.
    right.generate();
    // A Tm in the DA gets the origin as its last operands.
    EXPECT_TRUE(has(right.text(), "/Helv 10 Tf 2 0 0 2 87 6 Tm \n(AB) Tj")) << right.text();
}

// Flag 8192 is bit 14, Password. The six letters become six asterisks, so the length of the value
// stays visible but its text does not.
TEST(FormFieldAppearance, PasswordFieldsHideTheirValue) {
    auto form = singleField("/FT /Tx /Ff 8192 /V (secret) /DA (/Helv 10 Tf) /Rect [0 0 100 20]");
    form.generate();
    EXPECT_TRUE(has(form.text(), "(******) Tj")) << form.text();
    EXPECT_FALSE(has(form.text(), "secret"));
}

// Flag 16777216 is bit 25, Comb. The cell width follows from MaxLen, not from the length of the
// value: two characters still get cells of a fifth of the field.
TEST(FormFieldAppearance, CombFieldsPutOneCharacterInEachCell) {
    auto form = singleField("/FT /Tx /Ff 16777216 /MaxLen 5 /V (12) /DA (/Helv 0 Tf) /Rect [0 0 100 20]");
    form.generate();
    const std::string text = form.text();
    // Cells of (100 - 2) / 5 = 19.6; size min(18, 19.6) = 18; the first cell starts at bw + 2.
    EXPECT_TRUE(has(text, "/Helv 18 Tf 1 0 0 1 3 2.8 Tm\n(1) Tj\n19.6 0 Td\n(2) Tj\n")) << text;
}

// Flag 4096 is bit 13, Multiline. The value carries the PDF escapes \n and \r, and both start a
// new line. Size 13 is still too large, since 3 x 13 + 0.33 x 13 = 43.29, while size 12 needs
// 39.96 of the 40 available.
TEST(FormFieldAppearance, MultilineTextShrinksUntilItFits) {
    // Three lines in a field 40 high: 20 leaves no room for descenders until 12 (3 x 12 + 0.33 x 12 <= 40).
    auto form = singleField("/FT /Tx /Ff 4096 /V (A\\nB\\rC) /DA (/Helv 0 Tf) /Rect [0 0 106 40]");
    form.generate();
    const std::string text = form.text();
    EXPECT_TRUE(
        has(text, "/Helv 12 Tf 1 0 0 1 0 40 Tm\n3 -12 Td\n(A) Tj\n0 -12 Td\n(B) Tj\n0 -12 Td\n(C) Tj\n"))
        << text;
    // Long lines break at the last space that fits (maxWidth 100 holds 20 half-em characters at size 10; the
    // space of this font has no width); a word longer than the line breaks before the character that passed.
    struct Case {
        const char* value;
        std::vector<const char*> lines;
    } cases[] = {
        {"AAAAAAAAAA AAAAAAAAAA BB", {"(AAAAAAAAAA AAAAAAAAAA) Tj", "0 -10 Td\n(BB) Tj"}},
        {"AAAAAAAAAA AAAAAAAAAAAA", {"(AAAAAAAAAA) Tj", "0 -10 Td\n(AAAAAAAAAAAA) Tj"}},
        {"AAAAAAAAAAAAAAAAAAAAAAAA", {"(AAAAAAAAAAAAAAAAAAAA) Tj", "0 -10 Td\n(AAAA) Tj"}},
    };
    // In the first value both words take 50 + 0 + 50 = 100 and just fit, so BB wraps. In the
    // second the line would reach 110, so it breaks at the space, which is not drawn. In the third
    // 20 letters fill the line and 4 are left.
    for (const Case& c : cases) {
        // The fixed size 10 keeps the automatic shrinking out of these cases.
        auto wrapped = singleField(std::string("/FT /Tx /Ff 4096 /V (") + c.value +
                                   ") /DA (/Helv 10 Tf) /Rect [0 0 106 100]");
        wrapped.generate();
        for (const char* line : c.lines)
            EXPECT_TRUE(has(wrapped.text(), line)) << line << "\n" << wrapped.text();
    }
}

TEST(FormFieldAppearance, RadioButtonsShowTheirDotOnlyInTheirState) {
    const std::string field =
        "/FT /Btn /Ff 32768 /V /One /MK << /BC [1 0 0] /BG [0 1 0] >> /Rect [0 0 20 20] ";
    // Flag 32768 is bit 16, Radio. V is /One in both fields and they differ in AS alone, so it is
    // the appearance state that decides whether the dot is drawn.
    auto off = singleField(field + "/AS /Two");
    off.generate();
    auto on = singleField(field + "/AS /One");
    on.generate();
    // Background, then the circular border: four curves, stroked.
    EXPECT_EQ(off.text().rfind("0 1 0 rg\n0 0 20 20 re f\n1 w\n1 0 0 RG\n", 0), 0u) << off.text();
    EXPECT_EQ(occurrences(off.text(), "c\n"), 4u);
    EXPECT_FALSE(has(off.text(), "BT"));
    // Four curves for the border and four more for the dot.
    EXPECT_EQ(occurrences(on.text(), "c\n"), 8u) << on.text();
    // The dot takes the border colour as its fill and starts at 14 10, which is the centre at 10
    // plus a radius of 4.
    EXPECT_TRUE(has(on.text(), "1 0 0 rg\n14 10 m\n")) << on.text();
}

TEST(FormFieldAppearance, CheckBoxesDrawTheCheckMarkWhenOn) {
    auto on = singleField("/FT /Btn /V /Yes /DA (/Helv 0 Tf) /Rect [0 0 20 20]");
    on.generate();
    // Character 4 in ZapfDingbats is the check mark. The font is chosen by the generator, although
    // the DA names /Helv.
    EXPECT_TRUE(has(on.text(), "/ZaDb ")) << on.text();
    EXPECT_TRUE(has(on.text(), "(4) Tj")) << on.text();
    EXPECT_FALSE(has(on.text(), "/Tx BMC"));
    // The state need not be called Yes: another name than Off turns the box on too.
    auto named = singleField("/FT /Btn /V /privacy /DA (/Helv 0 Tf) /Rect [0 0 20 20]");
    named.generate();
    EXPECT_TRUE(has(named.text(), "(4) Tj")) << named.text();
    // The form's resources lack the symbol font: the appearance gets it beside the form's own fonts.
    {
        Dictionary* dict = named.list->at(0)->getAppearance()->getStream()->dictionary();
        // lookup fills the object passed to it and returns it, so each one is released after use,
        // and base is released before it takes a second result.
        PdfObject resources, fonts, font, base;
        ASSERT_TRUE(dict->lookup("Resources", &resources)->isDictionary());
        ASSERT_TRUE(resources.getDictionary()->lookup("Font", &fonts)->isDictionary());
        ASSERT_TRUE(fonts.getDictionary()->lookup("ZaDb", &font)->isDictionary());
        EXPECT_TRUE(font.getDictionary()->lookup("BaseFont", &base)->isName("ZapfDingbats"));
        base.release();
        EXPECT_TRUE(fonts.getDictionary()->lookup("Helv", &base)->isDictionary());
        base.release();
        font.release();
        fonts.release();
        resources.release();
    }
    // Off is the one name here that means unchecked, and a string does not count as a state even
    // when it reads Yes.
    for (const char* value : {"/Off", "(Yes)"}) {
        auto off = singleField(std::string("/FT /Btn /V ") + value + " /DA (/Helv 0 Tf) /Rect [0 0 20 20]");
        off.generate();
        EXPECT_FALSE(has(off.text(), "BT")) << value;
    }
    // Flag 65536 is bit 17, Pushbutton. Such a field has no value, so its text is the caption from
    // MK, in the font of the DA.
    auto push = singleField("/FT /Btn /Ff 65536 /MK << /CA (Go) >> /DA (/Helv 0 Tf) /Rect [0 0 40 20]");
    push.generate();
    EXPECT_TRUE(has(push.text(), "/Helv ")) << push.text();
    EXPECT_TRUE(has(push.text(), "(Go) Tj")) << push.text();
}

TEST(FormFieldAppearance, ListBoxesStartAtTheTopIndex) {
    struct Case {
        const char* topIndex;
        std::vector<const char*> drawn, hidden;
    } cases[] = {
        {"/TI 2", {"(c) Tj", "(d) Tj"}, {"(a) Tj", "(b) Tj"}},
        {"/TI -3", {"(a) Tj", "(d) Tj"}, {}},
        {"/TI 99", {}, {"(a) Tj", "(d) Tj"}},
        {"", {"(a) Tj"}, {}},
    };
    // Option two is a pair of export value and display text, so (b) is drawn and (x) is not. A
    // negative top index acts as 0, one past the end draws no option, and a missing one starts at
    // the first. Four lines of size 10 fit in the height of 60, so no option is hidden for lack of
    // room.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topIndex);
        auto form = singleField(std::string("/FT /Ch /Opt [(a) [(x) (b)] (c) (d)] /V (d) /DA (/Helv 10 Tf) "
                                            "/Rect [0 0 60 60] ") +
                                c.topIndex);
        form.generate();
        for (const char* part : c.drawn)
            EXPECT_TRUE(has(form.text(), part)) << part << "\n" << form.text();
        for (const char* part : c.hidden)
            EXPECT_FALSE(has(form.text(), part)) << part;
    }
    // The selected option gets the highlight behind it and its own text colour.
    auto form = singleField("/FT /Ch /Opt [(a) (b)] /V [(b)] /DA (/Helv 10 Tf) /Rect [0 0 60 60]");
    form.generate();
    // Without an MK entry there is no background, so the single filled rectangle is the highlight
    // of (b).
    EXPECT_EQ(occurrences(form.text(), "re f\n"), 1u) << form.text();
    EXPECT_TRUE(has(form.text(), "1 g\n(b) Tj")) << form.text();
}

// The whole text is compared, so a drawn value would fail the test. One colour component gives a
// grey operator and three give RGB. The 1 point border is centred half a point inside the edge,
// hence 0.5 0.5 49 19, and the clip that follows leaves the 48 x 18 inside it.
TEST(FormFieldAppearance, SignatureFieldsGetBackgroundAndBorderOnly) {
    auto form = singleField("/FT /Sig /V (x) /MK << /BG [1] /BC [0 0 1] >> /Rect [0 0 50 20]");
    form.generate();
    EXPECT_EQ(form.text(), "1 g\n0 0 50 20 re f\n1 w\n0 0 1 RG\n0.5 0.5 49 19 re S\n1 1 48 18 re W n\n");
}

TEST(FormFieldAppearance, BorderStyles) {
    struct Case {
        const char* style;
        std::vector<const char*> parts;
    } cases[] = {
        {"/S /D /D [3 2]", {"[3 2 ] 0 d\n", "re S\n"}},
        {"/S /U", {"0 0 m 40 0 l S\n"}},
        {"/S /B", {"0.5 g\n", "0 g\n", "f\n", "re W n\n"}},
        {"/S /I", {"0 g\n", "f\n"}},
    };
    // The styles are dashed, underlined, beveled and inset. The parts are looked up one by one, so
    // their order is not checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto form = singleField(std::string("/FT /Sig /MK << /BC [0] >> /Rect [0 0 40 20] /BS << ") +
                                c.style + " >>");
        form.generate();
        for (const char* part : c.parts)
            EXPECT_TRUE(has(form.text(), part)) << part << "\n" << form.text();
    }
}

// Malformed DA strings and empty values never leave a division by zero or a missing operand behind.
TEST(FormFieldAppearance, DefaultAppearanceNeedsItsOperands) {
    struct Case {
        const char* entries;
        const char* expected;
        size_t reports;
    } cases[] = {
        {"/V (AB) /DA (Tf)", "q\nBT\nTf 1 0 0 1 3 2.8 Tm\n", 1},
        {"/V (AB) /DA (/Helv Tf 0 0 Tm)", "/Helv Tf 0 0 Tm 1 0 0 1 3 2.8 Tm", 1},
        {"/V (AB) /DA (0 Tf)", "0 Tf 1 0 0 1 3 2.8 Tm", 1},
        {"/V (AB) /DA (/Nope 0 Tf)", "/Nope 18 Tf", 1},
        {"/V () /DA (/Helv 0 Tf)", "/Helv 18 Tf 1 0 0 1 3 2.8 Tm\n() Tj", 0},
        {"/V (AB)", "q\nBT\n1 0 0 1 3 2.8 Tm\n", 1},
        {"/V <FEFF0041004220AC> /DA (/Helv 0 Tf)", "(AB?) Tj", 0},
    };
    // Operators without enough operands keep their words, and a complete Tm is added after them.
    // The baseline 2.8 shows that the position is still worked out for size 18 when no font can be
    // used. An empty value has no width to divide by and takes the size from the height, without a
    // report. In the UTF-16 value the euro sign becomes a question mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // Created anew for each case and before the form, so that the count belongs to this form
        // alone.
        ErrorCapture errors;
        auto form = singleField(std::string("/FT /Tx /Rect [0 0 100 20] ") + c.entries);
        form.generate();
        EXPECT_TRUE(has(form.text(), c.expected)) << form.text();
        EXPECT_FALSE(has(form.text(), "nan"));
        EXPECT_FALSE(has(form.text(), "inf"));
        EXPECT_EQ(errors.count(), c.reports);
    }
    // A field too small for any text gets size 0, never a negative one.
    auto tiny = singleField("/FT /Tx /V (AB) /DA (/Helv 0 Tf) /Rect [0 0 1 1]");
    // The usual rule would give min(1 - 2, (1 - 4 - 2) / 1.0) = -5 here.
    tiny.generate();
    EXPECT_TRUE(has(tiny.text(), "/Helv 0 Tf")) << tiny.text();
    // Automatic multiline sizing in a field with no width at all stops at size 1.
    auto narrow = singleField("/FT /Tx /Ff 4096 /V (AB AB) /DA (/Helv 0 Tf) /Rect [0 0 0 0]");
    narrow.generate();
    EXPECT_TRUE(has(narrow.text(), "/Helv 1 Tf")) << narrow.text();
}

TEST(FormFieldAppearance, TheAppearanceIsAFormStreamOverTheText) {
    // The AP entry names object 11, which this document does not define, so the appearance found
    // below must be the generated one.
    auto form = singleField("/FT /Tx /V (AB) /DA (/Helv 0 Tf) /Rect [10 10 110 30] /AP << /N 11 0 R >>");
    form.generate();
    const PdfObject* appearance = form.list->at(0)->getAppearance();
    ASSERT_TRUE(appearance->isStream());
    Stream* stream = appearance->getStream();
    Dictionary* dict = stream->dictionary();
    PdfObject obj;
    EXPECT_TRUE(dict->lookup("Subtype", &obj)->isName("Form"));
    obj.release();
    ASSERT_TRUE(dict->lookup("BBox", &obj)->isArray());
    PdfObject corner;
    // The box starts at the field's own origin: 110 - 10 = 100 wide and 30 - 10 = 20 high,
    // wherever the field lies on the page.
    EXPECT_EQ(obj.getArray()->get(2, &corner)->getNum(), 100);
    corner.release();
    EXPECT_EQ(obj.getArray()->get(3, &corner)->getNum(), 20);
    corner.release();
    obj.release();
    EXPECT_TRUE(dict->lookup("Resources", &obj)->isDictionary());
    obj.release();
    std::string content;
    // The stream has to be rewound before reading, and readChar gives a negative value at its end.
    stream->reset();
    for (int c; (c = stream->readChar()) >= 0;)
        content += char(c);
    EXPECT_EQ(content, form.text());
    // The field's parent gives what the widget does not say.
    fixture::FormDocument inherited({{10, "<< /FT /Tx /V (B) /DA (/Helv 0 Tf) /Kids [11 0 R] >>"},
                                     {11, "<< /Subtype /Widget /Rect [0 0 100 20] /Parent 10 0 R >>"}},
                                    "[11 0 R]",
                                    "<< /Fields [10 0 R] /NeedAppearances true /DR " +
                                        std::string(fixture::defaultResources) + " >>");
    // The widget holds no type, value or DA of its own. The form lists object 10, and the walk
    // reaches the widget through Kids.
    inherited.generate();
    EXPECT_TRUE(has(inherited.text(), "(B) Tj")) << inherited.text();
}

} // namespace
