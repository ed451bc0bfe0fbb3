#include <gtest/gtest.h>

#include <tiffio.h>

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
        {"TIF", "tif", std::string("II*\0", 4)},
        {"TIFF", "tif", std::string("II*\0", 4)},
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

// The pages of a multi-page TIFF that were written stay in it when another page fails: a page over the
// bitmap cap, or one that would make the file pass the file-size limit the program runs under.
TEST(OutputTypes, AMultiPageTiffKeepsThePagesWritten) {
    if (program.empty()) GTEST_SKIP() << "no variant 1 program in this build";
    struct Case {
        const char* input;
        std::vector<std::string> options;
        const char* limit;  // prlimit --fsize, or empty
        int failedPage;
        const char* reason;
        int pages;
    } cases[] = {
        {"hugepage", {"-x", "600", "-y", "600"}, "", 1, "the page needs more memory than there is", 1},
        // 200 x 100, 50 x 100 and 100 x 200 pixels of 3 bytes: the third passes 100,000 bytes.
        {"pages", {"-c", "NONE"}, "100000", 3, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TemporaryFolder folder;
        const std::string out = folder.path() + "out/", input = e2eData + c.input + ".pdf";
        std::vector<std::string> args = {"-i", input, "-t", "TIFF", "-m", "-o", out, "-l", folder.path() + "report.log", "-a"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string runner = program;
        if (*c.limit) {
            // A write past the limit then fails with EFBIG instead of ending the program.
            args.insert(args.begin(), {"-c", std::string("trap '' XFSZ; exec prlimit --fsize=") + c.limit + " \"$0\" \"$@\"",
                                       program});
            runner = "/bin/sh";
        }
        const std::string errPath = folder.path() + "stderr.txt";
        EXPECT_EQ(runProgram(runner, args, errPath), 1);
        const std::string tiff = out + c.input + ".tif";
        const std::string why = *c.reason ? std::string(c.reason) : "cannot write " + tiff + ": File too large";
        EXPECT_EQ(readFile(errPath), "Quillmark: " + input + " page " + std::to_string(c.failedPage) + ": " + why + "\n");
        EXPECT_NE(readFile(folder.path() + "report.log").find("\r\nOutput=" + tiff + "\r\nStatus=One or more pages false.\r\n"),
                  std::string::npos);
        EXPECT_EQ(folderEntries(out), std::vector<std::string>{std::string(c.input) + ".tif"});
        TIFFSetWarningHandler(nullptr);
        TIFF* file = TIFFOpen(tiff.c_str(), "r");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(file), c.pages);
        TIFFClose(file);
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
