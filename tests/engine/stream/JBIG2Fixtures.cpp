/*
 * Decodes each listed JBIG2 file through the shared test helpers and compares the page with a
 * reference BMP in width, height and pixels. The list of cases is built when the suite is
 * instantiated.
 */
#include <gtest/gtest.h>

#include "JBIG2TestUtil.h"
#include "engine/core/ErrorReport.h"

namespace {

const std::string fixtures = std::string(QM_TEST_DATA_DIR) + "/stream/jbig2/";

struct Case {
    const char* file;
    const char* expected;
};

class JBIG2Fixture : public testing::TestWithParam<Case> {};

// Every coding of a page decodes to the same bitmap, bit for bit.
TEST_P(JBIG2Fixture, DecodesToExpectedBitmap) {
    const Case& c = GetParam();
    jbig2test::Page expected = jbig2test::readBmp(fixtures + c.expected);
    ASSERT_GT(expected.width, 0);
    jbig2test::Page page = jbig2test::decode(jbig2test::embeddedForm(jbig2test::readFile(fixtures + c.file)));
    EXPECT_EQ(page.width, expected.width);
    EXPECT_EQ(page.height, expected.height);
    EXPECT_EQ(jbig2test::differingPixels(page, expected), 0);
}

std::vector<Case> cases() {
    // Each Case holds bare pointers into these strings, so they must outlive the call. The list is
    // filled only after the last push_back, since growing the vector can move the strings and
    // their characters.
    static std::vector<std::string> names;
    std::vector<Case> list;
    for (int i = 1; i <= 25; ++i) names.push_back("042_" + std::to_string(i) + ".jb2");
    names.push_back("amb_1.jb2");
    names.push_back("amb_2.jb2");
    for (size_t i = 0; i < names.size(); ++i)
        list.push_back({names[i].c_str(), names[i][0] == 'a' ? "amb.bmp" : "042.bmp"});
    return list;
}

// Test names may not hold a dot, so the extension is cut: 042_1.jb2 runs as 042_1.
INSTANTIATE_TEST_SUITE_P(Pages, JBIG2Fixture, testing::ValuesIn(cases()), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

}  // namespace
