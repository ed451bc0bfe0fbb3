// qmtool annots FILE PAGE [--owner P] [--user P] [--generate]: the annotations page display reads from a
// page (subtype, reference, rectangle, flags, border) and, with --generate, the form-field appearances it
// would write for them, whatever the form's NeedAppearances says.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Annotation.h"
#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/SecurityHandler.h"
#include "engine/fonts/EngineSettings.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CommandSettings.h"
#include "tools/qmtool/PasswordOptions.h"

namespace {

// Checks the arguments, opens the document and prints one line per annotation of a single page. No
// engine object is made until the arguments have passed. The annotation list is built from the
// page's annots entry, generates field appearances if asked, and only then is printed, so the
// lines show the generated state. The exit status is 2 for bad arguments, 1 when the document does
// not open, the page does not exist or memory runs out, and otherwise 0.
const char* const usage = "usage: qmtool annots FILE PAGE [--owner P] [--user P] [--generate]\n";

int annotsCommand(const std::vector<std::string>& args) {
    std::string path;
    int pageNumber = 0;
    bool generate = false;
    qmtool::PasswordOptions passwords;
    for (size_t i = 0; i < args.size(); ++i) {
        // Asked first, with the index by address, so that what it takes is not mistaken for the
        // path or page.
        if (passwords.take(args, &i)) continue;
        if (args[i] == "--generate") {
            generate = true;
        } else if (path.empty()) {
            path = args[i];
        } else if (pageNumber == 0) {
            // Zero marks the page as not yet given. atoi also yields 0 for text without a number,
            // so "FILE abc" ends in the usage message.
            pageNumber = std::atoi(args[i].c_str());
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (path.empty() || pageNumber < 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Declared outside the try block so that the settings outlive the document; false leaves out
    // the base-font search.
    qmtool::CommandSettings settings(false);
    int status = 0;
    try {
        PdfDocument document(new ByteString(path.c_str()), passwords.owner.get(), passwords.user.get());
        // The constructor is handed the password pointers, so they can be wiped only once it has
        // returned.
        passwords.wipe();
        if (!document.isOk()) {
            std::fprintf(stderr, "qmtool annots: cannot open %s (error %d)\n", path.c_str(),
                         int(document.errorCode()));
            status = 1;
        } else if (pageNumber > document.numPages()) {
            std::fprintf(stderr, "qmtool annots: no page %d (the document has %d)\n", pageNumber,
                         int(document.numPages()));
            status = 1;
        } else {
            Catalog* catalog = document.catalog();
            // Pages count from 1 on the command line and from 0 in the catalog: PAGE 3 is page(2).
            AnnotationList list(document.xref(), catalog, catalog->page(pageNumber - 1)->annots());
            if (generate && catalog->acroForm()->isDictionary())
                list.generateFieldAppearances(catalog->acroForm()->getDictionary());
            for (int32_t i = 0; i < list.count(); ++i) {
                const Annotation* a = list.at(i);
                const AnnotationBorderStyle& border = a->getBorderStyle();
                std::printf("%d %d %s rect %g %g %g %g flags %d border %d %g appearance %s\n",
                            int(a->refNum()), int(a->refGen()),
                            a->getSubtype() ? a->getSubtype()->cString() : "-", a->xMin(), a->yMin(),
                            a->xMax(), a->yMax(), int(a->getFlags()), int(border.style), border.width,
                            a->getAppearance()->isStream() ? "stream" : "none");
                // Written by length, so a zero byte in the text does not cut it short.
                if (const ByteString* text = a->getAppearanceText()) {
                    std::fwrite(text->cString(), 1, size_t(text->length()), stdout);
                    std::printf("-- end of generated appearance\n");
                }
            }
        }
    } catch (const GMemException&) {
        std::fprintf(stderr, "qmtool annots: out of memory\n");
        status = 1;
    }
    return status;
}

} // namespace

QMTOOL_COMMAND("annots", "annots FILE PAGE [--owner P] [--user P] [--generate]", annotsCommand);
