#include <gtest/gtest.h>

#include "e2e/ProgramSupport.h"

namespace {

#ifdef QM_PROGRAM_VARIANT1
const std::string program = QM_PROGRAM_VARIANT1;
#else
const std::string program;
#endif

// The edition of variant 1 writes every -t type; each file starts as its format does. The report names the
// JPEG 2000 files .j2k and .j2c while the converter writes .jp2 and .jpc, as each side's table says.
TEST(OutputTypes, EveryTypeIsWrittenFromAPdf) {
    if (program.empty()) GTEST_SKIP() << "no variant 1 program in this build";
    struct Case {
        const char* type;
        const char* extension;
        const char* reportExtension;
        std::string magic;
    } cases[] = {
        {"BMP", "bmp", "bmp", "BM"},
        {"GIF", "gif", "gif", "GIF8"},
        {"JPG", "jpg", "jpg", "\xFF\xD8\xFF"},
        {"JPEG", "jpg", "jpg", "\xFF\xD8\xFF"},
        {"PNG", "png", "png", "\x89PNG\r\n\x1A\n"},
        {"ICO", "ico", "ico", std::string("\0\0\1\0", 4)},
        {"TGA", "tga", "tga", std::string("\0\0\2", 3)},
        {"PCX", "pcx", "pcx", "\x0A"},
        {"WBMP", "wbmp", "wbmp", std::string("\0\0", 2)},
        {"WMF", "wmf", "wmf", std::string("\1\0\x09\0", 4)},
        {"JP2", "jp2", "j2k", std::string("\0\0\0\x0CjP  ", 8)},
        {"JPC", "jpc", "j2c", "\xFF\x4F\xFF\x51"},
        {"PGX", "pgx", "pgx", "PG "},
        {"PNM", "pnm", "pnm", "P6\n"},
        {"RAS", "ras", "ras", "\x59\xA6\x6A\x95"},
        {"JBG", "jbg", "jbg", std::string("\0\0\1\0", 4)},
        {"MNG", "mng", "mng", "\x8AMNG\r\n\x1A\n"},
        {"SKA", "ska", "ska", std::string("d\0d\0", 4)},
        {"DCX", "dcx", "dcx", "\xB1\x68\xDE\x3A"},
        {"EMF", "emf", "emf", std::string("\1\0\0\0", 4)},
        {"TIF", "jpg", "jpg", "\xFF\xD8\xFF"},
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
        EXPECT_NE(
            readFile(folder.path() + "report.log").find(std::string("my.report0001.") + c.reportExtension),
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
