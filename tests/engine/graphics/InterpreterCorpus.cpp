// Every page of every file of the shared corpus runs through the interpreter without a crash or a
// hang: damaged and hostile files, self-referencing content and pages of millions of operators
// included. tools/trace_corpus_check.py does the same through qmtool, one process per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/graphics/ContentInterpreter.h"
#include "tools/qmtool/PageTrace.h"
#include "CorpusFolder.h"

namespace {

// Counts what reaches it and keeps the page's work; draws nothing.
class CountingDevice : public OutputDevice {
public:
    bool hasTopDownYAxis() override { return true; }
    bool wantsGlyphCalls() override { return true; }
    bool runsType3Glyphs() override { return true; }
    void fillPath(GraphicsState*) override { ++paints; }
    void strokePath(GraphicsState*) override { ++paints; }
    void drawGlyph(GraphicsState*, double, double, double, double, double, double, int32_t, int, const uint32_t*,
                   int) override {
        ++glyphs;
    }
    void pageWorkDone(const PageWork& done) override { work = done; }
    long paints = 0;
    long glyphs = 0;
    PageWork work;
};

std::map<std::string, std::string> passwords(const std::filesystem::path& manifest) {
    std::map<std::string, std::string> result;
    std::ifstream in(manifest);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() >= 7 && !fields[6].empty()) result[fields[0]] = fields[6];
    }
    return result;
}

TEST(InterpreterCorpus, EveryPageRuns) {
    QM_REQUIRE_CORPUS();
    std::filesystem::path corpus = qmtest::corpusFolder();
    std::filesystem::path dir = corpus / "files";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".pdf") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> users = passwords(corpus / "MANIFEST.tsv");

    ErrorCapture quiet;
    int documents = 0, pages = 0;
    long paints = 0, glyphs = 0;
    int64_t most = 0, stopped = 0;
    std::string mostPage;
    for (const std::string& name : names) {
        std::unique_ptr<ByteString> user;
        auto it = users.find(name);
        if (it != users.end()) user.reset(new ByteString(it->second.c_str()));
        try {
            PdfDocument document(new ByteString((dir / name).string().c_str()), nullptr, user.get());
            if (!document.isOk()) continue;
            ++documents;
            for (int n = 1; n <= document.catalog()->numPages(); ++n) {
                CountingDevice device;
                tracePage(document, n, 72, &device);
                const std::string page = name + " page " + std::to_string(n);
                // Work past the budget stops the page, with one report; the page ends within a run's
                // or a table's cost of it.
                const bool over = device.work.work > ContentInterpreter::maxPageWork;
                bool reported = false;
                for (const std::string& m : quiet.messages())
                    reported = reported || m.find("more work than any real page") != std::string::npos;
                EXPECT_EQ(over, reported) << page;
                EXPECT_LE(device.work.work, 2 * ContentInterpreter::maxPageWork) << page;
                stopped += over;
                if (device.work.work > most) {
                    most = device.work.work;
                    mostPage = page;
                }
                ++pages;
                paints += device.paints;
                glyphs += device.glyphs;
                quiet.clear();
            }
        } catch (const GMemException&) {
            // An impossible size in a damaged file: the converter fails that document and goes on.
        }
    }
    std::printf("corpus: %d documents, %d pages, %ld paths painted, %ld glyphs; %ld pages stopped for work; most work "
                "%s (%ld)\n",
                documents, pages, paints, glyphs, long(stopped), mostPage.c_str(), long(most));
    EXPECT_GE(documents, int(names.size()) * 9 / 10);
}

} // namespace
