/*
 * Opens PDF files through PdfDocument and checks what a caller sees afterwards: error code,
 * security failure, version, page count, page text and outline. The encrypted inputs are
 * ready-made files listed in a tab-separated key file, while other tests first write small files
 * with pdftest::writePdf and then open those. Every document here is made by open(), and
 * firstPageContent() and title() turn engine objects into plain strings for comparison. The
 * written files share one directory under QM_BINARY_DIR, which writePdf creates.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTestFile.h"
#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Outline.h"
#include "engine/core/PdfDocument.h"
#include "engine/stream/Stream.h"

namespace {

std::string securityDir() { return std::string(QM_TEST_DATA_DIR) + "/core/security/"; }

// The path string is handed over and not deleted here, whereas the passwords are freed on return,
// so the document can use them only while its constructor runs. A null password stays null and is
// not turned into an empty string.
std::unique_ptr<PdfDocument> open(const std::string& path, const char* owner, const char* user) {
    std::unique_ptr<ByteString> o(owner ? new ByteString(owner) : nullptr);
    std::unique_ptr<ByteString> u(user ? new ByteString(user) : nullptr);
    return std::make_unique<PdfDocument>(new ByteString(path.c_str()), o.get(), u.get());
}

// The first page's content stream, decoded.
std::string firstPageContent(PdfDocument& document) {
    PdfObject contents;
    document.catalog()->page(0)->contents()->resolve(document.xref(), &contents);
    std::string out;
    // Contents that do not resolve to a stream give an empty string, which then fails the caller's
    // comparison.
    if (contents.isStream()) {
        Stream* s = contents.getStream();
        s->reset();
        // c has to be an int: a negative value ends the loop, and bytes from 0x80 up must not be
        // mistaken for it.
        for (int c; (c = s->readChar()) >= 0;) out += char(c);
        s->close();
    }
    // s is borrowed from contents, so the release has to come after the last read and the close.
    contents.release();
    return out;
}

std::string title(const OutlineItem* item) {
    std::string s;
    // Each unit from 0x80 up becomes one '?', so the result keeps the title's length and can be
    // compared with an ASCII literal.
    for (int i = 0; i < item->titleLength(); ++i) s += item->title()[i] < 0x80 ? char(item->title()[i]) : '?';
    return s;
}

struct Fixture {
    std::string name;
    std::string user;
    bool supported;
};

std::vector<Fixture> fixtures() {
    std::ifstream in(securityDir() + "keys.tsv");
    std::vector<Fixture> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::vector<std::string> f;
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        // A "-" in the second column means an empty user password; a "-" in the fourteenth means
        // that no file key is expected and the document must be refused. Each data row therefore
        // needs at least 14 fields.
        out.push_back({f[0], f[1] == "-" ? "" : f[1], f[13] != "-"});
    }
    return out;
}

TEST(PdfDocument, EncryptedFixturesOpenWithEitherPassword) {
    ErrorCapture quiet;
    std::vector<Fixture> list = fixtures();
    // A key file that cannot be read gives an empty list, and without this check the loop would
    // pass with nothing tested.
    ASSERT_GE(list.size(), 16u);
    for (const Fixture& f : list) {
        SCOPED_TRACE(f.name);
        std::string path = securityDir() + f.name + ".pdf";
        if (!f.supported) {
            // The right passwords are given on purpose: the code is 4 as for a wrong password, and
            // only securityFailure() tells the two apart.
            auto d = open(path, "ownerpw", f.user.c_str());
            EXPECT_EQ(d->errorCode(), 4);
            EXPECT_EQ(d->securityFailure(), SecurityFailure::unsupported);
            continue;
        }
        struct Try {
            const char* what;
            const char* owner;
            const char* user;
            int error;
            bool ownerMatched;
        };
        // Each row opens a new document, so no attempt can profit from an earlier one. With no
        // password at all, code 0 is expected just when the fixture's user password is empty.
        const Try tries[] = {
            {"user", nullptr, f.user.c_str(), 0, false},
            {"owner", "ownerpw", nullptr, 0, true},
            // The converter retries with the two swapped: this order has to fail first.
            {"swapped", f.user.c_str(), "ownerpw", 4, false},
            {"wrong", "nope", "nope", 4, false},
            {"none", nullptr, nullptr, f.user.empty() ? 0 : 4, false},
        };
        for (const Try& t : tries) {
            SCOPED_TRACE(t.what);
            auto d = open(path, t.owner, t.user);
            ASSERT_EQ(d->errorCode(), t.error);
            if (t.error) {
                EXPECT_EQ(d->securityFailure(), SecurityFailure::wrongPassword);
                continue;
            }
            EXPECT_TRUE(d->isEncrypted());
            EXPECT_EQ(d->ownerPasswordMatched(), t.ownerMatched);
            ASSERT_EQ(d->numPages(), 2);
            EXPECT_EQ(firstPageContent(*d), "BT /F1 24 Tf 20 20 Td (Encrypted content) Tj ET");
            // Strings are decrypted with their object's key, in plain and compressed objects alike.
            ASSERT_NE(d->outline()->items(), nullptr);
            ASSERT_EQ(d->outline()->items()->size(), 2);
            auto* first = static_cast<OutlineItem*>(d->outline()->items()->get(0));
            auto* second = static_cast<OutlineItem*>(d->outline()->items()->get(1));
            EXPECT_EQ(title(first), "Chapter One");
            // Checked unit by unit, because title() would turn 0xdf into '?' and hide its value.
            ASSERT_EQ(second->titleLength(), 3);
            EXPECT_EQ(second->title()[2], 0xdfu);
            ASSERT_NE(second->action(), nullptr);
            // The kind must be settled first: the static_cast below is not checked at run time.
            ASSERT_EQ(second->action()->kind(), ActionKind::uri);
            EXPECT_EQ(static_cast<const URIAction*>(second->action())->uri()->view(), "http://example.com/");
        }
    }
}

TEST(PdfDocument, PlainFixture) {
    auto d = open(securityDir() + "plain.pdf", nullptr, nullptr);
    ASSERT_TRUE(d->isOk());
    EXPECT_FALSE(d->isEncrypted());
    EXPECT_DOUBLE_EQ(d->pdfVersion(), 1.4);
    EXPECT_EQ(firstPageContent(*d), "BT /F1 24 Tf 20 20 Td (Encrypted content) Tj ET");
}

// The order matters: writePdf numbers the bodies from 1 and names object 1 as Root, and the
// references 2 0 R and 3 0 R count on that.
const std::vector<std::string> onePage = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>",
};

TEST(PdfDocument, HeaderSearch) {
    ErrorCapture quiet;
    struct Case {
        const char* what;
        std::string prefix;
        double version;
    };
    // The prefix length is also the offset of the signature. With 1010, "%PDF-1.4" fills bytes
    // 1010 to 1017; with 1018, "%PDF-" fills 1018 to 1022 and the version only begins at 1023.
    const Case cases[] = {
        {"at the start", "", 1.4},
        {"after 300 bytes of garbage", std::string(300, 'x'), 1.4},
        {"at byte 1010", std::string(1010, 'x'), 1.4},
        // The last place the signature is looked for; the version is cut off by the end of the window.
        {"at byte 1018", std::string(1018, 'x'), 0},
        // Past the search window: no version, and the offsets (relative to the signature) need the rebuild.
        {"at byte 1019", std::string(1019, 'x'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // writePdf counts its offsets from the end of the prefix, so they fit only a reader that
        // adds the position of the signature.
        auto d = open(pdftest::writePdf("header.pdf", onePage, "", c.prefix), nullptr, nullptr);
        ASSERT_TRUE(d->isOk()) << d->errorCode();
        EXPECT_DOUBLE_EQ(d->pdfVersion(), c.version);
        EXPECT_EQ(d->numPages(), 1);
        EXPECT_EQ(d->catalog()->page(0)->mediaBox().y2, 200);
    }
}

TEST(PdfDocument, ErrorCodes) {
    ErrorCapture quiet;
    std::string dir = std::string(QM_BINARY_DIR) + "/test-documents";
    // This call comes first also because it creates the directory that garbage.pdf is written into
    // below.
    std::string upper = pdftest::writePdf("UPPER.PDF", onePage);
    struct Case {
        const char* what;
        std::string path;
        int error;
    };
    std::string garbage = dir + "/garbage.pdf";
    if (FILE* f = std::fopen(garbage.c_str(), "wb")) {
        std::fputs("%PDF-1.4\nnot a single object here\n", f);
        std::fclose(f);
    }
    // Code 1 stands for a path that cannot be opened, 2 for an unusable catalog, 3 for a file that
    // cannot be repaired and 4 for refused encryption. The row with the folder in capitals
    // presupposes a file system that distinguishes case.
    const Case cases[] = {
        {"missing file", dir + "/missing.pdf", 1},
        {"damaged beyond repair", garbage, 3},
        {"name in another case only in its folder", QM_BINARY_DIR "/TEST-DOCUMENTS/UPPER.PDF", 1},
        {"name that differs beyond case", dir + "/upper2.pdf", 1},
        {"a directory", dir, 1},
        {"root not a dictionary",
         pdftest::writePdf("noroot.pdf", {"42", "<< /Type /Pages /Kids [] /Count 0 >>"}), 2},
        {"pages not a dictionary", pdftest::writePdf("nopages.pdf", {"<< /Type /Catalog /Pages 7 >>"}), 2},
        {"pages names a missing object", pdftest::writePdf("lostpages.pdf", {"<< /Type /Catalog /Pages 9 0 R >>"}), 2},
        {"other security handler",
         pdftest::writePdf("pubsec.pdf", {onePage[0], onePage[1], onePage[2], "<< /Filter /Adobe.PubSec /V 2 /R 3 >>"},
                           "/Encrypt 4 0 R"),
         4},
        {"key length 0",
         pdftest::writePdf("length0.pdf",
                           {onePage[0], onePage[1], onePage[2],
                            "<< /Filter /Standard /V 2 /R 3 /Length 0 /P -4 /O <" + std::string(64, '0') + "> /U <" +
                                std::string(64, '0') + "> >>"},
                           "/Encrypt 4 0 R"),
         4},
        {"key length negative",
         pdftest::writePdf("lengthneg.pdf",
                           {onePage[0], onePage[1], onePage[2],
                            "<< /Filter /Standard /V 2 /R 3 /Length -40 /P -4 /O <" + std::string(64, '0') + "> /U <" +
                                std::string(64, '0') + "> >>"},
                           "/Encrypt 4 0 R"),
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = open(c.path, nullptr, nullptr);
        EXPECT_FALSE(d->isOk());
        EXPECT_EQ(d->errorCode(), c.error);
    }
    // The same file opens under its exact path, so the failure above is due to the spelling of the
    // folder alone.
    EXPECT_TRUE(open(upper, nullptr, nullptr)->isOk());
}

TEST(PdfDocument, FileNamesAreRetriedInLowerAndUpperCase) {
    ErrorCapture quiet;
    const std::string dir = std::string(QM_BINARY_DIR) + "/test-documents/";
    pdftest::writePdf("UPPER.PDF", onePage);
    pdftest::writePdf("lower.pdf", onePage);
    // "Upper.Pdf" matches neither written file as it stands and is found only in upper case, as
    // UPPER.PDF; "Lower.pdf" is found only in lower case.
    for (const char* name : {"upper.pdf", "Upper.Pdf", "UPPER.PDF", "LOWER.PDF", "Lower.pdf"}) {
        SCOPED_TRACE(name);
        auto d = open(dir + name, nullptr, nullptr);
        EXPECT_TRUE(d->isOk()) << d->errorCode();
        EXPECT_EQ(d->numPages(), 1);
    }
}

} // namespace
