/*
 * Builds PDF text from numbered objects, stores it in a temporary folder and opens it with
 * PdfDocument. A test takes the bytes from pagesPdf, hands them to TempFolder::write and passes
 * the returned path to openDocument. The folder deletes its files when it goes out of scope, so it
 * should outlive a document opened from it.
 */
#pragma once

// Small PDFs written to temporary files, opened through the engine.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/ParseTestUtil.h"
#include "engine/core/PdfDocument.h"

namespace fixture {

using parsetest::PdfObjectText;

// A folder of its own under TMPDIR, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both lead to /tmp. mkdtemp overwrites the six X characters
        // in place, hence the writable, null-terminated copy.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-converter-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // When no folder can be made, path stays empty and the destructor removes nothing.
        if (mkdtemp(name.data())) path = name.data();
    }
    ~TempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    // A copy would delete the folder while the first object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing '/'.
    std::string dir() const { return path + "/"; }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = dir() + name;
        FILE* f = std::fopen(file.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }

    std::string path;
};

// A missing file gives the same empty string as an empty one; fileExists tells them apart.
inline std::string readFile(const std::string& name) {
    std::string bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

inline bool fileExists(const std::string& name) {
    return access(name.c_str(), F_OK) == 0;
}

// Length counts the bytes of data alone: the line break before endstream is not part of it.
inline std::string streamObject(const std::string& dictionaryEntries, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " " + dictionaryEntries + " >>\nstream\n" + data +
           "\nendstream";
}

// Pages with these media boxes (w h in points), each filled with one colour, in one page tree. Object
// numbers: 1 catalog, 2 pages, then page i at 3 + 2i and its content at 4 + 2i.
inline std::string pagesPdf(const std::vector<std::pair<int, int>>& sizes,
                            const std::string& pageExtra = "") {
    std::vector<PdfObjectText> objects;
    std::string kids;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Two pages get objects 3 and 5 with contents 4 and 6, and kids becomes "3 0 R 5 0 R ".
        const int page = 3 + 2 * int(i);
        kids += std::to_string(page) + " 0 R ";
        const std::string box =
            "[0 0 " + std::to_string(sizes[i].first) + " " + std::to_string(sizes[i].second) + "]";
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents " +
                                     std::to_string(page + 1) + " 0 R /Resources << >> " + pageExtra +
                                     " >>"});
        objects.push_back({page + 1, streamObject("", "0 0 1 rg 0 0 10 10 re f")});
    }
    // The page tree needs the finished kids list, so it is built after the loop. Inserting it and
    // then the catalog at the front puts the objects in number order.
    objects.insert(objects.begin(), PdfObjectText{2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                         std::to_string(sizes.size()) + " >>"});
    objects.insert(objects.begin(), PdfObjectText{1, "<< /Type /Catalog /Pages 2 0 R >>"});
    return parsetest::buildPdf(objects, "/Root 1 0 R");
}

inline std::unique_ptr<PdfDocument> openDocument(const std::string& file) {
    return std::make_unique<PdfDocument>(new ByteString(file.c_str()), nullptr, nullptr);
}

} // namespace fixture
