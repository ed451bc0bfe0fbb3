/*
 * Maps the name of a fuzz target to the function it runs, and prepares the engine before the first
 * run. Callers look an entry up with find or walk the table from begin to end, then call setUp,
 * which does its work once however often it is called.
 */
#include "fuzz/FuzzEntry.h"

#include "engine/core/ErrorReport.h"
#include "engine/fonts/EngineSettings.h"

namespace fuzzentry {
namespace {

const Entry entries[] = {
    {"document", document},       {"asciihex", asciiHex},     {"ascii85", ascii85}, {"lzw", lzw},
    {"runlength", runLength},     {"ccitt", ccitt},           {"dct", dct},         {"flate", flate},
    {"jbig2", jbig2},             {"jpx", jpx},               {"type1", type1Font}, {"cff", cffFont},
    {"truetype", trueTypeFont},   {"cmap", cmap},             {"tounicode", toUnicode},
    {"imagewriter", imageWriter},
};

void dropReport(int64_t, const char*) {}

}  // namespace

const Entry* begin() { return entries; }
const Entry* end() { return entries + sizeof entries / sizeof entries[0]; }

const Entry* find(const std::string& name) {
    for (const Entry* e = begin(); e != end(); ++e)
        if (name == e->name) return e;
    return nullptr;
}

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    // Settings already in place are kept, with no second search for base fonts.
    if (!engineSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    setErrorHook(dropReport);
}

}  // namespace fuzzentry
