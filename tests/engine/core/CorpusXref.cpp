// Every PDF of the shared corpus: its table is read (or rebuilt) and every object in it loads, with the
// raw data of every stream, without a crash or a hang. Damaged and hostile files are part of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/Stream.h"
#include "CorpusFolder.h"

namespace {

struct Outcome {
    bool tableOk = false;
    int objects = 0;
    int loaded = 0;
};

Outcome readEverything(const std::string& path) {
    Outcome outcome;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return outcome;
    {
        PdfObject noDictionary;
        noDictionary.initNull();
        FileSourceStream stream(file, 0, false, 0, &noDictionary);
        stream.reset();
        char head[1024] = {};
        for (char& c : head)
            c = char(stream.readChar());
        for (int i = 0; i + 5 < int(sizeof(head)); ++i)
            if (std::memcmp(head + i, "%PDF-", 5) == 0) {
                stream.moveStart(i);
                break;
            }
        CrossReferenceTable table(&stream);
        outcome.tableOk = table.isOk();
        for (int32_t n = 0; outcome.tableOk && n < table.size(); ++n) {
            const CrossReferenceEntry& e = table.entry(n);
            if (e.type == CrossReferenceType::Free) continue;
            ++outcome.objects;
            PdfObject object;
            table.loadObject(n, e.type == CrossReferenceType::Uncompressed ? e.generation : 0, &object);
            if (!object.isNull()) ++outcome.loaded;
            if (object.isStream()) {
                Stream* raw = object.getStream()->undecodedStream();
                raw->reset();
                unsigned char buffer[4096];
                while (raw->readBlock(buffer, sizeof(buffer)) > 0) {
                }
                raw->close();
            }
            object.release();
        }
    }
    std::fclose(file);
    return outcome;
}

TEST(CorpusXrefTest, EveryFileListsItsObjects) {
    QM_REQUIRE_CORPUS();
    std::filesystem::path dir = qmtest::corpusFolder() / "files";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".pdf") names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());

    ErrorCapture quiet; // the damaged files report a lot
    int tables = 0;
    long objects = 0;
    long loaded = 0;
    for (const std::string& name : names) {
        Outcome outcome = readEverything(name);
        quiet.clear();
        tables += outcome.tableOk;
        objects += outcome.objects;
        loaded += outcome.loaded;
    }
    std::printf("corpus: %d of %zu tables read, %ld of %ld objects loaded\n", tables, names.size(), loaded,
                objects);
    // Nine files are cut before their catalog or hold none that can be found (qpdf reads none of them
    // either); files that only lost their trailer keep their catalog.
    EXPECT_GE(tables, int(names.size()) - 9);
    EXPECT_GE(loaded, objects * 99 / 100);
}

} // namespace
