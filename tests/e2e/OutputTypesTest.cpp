#include <gtest/gtest.h>

#include "e2e/ProgramSupport.h"

namespace {

#ifdef QM_PROGRAM_VARIANT1
const std::string program = QM_PROGRAM_VARIANT1;
#else
const std::string program;
#endif

// The edition of variant 1 writes every -t type; each file starts as its format does, and the report names
// the file written.
TEST(OutputTypes, EveryTypeIsWrittenFromAPdf) {
    if (program.empty()) GTEST_SKIP() << "no variant 1 program in this build";
    struct Case {
        const char* type;
        const char* extension;
        std::string magic;
    } cases[] = {
        {"BMP", "bmp", "BM"},
        {"GIF", "gif", "GIF8"},
        {"JPG", "jpg", "\xFF\xD8\xFF"},
        {"JPEG", "jpg", "\xFF\xD8\xFF"},
        {"PNG", "png", "\x89PNG\r\n\x1A\n"},
        {"ICO", "ico", std::string("\0\0\1\0", 4)},
        {"TGA", "tga", std::string("\0\0\2", 3)},
        {"PCX", "pcx", "\x0A"},
        {"WBMP", "wbmp", std::string("\0\0", 2)},
        {"WMF", "wmf", std::string("\1\0\x09\0", 4)},
        {"JP2", "jp2", std::string("\0\0\0\x0CjP  ", 8)},
        {"JPC", "jpc", "\xFF\x4F\xFF\x51"},
        {"PGX", "pgx", "PG "},
        {"PNM", "pnm", "P6\n"},
        {"RAS", "ras", "\x59\xA6\x6A\x95"},
        {"JBG", "jbg", std::string("\0\0\1\0", 4)},
        {"MNG", "mng", "\x8AMNG\r\n\x1A\n"},
        {"SKA", "ska", std::string("d\0d\0", 4)},
        {"DCX", "dcx", "\xB1\x68\xDE\x3A"},
        {"EMF", "emf", std::string("\1\0\0\0", 4)},
        {"TIF", "jpg", "\xFF\xD8\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TemporaryFolder folder;
        const std::string out = folder.path() + "out/";
        const int status = runProgram(program, {"-i", e2eData + "my.report.pdf", "-t", c.type, "-o", out,
                                                "-l", folder.path() + "report.log", "-a"});
        EXPECT_EQ(status, 0);
        const std::string file = readFile(out + "my.report0001." + c.extension);
        EXPECT_EQ(file.substr(0, c.magic.size()), c.magic);
        EXPECT_GT(file.size(), 16u);
        EXPECT_EQ(folderEntries(out), std::vector<std::string>{std::string("my.report0001.") + c.extension});
        EXPECT_NE(readFile(folder.path() + "report.log").find("\r\nOutput=" + out + "my.report0001." + c.extension + "\r\n"),
                  std::string::npos);
    }
}

// Any edition other than 1 writes GIF whatever -t says.
TEST(OutputTypes, OtherEditionsWriteGif) {
    if (QM_PRODUCT_VARIANT == 1) GTEST_SKIP() << "this build is the edition of variant 1";
    TemporaryFolder folder;
    const std::string out = folder.path() + "out/";
    EXPECT_EQ(
        runProgram(QM_PROGRAM, {"-i", e2eData + "my.report.pdf", "-t", "PNG", "-o", out, "-l", "off", "-a"}),
        0);
    EXPECT_EQ(folderEntries(out), std::vector<std::string>{"my.report0001.gif"});
}

} // namespace
