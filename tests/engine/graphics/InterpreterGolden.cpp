// Page traces of small generated documents (tools/gen_interp_fixtures.py) against reviewed golden
// files: every operator family, q/Q nesting, pending clips, images, forms, groups, soft masks,
// patterns, shadings, Type 3 text, and self-referencing forms, patterns and glyph procedures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/PdfDocument.h"
#include "tools/qmtool/PageTrace.h"
#include "tools/qmtool/RecordingDevice.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GoldenTrace : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(GoldenTrace, MatchesTheReviewedTrace) {
    std::string base = std::string(QM_TEST_DATA_DIR) + "/graphics/interp/" + GetParam();
    std::string golden = readFile(base + ".trace");
    ASSERT_FALSE(golden.empty()) << base << ".trace";
    PdfDocument document(new ByteString((base + ".pdf").c_str()), nullptr, nullptr);
    ASSERT_TRUE(document.isOk());
    std::string trace;
    for (int n = 1; n <= document.catalog()->numPages(); ++n) {
        RecordingDevice device;
        tracePage(document, n, 72, &device);
        trace += device.text();
    }
    if (trace == golden) return;
    // Report the first line that differs.
    std::istringstream a(trace), b(golden);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    FAIL() << GetParam() << ": line " << line << "\n  got:      " << la << "\n  expected: " << lb;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenTrace,
                         testing::Values("operators", "images", "forms", "patterns", "shadings", "type3-cycle",
                                         "rotated-cropped"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });
