// qmtool info FILE [--owner P] [--user P]: how the engine opens a document, for comparison with qpdf.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/SecurityHandler.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/PasswordOptions.h"

namespace {

// Opens one document and prints what the engine makes of it: error code, version, encryption, then
// the boxes and rotation of each page. The error line is printed whether or not opening worked;
// everything from the version on needs a document that is ok. The exit status is 2 for bad
// arguments, 1 for a failed open or lack of memory, and otherwise 0.
const char* failureName(SecurityFailure failure) {
    switch (failure) {
    case SecurityFailure::wrongPassword: return "wrong-password";
    case SecurityFailure::malformed: return "malformed";
    case SecurityFailure::unsupported: return "unsupported";
    default: return "none";
    }
}

// Starts with a space and ends without a newline, so boxes add up on the page's line. Six
// significant digits are kept: 595.2756 prints as 595.276.
void printBox(const char* label, const PageBox& box) {
    std::printf(" %s %.6g %.6g %.6g %.6g", label, box.x1, box.y1, box.x2, box.y2);
}

int infoCommand(const std::vector<std::string>& args) {
    std::string path;
    qmtool::PasswordOptions passwords;
    for (size_t i = 0; i < args.size(); ++i) {
        if (passwords.take(args, &i)) continue;
        if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "usage: qmtool info FILE [--owner P] [--user P]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: qmtool info FILE [--owner P] [--user P]\n");
        return 2;
    }
    int status = 0;
    try {
        PdfDocument document(new ByteString(path.c_str()), passwords.owner.get(), passwords.user.get());
        // Must follow the constructor, which is given pointers to the passwords.
        passwords.wipe();
        std::printf("error %d\n", int(document.errorCode()));
        if (document.errorCode() == PdfDocument::errorEncrypted)
            std::printf("security %s\n", failureName(document.securityFailure()));
        if (!document.isOk()) return 1;
        std::printf("version %.6g\n", document.pdfVersion());
        // "user" covers every encrypted document whose owner password did not match.
        std::printf("encrypted %s\n", document.isEncrypted() ? (document.ownerPasswordMatched() ? "owner" : "user") : "no");
        Catalog* catalog = document.catalog();
        std::printf("pages %d\n", int(catalog->numPages()));
        for (int32_t i = 0; i < catalog->numPages(); ++i) {
            Page* page = catalog->page(i);
            std::printf("page %d", int(i + 1));
            printBox("media", page->mediaBox());
            printBox("crop", page->cropBox());
            std::printf(" rotate %d\n", int(page->rotate()));
        }
    } catch (const GMemException&) {
        // Goes to standard output like the results, possibly after lines already printed.
        std::printf("error out-of-memory\n");
        status = 1;
    }
    return status;
}

} // namespace

QMTOOL_COMMAND("info", "info FILE [--owner P] [--user P]", infoCommand);
