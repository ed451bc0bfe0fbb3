#pragma once
// Generated PDF files for the benchmarks, and the clocks that put our CPU time beside that of a reference
// tool run as a child process in the same run.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench/BenchTiming.h"

namespace benchpdf {

// Objects numbered from 1 in the order they are added, written with a classic cross-reference table.
struct PdfBuilder {
    std::vector<std::string> objects;

    int add(std::string body) {
        objects.push_back(std::move(body));
        return int(objects.size());
    }
    // A number now, the body later (for objects that refer to each other).
    int reserve() { return add(std::string()); }
    void set(int num, std::string body) { objects[size_t(num - 1)] = std::move(body); }

    std::string build(int root) const {
        std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t o : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(root) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

inline std::string ref(int num) { return std::to_string(num) + " 0 R"; }

inline std::string streamObject(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline std::string deflate(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), 6) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

inline std::string flateStream(const std::string& dict, const std::string& data) {
    return streamObject(dict + " /Filter /FlateDecode", deflate(data));
}

inline std::string readFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

inline bool writeFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && written;
}

// $TMPDIR/NAME, made when missing.
inline std::string scratchDir(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    const std::string cmd = "mkdir -p '" + dir + "'";
    return std::system(cmd.c_str()) == 0 ? dir : "/tmp";
}

inline bool haveCommand(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// CPU clocks shared with the other benchmarks.
using ::childSeconds;
using ::processSeconds;

// CPU seconds (user and system) of one shell command, negative when it could not be run. A tool that
// exits non-zero after a damaged file still counts: what it drew took that time.
inline double commandSeconds(const std::string& cmd) {
    const double start = childSeconds();
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) == -1) return -1;
    return childSeconds() - start;
}

} // namespace benchpdf
