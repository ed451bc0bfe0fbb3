// qmtool writeimage IN.bmp OUT [--type N] [--bits N] [--grey] [--compression N] [--quality N] [--dpi N]
// [--rotation N] [--size WxH] [--pages N]: runs a BMP page through the image writer, as a converted page
// would be written (--pages writes it N times into one multi-page TIFF).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/ImageWriter.h"
#include "tools/qmtool/Command.h"

namespace {

int writeImageCommand(const std::vector<std::string>& args) {
    std::string in, out;
    int type = OutputBmp, bits = 24, grey = 0, compression = 19999, quality = 75, dpi = 120, rotation = 0;
    int width = 0, height = 0, pages = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        // Steps i onto the option's value, so the loop does not see that value again as a path.
        // Call it only when hasValue is true, since it reads args[i + 1] unchecked.
        auto value = [&] { return std::atoi(args[++i].c_str()); };
        if (a == "--type" && hasValue) type = value();
        else if (a == "--bits" && hasValue) bits = value();
        else if (a == "--grey") grey = 1;
        else if (a == "--compression" && hasValue) compression = value();
        else if (a == "--quality" && hasValue) quality = value();
        else if (a == "--dpi" && hasValue) dpi = value();
        else if (a == "--rotation" && hasValue) rotation = value();
        else if (a == "--pages" && hasValue) pages = value();
        else if (a == "--size" && hasValue) std::sscanf(args[++i].c_str(), "%dx%d", &width, &height);
        else if (in.empty()) in = a;
        else if (out.empty()) out = a;
        else in.clear();
    }
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "usage: qmtool writeimage IN.bmp OUT [--type N] [--bits N] [--grey] [--compression N] "
                             "[--quality N] [--dpi N] [--rotation N] [--size WxH] [--pages N]\n");
        return 2;
    }
    // A file that cannot be opened yields no bytes, so the size check below reports it too.
    std::ifstream file(in, std::ios::binary);
    std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 54 bytes are the 14-byte file header plus the 40-byte info header, which keeps the reads at
    // 18 and 22 in range.
    if (bmp.size() < 54) {
        std::fprintf(stderr, "qmtool writeimage: %s is not a BMP file\n", in.c_str());
        return 1;
    }
    // Little-endian: bytes 80 02 00 00 give 0x80 | 0x02 << 8 = 640. The top byte is made unsigned
    // so that its shift cannot run into the sign bit of an int.
    auto le32 = [&](size_t at) { return int(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | unsigned(bmp[at + 3]) << 24); };
    ImageWriter writer;
    // Without --pages there is one round and setUp gets 0 as its last argument; --pages 1 also
    // makes one round but passes 1.
    int written = 0, rounds = pages > 0 ? pages : 1;
    for (int page = 0; page < rounds; ++page) {
        writer.setUp(le32(18), le32(22), bits, grey, 0, 0xFFFFFF, type, out.c_str(), bmp.data(), bmp.size(),
                     pages > 0 ? 1 : 0);
        writer.setCompression(compression);
        writer.setQuality(quality);
        writer.setXDpi(dpi);
        writer.setYDpi(dpi);
        writer.setRotation(rotation);
        // Both numbers must have been parsed: "--size 800" leaves height at 0, and setSize is then
        // skipped.
        if (width > 0 && height > 0)
            writer.setSize(width, height);
        written += writer.save(out.c_str());
    }
    // The results of save are summed, so --pages 3 needs a total of 3. Only then is close called,
    // and it must return 1 as well.
    bool ok = written == rounds && writer.close() == 1;
    std::printf("%s: %s\n", out.c_str(), ok ? "written" : "failed");
    return ok ? 0 : 1;
}

}  // namespace

QMTOOL_COMMAND("writeimage", "writeimage IN.bmp OUT [--type N] [--bits N] [--grey] [--rotation N] ...   a BMP page through the image writer",
               writeImageCommand);
