// qmtool trace FILE PAGE [--user P] [--owner P] [--dpi N] [--count] [--only NAME,NAME...]: the output-device
// calls of one page (or of every page with PAGE "all"), one line per call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Memory.h"
#include "engine/core/Page.h"
#include "engine/core/PdfDocument.h"
#include "engine/graphics/ContentInterpreter.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/PasswordOptions.h"
#include "tools/qmtool/PageTrace.h"
#include "tools/qmtool/RecordingDevice.h"

namespace {

const char* usage = "usage: qmtool trace FILE PAGE|all [--user P] [--owner P] [--dpi N] [--count] [--only NAMES]\n";

// Returns 0 when the pages were traced, 1 when the document cannot be opened or memory runs out,
// and 2 for bad arguments or a page out of range.
int traceCommand(const std::vector<std::string>& args) {
    std::string path, pageText;
    qmtool::PasswordOptions passwords;
    double dpi = 72;
    bool countOnly = false;
    std::vector<std::string> only;
    for (size_t i = 0; i < args.size(); ++i) {
        if (passwords.take(args, &i)) continue;
        if (args[i] == "--dpi" && i + 1 < args.size()) {
            dpi = std::atof(args[++i].c_str());
        } else if (args[i] == "--count") {
            countOnly = true;
        } else if (args[i] == "--only" && i + 1 < args.size()) {
            std::string list = args[++i];
            size_t start = 0;
            // Splits at commas and skips empty names, so "a,,b" gives a and b. At the end comma
            // equals the list size, and start then passes it, which ends the loop.
            while (start <= list.size()) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                if (comma > start) only.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (path.empty()) {
            path = args[i];
        } else if (pageText.empty()) {
            pageText = args[i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    // Written as a negation so that NaN is refused too. Text that is not a number comes out of
    // atof as 0 and is refused as well.
    if (path.empty() || pageText.empty() || !(dpi > 0)) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        PdfDocument document(new ByteString(path.c_str()), passwords.owner.get(), passwords.user.get());
        // Done before the isOk() test so that the early return is covered too.
        passwords.wipe();
        if (!document.isOk()) {
            std::printf("error %d\n", int(document.errorCode()));
            return 1;
        }
        int pages = document.catalog()->numPages();
        int first = 1, last = pages;
        if (pageText != "all") {
            // Text that is not a number becomes 0 and fails the range test below.
            first = last = std::atoi(pageText.c_str());
            if (first < 1 || first > pages) {
                std::fprintf(stderr, "qmtool trace: page %s out of range 1..%d\n", pageText.c_str(), pages);
                return 2;
            }
        }
        for (int n = first; n <= last; ++n) {
            // A new device for each page starts the call count at zero.
            RecordingDevice device;
            device.setFilter(only);
            // With --count nothing is echoed; the lines collect in the device's log and go away
            // with it. The printed count covers all calls, even those --only filters out.
            if (!countOnly) device.setEcho(stdout);
            auto start = std::chrono::steady_clock::now();
            tracePage(document, n, dpi, &device);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (countOnly) std::printf("page %d calls %zu ms %.0f\n", n, device.callCount(), ms);
            // Pushes out each page's lines before the next page starts, so finished pages are
            // already written if a later one stops the program.
            std::fflush(stdout);
        }
    } catch (const GMemException&) {
        std::printf("out of memory\n");
        return 1;
    }
    return 0;
}

} // namespace

QMTOOL_COMMAND("trace", "FILE PAGE|all [--user P] [--owner P] [--dpi N] [--count] [--only NAMES]", traceCommand);
