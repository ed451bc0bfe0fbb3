#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>


#include "e2e/ProgramSupport.h"

namespace {

constexpr uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00, white = 0xFFFFFF;

// One run of the program into a fresh folder, with its status file.
struct ProgramRun {
    explicit ProgramRun(std::vector<std::string> args) {
        args.insert(args.end(), {"-o", out(), "-l", report(), "-a"});
        status = runProgram(QM_PROGRAM, args, folder.path() + "stderr.txt");
    }
    std::string out() const { return folder.path() + "out/"; }
    std::string report() const { return folder.path() + "report.log"; }
    std::string reportText() const { return readFile(report()); }
    std::string err() const { return readFile(folder.path() + "stderr.txt"); }
    GifImage gif(const std::string& name) const { return readGif(out() + name); }

    TemporaryFolder folder;
    int status = -1;
};

// Page 1 of pages.pdf (2 x 1 inches, red left, blue right) as the program writes it with the options.
GifImage firstPage(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-i", e2eData + "pages.pdf", "-e", "1"};
    args.insert(args.end(), options.begin(), options.end());
    return ProgramRun(args).gif("pages0001.gif");
}

TEST(Program, ReportOfAMixedBatch) {
    ProgramRun run({"-i", e2eData + "pages.pdf", "-i", e2eData + "zeropages.pdf", "-i",
                    e2eData + "damaged.pdf", "-i", e2eData + "my.report.pdf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.reportText(), crlfLines({
                                    "[vellumcast]",
                                    "Count=4",
                                    "[0000]",
                                    "Input=" + e2eData + "pages.pdf",
                                    "Output=" + run.out() + "pages0001 - pages0003.gif",
                                    "Status=Completed.",
                                    "[0001]",
                                    "Input=" + e2eData + "zeropages.pdf",
                                    "Status=False, damaged or restricted.",
                                    "[0002]",
                                    "Input=" + e2eData + "damaged.pdf",
                                    "Status=False, damaged or restricted.",
                                    "[0003]",
                                    "Input=" + e2eData + "my.report.pdf",
                                    "Output=" + run.out() + "my.report0001.gif",
                                    "Status=Completed.",
                                }));
    // A dotted input name keeps its dots; the pages are numbered in four digits.
    EXPECT_EQ(folderEntries(run.out()), (std::vector<std::string>{"my.report0001.gif", "pages0001.gif",
                                                                  "pages0002.gif", "pages0003.gif"}));
}

TEST(Program, CompletedBatchExitsWithZero) {
    ProgramRun run({"-i", e2eData + "my.report.pdf"});
    EXPECT_EQ(run.status, 0);
    const GifImage image = run.gif("my.report0001.gif");
    ASSERT_TRUE(image.ok);
    // One inch at the default 100 dpi, all green.
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 100);
    EXPECT_EQ(image.at(50, 50), green);
}

// pages.pdf: 144 x 72, 72 x 36 turned by its Rotate 90, 72 x 144 points; red left half, blue right half.
TEST(Program, PagesKeepTheirSizeAndRotation) {
    ProgramRun run({"-i", e2eData + "pages.pdf"});
    ASSERT_EQ(run.status, 0);
    const GifImage first = run.gif("pages0001.gif"), second = run.gif("pages0002.gif"),
                   third = run.gif("pages0003.gif");
    ASSERT_TRUE(first.ok && second.ok && third.ok);
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 100);
    EXPECT_EQ(first.at(10, 50), red);
    EXPECT_EQ(first.at(190, 50), blue);
    // Turned clockwise: the left half is on top.
    EXPECT_EQ(second.width, 50);
    EXPECT_EQ(second.height, 100);
    EXPECT_EQ(second.at(25, 10), red);
    EXPECT_EQ(second.at(25, 90), blue);
    EXPECT_EQ(third.width, 100);
    EXPECT_EQ(third.height, 200);
}

TEST(Program, RotationOption) {
    struct Case {
        const char* degrees;
        int width, height;
        int x1, y1; // a red pixel
        int x2, y2; // a blue pixel
    } cases[] = {
        {"90", 100, 200, 50, 10, 50, 190},
        {"180", 200, 100, 190, 50, 10, 50},
        {"270", 100, 200, 50, 190, 50, 10},
        {"45", 200, 100, 10, 50, 190, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const GifImage image = firstPage({"-g", c.degrees});
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.at(c.x1, c.y1), red);
        EXPECT_EQ(image.at(c.x2, c.y2), blue);
    }
}

TEST(Program, WidthAndHeight) {
    struct Case {
        std::vector<std::string> options;
        int width, height;
    } cases[] = {
        {{"-w", "300", "-h", "50"}, 300, 50},
        {{"-w", "300"}, 200, 100},
        {{"-w", "1", "-h", "9000"}, 10, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        const GifImage image = firstPage(c.options);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

// Page 1 is 2 x 1 inches: its width in pixels is twice the resolution times the zoom.
TEST(Program, ZoomAndResolutionClamps) {
    struct Case {
        std::vector<std::string> options;
        int width, height;
    } cases[] = {
        {{"-x", "10", "-y", "10"}, 144, 72},
        {{"-x", "5000", "-y", "5000"}, 1200, 600},
        {{"-x", "150", "-y", "300"}, 300, 300},
        {{"-z", "10"}, 100, 50},
        {{"-z", "500"}, 400, 200},
        {{"-z", "150", "-x", "120", "-y", "120"}, 360, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        const GifImage image = firstPage(c.options);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

// The files are numbered by their place in the page list; each page is told apart by its width.
TEST(Program, PageRanges) {
    struct Case {
        const char* range;
        std::vector<int> widths;
        int status = 0;  // a refused range fails the file
    } cases[] = {
        {"2-3", {50, 100}}, {"3,1", {100, 200}}, {"2-", {50, 100}}, {"1,2", {200, 50}},
        {"9", {100}},       {"-2", {200, 50}},   {"x", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        ProgramRun run({"-i", e2eData + "pages.pdf", "-e", c.range});
        EXPECT_EQ(run.status, c.status);
        std::vector<int> widths;
        for (const std::string& name : folderEntries(run.out()))
            widths.push_back(run.gif(name).width);
        EXPECT_EQ(widths, c.widths);
        EXPECT_NE(run.reportText().find("Status=Completed."), std::string::npos);
    }
}

TEST(Program, BitDepths) {
    struct Case {
        const char* depth;
        int maxColours;
        bool grey;
    } cases[] = {
        {"1", 2, true}, {"3", 16, true}, {"4", 16, false}, {"7", 256, true}, {"8", 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const GifImage image = firstPage({"-b", c.depth});
        ASSERT_TRUE(image.ok);
        EXPECT_LE(image.colours, c.maxColours);
        const uint32_t left = image.at(10, 50), right = image.at(190, 50);
        if (c.grey) {
            for (uint32_t p : {left, right})
                EXPECT_TRUE((p >> 16) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF)) << std::hex << p;
        } else {
            EXPECT_EQ(left, red);
            EXPECT_EQ(right, blue);
        }
    }
}

// Both orders of the two passwords are tried; wrong ones fail the file only.
TEST(Program, EncryptedFileWithSwappedPasswords) {
    struct Case {
        const char* first;
        const char* second;
        bool opens;
    } cases[] = {
        {"ownerpw", "userpw", true},
        {"userpw", "ownerpw", true},
        {"userpw", "", true},
        {"nope", "wrong", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        ProgramRun run({"-i", e2eData + "encrypted.pdf", "-u", c.first, "-n", c.second, "-i",
                        e2eData + "my.report.pdf"});
        const std::string report = run.reportText();
        EXPECT_EQ(run.status, c.opens ? 0 : 1);
        EXPECT_EQ(fileExists(run.out() + "encrypted0001.gif"), c.opens);
        EXPECT_TRUE(fileExists(run.out() + "my.report0001.gif"));
        EXPECT_EQ(report.find("encrypted.pdf\r\nStatus=False, damaged or restricted.\r\n") !=
                      std::string::npos,
                  !c.opens);
        // Passwords are never written to the report.
        EXPECT_EQ(report.find("pw"), std::string::npos);
    }
}

// The field's generated appearance shows its green background; the field tree loops back on itself.
TEST(Program, FormFieldsWithNeedAppearancesAreDrawn) {
    ProgramRun run({"-i", e2eData + "form.pdf"});
    EXPECT_EQ(run.status, 0);
    const GifImage image = run.gif("form0001.gif");
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.at(90, 80), green);
    EXPECT_EQ(image.at(50, 20), white);
    // The value's dark glyphs.
    int dark = 0;
    for (int y = 50; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            dark += image.at(x, y) == 0;
    EXPECT_GT(dark, 20);
}

// A page too large for memory fails alone; the next page and the next file still convert.
TEST(Program, APageTooLargeFailsOnlyItself) {
    ProgramRun run(
        {"-i", e2eData + "hugepage.pdf", "-i", e2eData + "my.report.pdf", "-x", "600", "-y", "600"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.reportText().find("hugepage0001 - hugepage0002.gif\r\nStatus=One or more pages false.\r\n"),
              std::string::npos)
        << run.reportText();
    EXPECT_EQ(folderEntries(run.out()), (std::vector<std::string>{"hugepage0002.gif", "my.report0001.gif"}));
    EXPECT_EQ(run.gif("hugepage0002.gif").width, 600);
    EXPECT_EQ(run.err(), "Quillmark: " + e2eData + "hugepage.pdf page 1: the page needs more memory than there is\n");
}

// A page that cannot be written says which file and the system's reason.
TEST(Program, AFailedPageSaysWhy) {
    TemporaryFolder scratch;
    writeFile(scratch.path() + "plain", "a file, not a folder");
    const std::string longName = scratch.path() + std::string(250, 'n') + ".pdf";
    writeFile(longName, readFile(e2eData + "my.report.pdf"));
    std::filesystem::create_directories(scratch.path() + "readonly");
    chmod((scratch.path() + "readonly").c_str(), 0555);
    struct Case {
        std::string input, folder, file, reason;
    } cases[] = {
        {e2eData + "my.report.pdf", scratch.path() + "plain/out/", "my.report0001.gif", "Not a directory"},
        {longName, scratch.path() + "long/", std::string(250, 'n') + "0001.gif", "File name too long"},
        // The permissions bind everyone but root.
        {e2eData + "my.report.pdf", geteuid() == 0 ? "" : scratch.path() + "readonly/", "my.report0001.gif",
         "Permission denied"},
    };
    for (const Case& c : cases) {
        if (c.folder.empty()) continue;
        SCOPED_TRACE(c.reason);
        const std::string errPath = scratch.path() + "stderr.txt";
        const int status = runProgram(QM_PROGRAM, {"-i", c.input, "-o", c.folder, "-l", "off", "-a"}, errPath);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(readFile(errPath),
                  "Quillmark: " + c.input + " page 1: cannot write " + c.folder + c.file + ": " + c.reason + "\n");
    }
    chmod((scratch.path() + "readonly").c_str(), 0755);
}

// A stop signal that comes while a long page is drawn ends the run at once: the page is dropped (no
// hidden temporary file is left in the output folder), the report lists what was done, and the exit
// status is the shell's for the signal.
TEST(Program, AStopSignalDuringAPageLeavesNoPartialFile) {
    struct Case {
        int signal;
        int status;
        const char* name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string out = folder.path() + "out/", input = e2eData + "slow/slow.pdf";
        const std::string errPath = folder.path() + "stderr.txt", report = folder.path() + "report.log";
        const std::vector<std::string> args = {QM_PROGRAM, "-i", input, "-o", out, "-l", report, "-a"};
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, QM_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The first page is quick; the second draws for seconds, and a run that did not stop at the
        // signal still ends, with the second page written.
        int status = 0;
        bool ended = false;
        while (!fileExists(out + "slow0001.gif") && !(ended = waitpid(pid, &status, WNOHANG) == pid)) usleep(10000);
        ASSERT_FALSE(ended) << "the program ended before its first page was written";
        usleep(200000);
        kill(pid, c.signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(folderEntries(out), std::vector<std::string>{"slow0001.gif"});
        EXPECT_EQ(readFile(errPath), std::string("Quillmark: Stopped by ") + c.name +
                                         "; the status file lists the files done.\n");
        EXPECT_EQ(readFile(report), crlfLines({"[vellumcast]", "Count=1", "[0000]", "Input=" + input,
                                               "Output=" + out + "slow0001 - slow0002.gif",
                                               "Status=One or more pages false."}));
    }
}

TEST(Program, FolderInputConvertsEveryPdf) {
    ProgramRun run({"-i", e2eData});
    EXPECT_EQ(run.status, 1);
    const std::string report = run.reportText();
    EXPECT_NE(report.find("Count=7\r\n"), std::string::npos);
    size_t statuses = 0;
    for (size_t at = report.find("Status="); at != std::string::npos; at = report.find("Status=", at + 1))
        ++statuses;
    EXPECT_EQ(statuses, 7u);
}

} // namespace
