/*
 * Feeds texts, page counts and a duplicate setting to a PageRangeParser and checks the four things
 * it gives back: the answer of parse, the error text, the number of pages selected, and the pages
 * handed out one at a time. Most of the rules stand in one table, with a new parser for each row.
 * The last test reuses one parser instead, because it checks what a second parse does to the state
 * left by the first.
 */
#include "frontend/PageRangeParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stops at the first 0, which works because page numbers begin at 1. The call uses up the parser's
// selection.
std::vector<int> handedOut(PageRangeParser& parser) {
    std::vector<int> pages;
    while (int page = parser.nextPage()) pages.push_back(page);
    return pages;
}

struct Case {
    std::string text;
    int pageCount;
    int keepDuplicates;
    std::vector<int> pages;  // when accepted
    std::string error;       // empty when accepted
};

// The text up to the opening quote. Each case adds the refused piece and the closing quote, so
// "1,5x,3" must name just 5x.
const std::string syntax = "Analysis syntax error,near by '";

// With duplicates off, the first mention of a page fixes its place: "5,1-5" hands out 5, then 1 to
// 4. An item of 51 characters is still read, one of 52 is refused.
const std::vector<Case> cases = {
    {"3", 10, 1, {3}, ""},
    {"0", 10, 1, {1}, ""},
    {"25", 10, 1, {10}, ""},
    {"-4", 10, 1, {1, 2, 3, 4}, ""},
    {"8-", 10, 1, {8, 9, 10}, ""},
    {"2-5", 10, 1, {2, 3, 4, 5}, ""},
    {"7-3", 10, 1, {}, ""},
    {"1,3,3", 10, 1, {1, 3, 3}, ""},
    {"1,3,3", 10, 0, {1, 3}, ""},
    {"5,1-5", 10, 0, {5, 1, 2, 3, 4}, ""},
    {"2-4,3-6", 10, 0, {2, 3, 4, 5, 6}, ""},
    {"0-0", 10, 1, {1}, ""},
    {"-0", 10, 1, {1}, ""},
    {"0-", 3, 1, {1, 2, 3}, ""},
    {"12-", 10, 1, {10}, ""},
    {",,3,,", 10, 1, {3}, ""},
    {" 3 , 5 ", 10, 1, {3, 5}, ""},
    {"99999999999999999999", 10, 1, {10}, ""},
    {std::string(50, '0') + "3", 10, 1, {3}, ""},
    {std::string(51, '0') + "3", 10, 1, {}, syntax + std::string(51, '0') + "3'"},
    {"2 - 4", 10, 1, {}, syntax + "2 - 4'"},
    {"1-2-3", 10, 1, {}, syntax + "1-2-3'"},
    {"a", 10, 1, {}, syntax + "a'"},
    {"-", 10, 1, {}, syntax + "-'"},
    {"5x", 10, 1, {}, syntax + "5x'"},
    {"1,5x,3", 10, 1, {}, syntax + "5x'"},
    {"3\t", 10, 1, {}, syntax + "3\t'"},
    {"1, ,2", 10, 1, {}, syntax + "'"},
    {"", 10, 1, {}, "Invalid custom pages range!"},
    {",", 10, 1, {}, syntax + ",'"},
    {",,,", 10, 1, {}, syntax + ",,,'"},
    {"1-", 2000000000, 1, {}, "Invalid custom pages range!"},
};

TEST(PageRangeParser, TableOfTexts) {
    for (const Case& c : cases) {
        PageRangeParser parser;
        const int accepted = parser.parse(c.text.c_str(), c.pageCount, c.keepDuplicates);
        EXPECT_EQ(accepted, c.error.empty() ? 1 : 0) << "[" << c.text << "]";
        EXPECT_EQ(parser.errorText(), c.error) << "[" << c.text << "]";
        // A refused case has no pages, so this line and the next also check that a refusal selects
        // nothing.
        EXPECT_EQ(parser.pageCountSelected(), static_cast<int>(c.pages.size())) << "[" << c.text << "]";
        EXPECT_EQ(handedOut(parser), c.pages) << "[" << c.text << "]";
    }
}

TEST(PageRangeParser, NullTextIsRefused) {
    PageRangeParser parser;
    EXPECT_EQ(parser.parse(nullptr, 10, 1), 0);
    EXPECT_EQ(parser.errorText(), "Invalid custom pages range!");
}

TEST(PageRangeParser, NothingHandedOutBeforeOrAfterAFailedParse) {
    PageRangeParser parser;
    EXPECT_EQ(parser.nextPage(), 0);
    ASSERT_EQ(parser.parse("1-3", 10, 1), 1);
    // Takes one page of three, so that pages 2 and 3 are still waiting when the next text is
    // refused.
    EXPECT_EQ(parser.nextPage(), 1);
    // A refused text leaves nothing of the earlier selection behind.
    EXPECT_EQ(parser.parse("1-3,x", 10, 1), 0);
    EXPECT_EQ(parser.pageCountSelected(), 0);
    EXPECT_EQ(parser.nextPage(), 0);
    ASSERT_EQ(parser.parse("4", 10, 1), 1);
    EXPECT_TRUE(parser.errorText().empty());
    EXPECT_EQ(handedOut(parser), std::vector<int>{4});
}

}  // namespace
