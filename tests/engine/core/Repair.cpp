// Damaged files whose trailer is lost or names no usable catalog, and cross-reference streams that lost
// their Length: they open with their pages, as other readers open them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfDocument.h"
#include "engine/stream/Stream.h"

namespace {

// The repair- prefix keeps these files apart from those writePdf puts into the same directory. A
// file of the same name is overwritten, so the document of one case has to be gone before the next
// case is written; the loops ensure this by declaring it inside the body.
std::string writeFile(const std::string& name, const std::string& text) {
    std::string dir = std::string(QM_BINARY_DIR) + "/test-documents";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/repair-" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

std::string readFile(const std::string& path) {
    // Binary mode keeps every byte, and with it the offsets stored in the PDF, unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "%PDF-1.4" and objects 1..n (an empty body leaves the number out); offsets receives each object's.
std::string objects(const std::vector<std::string>& bodies, std::vector<size_t>* offsets = nullptr) {
    std::string out = "%PDF-1.4\n";
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Recorded for an empty body too, so that offsets[i] belongs to bodies[i]. withTable()
        // does not print such an offset but writes 0 and marks the entry as free.
        if (offsets) offsets->push_back(out.size());
        if (!bodies[i].empty()) out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    return out;
}

// A classic table for objects() and the trailer dictionary given.
std::string withTable(const std::vector<std::string>& bodies, const std::string& trailer) {
    std::vector<size_t> offsets;
    std::string out = objects(bodies, &offsets);
    size_t xref = out.size();
    // The count is one more than the number of bodies because of the free entry 0: three bodies
    // give "0 4".
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < bodies.size(); ++i) {
        // An entry is exactly 20 characters long, including the space and newline at its end.
        // Object 1 directly after the 9-byte header gives "0000000009 00000 n ".
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 %c \n", bodies[i].empty() ? size_t(0) : offsets[i],
                      bodies[i].empty() ? 'f' : 'n');
        out += line;
    }
    return out + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// An uncompressed object stream holding the (number, body) pairs.
std::string objectStream(const std::vector<std::pair<int, std::string>>& members) {
    // The header offsets count from the first body, which is where First points. The pairs (1,
    // "ab") and (2, "c") give the header "1 0 2 3 " and First 8: the newline after "ab" puts the
    // second body at 3.
    std::string header, data;
    for (const auto& [number, body] : members) {
        header += std::to_string(number) + " " + std::to_string(data.size()) + " ";
        data += body + "\n";
    }
    return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(header.size()) +
           " /Length " + std::to_string(header.size() + data.size()) + " >>\nstream\n" + header + data +
           "\nendstream";
}

std::unique_ptr<PdfDocument> open(const std::string& path, const char* user = nullptr) {
    std::unique_ptr<ByteString> u(user ? new ByteString(user) : nullptr);
    return std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, u.get());
}

const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string onePage = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
// Naming the same page twice gives a tree with a different count without another page object, so
// numPages() shows which tree was reached.
const std::string twoPages = "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>";
const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>";

TEST(Repair, CatalogFoundWhenTheTrailerIsNoUse) {
    ErrorCapture quiet;
    const std::vector<std::string> plain = {catalog, onePage, page};
    struct Case {
        const char* what;
        std::string text;
        int pages;
    };
    // Only the last row has a cross-reference table and a startxref; in the others the objects
    // have to be found by scanning. The two rows with a direct Root leave object 1 out, so the
    // trailer is the only place that leads to the page tree.
    const Case cases[] = {
        {"cut before the table", objects(plain), 1},
        {"trailer dictionary without its keyword", objects(plain) + "<< /Size 4 /Root 1 0 R >>\n%%EOF\n", 1},
        {"trailer without Root", objects(plain) + "trailer\n<< /Size 4 >>\n%%EOF\n", 1},
        {"Root naming a missing object", objects(plain) + "trailer\n<< /Size 4 /Root 9 0 R >>\n%%EOF\n", 1},
        {"Root naming an object that is no dictionary",
         objects({catalog, onePage, page, "42"}) + "trailer\n<< /Size 5 /Root 4 0 R >>\n%%EOF\n", 1},
        // An older catalog (object 1) and a newer one (object 4, two pages); a later catalog without
        // Pages does not count.
        {"the last catalog with Pages wins",
         objects({catalog, onePage, page, "<< /Type /Catalog /Pages 5 0 R >>", twoPages,
                  "<< /Type /Catalog /Outlines 9 0 R >>"}),
         2},
        {"catalog inside an object stream",
         objects({"", "", "", objectStream({{1, catalog}, {2, twoPages}, {3, page}})}), 2},
        {"direct Root dictionary, rebuilt", objects({"", onePage, page}) + "trailer\n<< /Root << /Pages 2 0 R >> >>\n",
         1},
        {"direct Root dictionary in a readable table",
         withTable({"", onePage, page}, "<< /Size 4 /Root << /Pages 2 0 R >> >>"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = open(writeFile("catalog.pdf", c.text));
        ASSERT_TRUE(d->isOk()) << d->errorCode();
        EXPECT_EQ(d->numPages(), c.pages);
        // The height comes from the page object itself, so this also covers the way from the
        // catalog through the page tree.
        EXPECT_EQ(d->catalog()->page(0)->mediaBox().y2, 200);
    }
}

TEST(Repair, NoCatalogAnywhereIsDamaged) {
    ErrorCapture quiet;
    // In the first text the page tree is intact but nothing of type Catalog points to it, and a
    // page tree alone must not be enough.
    const std::string cases[] = {
        objects({onePage, page}),
        // A catalog without Pages, and a direct Root whose Pages leads nowhere.
        objects({"<< /Type /Catalog >>", page}) + "trailer\n<< /Root << /Pages 9 0 R >> >>\n",
    };
    for (const std::string& text : cases) {
        auto d = open(writeFile("nocatalog.pdf", text));
        EXPECT_FALSE(d->isOk());
        EXPECT_EQ(d->errorCode(), 3);
    }
}

TEST(Repair, InfoEncryptAndIdComeFromTheTrailerFound) {
    ErrorCapture quiet;
    // Root is left out, so the catalog has to come from the scan while Info and ID are still taken
    // from this trailer.
    std::string text = objects({catalog, onePage, page, "<< /Title (T) >>"}) +
                       "trailer\n<< /Size 5 /Info 4 0 R /ID [<01><02>] >>\n%%EOF\n";
    auto d = open(writeFile("info.pdf", text));
    ASSERT_TRUE(d->isOk());
    Dictionary* trailer = d->xref()->trailerDictionary();
    ASSERT_NE(trailer, nullptr);
    PdfObject info, id;
    // lookupNoFetch leaves the reference unresolved, which is what allows its object number to be
    // checked.
    EXPECT_TRUE(trailer->lookupNoFetch("Info", &info)->isRef());
    EXPECT_EQ(info.getRefNum(), 4);
    EXPECT_TRUE(trailer->lookup("ID", &id)->isArray());
    info.release();
    id.release();

    // An encrypted file whose trailer lost its Root: the key needs the trailer's Encrypt and ID.
    std::string encrypted = readFile(std::string(QM_TEST_DATA_DIR) + "/core/security/rc4-128.pdf");
    size_t root = encrypted.rfind("/Root 1 0 R");
    ASSERT_NE(root, std::string::npos);
    // Five characters replace five, so nothing after them moves and the offsets in the file still
    // hold; only the Root key is gone.
    encrypted.replace(root, 5, "/Rxxx");
    auto e = open(writeFile("encrypted.pdf", encrypted), "userpw");
    ASSERT_TRUE(e->isOk()) << e->errorCode();
    // Shows that the damage took effect: had the file opened by its own table, the checks below
    // would say nothing about repair.
    EXPECT_TRUE(e->xref()->wasRebuilt());
    EXPECT_TRUE(e->isEncrypted());
    ASSERT_EQ(e->numPages(), 2);
    PdfObject contents;
    e->catalog()->page(0)->contents()->resolve(e->xref(), &contents);
    std::string data;
    if (contents.isStream()) {
        Stream* s = contents.getStream();
        s->reset();
        for (int c; (c = s->readChar()) >= 0;) data += char(c);
        s->close();
    }
    contents.release();
    // Opening shows that the password matched; the text shows that streams are still decrypted
    // after the rebuild.
    EXPECT_EQ(data, "BT /F1 24 Tf 20 20 Td (Encrypted content) Tj ET");
}

// A cross-reference stream without Length is read up to its endstream, so that objects the scan cannot
// see (object 3 starts on the line where object 2 ends) keep their place.
TEST(Repair, CrossReferenceStreamWithoutLength) {
    ErrorCapture quiet;
    std::string text = "%PDF-1.5\n";
    std::vector<size_t> offsets;
    offsets.push_back(text.size());
    text += "1 0 obj\n" + catalog + "\nendobj\n";
    offsets.push_back(text.size());
    text += "2 0 obj\n" + onePage + "\nendobj ";
    offsets.push_back(text.size());
    text += "3 0 obj\n" + page + "\nendobj\n";
    // This offset belongs to the cross-reference stream itself, object 4. It has to be known
    // before the entries are encoded, and offsets.back() later supplies startxref.
    offsets.push_back(text.size());
    std::string entries;
    // The byte counts follow /W [1 2 1], with the high byte of the middle field first: offset 300
    // becomes the bytes 1 and 44. Two bytes reach up to 65535, which bounds the size of the file
    // built here.
    auto entry = [&](int type, size_t field2, int field3) {
        entries += char(type);
        entries += char((field2 >> 8) & 0xff);
        entries += char(field2 & 0xff);
        entries += char(field3);
    };
    // The free entry 0 and the four objects make five entries, as Size 5 states.
    entry(0, 0, 0);
    for (size_t offset : offsets) entry(1, offset, 0);
    text += "4 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Root 1 0 R >>\nstream\n" + entries +
            "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets.back()) + "\n%%EOF\n";

    auto d = open(writeFile("xrefstream.pdf", text));
    ASSERT_TRUE(d->isOk()) << d->errorCode();
    // Together with the page count this shows that the stream itself was read and not replaced by
    // a scan.
    EXPECT_FALSE(d->xref()->wasRebuilt());
    EXPECT_EQ(d->numPages(), 1);
}

} // namespace
