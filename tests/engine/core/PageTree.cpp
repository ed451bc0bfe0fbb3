/*
 * Checks how pages are found in the page tree and which attributes they end up with. Each test
 * writes its object bodies to a PDF file, opens it as a document and asks the catalog for pages,
 * boxes, rotation or resources. Much of the input is malformed on purpose: wrong counts, loops,
 * kids of the wrong type, very deep or very repetitive trees. The common expectation is that
 * damage below the root costs only the damaged part, while a root without Kids makes opening fail.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfTestFile.h"
#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfDocument.h"

namespace {

// The position in bodies gives the object number, starting at 1, so references in the texts must
// match the order of the list.
std::unique_ptr<PdfDocument> openBodies(const std::string& name, const std::vector<std::string>& bodies) {
    return std::make_unique<PdfDocument>(new ByteString(pdftest::writePdf(name, bodies).c_str()), nullptr, nullptr);
}

// Text lets a box be compared in one step and read easily in a failure message. %g drops trailing
// zeros, so 612.0 gives "612" while 100.75 stays as it is. Four such numbers with their spaces
// take at most 55 characters, well inside the buffer.
std::string boxText(const PageBox& b) {
    char s[96];
    std::snprintf(s, sizeof s, "%g %g %g %g", b.x1, b.y1, b.x2, b.y2);
    return s;
}

// It names object 2 as the root of the tree, so a list of bodies has to start with this text and
// put the root node second.
const char* const catalog = "<< /Type /Catalog /Pages 2 0 R >>";

TEST(PageTree, Shapes) {
    struct Case {
        const char* what;
        std::vector<std::string> bodies; // object 1 is the catalog
        int pages;
        std::vector<int> pageObjects; // object number of each page, -1 for a direct dictionary
    };
    // Count is not believed: the pages are those the walk over Kids finds, so Count 3 over five
    // kids gives five pages. Pages may repeat, but an intermediate node is entered once. In the
    // loop case the walk goes from 2 to 3, takes page 4, then meets 2 and 3 again and skips both,
    // which leaves one page. A dictionary without Type is judged by its Kids: with them it is a
    // node, without them a page. One that says Pages but has no Kids is neither and is skipped.
    const Case cases[] = {
        {"Count 3 with 5 pages",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 3 >>", "<< /Type /Page >>",
          "<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page >>"},
         5,
         {3, 4, 5, 6, 7}},
        {"Count 10 with 2 pages",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 10 >>", "<< /Type /Page >>", "<< /Type /Page >>"},
         2,
         {3, 4}},
        {"huge Count",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", "<< /Type /Page >>"}, 1, {3}},
        {"negative and real Count",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count -5.5 >>", "<< /Type /Page >>"}, 1, {3}},
        {"Count missing", {catalog, "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page >>"}, 1, {3}},
        // Not a loop: the page is shown twice, as other readers do.
        {"same page twice",
         {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>", "<< /Type /Page >>", "<< /Type /Page >>"},
         3,
         {3, 3, 4}},
        {"same intermediate node twice",
         {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", "<< /Type /Pages /Kids [4 0 R] >>",
          "<< /Type /Page >>"},
         1,
         {4}},
        {"Pages node is its own kid",
         {catalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>", "<< /Type /Page >>"}, 1, {3}},
        // The page names the root as its Parent, but no Kids array names the page: it is not found.
        {"root's only kid is the root itself",
         {catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>"}, 0, {}},
        {"loop through an intermediate node",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>", "<< /Type /Pages /Kids [4 0 R 2 0 R 3 0 R] >>",
          "<< /Type /Page >>"},
         1,
         {4}},
        {"direct page dictionary",
         {catalog, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] /Count 2 >>", "<< /Type /Page >>"}, 2, {-1, 3}},
        {"node without Type",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>", "<< /Kids [4 0 R 5 0 R] >>", "<< /Type /Page >>",
          "<< /Type /Page >>"},
         2,
         {4, 5}},
        {"kids that are not dictionaries",
         {catalog, "<< /Type /Pages /Kids [3 0 R 7 null 9 0 R 4 0 R] /Count 2 >>", "<< /Type /Page >>",
          "<< /Type /Page >>"},
         2,
         {3, 4}},
        // A bad entry below the root is skipped and the other pages stay.
        {"intermediate node without Kids",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>", "<< /Type /Page >>",
          "<< /Type /Pages /Count 4 >>", "<< /Type /Page >>"},
         2,
         {3, 5}},
        {"leaf without Type is a page",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /MediaBox [0 0 10 10] >>",
          "<< /Type /Page >>"},
         2,
         {3, 4}},
        {"page with a bad Contents entry stays",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Type /Page /Contents 5 >>",
          "<< /Type /Page /Annots /x >>"},
         2,
         {3, 4}},
        {"empty Kids", {catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        auto d = openBodies("tree.pdf", c.bodies);
        // This holds for the cases with no pages too: an empty tree is not a reason to refuse the
        // document.
        ASSERT_TRUE(d->isOk()) << d->errorCode();
        Catalog* cat = d->catalog();
        // The comparison has to stop the test when it fails, since the loop below uses c.pages as
        // its bound for page indexes.
        ASSERT_EQ(cat->numPages(), c.pages);
        for (int i = 0; i < c.pages; ++i) {
            // Indexes start at 0 and page numbers at 1. A page listed twice gets two numbers: kids
            // 3, 3, 4 become pages 1, 2, 3 with object numbers 3, 3, 4.
            EXPECT_EQ(cat->page(i)->number(), i + 1);
            EXPECT_EQ(cat->pageRefNum(i), c.pageObjects[size_t(i)]);
        }
    }
}

TEST(PageTree, RootWithoutKidsFails) {
    ErrorCapture errors;
    auto d = openBodies("nokids.pdf", {catalog, "<< /Type /Pages /Count 1 >>"});
    // The same gap in a lower node only loses that node. The exact code is compared so that a
    // failure for another reason does not pass.
    EXPECT_EQ(d->errorCode(), 2);
}

TEST(PageTree, DeepChainFinishes) {
    // Every node has one kid: deeper than the depth bound, the rest of the chain is skipped.
    std::vector<std::string> bodies = {catalog};
    const int depth = 2000;
    // Turn i writes object i + 2 with object i + 3 as its only kid. The last turn, i = 1999,
    // writes object 2001 pointing to 2002, which is the page added after the loop.
    for (int i = 0; i < depth; ++i)
        bodies.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] >>");
    bodies.push_back("<< /Type /Page >>");
    ErrorCapture errors;
    auto d = openBodies("deep.pdf", bodies);
    ASSERT_TRUE(d->isOk());
    // The only page sits at the bottom of the chain, below the cut, so none is found. The document
    // still opens, and the cut has to be reported.
    EXPECT_EQ(d->numPages(), 0);
    EXPECT_GE(errors.count(), 1u);
}

TEST(PageTree, RepeatedPageIsCapped) {
    std::string kids;
    // Repeated pages are allowed, so the check against loops does not stop this list, and Count
    // agrees with its length. Only the cap on the number of pages limits it.
    for (int i = 0; i < 1000; ++i) kids += "3 0 R ";
    ErrorCapture errors;
    auto d = openBodies("repeated.pdf", {catalog, "<< /Type /Pages /Kids [" + kids + "] /Count 1000 >>", "<< /Type /Page >>"});
    ASSERT_TRUE(d->isOk());
    // No more pages than objects.
    EXPECT_EQ(d->numPages(), d->xref()->size());
}

TEST(PageTree, BadEntriesOfAPage) {
    ErrorCapture errors;
    // The first page has a Contents of the wrong type, the second an Annots of the wrong type. The
    // third uses references to objects 8 and 9, which the file of five objects does not hold.
    auto d = openBodies("entries.pdf", {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                        "<< /Type /Page /Contents 5 /Annots [] >>",
                                        "<< /Type /Page /Contents [] /Annots (x) >>",
                                        "<< /Type /Page /Contents 9 0 R /Annots 8 0 R >>"});
    ASSERT_TRUE(d->isOk());
    Catalog* cat = d->catalog();
    ASSERT_EQ(cat->numPages(), 3);
    // A page with a bad entry stays in the tree but is not ok. The bad Contents reads as null,
    // while the valid Annots array beside it is kept.
    EXPECT_FALSE(cat->page(0)->isOk());
    EXPECT_TRUE(cat->page(0)->contents()->isNull());
    EXPECT_TRUE(cat->page(0)->annots()->isArray());
    EXPECT_FALSE(cat->page(1)->isOk());
    EXPECT_TRUE(cat->page(1)->contents()->isNull());
    EXPECT_TRUE(cat->page(1)->annots()->isNull());
    // A reference is accepted without looking at its target, and the accessors return it
    // unresolved.
    EXPECT_TRUE(cat->page(2)->isOk());
    EXPECT_TRUE(cat->page(2)->contents()->isRef());
    EXPECT_TRUE(cat->page(2)->annots()->isRef());
}

TEST(PageAttributes, BoxesRotationAndInheritance) {
    struct Case {
        const char* what;
        // These three strings are pasted into the dictionaries of the root, the middle node and
        // the page, so an attribute can be set at any level of inheritance.
        const char* root; // extra entries of the root Pages node
        const char* middle; // extra entries of an intermediate node
        const char* page;
        // The expected boxes are written in the form boxText produces.
        const char* media;
        const char* crop;
        int rotate;
    };
    // A value on the page wins over an inherited one, but only if it is well formed: a box with
    // three numbers, or a real Rotate, leaves the inherited value in force. The crop box is
    // clipped after inheritance, so an inherited [10 10 200 200] on a page of 100 by 100 becomes
    // 10 10 100 100. Rotate is brought into 0 to 359 without rounding to quarter turns: -90 gives
    // 270, 450 gives 90 and 45 stays. The smallest integer leaves a remainder of -128, and adding
    // 360 gives 232.
    const Case cases[] = {
        {"defaults", "", "", "", "0 0 612 792", "0 0 612 792", 0},
        {"crop box is the media box", "", "", "/MediaBox [0 0 595 842]", "0 0 595 842", "0 0 595 842", 0},
        {"crop box clipped", "", "", "/MediaBox [0 0 595 842] /CropBox [-10 -10 700 900]", "0 0 595 842",
         "0 0 595 842", 0},
        {"corners put in order", "", "", "/MediaBox [612 792 0 0]", "0 0 612 792", "0 0 612 792", 0},
        {"three numbers keep the inherited box", "/MediaBox [0 0 100 100]", "", "/MediaBox [0 0 5]",
         "0 0 100 100", "0 0 100 100", 0},
        {"a name among the numbers", "/MediaBox [0 0 100 100]", "", "/MediaBox [0 0 /x 5]", "0 0 100 100",
         "0 0 100 100", 0},
        {"inherited through two levels", "/MediaBox [0 0 300 400] /Rotate 90", "/CropBox [10 10 200 200]", "",
         "0 0 300 400", "10 10 200 200", 90},
        {"inherited crop box clipped by the page's media box", "", "/CropBox [10 10 200 200]",
         "/MediaBox [0 0 100 100]", "0 0 100 100", "10 10 100 100", 0},
        {"Rotate -90", "", "", "/Rotate -90", "0 0 612 792", "0 0 612 792", 270},
        {"Rotate 450", "", "", "/Rotate 450", "0 0 612 792", "0 0 612 792", 90},
        {"Rotate 45", "", "", "/Rotate 45", "0 0 612 792", "0 0 612 792", 45},
        {"Rotate -2147483648", "", "", "/Rotate -2147483648", "0 0 612 792", "0 0 612 792", 232},
        {"Rotate real keeps the inherited value", "/Rotate 180", "", "/Rotate 90.0", "0 0 612 792",
         "0 0 612 792", 180},
        {"real coordinates", "", "", "/MediaBox [0.5 -1.25 100.75 200]", "0.5 -1.25 100.75 200",
         "0.5 -1.25 100.75 200", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        // The root is object 2, the middle node 3 and the page 4, so attributes set on the root
        // pass through two levels.
        auto d = openBodies("attributes.pdf",
                            {catalog, std::string("<< /Type /Pages /Kids [3 0 R] ") + c.root + " >>",
                             std::string("<< /Type /Pages /Kids [4 0 R] ") + c.middle + " >>",
                             std::string("<< /Type /Page ") + c.page + " >>"});
        ASSERT_TRUE(d->isOk());
        ASSERT_EQ(d->numPages(), 1);
        Page* page = d->catalog()->page(0);
        EXPECT_EQ(boxText(page->mediaBox()), c.media);
        EXPECT_EQ(boxText(page->cropBox()), c.crop);
        EXPECT_EQ(page->rotate(), c.rotate);
    }
}

TEST(PageAttributes, ResourcesAndOtherBoxes) {
    ErrorCapture errors;
    auto d = openBodies("resources.pdf",
                        {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Resources << /Font << >> >> >>",
                         "<< /Type /Page /MediaBox [0 0 100 100] /TrimBox [5 5 150 95] >>",
                         "<< /Type /Page /Resources 5 0 R /BleedBox [1 2 3] >>", "<< /XObject << >> >>"});
    ASSERT_TRUE(d->isOk());
    ASSERT_EQ(d->numPages(), 2);
    Page* first = d->catalog()->page(0);
    // The first page has no Resources of its own and gets those of the root, recognised by the
    // Font entry.
    ASSERT_TRUE(first->resources()->isDictionary());
    PdfObject font;
    EXPECT_TRUE(first->resources()->getDictionary()->lookup("Font", &font)->isDictionary());
    font.release();
    // The other boxes are clipped to the page as well: 150 is cut to 100. An absent ArtBox falls
    // back to the page's box, here equal to its MediaBox.
    EXPECT_EQ(boxText(first->attributes()->trimBox()), "5 5 100 95");
    EXPECT_EQ(boxText(first->attributes()->artBox()), "0 0 100 100");
    Page* second = d->catalog()->page(1);
    // The page's own Resources is a reference to object 5. The accessor returns the dictionary
    // behind it, unlike contents and annots, which stay references.
    ASSERT_TRUE(second->resources()->isDictionary());
    PdfObject xobject;
    EXPECT_TRUE(second->resources()->getDictionary()->lookup("XObject", &xobject)->isDictionary());
    xobject.release();
    // Three numbers make no box, and with no MediaBox at any level the fallback is the default
    // page of 612 by 792.
    EXPECT_EQ(boxText(second->attributes()->bleedBox()), "0 0 612 792");
}

} // namespace
