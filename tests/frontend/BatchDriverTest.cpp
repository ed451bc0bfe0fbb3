/*
 * Runs BatchDriver over a temporary folder, with a fake converter that logs its calls, and
 * compares the report, the two output streams, the calls and the files left behind. An input here
 * is a small text file that tells the fake how to behave, for example how many pages to have or
 * which one fails. The fixture's run collects the inputs, runs the batch and keeps its results in
 * members for the test to check. Tests that loop over cases reset the fake for each batch they
 * run, so that one case's calls do not show up in the next.
 */
#include "frontend/BatchDriver.h"
#include "frontend/CommandLineParser.h"
#include "tests/frontend/TestSupport.h"
#include "tests/frontend/fake/FakeConverter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

// Options are changed before run, which builds its driver from them. A test that calls
// setDefaultOptions again sets the status file path again too if it reads the report, so that the
// report lands in the temporary folder.
class BatchDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFakeConverter();
        setDefaultOptions(options, "help.html");
        options.statusFilePath = folder.path() + "status.log";
    }
    // Checked after each test, so failed opens, failed pages and refused ranges must close their
    // documents as well.
    void TearDown() override { EXPECT_EQ(fakeConverterOpenHandles(), 0) << "a handle was left open"; }

    // Writes a description for the fake converter and returns its full path. The name may hold
    // subfolders; it is joined without a separator, so the folder's path has to end in a slash.
    std::string document(const std::string& name, const std::string& description) {
        writeFile(folder.path() + name, description);
        return folder.path() + name;
    }

    // Runs the batch; the report, the standard output and standard error of the run are kept.
    BatchOutcome run(const Lines& inputs) {
        BatchDriver driver(options);
        // Collected before the capture starts, so messages about skipped inputs are not in err.
        // Tests of those messages call collectInput themselves.
        for (const std::string& input : inputs) driver.collectInput(input);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        BatchOutcome outcome = driver.runBatch();
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        failed = driver.failedFiles();
        statusFileFailed = driver.statusFileFailed();
        // Reads whatever file stands at the path, even one from an earlier run. A test that
        // expects no report uses a new path or removes the old file first.
        report = fileExists(options.statusFilePath) ? readFile(options.statusFilePath) : "(none)";
        return outcome;
    }

    Lines callsStartingWith(const std::string& prefix) const {
        Lines selected;
        for (const std::string& call : fakeConverterCalls()) {
            if (call.compare(0, prefix.size(), prefix) == 0) selected.push_back(call);
        }
        return selected;
    }

    TemporaryFolder folder;
    CommandLineOptions options;
    std::string out, err, report;
    int failed = 0;
    bool statusFileFailed = false;
};

// Compares the properties in the order they are set. The size goes out when both -w and -h are
// given. Depths 3 and 7 set property 12 to 1 and property 6 to 4 and 8, while depths 1, 4 and 8
// leave property 12 out.
TEST_F(BatchDriverTest, PropertiesFollowTheOptions) {
    struct Case {
        const char* line;
        Lines properties;
    } cases[] = {
        {"", {"SetProperty 7 100", "SetProperty 8 100", "SetProperty 10 2", "SetProperty 5 2", "SetProperty 9 75",
              "SetProperty 6 24"}},
        {"-w 640 -h 480 -g 90 -z 150 -x 300 -y 200 -c lzw -q 50 -b 3",
         {"SetProperty 13 640", "SetProperty 14 480", "SetProperty 15 90", "SetProperty 3 150", "SetProperty 7 300",
          "SetProperty 8 200", "SetProperty 10 1", "SetProperty 5 2", "SetProperty 9 50", "SetProperty 12 1",
          "SetProperty 6 4"}},
        // A width alone does not resize; rotation 0 and zoom 100 are not handed on.
        {"-w 640 -g 0 -z 100 -b 7",
         {"SetProperty 7 100", "SetProperty 8 100", "SetProperty 10 2", "SetProperty 5 2", "SetProperty 9 75",
          "SetProperty 12 1", "SetProperty 6 8"}},
        {"-b 1", {"SetProperty 7 100", "SetProperty 8 100", "SetProperty 10 2", "SetProperty 5 2",
                  "SetProperty 9 75", "SetProperty 6 1"}},
        {"-b 4", {"SetProperty 7 100", "SetProperty 8 100", "SetProperty 10 2", "SetProperty 5 2",
                  "SetProperty 9 75", "SetProperty 6 4"}},
        {"-b 8", {"SetProperty 7 100", "SetProperty 8 100", "SetProperty 10 2", "SetProperty 5 2",
                  "SetProperty 9 75", "SetProperty 6 8"}},
    };
    const std::string input = document("x.pdf", "pages=1\n");
    for (const Case& c : cases) {
        resetFakeConverter();
        setDefaultOptions(options, "help.html");
        options.statusFileOn = 0;
        CommandLineParser(options).parseCommandLine(c.line);
        // -b 3 is not taken by variant 2; the cases are about the hand-over, so the depth is set directly.
        if (std::string(c.line).find("-b 3") != std::string::npos) options.bitDepth = 3;
        if (std::string(c.line).find("-b 1") != std::string::npos) options.bitDepth = 1;
        if (std::string(c.line).find("-b 4") != std::string::npos) options.bitDepth = 4;
        ASSERT_EQ(run({input}), BatchOutcome::Ran);
        // Then the progress function that stops the run on a stop signal.
        Lines expected = c.properties;
        // These two follow in each case, whatever the options say.
        expected.insert(expected.end(), {"SetProperty 91 function", "SetProperty 92 function"});
        EXPECT_EQ(callsStartingWith("SetProperty"), expected) << c.line;
    }
}

// The order is by byte value, so "B.Pdf" comes before "a.PDF", and the extension matches in any
// case. Subfolders are not entered, and a folder or pipe whose name ends in .pdf is not taken.
TEST_F(BatchDriverTest, FolderInputCollectsItsPdfFilesSortedByName) {
    document("in/b.txt", "pages=1\n");
    document("in/c.pdf", "pages=1\n");
    document("in/a.PDF", "pages=1\n");
    document("in/B.Pdf", "pages=1\n");
    document("in/sub/d.pdf", "pages=1\n");
    std::filesystem::create_directories(folder.path() + "in/folder.pdf");
    // Opening a FIFO for reading blocks while it has no writer, so a driver that tried to open it
    // would hang this test.
    ASSERT_EQ(mkfifo((folder.path() + "in/pipe.pdf").c_str(), 0600), 0);

    BatchDriver driver(options);
    ::testing::internal::CaptureStderr();
    driver.collectInput(folder.path() + "in");
    // The path is reduced to its plain form, and a file that was already collected is collected
    // again: c.pdf is listed twice.
    driver.collectInput(folder.path() + "in/./sub/../c.pdf");
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver.collectedFiles(), (Lines{folder.path() + "in/B.Pdf", folder.path() + "in/a.PDF",
                                              folder.path() + "in/c.pdf", folder.path() + "in/c.pdf"}));
    // What a folder holds besides PDF files is passed over in silence.
    EXPECT_EQ(err, "");
    EXPECT_EQ(driver.skippedInputs(), 0);
}

// An input given by name that gives no file is named with the reason, and counted.
TEST_F(BatchDriverTest, InputsThatGiveNoFileAreNamed) {
    document("in/b.txt", "pages=1\n");
    document("in/locked.pdf", "pages=1\n");
    chmod((folder.path() + "in/locked.pdf").c_str(), 0);
    std::filesystem::create_directories(folder.path() + "closed");
    chmod((folder.path() + "closed").c_str(), 0);
    ASSERT_EQ(mkfifo((folder.path() + "in/pipe.pdf").c_str(), 0600), 0);
    // For root the permission cases have no expected reason, and their checks are skipped below.
    const bool root = geteuid() == 0;  // reads whatever the permissions say
    struct Case {
        std::string input;
        std::string reason;
    } cases[] = {
        {"in/missing.pdf", "No such file or directory."},
        {"in/b.txt", "not a PDF file (the name does not end in .pdf)."},
        {"in/pipe.pdf", "not a regular file."},
        {"in/b.txt/x.pdf", "Not a directory."},
        {"in/locked.pdf", root ? "" : "Permission denied."},
        {"closed", root ? "" : "Permission denied."},
    };
    for (const Case& c : cases) {
        BatchDriver driver(options);
        ::testing::internal::CaptureStderr();
        driver.collectInput(folder.path() + c.input);
        // The capture ends before the skip below, as the next case cannot start a new one while
        // this one is running.
        err = ::testing::internal::GetCapturedStderr();
        if (c.reason.empty()) continue;
        // An unreadable folder is shown with a slash at its end, unlike the other inputs.
        const std::string shown = folder.path() + c.input + (c.input == "closed" ? "/" : "");
        EXPECT_EQ(err, "Quillmark: Skipped \"" + shown + "\": " + c.reason + "\n") << c.input;
        EXPECT_TRUE(driver.collectedFiles().empty()) << c.input;
        EXPECT_EQ(driver.skippedInputs(), 1) << c.input;
    }
    // Opened again so that the temporary folder can be cleared. The locked file needs no such
    // step, since removing a file depends on the permissions of its folder.
    chmod((folder.path() + "closed").c_str(), 0755);
}

TEST_F(BatchDriverTest, RelativeInputBecomesAbsolute) {
    document("rel/x.pdf", "pages=1\n");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    BatchDriver driver(options);
    driver.collectInput("rel/x.pdf");
    driver.collectInput("rel");
    // Back in the old directory before the check: the names must already have been made absolute
    // when they were collected.
    std::filesystem::current_path(previous);
    EXPECT_EQ(driver.collectedFiles(), (Lines{folder.path() + "rel/x.pdf", folder.path() + "rel/x.pdf"}));
}

// The report is made of lines, so a line break in a name would split its Input= entry; the message
// shows the break as \n. In a folder just the bad name is skipped and the others are still
// collected.
TEST_F(BatchDriverTest, UnrepresentableNamesAreRefusedWithAMessage) {
    document("in/bad\nname.pdf", "pages=1\n");
    document("in/good.pdf", "pages=1\n");
    // 300 characters exceed the usual limit of 255 for one name, and 5000 the usual limit of 4096
    // for a whole path.
    const std::string longComponent = folder.path() + std::string(300, 'n') + ".pdf";
    const std::string longPath = folder.path() + std::string(5000, 'p') + ".pdf";
    struct Case {
        std::string input;
        Lines collected;
        std::string err;
    } cases[] = {
        {folder.path() + "in", {folder.path() + "in/good.pdf"},
         "Quillmark: Skipped \"" + folder.path() +
             "in/bad\\nname.pdf\": a file name holding a line break cannot be written in the report.\n"},
        {longComponent, {}, "Quillmark: Skipped \"" + longComponent + "\": the name is too long for the system.\n"},
        {longPath, {}, "Quillmark: Skipped \"" + longPath + "\": the name is too long for the system.\n"},
    };
    for (const Case& c : cases) {
        BatchDriver driver(options);
        ::testing::internal::CaptureStderr();
        driver.collectInput(c.input);
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(driver.collectedFiles(), c.collected);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(driver.skippedInputs(), 1);
    }
}

TEST_F(BatchDriverTest, NothingCollectedDoesNothing) {
    document("x.txt", "pages=1\n");
    EXPECT_EQ(run({folder.path() + "x.txt"}), BatchOutcome::NothingToDo);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");  // the input was named while it was collected
    // With nothing to convert, no report is created and the converter is not called at all.
    EXPECT_EQ(report, "(none)");
    EXPECT_TRUE(fakeConverterCalls().empty());
}

// Covers a full success, a document that does not open, one with a failed page, one without pages
// and one whose page count fails. The last three without pages to show have no Output= line. A
// partly failed document keeps the full range, 0001 to 0003, although page 2 is missing.
TEST_F(BatchDriverTest, ReportOfAMixedBatch) {
    const std::string out1 = folder.path() + "out/";
    options.outputFolder = out1;
    const Lines inputs = {
        document("docs/x.pdf", "pages=3\n"),
        document("docs/one.pdf", "pages=1\n"),
        document("docs/broken.pdf", "open=-3\n"),
        document("docs/partly.pdf", "pages=3\nfail=2\n"),
        document("docs/empty.pdf", "pages=0\n"),
        document("docs/nocount.pdf", "count=-10\n"),
        document("docs/last.pdf", "pages=2\n"),
    };
    ASSERT_EQ(run(inputs), BatchOutcome::Ran);
    const std::string d = folder.path() + "docs/";
    EXPECT_EQ(report, crlfLines({
                          "[vellumcast]",
                          "Count=7",
                          "[0000]",
                          "Input=" + d + "x.pdf",
                          "Output=" + out1 + "x0001 - x0003.gif",
                          "Status=Completed.",
                          "[0001]",
                          "Input=" + d + "one.pdf",
                          "Output=" + out1 + "one0001.gif",
                          "Status=Completed.",
                          "[0002]",
                          "Input=" + d + "broken.pdf",
                          "Status=False, damaged or restricted.",
                          "[0003]",
                          "Input=" + d + "partly.pdf",
                          "Output=" + out1 + "partly0001 - partly0003.gif",
                          "Status=One or more pages false.",
                          "[0004]",
                          "Input=" + d + "empty.pdf",
                          "Status=False, damaged or restricted.",
                          "[0005]",
                          "Input=" + d + "nocount.pdf",
                          "Status=False, damaged or restricted.",
                          "[0006]",
                          "Input=" + d + "last.pdf",
                          "Output=" + out1 + "last0001 - last0002.gif",
                          "Status=Completed.",
                      }));
    // broken, partly, empty and nocount; one failed page is enough to count its document.
    EXPECT_EQ(failed, 4);
    EXPECT_EQ(out, "");
    // Just the failed page gets its own message; documents that do not open or have no pages show
    // up in the report and in the final line.
    EXPECT_EQ(err, "Quillmark: " + d + "partly.pdf page 2: fake failure\nQuillmark: One or more file false.\n");
    EXPECT_EQ(folderEntries(out1), (Lines{"last0001.gif", "last0002.gif", "one0001.gif", "partly0001.gif",
                                          "partly0003.gif", "x0001.gif", "x0002.gif", "x0003.gif"}));
    // The failed page does not stop the pages after it.
    EXPECT_EQ(callsStartingWith("ConvertPage 3 partly"), Lines{"ConvertPage 3 partly0003.gif -> " + out1 +
                                                                   "partly0003.gif"});
}

// The name drops its last extension alone, so my.report.pdf gives my.report. Separate pages get a
// four-digit number, and the line shows first and last when there are several. A multi-page TIFF
// is named once, without a number.
TEST_F(BatchDriverTest, OutputLineForms) {
    struct Case {
        const char* name;
        int pages;
        bool folderGiven;
        int outputType;
        int multiPageTiff;
        std::string outputLine;  // with F for the folder, D for the input's folder
        // An empty list leaves the written files unchecked, as for the twelve pages of many.pdf.
        Lines files;
    } cases[] = {
        {"one.pdf", 1, true, 2, 0, "Output=Fone0001.gif", {"one0001.gif"}},
        {"one.pdf", 1, false, 2, 0, "Output=Done0001.gif", {"one0001.gif"}},
        {"many.pdf", 12, true, 2, 0, "Output=Fmany0001 - many0012.gif", {}},
        {"many.pdf", 3, false, 2, 0, "Output=Dmany0001 - many0003.gif", {"many0001.gif", "many0002.gif",
                                                                         "many0003.gif"}},
        {"t.pdf", 3, true, 6, 1, "Output=Ft.tif", {"t.tif"}},
        {"t.pdf", 2, false, 6, 1, "Output=Dt.tif", {"t.tif"}},
        // -m without the TIFF type writes one file per page.
        {"t.pdf", 2, true, 2, 1, "Output=Ft0001 - t0002.gif", {"t0001.gif", "t0002.gif"}},
        {"t.pdf", 2, true, 6, 0, "Output=Ft0001 - t0002.tif", {"t0001.tif", "t0002.tif"}},
        {"p.pdf", 1, true, 4, 0, "Output=Fp0001.png", {"p0001.png"}},
        // The report names the JPEG 2000 files that are written.
        {"j.pdf", 1, true, 11, 0, "Output=Fj0001.jp2", {"j0001.jp2"}},
        {"j.pdf", 2, true, 12, 0, "Output=Fj0001 - j0002.jpc", {"j0001.jpc", "j0002.jpc"}},
        {"my.report.pdf", 2, true, 2, 0, "Output=Fmy.report0001 - my.report0002.gif",
         {"my.report0001.gif", "my.report0002.gif"}},
        {"my.report.pdf", 1, false, 2, 0, "Output=Dmy.report0001.gif", {"my.report0001.gif"}},
        {"my.report.pdf", 2, false, 6, 1, "Output=Dmy.report.tif", {"my.report.tif"}},
        {"UPPER.PDF", 1, true, 2, 0, "Output=FUPPER0001.gif", {"UPPER0001.gif"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        resetFakeConverter();
        const std::string inFolder = folder.path() + "case" + std::to_string(index) + "/";
        // Each case has its own pair of folders, so a listing holds nothing from an earlier case.
        // The index goes up here, after both names have used it.
        const std::string outFolder = folder.path() + "out" + std::to_string(index++) + "/";
        // document puts the temporary folder in front itself, so that part is cut off again.
        const std::string input = document(inFolder.substr(folder.path().size()) + c.name,
                                           "pages=" + std::to_string(c.pages) + "\n");
        setDefaultOptions(options, "help.html");
        options.statusFilePath = folder.path() + "status.log";
        options.outputFolder = c.folderGiven ? outFolder : "";
        options.outputType = c.outputType;
        options.multiPageTiff = c.multiPageTiff;
        options.showEndMessage = 0;
        ASSERT_EQ(run({input}), BatchOutcome::Ran);
        std::string line = c.outputLine;
        // "Output=" is seven characters long, so index 7 is the letter that stands for the folder:
        // "Output=Fone0001.gif" becomes the output folder followed by "one0001.gif".
        line.replace(7, 1, c.folderGiven ? outFolder : inFolder);
        EXPECT_EQ(report, crlfLines({"[vellumcast]", "Count=1", "[0000]", "Input=" + input, line,
                                     "Status=Completed."}))
            << c.name;
        if (!c.files.empty()) {
            Lines expected = c.files;
            // Without an output folder the pages land beside the input, which then appears in the
            // listing too.
            if (!c.folderGiven) expected.insert(expected.begin(), c.name);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(folderEntries(c.folderGiven ? outFolder : inFolder), expected) << c.name;
        }
    }
}

TEST_F(BatchDriverTest, MultiPageTiffSetsItsPropertyAndNamesNoFile) {
    options.outputFolder = folder.path() + "out/";
    options.outputType = 6;
    options.multiPageTiff = 1;
    ASSERT_EQ(run({document("t.pdf", "pages=2\n")}), BatchOutcome::Ran);
    const Lines& calls = fakeConverterCalls();
    const std::string tif = folder.path() + "out/t.tif";
    // The last six calls, whose order matters here: the folder and the multi-page property come
    // before the first page, and the file is finished before the document is closed.
    Lines tail(calls.end() - 6, calls.end());
    EXPECT_EQ(tail, (Lines{"SetProperty 1 " + folder.path() + "out/", "SetProperty 11 1",
                           "ConvertPage 1 (null) -> " + tif, "ConvertPage 2 (null) -> " + tif, "FinishDocument",
                           "CloseDocument"}));
    // Both pages went into the one file, in order.
    EXPECT_EQ(readFile(tif), "page 1\npage 2\n");

    // A file that cannot be completed fails the document, and says why.
    resetFakeConverter();
    const std::string input = document("u.pdf", "pages=2\nfinish=fail\n");
    ASSERT_EQ(run({input}), BatchOutcome::Ran);
    // The pages themselves converted; the failure to finish alone makes the document count as
    // failed, and the report still names the file.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(err, "Quillmark: " + input + ": cannot write " + folder.path() + "out/u.tif: finish failed\n"
                   "Quillmark: False.\n");
    EXPECT_NE(report.find("Output=" + folder.path() + "out/u.tif\r\nStatus=One or more pages false.\r\n"),
              std::string::npos);

    // Two documents of one name fill one file: the second replaces the first, and says so.
    resetFakeConverter();
    // The output name comes from the file name without its folder, so this document and the other
    // t.pdf both lead to t.tif. The message names the second of them.
    const std::string again = document("again/t.pdf", "pages=1\n");
    ASSERT_EQ(run({document("t.pdf", "pages=2\n"), again}), BatchOutcome::Ran);
    EXPECT_EQ(err, "Quillmark: " + again + " wrote over " + tif + " written earlier in this run.\n");
}

// Output files are numbered by their order in the selection, not by page: 5-7 gives 0001 to 0003.
// A repeated page is converted again under a new number, an open end runs to page 10, and a page
// past the end becomes the last one, so 40 converts page 10.
TEST_F(BatchDriverTest, PageRanges) {
    struct Case {
        const char* range;
        std::string outputLine;  // empty: no Output= line
        Lines converted;         // "page name"
        std::string refusal = "";  // the parser's error text, empty when the range is accepted
    } cases[] = {
        {"5-7", "x0001 - x0003.gif", {"ConvertPage 5 x0001.gif", "ConvertPage 6 x0002.gif", "ConvertPage 7 x0003.gif"}},
        {"3,3", "x0001 - x0002.gif", {"ConvertPage 3 x0001.gif", "ConvertPage 3 x0002.gif"}},
        {"9-", "x0001 - x0002.gif", {"ConvertPage 9 x0001.gif", "ConvertPage 10 x0002.gif"}},
        {"40", "x0001.gif", {"ConvertPage 10 x0001.gif"}},
        {"-2", "x0001 - x0002.gif", {"ConvertPage 1 x0001.gif", "ConvertPage 2 x0002.gif"}},
        // An accepted range that selects nothing, and a refused one, convert no page and still complete in
        // the report; the refusal is said on standard error and counts as a failed file.
        {"7-3", "", {}},
        {"2 - 4", "", {}, "Analysis syntax error,near by '2 - 4'"},
        {"5x", "", {}, "Analysis syntax error,near by '5x'"},
        {"1-2-3", "", {}, "Analysis syntax error,near by '1-2-3'"},
        {"a,2", "", {}, "Analysis syntax error,near by 'a'"},
    };
    for (const Case& c : cases) {
        resetFakeConverter();
        setDefaultOptions(options, "help.html");
        options.statusFilePath = folder.path() + "status.log";
        options.outputFolder = folder.path() + "out/";
        options.pageRange = c.range;
        options.showEndMessage = 0;
        const std::string input = document("x.pdf", "pages=10\n");
        ASSERT_EQ(run({input}), BatchOutcome::Ran);
        Lines lines = {"[vellumcast]", "Count=1", "[0000]", "Input=" + input};
        // The Output= line is left out when no page was converted, but the status line is there
        // either way.
        if (!c.outputLine.empty()) lines.push_back("Output=" + folder.path() + "out/" + c.outputLine);
        lines.push_back("Status=Completed.");
        EXPECT_EQ(report, crlfLines(lines)) << c.range;
        Lines converted;
        // Drops the target path, so the page number and the file name are compared.
        for (const std::string& call : callsStartingWith("ConvertPage")) converted.push_back(call.substr(0, call.find(" ->")));
        EXPECT_EQ(converted, c.converted) << c.range;
        // A refused range counts as failed even though its status line says completed, while an
        // accepted range that selects nothing does not count.
        EXPECT_EQ(failed, c.refusal.empty() ? 0 : 1) << c.range;
        EXPECT_EQ(err, c.refusal.empty() ? "" : "Quillmark: " + input + ": the page range is refused: " + c.refusal + "\n")
            << c.range;
    }
}

// A failed first attempt is followed by one with the two passwords exchanged. A document that
// opens at once is not opened again, and after two failures it is reported as failed.
TEST_F(BatchDriverTest, PasswordsAreTriedInBothOrders) {
    struct Case {
        const char* description;
        // For each attempt, what the password given as owner and the one given as user really
        // match, then the result.
        Lines opens;
        const char* status;
    } cases[] = {
        // -u alpha -n beta: password 1 is tried as the owner password, password 2 as the user password.
        {"owner=alpha\nuser=beta\n", {"owner user -> handle"}, "Status=Completed."},
        {"owner=beta\nuser=alpha\n", {"user owner -> -4", "owner user -> handle"}, "Status=Completed."},
        {"user=alpha\n", {"user other -> -4", "other user -> handle"}, "Status=Completed."},
        {"owner=gamma\n", {"other other -> -4", "other other -> -4"}, "Status=False, damaged or restricted."},
        {"pages=1\n", {"empty empty -> handle"}, "Status=Completed."},
    };
    for (const Case& c : cases) {
        resetFakeConverter();
        setDefaultOptions(options, "help.html");
        options.statusFilePath = folder.path() + "status.log";
        options.showEndMessage = 0;
        // Without passwords there is a single attempt with both empty.
        if (std::string(c.description) != "pages=1\n") {
            options.firstPassword = "alpha";
            options.secondPassword = "beta";
        }
        const std::string input = document("p.pdf", c.description);
        ASSERT_EQ(run({input}), BatchOutcome::Ran);
        Lines opens;
        // Skips the five characters of ".pdf " to keep just the part after the file name.
        for (const std::string& call : callsStartingWith("OpenDocument")) opens.push_back(call.substr(call.find(".pdf ") + 5));
        EXPECT_EQ(opens, c.opens) << c.description;
        EXPECT_NE(report.find(std::string(c.status) + "\r\n"), std::string::npos) << c.description;
        // The passwords must not leak into the report, whether or not the document opened.
        EXPECT_EQ(report.find("alpha"), std::string::npos);
        EXPECT_EQ(report.find("beta"), std::string::npos);
    }
}

// The message follows from the failed files: none gives "Completed." on standard output, some
// gives "One or more file false." and, when each of them failed, "False." on standard error.
// Switching it off does not change the count.
TEST_F(BatchDriverTest, FinalMessage) {
    struct Case {
        Lines descriptions;
        int showEndMessage;
        const char* out;
        std::string err;
        int failed;
    } cases[] = {
        {{"pages=1\n", "pages=2\n"}, 1, "Quillmark: Completed.\n", "", 0},
        {{"pages=1\n", "open=-99\n"}, 1, "", "Quillmark: One or more file false.\n", 1},
        {{"open=-3\n", "pages=0\n"}, 1, "", "Quillmark: False.\n", 2},
        {{"pages=2\nfail=1,2\n"}, 1, "",
         "Quillmark: " + folder.path() + "a.pdf page 1: fake failure\nQuillmark: " + folder.path() +
             "a.pdf page 2: fake failure\nQuillmark: False.\n",
         1},
        {{"open=-3\n", "pages=0\n"}, 0, "", "", 2},
        {{"pages=1\n"}, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        resetFakeConverter();
        options.showEndMessage = c.showEndMessage;
        Lines inputs;
        for (size_t i = 0; i < c.descriptions.size(); ++i) {
            // The files are named a.pdf, b.pdf and so on by position, which the expected messages
            // rely on.
            inputs.push_back(document(std::string(1, char('a' + i)) + ".pdf", c.descriptions[i]));
        }
        ASSERT_EQ(run(inputs), BatchOutcome::Ran);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(failed, c.failed);
    }
}

// Relative names are refused, and so is "~", which is not expanded here. A line break is refused
// even in an absolute path. An accepted folder is created with its missing parents, and a slash at
// its end is not doubled.
TEST_F(BatchDriverTest, OutputFolderCheck) {
    struct Case {
        std::string folder;
        bool accepted;
        std::string created;  // a folder that must exist afterwards
    } cases[] = {
        {"out", false, ""},
        {"./out", false, ""},
        {"~/out", false, ""},
        {folder.path() + "a/b\nc/", false, ""},
        {folder.path() + "deep/er/out", true, folder.path() + "deep/er/out/"},
        {folder.path() + "slash/", true, folder.path() + "slash/"},
    };
    const std::string input = document("x.pdf", "pages=1\n");
    for (const Case& c : cases) {
        resetFakeConverter();
        // Removes the report of the case before while options still holds its path; otherwise a
        // refused case would read it and not see "(none)". Removing a file that is not there does
        // no harm.
        std::filesystem::remove(options.statusFilePath);
        setDefaultOptions(options, "help.html");
        options.statusFilePath = folder.path() + "status.log";
        options.showEndMessage = 0;  // the refusal is shown even so
        options.outputFolder = c.folder;
        BatchOutcome outcome = run({input});
        if (c.accepted) {
            EXPECT_EQ(outcome, BatchOutcome::Ran) << c.folder;
            EXPECT_TRUE(std::filesystem::is_directory(c.created)) << c.folder;
            EXPECT_EQ(err, "");
            EXPECT_NE(report.find("Output=" + c.created + "x0001.gif\r\n"), std::string::npos) << report;
        } else {
            EXPECT_EQ(outcome, BatchOutcome::InvalidOutputPath) << c.folder;
            // Chooses between the two reasons for a refusal: the one case with a line break is an
            // absolute path, so it gets the other text.
            const bool lineBreak = c.folder.find('\n') != std::string::npos;
            EXPECT_EQ(err, "Quillmark: Invalid output path.\nQuillmark: " +
                               (lineBreak ? "The output folder name holds a line break: " + folder.path() + "a/b\\nc/"
                                          : "The output folder must be an absolute path (beginning with /): " + c.folder) +
                               "\n");
            // The refusal comes before any work: no report is written and the converter is not
            // called.
            EXPECT_EQ(report, "(none)");
            EXPECT_TRUE(fakeConverterCalls().empty());
        }
    }
}

TEST_F(BatchDriverTest, StatusFile) {
    const std::string input = document("x.pdf", "pages=1\n");
    options.showEndMessage = 0;

    // Its folder chain is created, and an older file is replaced, not appended to.
    options.statusFilePath = folder.path() + "logs/deeper/run.log";
    // The old content would show up in the comparison if the report were appended to it.
    writeFile(options.statusFilePath, std::string(500, 'z'));
    ASSERT_EQ(run({input}), BatchOutcome::Ran);
    EXPECT_EQ(report, crlfLines({"[vellumcast]", "Count=1", "[0000]", "Input=" + input,
                                 "Output=" + folder.path() + "x0001.gif", "Status=Completed."}));

    // -l off writes none.
    options.statusFileOn = 0;
    // A path not used before, so that "(none)" cannot be hidden by the report just written.
    options.statusFilePath = folder.path() + "off.log";
    ASSERT_EQ(run({input}), BatchOutcome::Ran);
    EXPECT_EQ(report, "(none)");

    // A file that cannot be written is said so.
    options.statusFileOn = 1;
    // This is the folder created above for the first report, so writing a file at that path fails.
    options.statusFilePath = folder.path() + "logs";
    ASSERT_EQ(run({input}), BatchOutcome::Ran);
    EXPECT_EQ(err, "Quillmark: Cannot write the status file " + folder.path() + "logs: Is a directory.\n");
    EXPECT_TRUE(statusFileFailed);

    // An earlier report stays whole until the new one is complete: a write that fails (past the file-size
    // limit) leaves it as it was, and no temporary file behind.
    options.statusFilePath = folder.path() + "kept/run.log";
    writeFile(options.statusFilePath, "the earlier report\r\n");
    options.outputFolder = folder.path() + "out/";
    // The two names of 60 characters each appear in an Input= and an Output= line, 240 characters
    // in all, which puts the report over the limit of 200 bytes.
    const std::string first = document(std::string(60, 'p') + ".pdf", "pages=1\n");
    const std::string second = document(std::string(60, 'q') + ".pdf", "pages=1\n");
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Just the soft limit is lowered, as a process without privileges could not raise a
        // lowered hard limit again.
        rlimit lowered = saved;
        lowered.rlim_cur = 200;  // the page files and the message are smaller, the report is not
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with "File too large" instead, so it is set before the limit is lowered
        // and restored after the limit is back.
        auto previous = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lowered);
        run({first, second});
        // Restored before the checks, so that test output and later files are not cut at 200
        // bytes.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(err, "Quillmark: Cannot write the status file " + options.statusFilePath + ": File too large.\n");
    EXPECT_EQ(report, "the earlier report\r\n");
    // A temporary file left beside the report would be listed here.
    EXPECT_EQ(folderEntries(folder.path() + "kept"), Lines{"run.log"});
    EXPECT_TRUE(statusFileFailed);
}

}  // namespace
