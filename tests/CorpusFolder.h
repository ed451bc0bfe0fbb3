#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// The shared corpus (MANIFEST.tsv and files/) is not part of the repository: the tests over it run only
// when QUILLMARK_CORPUS names its folder (ctest passes the CMake option of that name).
namespace qmtest {

inline std::filesystem::path corpusFolder() {
    const char* given = std::getenv("QUILLMARK_CORPUS");
    return given && *given ? std::filesystem::path(given) : std::filesystem::path();
}

}  // namespace qmtest

// Skips the test when no corpus was given; a corpus that was given but is not there fails it, since the
// run asked for these tests.
#define QM_REQUIRE_CORPUS()                                                                             \
    do {                                                                                                \
        if (qmtest::corpusFolder().empty())                                                             \
            GTEST_SKIP() << "no shared corpus given: set QUILLMARK_CORPUS to its folder to run this test"; \
        ASSERT_TRUE(std::filesystem::is_directory(qmtest::corpusFolder() / "files"))                    \
            << "QUILLMARK_CORPUS=" << qmtest::corpusFolder().string() << " holds no files/ folder";     \
    } while (false)
