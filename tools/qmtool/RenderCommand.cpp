// qmtool render FILE PAGES --dpi N [--user P] [--owner P] -o OUT.ppm: pages through the engine alone, as the
// render session draws them (paper white, anti-aliasing on), written as binary 24-bit PPM files.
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

namespace {

const char* const usage = "usage: qmtool render FILE PAGES --dpi N [--user P] [--owner P] -o OUT.ppm\n";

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

bool writePpm(const PageBitmap* bitmap, const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", int(bitmap->width), int(bitmap->height));
    std::vector<uint8_t> row(size_t(bitmap->width) * 3);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        const uint8_t* src = bitmap->rowPointer(y);
        uint8_t* out = row.data();
        switch (bitmap->colorMode) {
        case ColorMode::Bgr24:
            for (int32_t x = 0; x < bitmap->width; ++x, src += 3, out += 3) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
            }
            break;
        case ColorMode::Rgb24: std::memcpy(out, src, row.size()); break;
        default:
            for (int32_t x = 0; x < bitmap->width; ++x, out += 3) {
                uint8_t px[3];
                bitmap->getPixel(x, y, px);
                out[0] = out[1] = out[2] = px[0];
            }
            break;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

int renderCommand(const std::vector<std::string>& args) {
    std::string path, pages, out;
    double dpi = 0;
    qmtool::PasswordOptions passwords;
    for (size_t i = 0; i < args.size(); ++i) {
        if (passwords.take(args, &i)) continue;
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--dpi" && hasValue) {
            dpi = std::atof(args[++i].c_str());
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
            RasterOutputDevice device(ColorMode::Bgr24, 1, false, white, false, true);
            device.beginDocument(document.xref());
            const int count = document.catalog()->numPages();
            for (int n = first; n <= last; ++n) {
                if (n > count) {
                    std::fprintf(stderr, "qmtool render: no page %d (the document has %d)\n", n, count);
                    status = 1;
                    break;
                }
                try {
                    document.displayPage(&device, n, dpi, dpi, 0, false, true, true);
                } catch (const GMemException&) {
                    std::fprintf(stderr, "qmtool render: page %d: out of memory\n", n);
                    status = 1;
                    continue;
                }
                const std::string name = outputName(out, n);
                if (!writePpm(device.getBitmap(), name)) {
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

QMTOOL_COMMAND("render", "render FILE PAGES --dpi N [--user P] [--owner P] -o OUT.ppm", renderCommand);
