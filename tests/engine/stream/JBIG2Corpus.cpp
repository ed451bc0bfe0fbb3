// Every JBIG2 image of the corpus decodes through the filter chain without a crash, making no more
// arithmetic decisions than its data and globals can hold, and the pdf.js bitmap files, one image coded in many ways (templates, TPGDON, MMR, halftones, refinement,
// Huffman symbols, striping, operators), all give the same rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/Dictionary.h"
#include "engine/stream/CorpusStreams.h"
#include "engine/stream/JBIG2DecodeStream.h"
#include "tests/engine/stream/JBIG2TestUtil.h"

namespace {

std::string readAll(Stream* stream) {
    std::string out;
    stream->reset();
    unsigned char buffer[4096];
    for (int n; (n = stream->readBlock(buffer, sizeof buffer)) > 0;) out.append(reinterpret_cast<char*>(buffer), size_t(n));
    stream->close();
    return out;
}

// The JBIG2Globals stream of the image's decode parameters (a dictionary, or one of an array), or "".
std::string globalsOf(const PdfObject& image) {
    PdfObject parameters, globals;
    image.getStream()->dictionary()->lookup("DecodeParms", &parameters);
    std::string bytes;
    for (int32_t i = 0; bytes.empty() && i < (parameters.isArray() ? parameters.getArray()->length() : 1); ++i) {
        PdfObject element;
        if (parameters.isArray()) parameters.getArray()->get(i, &element);
        const PdfObject& dict = parameters.isArray() ? element : parameters;
        if (dict.isDictionary()) {
            dict.getDictionary()->lookup("JBIG2Globals", &globals);
            if (globals.isStream()) bytes = readAll(globals.getStream());
            globals.release();
        }
        element.release();
    }
    parameters.release();
    return bytes;
}

}  // namespace

TEST(JBIG2Corpus, EveryImageDecodes) {
    QM_REQUIRE_CORPUS();
    size_t images = 0, withPage = 0;
    std::string firstBitmapFile, firstBitmap;
    size_t bitmapFiles = 0;
    const size_t files = corpustest::forEachCorpusObject(
        "JBIG2Decode", [&](const std::string& name, int32_t number, PdfObject& object, ErrorCapture&) {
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
            if (auto* jbig2 = dynamic_cast<JBIG2DecodeStream*>(stream)) {
                const uint64_t allowed = jbig2test::decisionsAllowed(readAll(jbig2->nextStream())) +
                                         jbig2test::decisionsAllowed(globalsOf(object));
                EXPECT_LE(jbig2->arithmeticDecisions(), allowed) << name << " object " << number;
            }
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
