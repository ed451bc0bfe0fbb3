// fuzzreplay NAME FILE...: runs fuzz entry NAME over each file in this build (release or sanitizer),
// printing the wall time of each; for findings and regression inputs outside libFuzzer.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/FuzzEntry.h"

int main(int argc, char** argv) {
    const fuzzentry::Entry* entry = argc > 1 ? fuzzentry::find(argv[1]) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "usage: fuzzreplay NAME FILE...; NAME one of:");
        for (const fuzzentry::Entry* e = fuzzentry::begin(); e != fuzzentry::end(); ++e) std::fprintf(stderr, " %s", e->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    fuzzentry::setUp();
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        const auto start = std::chrono::steady_clock::now();
        entry->run(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%8.3f s %8zu bytes  %s\n", seconds, data.size(), argv[i]);
        std::fflush(stdout);
    }
    return 0;
}
