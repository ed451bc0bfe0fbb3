// One libFuzzer target: built once per entry with QM_FUZZ_ENTRY naming it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzEntry.h"

#ifndef QM_FUZZ_ENTRY
#error "QM_FUZZ_ENTRY names the entry of the target"
#endif

namespace {
// Stays null until LLVMFuzzerInitialize, which libFuzzer calls once before the first input, has
// found the entry.
fuzzentry::Function entry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fuzzentry::Entry* found = fuzzentry::find(QM_FUZZ_ENTRY);
    // Stopping here keeps a misspelt name from reaching the call through a null pointer.
    if (!found) {
        std::fprintf(stderr, "no fuzz entry %s\n", QM_FUZZ_ENTRY);
        std::abort();
    }
    entry = found->run;
    fuzzentry::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    entry(data, size);
    return 0;
}
