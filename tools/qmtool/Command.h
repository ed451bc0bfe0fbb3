#pragma once

#include <string>
#include <vector>

// A qmtool subcommand: registered by a static object in its own file.
namespace qmtool {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, CommandFunction run);
};

} // namespace qmtool

#define QMTOOL_CAT2(a, b) a##b
#define QMTOOL_CAT(a, b) QMTOOL_CAT2(a, b)
#define QMTOOL_COMMAND(name, usage, fn) static qmtool::CommandRegistration QMTOOL_CAT(qmtoolCommand_, __LINE__)(name, usage, fn)
