// Pages whose declared sizes, nesting or save counts ask for far more work than their data holds
// (tests/data/raster/bounded, written by make_fixtures.py): each finishes, draws what it can and
// goes on after the part that is cut short.
#include "engine/core/ErrorReport.h"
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

} // namespace
