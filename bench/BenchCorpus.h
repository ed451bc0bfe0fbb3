#pragma once

#include <cstdlib>
#include <string>

// A file of the shared corpus, which is not part of the repository: its folder is QUILLMARK_CORPUS from
// the environment, else the one the build was configured with. Without either the benchmarks that need
// it report the file missing.
inline std::string corpusFile(const char* name) {
    const char* given = std::getenv("QUILLMARK_CORPUS");
    const std::string folder = given && *given ? given : QM_CORPUS_DIR;
    return folder.empty() ? std::string() : folder + "/files/" + name;
}
