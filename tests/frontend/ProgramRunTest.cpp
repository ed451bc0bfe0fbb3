// Runs the program itself, built against the stand-in converter, and checks what a user sees: the files
// written, the status file byte for byte, the message lines and the exit status.
#include "frontend/CommandLineOptions.h"
#include "tests/frontend/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the program declare this itself.
extern char** environ;

namespace {

using Lines = std::vector<std::string>;

// The build gives the path of the program under test. It must stay above programFolder, which is
// computed from it during the same start-up.
const std::string program = QM_FAKE_PROGRAM;
// Keeps the trailing slash, so names can be added directly. A path without a slash gives an empty
// folder, since npos + 1 wraps to 0.
const std::string programFolder = program.substr(0, program.rfind('/') + 1);

// A status of -1 means the program never started. A normal exit gives 0 to 255, and an end by a
// signal gives 1000 or more, so the three cannot be confused.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

class ProgramRunTest : public ::testing::Test {
protected:
    // Runs the program with args; env entries ("NAME=value") are added to an environment without a desktop
    // session. The stand-in's call log goes to calls.log.
    ProgramResult run(const Lines& args, const Lines& env = {}) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            // The name keeps its '=', so a longer variable that merely begins with the same
            // letters does not match. Variables given in env are dropped here and added below,
            // which leaves one entry for each and not two competing ones.
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = name == "DISPLAY=" || name == "WAYLAND_DISPLAY=" || name == "QM_FAKE_CONVERTER_LOG=";
            for (const std::string& entry : env) replaced = replaced || entry.rfind(name, 0) == 0;
            if (!replaced) environment.push_back(text);
        }
        environment.push_back("QM_FAKE_CONVERTER_LOG=" + callsPath());
        for (const std::string& entry : env) environment.push_back(entry);

        // posix_spawn takes pointers to non-const char, hence the casts. The strings belong to
        // program and args, which outlive the call. No shell is involved, so blanks and quotes in
        // an argument reach the program as they stand.
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        // Taken only when environment is complete: a later push_back could move the strings and
        // leave these pointers dangling.
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        // Both files lie in the test's own folder, so a listing of that folder shows them too.
        const std::string outPath = folder.path() + "stdout.txt", errPath = folder.path() + "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncating makes each result hold the output of its own run. The call log differs: the
        // fake converter appends to it, so it grows over the runs of one test.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Makes the test folder the working folder, so a relative path given to the program
        // resolves there and not where the tests were started.
        posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
        pid_t child = 0;
        ProgramResult result;
        int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << program;
        // EXPECT_EQ does not leave the function. Without this return, child could still be 0, and
        // waitpid would then wait for any child in the process group.
        if (spawned != 0) return result;
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    // The description is a list of key=value lines that the fake converter reads in place of PDF
    // content. The name may hold folders, which are created. Returns the full path, ready to be
    // used as an argument.
    std::string document(const std::string& name, const std::string& description) {
        writeFile(folder.path() + name, description);
        return folder.path() + name;
    }

    std::string callsPath() const { return folder.path() + "calls.log"; }
    std::string logPath() const { return folder.path() + "status.log"; }
    // The "(none)" text tells a missing report from an empty one in a failure message.
    std::string report() const { return fileExists(logPath()) ? readFile(logPath()) : "(none)"; }

    TemporaryFolder folder;
};

// b.pdf is created before a.pdf, yet the report must list a.pdf first, and notes.txt must be left
// out although it lies in the same folder. The output folder does not exist beforehand.
TEST_F(ProgramRunTest, FolderOfDocumentsGivesExactReportAndFiles) {
    document("in/b.pdf", "pages=1\n");
    document("in/a.pdf", "pages=3\n");
    document("in/notes.txt", "pages=1\n");
    const std::string out = folder.path() + "out/";
    ProgramResult r = run({"-i", folder.path() + "in", "-o", folder.path() + "out", "-l", logPath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Quillmark: Completed.\n");
    EXPECT_EQ(r.err, "");
    const std::string in = folder.path() + "in/";
    EXPECT_EQ(report(), "[vellumcast]\r\nCount=2\r\n"
                        "[0000]\r\nInput=" + in + "a.pdf\r\nOutput=" + out + "a0001 - a0003.gif\r\nStatus=Completed.\r\n"
                        "[0001]\r\nInput=" + in + "b.pdf\r\nOutput=" + out + "b0001.gif\r\nStatus=Completed.\r\n");
    EXPECT_EQ(folderEntries(out), (Lines{"a0001.gif", "a0002.gif", "a0003.gif", "b0001.gif"}));
    // The fake writes the page number into the file, so this shows that the name and the page
    // belong together.
    EXPECT_EQ(readFile(out + "a0002.gif"), "page 2\n");
    const std::string calls = readFile(callsPath());
    // Cuts the log at the first page conversion, which leaves the set-up calls for the first
    // document. Their order and values are compared exactly, so a change to the program's defaults
    // shows up here.
    EXPECT_EQ(calls.substr(0, calls.find("ConvertPage")),
              "OpenDocument " + in + "a.pdf empty empty -> handle\n"
              "GetPageCount -> 3\n"
              "SetProperty 7 100\nSetProperty 8 100\nSetProperty 10 2\nSetProperty 5 2\nSetProperty 9 75\n"
              "SetProperty 6 24\n"
              "SetProperty 91 function\nSetProperty 92 function\n"
              "SetProperty 1 " + out + "\n");
}

TEST_F(ProgramRunTest, EveryStatusTextBesideTheInputs) {
    const std::string d = folder.path() + "docs/";
    // The documents with a failure stand between good ones, and after.pdf comes last to show that
    // the run goes on past them. No password is given, so locked.pdf cannot be opened.
    const Lines inputs = {
        document("docs/multi.pdf", "pages=3\n"),   document("docs/one.pdf", "pages=1\n"),
        document("docs/locked.pdf", "owner=x\n"),  document("docs/partly.pdf", "pages=2\nfail=1\n"),
        document("docs/empty.pdf", "pages=0\n"),   document("docs/after.pdf", "pages=1\n"),
    };
    Lines args = {"-l", logPath()};
    for (const std::string& input : inputs) {
        args.push_back("-i");
        args.push_back(input);
    }
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Quillmark: " + d + "partly.pdf page 1: fake failure\nQuillmark: One or more file false.\n");
    // For partly.pdf the Output= line still spans both names although page 1 failed. The folder
    // listing below shows that only partly0002.gif exists: a failed page keeps its number and
    // leaves a gap.
    EXPECT_EQ(report(), "[vellumcast]\r\nCount=6\r\n"
                        "[0000]\r\nInput=" + d + "multi.pdf\r\nOutput=" + d + "multi0001 - multi0003.gif\r\n"
                        "Status=Completed.\r\n"
                        "[0001]\r\nInput=" + d + "one.pdf\r\nOutput=" + d + "one0001.gif\r\nStatus=Completed.\r\n"
                        "[0002]\r\nInput=" + d + "locked.pdf\r\nStatus=False, damaged or restricted.\r\n"
                        "[0003]\r\nInput=" + d + "partly.pdf\r\nOutput=" + d + "partly0001 - partly0002.gif\r\n"
                        "Status=One or more pages false.\r\n"
                        "[0004]\r\nInput=" + d + "empty.pdf\r\nStatus=False, damaged or restricted.\r\n"
                        "[0005]\r\nInput=" + d + "after.pdf\r\nOutput=" + d + "after0001.gif\r\n"
                        "Status=Completed.\r\n");
    EXPECT_EQ(folderEntries(d), (Lines{"after.pdf", "after0001.gif", "empty.pdf", "locked.pdf", "multi.pdf",
                                       "multi0001.gif", "multi0002.gif", "multi0003.gif", "one.pdf", "one0001.gif",
                                       "partly.pdf", "partly0002.gif"}));

    // A range that selects no page completes without an Output= line.
    ProgramResult none = run({"-i", inputs[0], "-e", "3-1", "-l", logPath()});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(report(), "[vellumcast]\r\nCount=1\r\n[0000]\r\nInput=" + d + "multi.pdf\r\nStatus=Completed.\r\n");
}

TEST_F(ProgramRunTest, ExitStatusAndMessages) {
    const std::string good = document("good.pdf", "pages=2\n");
    const std::string bad = document("bad.pdf", "open=-3\n");
    const std::string empty = document("empty.pdf", "pages=0\n");
    const std::string text = document("notes.txt", "pages=1\n");
    const std::string out = folder.path() + "out";
    // In these cases, status 0 goes with a run in which all went well, 1 with a failed or skipped
    // input or an unwritable report, and 2 with a command line that starts no conversion. The -a
    // option drops the closing Completed or False lines, but the lines about skipped inputs and a
    // refused output folder still appear.
    struct Case {
        Lines args;
        int status;
        std::string out;
        std::string err;
        bool reportWritten;
    } cases[] = {
        {{"-i", good, "-l", logPath()}, 0, "Quillmark: Completed.\n", "", true},
        {{"-i", good, "-i", bad, "-l", logPath()}, 1, "", "Quillmark: One or more file false.\n", true},
        {{"-i", bad, "-i", empty, "-l", logPath()}, 1, "", "Quillmark: False.\n", true},
        {{"-a", "-i", bad, "-l", logPath()}, 1, "", "", true},
        {{"-a", "-i", good, "-l", logPath()}, 0, "", "", true},
        // An input that gives no file is named; alone nothing runs, beside a good one the run failed.
        {{"-i", text, "-l", logPath()}, 2, "",
         "Quillmark: Skipped \"" + text + "\": not a PDF file (the name does not end in .pdf).\n", false},
        {{"-i", folder.path() + "missing.pdf", "-l", logPath()}, 2, "",
         "Quillmark: Skipped \"" + folder.path() + "missing.pdf\": No such file or directory.\n", false},
        {{"-i", folder.path() + "missing.pdf", "-i", good, "-l", logPath()}, 1, "",
         "Quillmark: Skipped \"" + folder.path() + "missing.pdf\": No such file or directory.\n"
         "Quillmark: One or more file false.\n", true},
        {{"-a", "-i", text, "-i", good, "-l", logPath()}, 1, "",
         "Quillmark: Skipped \"" + text + "\": not a PDF file (the name does not end in .pdf).\n", true},
        {{"-x", "300"}, 2, "", "", false},
        // A refused page range converts nothing: said, and a failed file.
        {{"-i", good, "-e", "5x", "-l", logPath()}, 1, "",
         "Quillmark: " + good + ": the page range is refused: Analysis syntax error,near by '5x'\n"
         "Quillmark: False.\n", true},
        {{"-i", good, "-e", "1-2-3", "-l", logPath()}, 1, "",
         "Quillmark: " + good + ": the page range is refused: Analysis syntax error,near by '1-2-3'\n"
         "Quillmark: False.\n", true},
        {{"-i", good, "-o", "out", "-l", logPath()}, 2, "",
         "Quillmark: Invalid output path.\n"
         "Quillmark: The output folder must be an absolute path (beginning with /): out\n", false},
        {{"-a", "-i", good, "-o", "rel/out", "-l", logPath()}, 2, "",
         "Quillmark: Invalid output path.\n"
         "Quillmark: The output folder must be an absolute path (beginning with /): rel/out\n", false},
        {{"-u", "pass\"word", "-i", good, "-l", logPath()},
         2, "", "Quillmark: Argument 2 holds a double quote, which the command line cannot carry.\n", false},
        // A report that cannot be written fails the run.
        {{"-i", good, "-o", out, "-l", folder.path()}, 1, "Quillmark: Completed.\n",
         "Quillmark: Cannot write the status file " + folder.path() + ": Is a directory.\n", false},
        {{"-i", good, "-o", out, "-l", folder.path() + "notes.txt/run.log"}, 1, "Quillmark: Completed.\n",
         "Quillmark: Cannot write the status file " + folder.path() + "notes.txt/run.log: Not a directory.\n", false},
    };
    for (const Case& c : cases) {
        // A report left by the case before would make a run that writes none look as if it had.
        // Removing a file that is not there is no error.
        std::filesystem::remove(logPath());
        ProgramResult r = run(c.args);
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_EQ(fileExists(logPath()), c.reportWritten) << shown;
    }
}

TEST_F(ProgramRunTest, HelpPrintsTheUsageText) {
    const std::string good = document("good.pdf", "pages=1\n");
    const std::string helpLine = "More help: " + programFolder + "help.html\n";
    ProgramResult none = run({});
    EXPECT_EQ(none.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(none.out.rfind("Usage: quillmark -i INPUT", 0), 0u) << none.out;
    EXPECT_NE(none.out.find(helpLine), std::string::npos) << none.out;
    EXPECT_EQ(none.err, "");
    EXPECT_TRUE(fileExists(programFolder + "help.html"));

    // One empty argument counts as no arguments at all: the same text and status 0.
    ProgramResult blank = run({""});
    EXPECT_EQ(blank.status, 0);
    EXPECT_EQ(blank.out, none.out);

    // An argument of blanks is quoted, so the line is not empty: a stray word, and nothing to do.
    ProgramResult blanks = run({"  "});
    EXPECT_EQ(blanks.status, 2);
    // Joining the two streams checks with one comparison that both are empty.
    EXPECT_EQ(blanks.out + blanks.err, "");

    ProgramResult asked = run({"-?"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, none.out);

    // With -? the options after it still run.
    ProgramResult both = run({"-?", "-i", good, "-l", logPath()});
    EXPECT_EQ(both.status, 0);
    // The usage text must come first and be unchanged, with the message of the conversion after
    // it.
    EXPECT_EQ(both.out, none.out + "Quillmark: Completed.\n");
    EXPECT_TRUE(fileExists(logPath()));

    // How to give values that begin with a dash.
    EXPECT_NE(none.out.find("-u '\"-secret\"'"), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("-e -4"), std::string::npos) << none.out;

    // Every option letter is in the text.
    for (const char* option : {"-i", "-o", "-e", "-u", "-n", "-t", "-b", "-c", "-m", "-q", "-x", "-y", "-z", "-w",
                               "-h", "-g", "-l", "-a", "-v", "-?"}) {
        // The line break and two blanks before the option, and the blank after it, demand an entry
        // at the start of its own line. A mention of the option inside a sentence does not count.
        EXPECT_NE(none.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
}

TEST_F(ProgramRunTest, RangeBeginningWithADash) {
    const std::string input = document("x.pdf", "pages=3\n");
    // After -e, "-2" must be read as the range from the first page to page 2 and not as an option.
    // Of the three pages only two files appear in the listing, beside the four files that the test
    // run itself leaves in the folder.
    ProgramResult r = run({"-i", input, "-e", "-2", "-l", logPath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folderEntries(folder.path()), (Lines{"calls.log", "status.log", "stderr.txt", "stdout.txt", "x.pdf",
                                                  "x0001.gif", "x0002.gif"}));
}

// An output file written twice in one run (the later pages replace the earlier ones) is warned about; the
// run still completes, as the report says.
TEST_F(ProgramRunTest, AFileWrittenTwiceIsWarnedAbout) {
    // Both inputs are named x.pdf, so they collide only when they share an output folder. With 2
    // and 3 pages, x0001.gif and x0002.gif are written twice in either order, hence one file named
    // and "1 more".
    const std::string a = document("a/x.pdf", "pages=2\n"), b = document("b/x.pdf", "pages=3\n");
    const std::string other = document("b/y.pdf", "pages=1\n");
    const std::string out = folder.path() + "out/";
    struct Case {
        Lines args;
        std::string warning;  // empty: none
    } cases[] = {
        {{"-i", a, "-i", b, "-o", out}, b + " wrote over " + out + "x0001.gif and 1 more files written earlier in this run."},
        {{"-i", b, "-i", a, "-o", out + "./"}, a + " wrote over " + out + "x0001.gif and 1 more files written earlier in this run."},
        {{"-i", a, "-i", a}, a + " wrote over " + folder.path() + "a/x0001.gif and 1 more files written earlier in this run."},
        {{"-i", a, "-i", b}, ""},
        {{"-i", a, "-i", other, "-o", out}, ""},
    };
    // The cases share their folders, so the last two find files of the same names from earlier
    // runs. They expect no warning, which shows that only files written in the current run count.
    for (const Case& c : cases) {
        Lines args = c.args;
        args.insert(args.end(), {"-l", logPath()});
        ProgramResult r = run(args);
        EXPECT_EQ(r.status, 0) << c.warning;
        EXPECT_EQ(r.out, "Quillmark: Completed.\n");
        EXPECT_EQ(r.err, c.warning.empty() ? "" : "Quillmark: " + c.warning + "\n");
    }
}

// SIGINT or SIGTERM ends the run after the page it came in: the report holds the files done, and the exit
// status is the shell's for the signal.
TEST_F(ProgramRunTest, AStopSignalEndsTheRunWithItsReport) {
    struct Case {
        const char* description;
        int status;
        const char* name;
    } cases[] = {
        {"pages=3\nsigint=2\n", 130, "SIGINT"},
        {"pages=3\nsigterm=2\n", 143, "SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the files of the SIGINT case would still be there and could hide a missing
        // page in the SIGTERM case.
        std::filesystem::remove_all(folder.path() + "out");
        const std::string first = document("a.pdf", c.description), second = document("b.pdf", "pages=1\n");
        ProgramResult r = run({"-i", first, "-i", second, "-o", folder.path() + "out", "-l", logPath()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("Quillmark: Stopped by ") + c.name +
                             "; the status file lists the files done.\nQuillmark: False.\n");
        // Count=2 gives the inputs planned, but only the first has an entry because b.pdf was
        // never begun. The Output= line names the whole span up to a0003, though the listing below
        // ends at a0002.
        EXPECT_EQ(report(), crlfLines({"[vellumcast]", "Count=2", "[0000]", "Input=" + first,
                                       "Output=" + folder.path() + "out/a0001 - a0003.gif",
                                       "Status=One or more pages false."}));
        EXPECT_EQ(folderEntries(folder.path() + "out"), (Lines{"a0001.gif", "a0002.gif"}));
    }
}

TEST_F(ProgramRunTest, ArgumentsWithBlanksStayWhole) {
    const std::string input = document("my docs/in doc.pdf", "pages=2\n");
    const std::string out = folder.path() + "out dir/";
    // The blanks in the input and output paths must survive the joining of all arguments into one
    // command line.
    ProgramResult r = run({"-i", input, "-o", out, "-l", logPath(), "-e", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(report(), crlfLines({"[vellumcast]", "Count=1", "[0000]", "Input=" + input,
                                   "Output=" + out + "in doc0001.gif", "Status=Completed."}));
    // The number in the name counts the pages converted and is not the page's number in the
    // document: page 2, chosen alone, becomes 0001.
    EXPECT_EQ(readFile(out + "in doc0001.gif"), "page 2\n");
}

// Only the last dot begins the extension. Cut at the first dot, both documents would write
// my0001.gif and one would be lost.
TEST_F(ProgramRunTest, DottedNamesDoNotCollide) {
    document("in/my.report.pdf", "pages=2\n");
    document("in/my.summary.pdf", "pages=1\n");
    ProgramResult r = run({"-i", folder.path() + "in", "-l", logPath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folderEntries(folder.path() + "in"),
              (Lines{"my.report.pdf", "my.report0001.gif", "my.report0002.gif", "my.summary.pdf",
                     "my.summary0001.gif"}));
    EXPECT_NE(report().find("Output=" + folder.path() + "in/my.report0001 - my.report0002.gif\r\n"),
              std::string::npos);
}

TEST_F(ProgramRunTest, OutputTypeFollowsTheProductVariant) {
    const std::string input = document("x.pdf", "pages=1\n");
    const std::string out = folder.path() + "out/";
    ProgramResult r = run({"-i", input, "-o", out, "-t", "PNG", "-l", logPath()});
    EXPECT_EQ(r.status, 0);
    // Only variant 1 follows -t PNG. The others still write GIF, and the run completes without a
    // complaint, so the report must name the file really written.
    const std::string file = compiledProductVariant() == 1 ? "x0001.png" : "x0001.gif";
    EXPECT_EQ(folderEntries(out), Lines{file});
    EXPECT_NE(report().find("Output=" + out + file + "\r\n"), std::string::npos) << report();
}

TEST_F(ProgramRunTest, PasswordsAreNeverShown) {
    // The fake opens a document when the owner password comes first or the user password second.
    // Given the other way round both miss, which forces the program to try again with the two
    // exchanged. wrong.pdf matches neither, so the run ends with status 1.
    const std::string input = document("locked.pdf", "owner=s3cr3t-owner\nuser=s3cr3t-user\n");
    const std::string wrong = document("wrong.pdf", "owner=other\n");
    ProgramResult r = run({"-i", input, "-i", wrong, "-n", "s3cr3t-owner", "-u", "s3cr3t-user", "-l", logPath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Quillmark: One or more file false.\n");
    const std::string calls = readFile(callsPath());
    // The swap: first -u as password 1, then -n.
    EXPECT_NE(calls.find("locked.pdf user owner -> -4\nOpenDocument " + input + " owner user -> handle\n"),
              std::string::npos)
        << calls;
    for (const std::string& seen : {r.out, r.err, report()}) EXPECT_EQ(seen.find("s3cr3t"), std::string::npos);

    // A password that begins with a dash, in the quotes the usage text tells of.
    const std::string dashed = document("dashed.pdf", "owner=-s3cr3t\n");
    // No shell strips these quotes, so the program receives them as part of the argument. The
    // password it passes on must be without them, or the fake would log "other" and refuse.
    ProgramResult quoted = run({"-i", dashed, "-u", "\"-s3cr3t\"", "-l", logPath()});
    EXPECT_EQ(quoted.status, 0);
    EXPECT_NE(readFile(callsPath()).find("OpenDocument " + dashed + " owner empty -> handle\n"), std::string::npos);
}

TEST_F(ProgramRunTest, OpenOutputFolderOnlyInADesktopSession) {
    const std::string input = document("x.pdf", "pages=1\n");
    const std::string bin = folder.path() + "bin/";
    const std::string opened = folder.path() + "opened.txt";
    writeFile(bin + "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + opened + "'\n");
    // A file written by writeFile is not executable, and a search of PATH would pass it over.
    chmod((bin + "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::string withBin = "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
    const std::string out = folder.path() + "out";
    // run removes the caller's own display variables, so a case has a desktop session only if its
    // env says so. An empty DISPLAY counts as none, "-vx" is not taken for -v, and -v without an
    // output folder opens nothing.
    struct Case {
        Lines args;
        Lines env;
        std::string opened;
    } cases[] = {
        {{"-v", "-o", out}, {withBin, "DISPLAY=:7"}, out + "/|"},
        {{"-v", "-o", out}, {withBin, "WAYLAND_DISPLAY=wayland-1"}, out + "/|"},
        {{"-v", "-o", out}, {withBin}, ""},
        {{"-v", "-o", out}, {withBin, "DISPLAY="}, ""},
        {{"-o", out}, {withBin, "DISPLAY=:7"}, ""},
        {{"-vx", "-o", out}, {withBin, "DISPLAY=:7"}, ""},
        {{"-v"}, {withBin, "DISPLAY=:7"}, ""},
        {{"-v", "-o", "relative"}, {withBin, "DISPLAY=:7"}, ""},
        // No xdg-open on PATH: nothing happens and the run is unharmed.
        {{"-v", "-o", out}, {"PATH=" + folder.path() + "nothing", "DISPLAY=:7"}, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(opened);
        Lines args = c.args;
        for (const std::string& extra : {std::string("-i"), input, std::string("-l"), logPath()}) args.push_back(extra);
        ProgramResult r = run(args, c.env);
        EXPECT_EQ(fileExists(opened) ? readFile(opened) : "", c.opened) << c.args[0] << " " << c.env.back();
        // The relative folder is refused before any conversion. In every other case the run
        // succeeds, whether or not a folder was opened.
        EXPECT_EQ(r.status, c.args.back() == "relative" ? 2 : 0);
    }
}

TEST_F(ProgramRunTest, DatedStatusFileBesideTheProgram) {
    // Builds the name from the local date. tm_year counts from 1900 and tm_mon from 0, so January
    // is printed as 01.
    auto todaysLog = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::snprintf(name, sizeof name, "%d_%02d_%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        return programFolder + name;
    };
    const std::string input = document("x.pdf", "pages=1\n");
    const std::string before = todaysLog();
    // This log lies beside the program, outside the test folder, so one from another run on the
    // same day may exist and must not be read as this run's.
    std::filesystem::remove(before);
    ProgramResult r = run({"-i", input, "-a"});
    // The name is worked out again because midnight may pass during the run. Whichever of the two
    // files exists is read, and both are removed at the end, since nothing else cleans the
    // program's folder.
    const std::string after = todaysLog();
    EXPECT_EQ(r.status, 0);
    const std::string written = fileExists(before) ? before : after;
    EXPECT_EQ(readFile(written), crlfLines({"[vellumcast]", "Count=1", "[0000]", "Input=" + input,
                                            "Output=" + folder.path() + "x0001.gif", "Status=Completed."}));
    std::filesystem::remove(before);
    std::filesystem::remove(after);
}

}  // namespace
