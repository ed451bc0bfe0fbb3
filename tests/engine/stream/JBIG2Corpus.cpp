// Every JBIG2 image of the corpus decodes through the filter chain without a crash or a hang, and the
// pdf.js bitmap files, one image coded in many ways (templates, TPGDON, MMR, halftones, refinement,
// Huffman symbols, striping, operators), all give the same rows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfDocument.h"
#include "engine/stream/Stream.h"

namespace {

bool namesJbig2(const PdfObject& filter) {
    if (filter.isName("JBIG2Decode")) return true;
    if (!filter.isArray()) return false;
    for (int32_t i = 0; i < filter.getArray()->length(); ++i) {
        PdfObject element;
        filter.getArray()->get(i, &element);
        bool found = element.isName("JBIG2Decode");
        element.release();
        if (found) return true;
    }
    return false;
}

}  // namespace

TEST(JBIG2Corpus, EveryImageDecodes) {
    const std::filesystem::path root = std::filesystem::path(QM_SHARED_DIR) / "corpus";
    std::ifstream manifest(root / "MANIFEST.tsv");
    if (!manifest) GTEST_SKIP() << "no corpus";
    size_t files = 0, images = 0, withPage = 0;
    std::string firstBitmapFile, firstBitmap;
    size_t bitmapFiles = 0;
    for (std::string line; std::getline(manifest, line);) {
        if (line.find("JBIG2Decode") == std::string::npos) continue;
        std::string name = line.substr(0, line.find('\t'));
        ++files;
        ErrorCapture errors;
        PdfDocument document(new ByteString((root / "files" / name).c_str()), nullptr, nullptr);
        CrossReferenceTable* table = document.xref();
        if (!table || !table->isOk()) continue;
        for (int32_t number = 1; number < table->size(); ++number) {
            PdfObject object;
            table->loadObject(number, table->entry(number).generation, &object);
            if (object.isStream() && object.getStream()->dictionary()) {
                PdfObject filter;
                object.getStream()->dictionary()->lookup("Filter", &filter);
                if (namesJbig2(filter)) {
                    ++images;
                    auto start = std::chrono::steady_clock::now();
                    Stream* stream = object.getStream();
                    stream->reset();
                    unsigned char buffer[4096];
                    std::string rows;
                    for (int n; (n = stream->readBlock(buffer, sizeof buffer)) > 0;)
                        rows.append(reinterpret_cast<char*>(buffer), size_t(n));
                    stream->close();
                    if (!rows.empty()) ++withPage;
                    if (name.rfind("pdfjs-bitmap-", 0) == 0) {
                        ++bitmapFiles;
                        // 399 pixels a row: the last bit of each 50-byte row is padding.
                        for (size_t i = 49; i < rows.size(); i += 50) rows[i] = char(rows[i] | 1);
                        if (firstBitmapFile.empty()) {
                            firstBitmapFile = name;
                            firstBitmap = rows;
                        } else {
                            EXPECT_TRUE(rows == firstBitmap) << name << " differs from " << firstBitmapFile;
                        }
                    }
                    double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    EXPECT_LT(seconds, 20.0) << name << " object " << number;
                }
                filter.release();
            }
            object.release();
        }
    }
    EXPECT_GE(bitmapFiles, 12u);
    EXPECT_EQ(firstBitmap.size(), 20000u);
    std::printf("%zu files, %zu JBIG2 images, %zu with a page; %zu pdf.js codings agree\n", files, images, withPage,
                bitmapFiles);
}
