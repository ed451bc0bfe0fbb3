// Damaged copies of the encrypted fixtures: every open must finish, whatever the damage (run under the
// sanitizer build to catch memory errors).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Outline.h"
#include "engine/core/PdfDocument.h"
#include "engine/stream/Stream.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the file and touches what the document read: pages, their content streams, the outline.
void exercise(const std::string& path) {
    ByteString user("userpw");
    PdfDocument document(new ByteString(path.c_str()), nullptr, &user);
    if (!document.isOk()) return;
    Catalog* catalog = document.catalog();
    for (int i = 0; i < catalog->numPages(); ++i) {
        PdfObject contents;
        catalog->page(i)->contents()->resolve(document.xref(), &contents);
        if (contents.isStream()) {
            Stream* s = contents.getStream();
            s->reset();
            unsigned char buffer[256];
            while (s->readBlock(buffer, sizeof buffer) > 0) {
            }
            s->close();
        }
        contents.release();
    }
    if (PointerList* items = document.outline()->items())
        for (int i = 0; i < items->size(); ++i) static_cast<OutlineItem*>(items->get(i))->openChildren();
}

TEST(DocumentMutations, DamagedEncryptedFilesFinish) {
    ErrorCapture quiet;
    std::string dir = std::string(QM_TEST_DATA_DIR) + "/core/security/";
    std::string out = std::string(QM_BINARY_DIR) + "/mutated.pdf";
    for (const char* name : {"rc4-40.pdf", "aes-128-os.pdf", "rc4-128-v4-os.pdf", "aes-256.pdf"}) {
        SCOPED_TRACE(name);
        std::string original = readFile(dir + name);
        ASSERT_FALSE(original.empty());
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int round = 0; round < 500; ++round) {
            std::string data = original;
            size_t at = next() % data.size();
            switch (round % 3) {
            case 0: data.resize(at); break;                                 // truncated
            case 1: data[at] = char(next()); break;                         // one byte changed
            default: data.replace(at, 0, std::to_string(next() % 100000)); // digits inserted
            }
            FILE* f = std::fopen(out.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            exercise(out);
        }
    }
}

} // namespace
