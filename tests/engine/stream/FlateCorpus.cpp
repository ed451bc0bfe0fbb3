// Every stream body in the corpus that starts with a zlib header is inflated by zlib and by us: where
// zlib reaches the end of the stream the bytes must be identical, and where zlib stops at damage our
// output must start with everything zlib delivered.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/ErrorReport.h"
#include "engine/stream/FlateDecodeStream.h"
#include "engine/stream/StreamTestUtil.h"
#include "engine/stream/ZlibOracle.h"
#include "CorpusFolder.h"

using namespace streamtest;

namespace {

// Binary mode keeps offsets and compressed bytes exact. A file that can't be opened gives an empty
// string, in which the scan finds no streams.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FlateCorpus, AgreesWithZlibOnEveryStream) {
    QM_REQUIRE_CORPUS();
    const std::filesystem::path folder = qmtest::corpusFolder() / "files";
    size_t complete = 0, damaged = 0, files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string file = readFile(entry.path());
        for (size_t at = file.find("stream"); at != std::string::npos; at = file.find("stream", at + 6)) {
            // "endstream" contains "stream" at offset 3, so a hit there closes a body and must not
            // open one. The at >= 3 test keeps at - 3 from wrapping below zero.
            if (at >= 3 && file.compare(at - 3, 3, "end") == 0) continue;
            size_t begin = at + 6;
            // CR LF, a lone LF, a lone CR or no line end at all are accepted after the keyword.
            if (begin < file.size() && file[begin] == '\r') ++begin;
            if (begin < file.size() && file[begin] == '\n') ++begin;
            size_t end = file.find("endstream", begin);
            // The header test below reads two bytes, so shorter bodies are skipped.
            if (end == std::string::npos || end - begin < 2) continue;
            const unsigned char cmf = static_cast<unsigned char>(file[begin]);
            const unsigned char flg = static_cast<unsigned char>(file[begin + 1]);
            // Compression method 8 is deflate, and the two bytes read big-endian must be a
            // multiple of 31: 78 9C is 30876 = 31 * 996. Streams that ask for a preset dictionary
            // (bit 0x20) are left out.
            if ((cmf & 0x0f) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) continue;
            const std::string body = file.substr(begin, end - begin);

            std::string expected;
            // zlib stops at 256 MB.
            bool whole = zlibtest::inflateString(body, &expected, 256u << 20);
            ErrorCapture errors;
            FlateDecodeStream stream(memoryStream(body), 1, 1, 1, 8);
            std::string ours = readAllBlocks(&stream, 65536);
            if (whole) {
                ++complete;
                EXPECT_TRUE(ours == expected) << entry.path().filename() << " at " << begin << ": " << ours.size()
                                              << " bytes, zlib " << expected.size();
            } else {
                ++damaged;
                // Output longer than zlib's passes. Shorter output fails, because compare clips to
                // what we have and then finds the lengths unequal.
                EXPECT_TRUE(ours.compare(0, expected.size(), expected) == 0)
                    << entry.path().filename() << " at " << begin << " (damaged)";
            }
        }
    }
    std::printf("%zu files: %zu complete streams identical to zlib, %zu damaged streams checked as prefixes\n", files,
                complete, damaged);
}
