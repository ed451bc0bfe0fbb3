/*
 * Maps command names to functions and runs the one named by the first argument, whose return value
 * becomes the exit status. CommandRegistration objects fill the map.
 */
#include "tools/qmtool/Command.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace qmtool {
namespace {

struct Entry {
    const char* usage;
    CommandFunction run;
};

// A function-local static is built on first use, so registrations in other source files can run in
// any order during start-up.
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> commands;
    return commands;
}

int versionCommand(const std::vector<std::string>&) {
    std::printf("qmtool 0.1.0\n");
    return 0;
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFunction run) {
    // A repeated name replaces the earlier entry.
    registry()[name] = Entry{usage, run};
}

} // namespace qmtool

QMTOOL_COMMAND("version", "version", qmtool::versionCommand);

int main(int argc, char** argv) {
    auto& commands = qmtool::registry();
    if (argc < 2 || commands.find(argv[1]) == commands.end()) {
        std::fprintf(stderr, "usage: qmtool COMMAND ...\n");
        for (const auto& [name, entry] : commands)
            std::fprintf(stderr, "  qmtool %s\n", entry.usage);
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return commands[argv[1]].run(args);
}
