/*
 * Runs small generated PDF pages through page display and checks what reaches the output device.
 * Each test builds a one-page file with onePage, opens it through Document, and displays it on a
 * CountingDevice, which tallies paints, clips, flushes and page starts and keeps the rotation and
 * box it was given. The expectations therefore concern numbers of calls and page geometry, and no
 * pixels are compared. A new Document and device per case keep the counts from carrying over.
 */
#include <gtest/gtest.h>

#include "converter/FormFixture.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/OutputDevice.h"

using fixture::FormDocument;
using fixture::PdfObjectText;

namespace {

// Counts what page display asks of a device.
class CountingDevice : public OutputDevice {
  public:
    // The axis direction matters only to the slice test, where it decides from which edge the
    // slice's y is measured.
    explicit CountingDevice(bool topDownAxis = true) : topDown(topDownAxis) {}
    bool hasTopDownYAxis() override { return topDown; }
    bool wantsGlyphCalls() override { return false; }
    bool runsType3Glyphs() override { return false; }
    // Counts the question and answers with the accept field, so a test can turn the page down by
    // clearing that field before display.
    bool acceptPage(Page*, double, double, int, bool, bool, int, int, int, int, bool, Catalog*,
                    AbortCheckFunction, void*) override {
        ++accepted;
        return accept;
    }
    // Copies the rotation and the four box numbers out of the state at page start, so the tests
    // can read them after display has returned.
    void beginPage(int, GraphicsState* state) override {
        ++pages;
        rotate = state->getRotate();
        std::copy(state->getPageBox(), state->getPageBox() + 4, box);
    }
    void finishPage() override { ++finished; }
    void flushOutput() override { ++flushes; }
    void fillPath(GraphicsState*) override { ++fills; }
    void strokePath(GraphicsState*) override { ++strokes; }
    void clipPath(GraphicsState*) override { ++clips; }

    bool topDown;
    bool accept = true;
    int accepted = 0, pages = 0, finished = 0, flushes = 0, fills = 0, strokes = 0, clips = 0;
    // No expected rotation is negative, so -1 left here shows that beginPage was not reached.
    int rotate = -1;
    double box[4] = {};
};

// Member order matters: members are destroyed in reverse, so the document goes first, then the
// folder holding its file, and the session last. The session must be built before the document is
// opened because the engine settings exist only while a session is alive.
struct Document {
    explicit Document(const std::string& bytes) {
        file = folder.write("page.pdf", bytes);
        document = fixture::openDocument(file);
    }
    // Pages count from 0 here, so this is the single page that onePage writes.
    Page* page() const { return document->catalog()->page(0); }
    Catalog* catalog() const { return document->catalog(); }

    RenderSession session;
    fixture::TempFolder folder;
    std::string file;
    std::unique_ptr<PdfDocument> document;
};

// Builds a PDF with one 200 x 100 point page. The page entries are pasted into the page dictionary
// and the catalog entries into the catalog. Object 4, a single 10 x 10 fill, is drawn only if the
// page entries name it as /Contents. Numbers 1 to 4 are taken, so further objects need others; the
// tests start at 10.
std::string onePage(const std::string& pageEntries, const std::string& catalogEntries = "",
                    const std::vector<PdfObjectText>& more = {}) {
    std::vector<PdfObjectText> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << >> " + pageEntries + " >>"},
        {4, fixture::streamObject("", "0 0 10 10 re f")},
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return parsetest::buildPdf(objects, "/Root 1 0 R");
}

// The sum of both angles is brought into 0 to 270: 90 + 270 = 360 gives 0, 180 + 270 = 450 gives
// 90, and -90 + 0 gives 270.
TEST(PageDisplay, RotationIsAddedToThePagesOwn) {
    struct Case {
        int caller, page, expected;
    } cases[] = {{90, 270, 0}, {-90, 0, 270}, {0, 90, 90}, {180, 270, 90}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caller << " + " << c.page);
        Document doc(onePage("/Rotate " + std::to_string(c.page)));
        CountingDevice device;
        // After the two resolutions and the rotation come three flags: media box instead of crop
        // box, crop, and printing.
        doc.page()->display(&device, 72, 72, c.caller, false, true, true, doc.catalog());
        EXPECT_EQ(device.rotate, c.expected);
    }
}

// The page has content that would fill once, so zero fills shows that the refusal stopped the
// drawing. The device is asked once and beginPage is not called.
TEST(PageDisplay, ADeclinedPageDrawsNothing) {
    Document doc(onePage("/Contents 4 0 R"));
    CountingDevice device;
    device.accept = false;
    doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
    EXPECT_EQ(device.accepted, 1);
    EXPECT_EQ(device.pages, 0);
    EXPECT_EQ(device.fills, 0);
}

TEST(PageDisplay, BoxAndCropClip) {
    // Without a slice the crop box is drawn and needs no clip of its own; the media box does.
    Document doc(onePage("/CropBox [10 20 110 80] /Contents 4 0 R"));
    CountingDevice cropped;
    doc.page()->display(&cropped, 72, 72, 0, false, true, true, doc.catalog());
    EXPECT_EQ(cropped.clips, 0);
    // The arrays are compared as vectors because comparing them directly would compare addresses.
    EXPECT_EQ(std::vector<double>(cropped.box, cropped.box + 4), (std::vector<double>{10, 20, 110, 80}));
    EXPECT_EQ(cropped.fills, 1);
    EXPECT_EQ(cropped.finished, 1);
    CountingDevice media;
    doc.page()->display(&media, 72, 72, 0, true, true, true, doc.catalog());
    // The drawn area is now larger than the crop box, so one clip is needed to hold the content to
    // it.
    EXPECT_EQ(media.clips, 1);
    EXPECT_EQ(std::vector<double>(media.box, media.box + 4), (std::vector<double>{0, 0, 200, 100}));
}

// Maps a device slice back to page points. At 144 dpi the slice spans 5 to 20 across and 10 to 30
// down. Unrotated and top-down, y is taken from the page top: 100 - 30 = 70 to 100 - 10 = 90. At
// 90 degrees the axes swap, so the device's y range gives the page's x range, 10 to 30, or 170 to
// 190 when the device counts from the bottom.
TEST(PageDisplay, SliceBoxByRotation) {
    // The slice x 10, y 20, w 30, h 40 in device pixels at 144 dpi is half that in points, on a 200 x 100
    // page.
    struct Case {
        int rotate;
        bool topDown;
        std::vector<double> box;
    } cases[] = {
        {0, true, {5, 70, 20, 90}},      {0, false, {5, 10, 20, 30}},     {90, true, {10, 5, 30, 20}},
        {90, false, {170, 5, 190, 20}},  {180, true, {180, 10, 195, 30}}, {180, false, {180, 70, 195, 90}},
        {270, true, {170, 80, 190, 95}}, {270, false, {10, 80, 30, 95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotate << (c.topDown ? " top-down" : " bottom-up"));
        Document doc(onePage("/Rotate " + std::to_string(c.rotate)));
        CountingDevice device(c.topDown);
        doc.page()->displaySlice(&device, 144, 144, 0, true, true, 10, 20, 30, 40, true, doc.catalog());
        EXPECT_EQ(std::vector<double>(device.box, device.box + 4), c.box);
        // With a slice the crop flag stays and the crop box clips.
        EXPECT_EQ(device.clips, 1);
    }
}

// The first page has no /Contents, so its one fill can come only from the annotation's appearance
// stream. Flag 4 lets the annotation print, which is needed because these calls display for
// printing.
TEST(PageDisplay, AnnotationsAreDrawnAfterTheContentAndFlushedOnce) {
    const std::vector<PdfObjectText> appearance = {
        {10, "<< /Subtype /Square /F 4 /Rect [0 0 20 20] /AP << /N 11 0 R >> >>"},
        {11, fixture::streamObject("/BBox [0 0 20 20]", "0 0 5 5 re f")}};
    {
        Document doc(onePage("/Annots [10 0 R]", "", appearance));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
        EXPECT_EQ(device.fills, 1);
        EXPECT_EQ(device.flushes, 1);
    }
    {
        // Without annotations there is nothing to flush after the content, yet the page is still
        // finished.
        Document doc(onePage(""));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
        EXPECT_EQ(device.flushes, 0);
        EXPECT_EQ(device.finished, 1);
    }
    {
        // A content entry that is no stream is reported; the annotations are still drawn.
        Document doc(
            onePage("/Contents 12 0 R /Annots [10 0 R]", "", {appearance[0], appearance[1], {12, "42"}}));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
        EXPECT_EQ(device.fills, 1);
    }
}

// In PDF, bit 2 hides an annotation everywhere, bit 4 lets it print and bit 0x20 hides it on
// screen only. So 0 shows on screen but not in print, 6 stays hidden although it may print, and
// 0x24 prints.
TEST(PageDisplay, AnnotationFlagsByOutput) {
    struct Case {
        int flags;
        bool printing, drawn;
    } cases[] = {
        {0, true, false}, {0, false, true},     {2, false, false},  {4, true, true},
        {6, true, false}, {0x20, false, false}, {0x24, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.printing ? " printing" : " on screen"));
        Document doc(
            onePage("/Annots [10 0 R]", "",
                    {{10, "<< /F " + std::to_string(c.flags) + " /Rect [0 0 20 20] /AP << /N 11 0 R >> >>"},
                     {11, fixture::streamObject("/BBox [0 0 20 20]", "0 0 5 5 re f")}}));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, c.printing, doc.catalog());
        EXPECT_EQ(device.fills, c.drawn ? 1 : 0);
    }
}

// Both groups are declared, but only object 20 is listed under /OFF. The same annotation is tied
// to each in turn, so the group's state alone decides between no fill and one.
TEST(PageDisplay, AnnotationsInAGroupThatIsOffAreNotDrawn) {
    const std::string properties = "/OCProperties << /OCGs [20 0 R 21 0 R] /D << /OFF [20 0 R] >> >>";
    for (const char* group : {"20 0 R", "21 0 R"}) {
        SCOPED_TRACE(group);
        Document doc(onePage("/Annots [10 0 R]", properties,
                             {{10, std::string("<< /F 4 /Rect [0 0 20 20] /OC ") + group + " /AP << /N 11 0 R >> >>"},
                              {11, fixture::streamObject("/BBox [0 0 20 20]", "0 0 5 5 re f")},
                              {20, "<< /Type /OCG /Name (off) >>"},
                              {21, "<< /Type /OCG /Name (on) >>"}}));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
        EXPECT_EQ(device.fills, std::string(group) == "20 0 R" ? 0 : 1);
    }
}

// Neither annotation has an /AP stream, so a stroke can come only from its /Border entry, here 2
// wide.
TEST(PageDisplay, OnlyLinksGetTheirBorderDrawn) {
    for (const char* subtype : {"Link", "Square"}) {
        SCOPED_TRACE(subtype);
        Document doc(onePage(
            "/Annots [10 0 R]", "",
            {{10, std::string("<< /Subtype /") + subtype + " /F 4 /Rect [0 0 20 20] /Border [0 0 2] >>"}}));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
        EXPECT_EQ(device.strokes, std::string(subtype) == "Link" ? 1 : 0);
    }
}

// The stored appearance fills twice; the generated one of this signature field fills its background once.
TEST(PageDisplay, NeedAppearancesReplacesStoredAppearances) {
    // The last value is the integer 1, which is not a PDF boolean. It does not count as true, so
    // the stored appearance stays and fills twice.
    for (const char* need : {"false", "true", "1"}) {
        SCOPED_TRACE(need);
        Document doc(onePage(
            "/Annots [10 0 R]", std::string("/AcroForm << /Fields [10 0 R] /NeedAppearances ") + need + " >>",
            {{10, "<< /Subtype /Widget /FT /Sig /F 4 /Rect [0 0 20 20] /MK << /BG [1 0 0] >> "
                  "/AP << /N 11 0 R >> >>"},
             {11, fixture::streamObject("/BBox [0 0 20 20]", "0 0 5 5 re f 0 0 2 2 re f")}}));
        CountingDevice device;
        doc.page()->display(&device, 72, 72, 0, false, true, true, doc.catalog());
        EXPECT_EQ(device.fills, std::string(need) == "true" ? 1 : 2);
    }
}

} // namespace
