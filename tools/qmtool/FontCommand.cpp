// qmtool font NAME...: the display-font file the engine settings find for each base-font name.

#include <cstdio>

#include "engine/core/ByteString.h"
#include "engine/fonts/EngineSettings.h"
#include "tools/qmtool/Command.h"

namespace {

// Looks up each name in an EngineSettings on the stack, after its base-font search has run. The
// global engineSettings points to that object meanwhile and is cleared before it goes out of
// scope. A name without a file sets the exit status to 1, but the names after it are still looked
// up.
int fontCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: qmtool font NAME...\n");
        return 2;
    }
    EngineSettings settings(nullptr);
    engineSettings = &settings;
    settings.findBaseFontFiles(nullptr);
    int status = 0;
    for (const std::string& name : args) {
        FontFileRecord* record = settings.findFontFile(ByteString(name.c_str()));
        if (record && record->file) {
            std::printf("%s: %s (%s)\n", name.c_str(), record->file->cString(),
                        fontFileKindName(record->kind));
        } else {
            std::printf("%s: not found\n", name.c_str());
            status = 1;
        }
    }
    engineSettings = nullptr;
    return status;
}

} // namespace

QMTOOL_COMMAND("font", "font NAME...   display-font file and kind for base-font names", fontCommand);
