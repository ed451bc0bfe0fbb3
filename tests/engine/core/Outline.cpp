/*
 * Checks how the outline of a document is read: following the chain of items, decoding titles,
 * choosing an action and loading children on demand. Each test describes the outline as PDF source
 * text, has it written as a small file and opens that as a real document. Object numbers follow
 * from the position of a body in the list, so the references inside the texts depend on that
 * order. Broken chains must still give the items read before the break.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfTestFile.h"
#include "engine/core/Catalog.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Outline.h"
#include "engine/core/PdfDocument.h"

namespace {

// Object 1 is the catalog with Outlines 3 0 R, object 2 a one-page tree; items follow from object 4.
std::unique_ptr<PdfDocument> withOutline(const std::string& outline, const std::vector<std::string>& items) {
    // The outline text lands at index 2 and so becomes object 3, which the catalog names. The
    // first item is then object 4.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
                                       "<< /Type /Pages /Kids [] /Count 0 >>", outline};
    bodies.insert(bodies.end(), items.begin(), items.end());
    return std::make_unique<PdfDocument>(new ByteString(pdftest::writePdf("outline.pdf", bodies).c_str()), nullptr,
                                         nullptr);
}

std::vector<std::string> titles(PdfDocument& d) {
    std::vector<std::string> out;
    PointerList* items = d.outline()->items();
    // A missing list and an empty one both give an empty vector here, so callers that care check
    // items() themselves.
    if (!items) return out;
    for (int i = 0; i < items->size(); ++i) {
        auto* item = static_cast<OutlineItem*>(items->get(i));
        std::string s;
        // Narrowing to char is enough for the plain ASCII titles of the chain cases. The Items
        // test compares code points instead, since values such as 0x20ac would not survive it.
        for (int j = 0; j < item->titleLength(); ++j) s += char(item->title()[j]);
        out.push_back(s);
    }
    return out;
}

TEST(Outline, Chains) {
    struct Case {
        const char* what;
        std::string outline;
        std::vector<std::string> items; // objects 4, 5, ...
        std::vector<std::string> titles;
    };
    // The walk starts at First and stops at Last, at an item seen before or at a Next it cannot
    // use. With First 4 and Last 5 it takes objects 4 and 5 and leaves 6 out, although 5 points on
    // to it. With 4 to 5 and back to 4, the repeat ends it after two items. An item whose title is
    // not a string stays in the list with an empty title.
    const Case cases[] = {
        {"three items", "<< /First 4 0 R /Last 6 0 R >>",
         {"<< /Title (a) /Next 5 0 R >>", "<< /Title (b) /Next 6 0 R >>", "<< /Title (c) >>"},
         {"a", "b", "c"}},
        {"Last names the second item", "<< /First 4 0 R /Last 5 0 R >>",
         {"<< /Title (a) /Next 5 0 R >>", "<< /Title (b) /Next 6 0 R >>", "<< /Title (c) >>"},
         {"a", "b"}},
        {"Next loops back without reaching Last", "<< /First 4 0 R /Last 7 0 R >>",
         {"<< /Title (a) /Next 5 0 R >>", "<< /Title (b) /Next 4 0 R >>"},
         {"a", "b"}},
        {"Next names itself", "<< /First 4 0 R /Last 9 0 R >>", {"<< /Title (a) /Next 4 0 R >>"}, {"a"}},
        {"Next is not a reference", "<< /First 4 0 R >>", {"<< /Title (a) /Next 5 >>"}, {"a"}},
        {"Next is not a dictionary", "<< /First 4 0 R >>", {"<< /Title (a) /Next 5 0 R >>", "[1 2]"}, {"a"}},
        {"First is not a reference", "<< /First << /Title (a) >> >>", {}, {}},
        {"title as a name", "<< /First 4 0 R >>", {"<< /Title /a >>"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        auto d = withOutline(c.outline, c.items);
        ASSERT_TRUE(d->isOk());
        // An outline dictionary gives a list even when First is unusable; the list is then just
        // empty. Null is kept for an outline that is not a dictionary, as the next test shows.
        ASSERT_NE(d->outline()->items(), nullptr);
        EXPECT_EQ(titles(*d), c.titles);
    }
}

TEST(Outline, NoOutlineDictionary) {
    ErrorCapture errors;
    auto d = withOutline("[]", {});
    ASSERT_TRUE(d->isOk());
    EXPECT_EQ(d->outline()->items(), nullptr);
}

TEST(Outline, Items) {
    ErrorCapture errors;
    // The bodies are objects 4 to 7. The top level runs 4, 5, 7; object 6 is reached only through
    // First of object 4, so it counts as a child and not as a fourth item.
    auto d = withOutline("<< /First 4 0 R >>",
                         {"<< /Title <FEFF00410042> /Next 5 0 R /Count 2 /First 6 0 R /Last 6 0 R "
                          "/Dest [0 /Fit] /A << /S /URI /URI (u) >> >>",
                          "<< /Title <FEFF004100> /Next 7 0 R /Count -1 /A << /S /Named /N /Quit >> >>",
                          "<< /Title (child) >>", "<< /Title <8093A0> /A << /S /GoTo /D 5 >> >>"});
    ASSERT_TRUE(d->isOk());
    PointerList* items = d->outline()->items();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 3);
    auto* first = static_cast<OutlineItem*>(items->get(0));
    auto* second = static_cast<OutlineItem*>(items->get(1));
    auto* third = static_cast<OutlineItem*>(items->get(2));

    // The FE FF mark is not part of the title: the four bytes after it make two UTF-16 units, 0041
    // and 0042.
    ASSERT_EQ(first->titleLength(), 2);
    EXPECT_EQ(first->title()[0], 0x41u);
    EXPECT_EQ(first->title()[1], 0x42u);
    // The sign of Count decides: 2 starts open, -1 on the second item starts closed.
    EXPECT_TRUE(first->startsOpen());
    // Dest wins over A.
    ASSERT_NE(first->action(), nullptr);
    EXPECT_EQ(first->action()->kind(), ActionKind::goTo);
    // Children are not loaded with the item: the list is null until openChildren reads it and null
    // again after closeChildren, so pointers into it should not be kept across a close.
    EXPECT_EQ(first->children(), nullptr);
    first->openChildren();
    ASSERT_NE(first->children(), nullptr);
    EXPECT_EQ(first->children()->size(), 1);
    first->closeChildren();
    EXPECT_EQ(first->children(), nullptr);

    // FE FF followed by an odd number of bytes drops the last one.
    ASSERT_EQ(second->titleLength(), 1);
    EXPECT_EQ(second->title()[0], 0x41u);
    EXPECT_FALSE(second->startsOpen());
    ASSERT_NE(second->action(), nullptr);
    EXPECT_EQ(second->action()->kind(), ActionKind::named);

    // PDFDocEncoding: bullet, fi ligature, euro.
    ASSERT_EQ(third->titleLength(), 3);
    EXPECT_EQ(third->title()[0], 0x2022u);
    EXPECT_EQ(third->title()[1], 0xfb01u);
    EXPECT_EQ(third->title()[2], 0x20acu);
    // A GoTo whose D is a plain integer has no usable destination, and the item then has no action
    // at all.
    EXPECT_EQ(third->action(), nullptr);
}

} // namespace
