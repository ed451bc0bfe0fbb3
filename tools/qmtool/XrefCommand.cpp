// qmtool xref FILE [--owner P] [--user P]: the cross-reference table as the engine reads it, one line per
// object in use: "num gen kind offset-or-stream index", for comparison with qpdf --show-xref.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/SecurityHandler.h"
#include "tools/qmtool/Command.h"

namespace {

const char* usage = "xref FILE [--owner P] [--user P]";

int xrefCommand(const std::vector<std::string>& args) {
    std::string path;
    std::unique_ptr<ByteString> owner, user;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--owner" || args[i] == "--user") && i + 1 < args.size()) {
            (args[i] == "--owner" ? owner : user).reset(new ByteString(args[i + 1].data(), int32_t(args[i + 1].size())));
            ++i;
        } else if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "usage: qmtool %s\n", usage);
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: qmtool %s\n", usage);
        return 2;
    }
    try {
        PdfDocument document(new ByteString(path.c_str()), owner.get(), user.get());
        wipeByteString(owner.get());
        wipeByteString(user.get());
        CrossReferenceTable* table = document.xref();
        if (!table || !table->isOk()) {
            std::fprintf(stderr, "qmtool: %s: no usable cross-reference table (error %d)\n", path.c_str(),
                         int(document.errorCode()));
            return 1;
        }
        for (int32_t n = 0; n < table->size(); ++n) {
            const CrossReferenceEntry& e = table->entry(n);
            if (e.type == CrossReferenceType::Uncompressed)
                std::printf("%d %d uncompressed %u -\n", n, e.generation, e.offset);
            else if (e.type == CrossReferenceType::Compressed)
                std::printf("%d 0 compressed %u %d\n", n, e.offset, e.generation);
        }
        if (table->wasRebuilt()) std::fprintf(stderr, "qmtool: %s: table rebuilt by scanning the file\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmtool: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
}

} // namespace

QMTOOL_COMMAND("xref", usage, xrefCommand);
