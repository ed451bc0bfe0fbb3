#include "frontend/ProgramEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProgramEntry, ArgumentsJoinIntoOneCommandLine) {
    struct Case {
        std::vector<const char*> args;  // without the program name
        bool joined;
        std::string tail;  // or the index of the refused argument
    } cases[] = {
        {{}, true, ""},
        {{"-i", "a.pdf", "-v"}, true, "-i a.pdf -v"},
        {{"-o", "/my out/", "-v"}, true, "-o \"/my out/\" -v"},
        {{"-i", " lead"}, true, "-i \" lead\""},
        {{"-i", "tab\tbed"}, true, "-i tab\tbed"},
        {{"-x", "", "300"}, true, "-x  300"},
        {{"-u", "a\"b"}, false, "2"},
        {{"-i", "a.pdf", "-n", "\""}, false, "4"},
        // Wholly quoted, the argument is a quoted value as it stands: a password that begins with a dash.
        {{"-u", "\"-secret\"", "-v"}, true, "-u \"-secret\" -v"},
        {{"-u", "\"-my secret\""}, true, "-u \"-my secret\""},
        {{"-u", "\"\""}, true, "-u \"\""},
        {{"-u", "\"a\"b\""}, false, "2"},
        {{"-u", "\"open"}, false, "2"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"quillmark"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string tail = "left over";
        int badIndex = 0;
        const bool joined = joinArguments(static_cast<int>(argv.size()), argv.data(), tail, badIndex);
        EXPECT_EQ(joined, c.joined) << c.tail;
        if (joined) {
            EXPECT_EQ(tail, c.tail);
        } else {
            EXPECT_EQ(std::to_string(badIndex), c.tail);
            EXPECT_EQ(tail, "");
        }
    }
}

}  // namespace
