#pragma once

// Helpers for the document tests: PDF files written with exact offsets, and objects parsed from text.

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/core/PdfLexer.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/MemorySourceStream.h"

namespace pdftest {

// Writes prefix, a header, objects 1..n (bodies[i] is object i + 1; an empty body leaves the number free),
// a classic cross-reference table and a trailer with Size, Root 1 0 R and trailerExtra. Returns the path.
inline std::string writePdf(const std::string& name, const std::vector<std::string>& bodies,
                            const std::string& trailerExtra = "", const std::string& prefix = "") {
    std::string dir = std::string(QM_BINARY_DIR) + "/test-documents";
    mkdir(dir.c_str(), 0755);
    std::string out = prefix + "%PDF-1.4\n";
    size_t base = prefix.size();
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size() - base);
        if (bodies[i].empty()) continue;
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size() - base;
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < bodies.size(); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 %c \n", bodies[i].empty() ? size_t(0) : offsets[i],
                      bodies[i].empty() ? 'f' : 'n');
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return path;
}

// Parses one object from text (no cross-reference table: references stay references).
class Parsed {
public:
    explicit Parsed(const std::string& text) : data(text) {
        PdfObject none;
        none.initNull();
        auto* stream = new MemorySourceStream(data.data(), 0, int64_t(data.size()), &none);
        PdfParser parser(nullptr, new PdfLexer(nullptr, stream), false);
        parser.readObject(&object);
    }
    ~Parsed() { object.release(); }
    PdfObject* get() { return &object; }

private:
    std::string data;
    PdfObject object;
};

} // namespace pdftest
