/*
 * Carries a run from argv to the exit status. The arguments are joined into one string, parsed
 * into a CommandLineOptions, and the inputs listed there are collected and run by a BatchDriver,
 * whose outcome and counters decide the status. Defaults have to be set before parsing, and
 * collecting has to come before runBatch. The joined string may hold passwords, so it is sized
 * once and wiped right after parsing.
 */
#include "frontend/ProgramEntry.h"

#include "frontend/BatchDriver.h"
#include "frontend/CommandLineOptions.h"
#include "frontend/CommandLineParser.h"
#include "frontend/Messages.h"
#include "frontend/PathHelpers.h"
#include "frontend/SecretText.h"
#include "frontend/StopSignal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// An argument wholly in double quotes, with none inside ("-secret"), is a quoted value of the command line:
// the way to give a value that begins with a dash.
bool wholeQuoted(const char* argument) {
    // The minimum of 2 keeps a lone quote from serving as both ends and keeps length - 2 from
    // wrapping below zero.
    const size_t length = std::strlen(argument);
    return length >= 2 && argument[0] == '"' && argument[length - 1] == '"' &&
           std::memchr(argument + 1, '"', length - 2) == nullptr;
}

}  // namespace

bool joinArguments(int argc, const char* const* argv, std::string& tail, int& badIndex) {
    wipeSecret(tail);
    // Sized first, so that no growing copy of a password is left behind in freed memory.
    size_t length = 0;
    for (int i = 1; i < argc; ++i) {
        // Checked for every argument before anything is appended, so a refusal leaves tail empty.
        if (std::strchr(argv[i], '"') && !wholeQuoted(argv[i])) {
            badIndex = i;
            return false;
        }
        // The 3 covers two added quotes and one separating blank: "a b" needs at most 3 + 3 = 6
        // characters.
        length += std::strlen(argv[i]) + 3;
    }
    tail.reserve(length);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        // Only the space character calls for quotes, and an argument that already carries its own
        // is not wrapped again. The elements -o and /tmp/my out become -o "/tmp/my out".
        const bool blank = std::strchr(argv[i], ' ') != nullptr && !wholeQuoted(argv[i]);
        if (blank) tail += '"';
        tail += argv[i];
        if (blank) tail += '"';
    }
    return true;
}

std::string usageText(const std::string& helpPath) {
    const int variant = compiledProductVariant();
    std::string text =
        "Usage: quillmark -i INPUT [-i INPUT ...] [options]\n"
        "Renders the pages of PDF files to image files, one file per page, and writes a status report.\n"
        "\n"
        "  -i PATH      a PDF file, or a folder whose .pdf files are all converted (repeatable)\n"
        "  -o FOLDER    absolute output folder, created when missing (default: beside each input)\n"
        "  -e PAGES     pages to convert, such as 1,3-5,-2,8- (default: every page)\n"
        "  -u TEXT      first password\n"
        "  -n TEXT      second password (both orders are tried)\n";
    // Only the -t and -b lines depend on the product variant; they have to agree with what
    // outputTypeFromName and acceptedBitDepth take.
    if (variant == 1) {
        text +=
            "  -t TYPE      output type: BMP GIF JPG JPEG PNG ICO TGA PCX WBMP WMF JP2 JPC PGX PNM RAS JBG\n"
            "               MNG SKA DCX EMF; any other name gives JPEG (default GIF)\n"
            "  -b DEPTH     bit depth: 1, 3 (16 greys), 4, 7 (256 greys), 8 or 24; else 24 (default 24)\n";
    } else {
        text += "  -t TYPE      ignored: this edition writes GIF files\n";
        if (variant == 2) {
            text += "  -b DEPTH     bit depth: 7 (256 greys) or 8; else 8 (default 24)\n";
        } else {
            text += "  -b DEPTH     bit depth: 1, 3 (16 greys), 4, 7 (256 greys) or 8; else 8 (default 24)\n";
        }
    }
    text +=
        "  -c NAME      TIFF compression: NONE LZW JPEG (or JPG) PACKBITS G4 G3 RLE; else JPEG (default JPEG)\n"
        "  -m           all pages of a document in one multi-page TIFF file\n"
        "  -q N         quality 1..100 (default 75)\n"
        "  -x N         horizontal resolution 72..600 dpi (default 100)\n"
        "  -y N         vertical resolution 72..600 dpi (default 100)\n"
        "  -z N         zoom 50..200 percent (default 100)\n"
        "  -w N         width 10..5000 pixels, used together with -h\n"
        "  -h N         height 10..5000 pixels, used together with -w\n"
        "  -g N         rotation 0, 90, 180 or 270 degrees; anything else gives 0 (default 0)\n"
        "  -l off|PATH  no status file, or its path (default: YEAR_MM_DD.log beside the program)\n"
        "  -a           no message at the end of the run\n"
        "  -v           open the output folder at the end (in a desktop session)\n"
        "  -?           this text (quote it in the shell: '-?')\n"
        "\n"
        "Values holding blanks go in double quotes. A value that begins with - (a password) is given in\n"
        "double quotes that the shell keeps: -u '\"-secret\"'. A page range that begins with - is taken as\n"
        "it is: -e -4.\n"
        "Exit status: 0 every file completed, 1 a file failed or the status file could not be written, 2 nothing\n"
        "ran because of the command line, 130 and 143 stopped by SIGINT and SIGTERM.\n"
        "More help: " +
        helpPath + "\n";
    return text;
}

void openFolderInDesktop(const std::string& folder) {
    if (folder.empty()) return;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no session, just like a missing one.
    if (!(display && *display) && !(wayland && *wayland)) return;
    std::string program = "xdg-open";
    std::string argument = folder;
    // The spawn call wants writable character pointers, hence the local string copies. No shell is
    // involved, so blanks or quotes in the folder name need no escaping.
    char* const args[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, args, environ) != 0) return;
    int status = 0;
    // Reaps the child so that no zombie remains; the program waits here until xdg-open itself
    // exits.
    waitpid(child, &status, 0);
}

int runProgram(int argc, const char* const* argv) {
    CommandLineOptions options;
    setDefaultOptions(options, pathBesideProgram("help.html"));

    std::string tail;
    int badIndex = 0;
    if (!joinArguments(argc, argv, tail, badIndex)) {
        // The argument itself is not shown: it may be a password.
        showMessage(MessageKind::Error, "Argument " + std::to_string(badIndex) +
                                            " holds a double quote, which the command line cannot carry.");
        return 2;
    }
    CommandLineParser parser(options);
    const int parsed = parser.parseCommandLine(tail);
    wipeSecret(tail);
    // Help does not end the run by itself: with -? beside inputs, the text is printed and the
    // conversion still follows. Only an empty command line, where parsed is 0, stops below with
    // status 0.
    if (parser.helpRequested()) {
        std::fputs(usageText(options.helpPath).c_str(), stdout);
        std::fflush(stdout);
    }
    if (!parsed) return 0;

    BatchDriver driver(options);
    // Installed before inputs are collected, so a signal during that step is noted too instead of
    // ending the process.
    catchStopSignals();
    for (const std::string& input : options.inputList) driver.collectInput(input);
    switch (driver.runBatch()) {
    case BatchOutcome::NothingToDo:
        // -? on its own asks for help only.
        return parser.helpRequested() && options.inputList.empty() ? 0 : 2;
    case BatchOutcome::InvalidOutputPath:
        return 2;
    case BatchOutcome::Ran:
        break;
    }
    // Stopped by a signal: the shell's status for it.
    if (driver.stoppedBy()) return 128 + driver.stoppedBy();
    if (options.openOutputFolder) openFolderInDesktop(options.outputFolder);
    // The conditional binds more loosely than ||, so any one of the three conditions gives 1.
    return driver.failedFiles() > 0 || driver.skippedInputs() > 0 || driver.statusFileFailed() ? 1 : 0;
}
