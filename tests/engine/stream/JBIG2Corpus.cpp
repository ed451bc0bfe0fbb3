// Every JBIG2 image of the corpus decodes through the filter chain without a crash or a hang, and the
// pdf.js bitmap files, one image coded in many ways (templates, TPGDON, MMR, halftones, refinement,
// Huffman symbols, striping, operators), all give the same rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/stream/CorpusStreams.h"

TEST(JBIG2Corpus, EveryImageDecodes) {
    QM_REQUIRE_CORPUS();
    size_t images = 0, withPage = 0;
    std::string firstBitmapFile, firstBitmap;
    size_t bitmapFiles = 0;
    const size_t files = corpustest::forEachCorpusObject(
        "JBIG2Decode", [&](const std::string& name, int32_t, PdfObject& object, ErrorCapture&) {
            if (!corpustest::streamUsesFilter(object, "JBIG2Decode")) return;
            ++images;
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
        });
    EXPECT_GE(bitmapFiles, 12u);
    EXPECT_EQ(firstBitmap.size(), 20000u);
    std::printf("%zu files, %zu JBIG2 images, %zu with a page; %zu pdf.js codings agree\n", files, images, withPage,
                bitmapFiles);
}
