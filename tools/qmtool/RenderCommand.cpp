// qmtool render FILE PAGES --dpi N [--user P] [--owner P] [--work] -o OUT.ppm: pages through the engine
// alone, as the render session draws them (paper white, anti-aliasing on), written as binary 24-bit PPM
// files. The device keeps RGB rows top-down, the file's own order, so a page is written without a pass
// over its pixels. --work prints what each page's content cost, a line a page:
//   page N objects O runs R work W pixels P areas A saves S dash D
// (objects read from content, content streams run, the two as the page budget counts them, pixels the
// device composited, the same in page areas, the deepest save, the longest dash array).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CommandSettings.h"
#include "tools/qmtool/PasswordOptions.h"
#include "tools/common/PpmFile.h"

namespace {

const char* const usage = "usage: qmtool render FILE PAGES --dpi N [--user P] [--owner P] [--work] -o OUT.ppm\n";

// The render device, printing each page's work when asked.
class WorkReportingDevice : public RasterOutputDevice {
public:
    WorkReportingDevice(bool report, const uint8_t* paper)
        : RasterOutputDevice(ColorMode::Rgb24, 1, false, paper, true, true), report(report) {}
    void pageWorkDone(const PageWork& work) override {
        if (!report) return;
        std::printf("page %d objects %lld runs %lld work %lld pixels %lld areas %.3f saves %d dash %d\n", page,
                    (long long)work.objects, (long long)work.runs, (long long)work.work, (long long)work.pixels, work.pageArea > 0 ? double(work.pixels) / work.pageArea : 0.0,
                    int(work.saveDepth), int(work.dashLength));
    }
    int page = 0;

private:
    bool report;
};

// "7" or "2-5"; false when it is neither.
bool parsePages(const std::string& text, int* first, int* last) {
    char* end = nullptr;
    long a = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    long b = a;
    if (*end == '-') {
        const char* from = end + 1;
        b = std::strtol(from, &end, 10);
        if (end == from) return false;
    }
    if (*end || a < 1 || b < a || b > 1000000) return false;
    *first = int(a);
    *last = int(b);
    return true;
}

std::string outputName(const std::string& pattern, int page) {
    const size_t at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

int renderCommand(const std::vector<std::string>& args) {
    std::string path, pages, out;
    double dpi = 0;
    bool work = false;
    qmtool::PasswordOptions passwords;
    for (size_t i = 0; i < args.size(); ++i) {
        if (passwords.take(args, &i)) continue;
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--dpi" && hasValue) {
            dpi = std::atof(args[++i].c_str());
        } else if (a == "--work") {
            work = true;
        } else if (a == "-o" && hasValue) {
            out = args[++i];
        } else if (path.empty()) {
            path = a;
        } else if (pages.empty()) {
            pages = a;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    int first = 0, last = 0;
    if (path.empty() || out.empty() || !(dpi > 0 && dpi <= 10000) || !parsePages(pages, &first, &last)) {
        std::fputs(usage, stderr);
        return 2;
    }

    qmtool::CommandSettings settings(true);
    int status = 0;
    try {
        PdfDocument document(new ByteString(path.c_str()), passwords.owner.get(), passwords.user.get());
        passwords.wipe();
        if (!document.isOk()) {
            std::fprintf(stderr, "qmtool render: cannot open %s (error %d)\n", path.c_str(), int(document.errorCode()));
            status = 1;
        } else {
            const uint8_t white[3] = {255, 255, 255};
            WorkReportingDevice device(work, white);
            device.beginDocument(document.xref());
            const int count = document.catalog()->numPages();
            std::vector<uint8_t> pixels;
            for (int n = first; n <= last; ++n) {
                if (n > count) {
                    std::fprintf(stderr, "qmtool render: no page %d (the document has %d)\n", n, count);
                    status = 1;
                    break;
                }
                device.page = n;
                try {
                    document.displayPage(&device, n, dpi, dpi, 0, false, true, true);
                } catch (const GMemException&) {
                    std::fprintf(stderr, "qmtool render: page %d: out of memory\n", n);
                    status = 1;
                    continue;
                }
                const std::string name = outputName(out, n);
                if (!ppmfile::write(device.getBitmap(), name, pixels)) {
                    std::fprintf(stderr, "qmtool render: cannot write %s\n", name.c_str());
                    status = 1;
                }
            }
        }
    } catch (const GMemException&) {
        std::fprintf(stderr, "qmtool render: out of memory\n");
        status = 1;
    }
    return status;
}

} // namespace

QMTOOL_COMMAND("render", "render FILE PAGES --dpi N [--user P] [--owner P] [--work] -o OUT.ppm", renderCommand);
