// Pages whose declared sizes, nesting or save counts ask for far more work than their data holds
// (tests/data/raster/bounded, written by make_fixtures.py): each finishes, draws what it can and
// goes on after the part that is cut short.
#include <cstdio>
#include <string>

#include "engine/core/ErrorReport.h"
#include "engine/graphics/ContentInterpreter.h"
#include "tests/engine/raster/FixturePageTest.h"

namespace {

class BoundedWork : public FixturePageTest {
protected:
    BoundedWork() : FixturePageTest("bounded", ColorMode::Rgb24) {}
};

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};

TEST_F(BoundedWork, ImagesLargerThanTheirDataDrawTheirMissingSamples) {
    // Device rows run from the top: the upright image is the left half, the mask the upper right
    // quarter, the sheared image the lower right; the green square comes after them.
    render("huge-images.pdf");
    EXPECT_EQ(count(0, 0, 39, 99, white), 40 * 100);
    EXPECT_EQ(count(51, 0, 99, 39, red), 49 * 40);
    EXPECT_EQ(count(66, 60, 99, 99, white), 34 * 40);
    EXPECT_EQ(count(42, 42, 57, 57, green), 16 * 16);
}

TEST_F(BoundedWork, InlineImageLargerThanItsDataEndsWithItsStream) {
    render("huge-inline-image.pdf");
    EXPECT_EQ(count(0, 0, 99, 39, white), 100 * 40);
    EXPECT_EQ(count(42, 42, 57, 57, green), 16 * 16);
}

bool reported(const ErrorCapture& errors, const char* words) {
    for (const std::string& m : errors.messages())
        if (m.find(words) != std::string::npos) return true;
    return false;
}

// The work a page had done when it stopped for work (objects read and 100 a run, as the report gives
// them), or -1 when it did not stop.
long workAtStop(const ErrorCapture& errors) {
    for (const std::string& m : errors.messages()) {
        const size_t at = m.find("more work than any real page (");
        long objects = 0, runs = 0;
        if (at != std::string::npos && std::sscanf(m.c_str() + at, "more work than any real page (%ld objects, %ld runs",
                                                   &objects, &runs) == 2)
            return objects + runs * long(ContentInterpreter::runWork);
    }
    return -1;
}

TEST_F(BoundedWork, NestingThatMultipliesStopsAtThePageBudget) {
    // 10^11 runs of the last form, or of the last Type 3 glyph: the page stops with an error just past
    // its budget (here 2^20, to reach it with less work than the 2^26 pages have) and keeps what it
    // drew (the red square and the last level's green dot), not the blue square after it.
    const int64_t budget = int64_t(1) << 20;
    const int64_t pagesBudget = ContentInterpreter::setPageWorkBudget(budget);
    EXPECT_EQ(pagesBudget, ContentInterpreter::maxPageWork);
    for (const char* file : {"fan-out.pdf", "type3-fan-out.pdf"}) {
        SCOPED_TRACE(file);
        ErrorCapture errors;
        render(file);
        const long work = workAtStop(errors);
        EXPECT_GT(work, budget);
        EXPECT_LE(work, budget + ContentInterpreter::runWork);
        EXPECT_EQ(count(12, 72, 27, 87, red), 16 * 16);
        EXPECT_GT(count(59, 88, 62, 90, green), 0);
        EXPECT_EQ(count(70, 10, 89, 29, blue), 0);
    }
    ContentInterpreter::setPageWorkBudget(pagesBudget);
}

TEST_F(BoundedWork, TintTablesReadAgainAtEveryUseCountAsWork) {
    // Five tables of 2^22 samples set in turn 400 times: four are kept, the fifth read again at each of
    // its settings, which the page pays for (a quarter of a unit a sample): with a budget of 2^24 (to
    // reach it with less reading than the 2^26 pages have) it stops with an error after some eleven of
    // those readings, in the third row of squares (black, the tables' zeros), and draws no more.
    const int64_t pagesBudget = ContentInterpreter::setPageWorkBudget(int64_t(1) << 24);
    ErrorCapture errors;
    render("tint-tables.pdf");
    ContentInterpreter::setPageWorkBudget(pagesBudget);
    EXPECT_TRUE(reported(errors, "more work than any real page"));
    EXPECT_EQ(count(0, 1, 99, 9, black), 2 * 20 * 4 * 4);
    EXPECT_GT(count(0, 11, 99, 14, black), 0);
    EXPECT_EQ(count(0, 16, 99, 99, black), 0);
}

TEST_F(BoundedWork, SavesBeyondTheLimitAreRefusedAndTheirRestoresIgnored) {
    struct Case {
        const char* file;
        Rgb last; // the colour of the square drawn after the restores
    };
    // A 10000-entry dash held by 100000 saves; two million plain saves.
    for (const Case& c : {Case{"dash-saves.pdf", green}, Case{"many-saves.pdf", red}}) {
        SCOPED_TRACE(c.file);
        ErrorCapture errors;
        render(c.file);
        EXPECT_TRUE(reported(errors, "Saves nested more than"));
        EXPECT_EQ(count(12, 72, 27, 87, red), 16 * 16);
        EXPECT_EQ(count(72, 72, 87, 87, c.last), 16 * 16);
        if (std::string(c.file) == "dash-saves.pdf") {
            // The dashed line at the deepest level is drawn.
            EXPECT_GT(count(0, 49, 99, 50, black, 60), 50);
            EXPECT_GT(count(0, 49, 99, 50, white, 60), 20);
        } else {
            EXPECT_EQ(count(42, 72, 57, 87, green), 16 * 16);
        }
    }
}

TEST_F(BoundedWork, ImageOfSixteenColorantsConvertsEveryPixel) {
    // The tint transform depends on the first colorant only: red for 0, blue for 1.
    render("devicen16.pdf");
    EXPECT_EQ(count(0, 0, 48, 99, red, 8), 49 * 100);
    EXPECT_EQ(count(51, 0, 99, 99, blue, 8), 49 * 100);
}

} // namespace
