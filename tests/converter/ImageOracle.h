#pragma once

// Independent readers for the writer's files: ImageMagick, libtiff's and OpenJPEG's tools, JBIG-KIT.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

inline std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// identify -verbose as "Key" -> "value" (the first line of each key wins).
inline std::map<std::string, std::string> identifyVerbose(const std::string& path, const std::string& prefix = "") {
    std::map<std::string, std::string> fields;
    std::istringstream lines(runCommand("identify -verbose " + shellQuoted(prefix + path)));
    std::string line;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(' ');
        size_t colon = line.find(": ", start);
        if (start == std::string::npos || colon == std::string::npos)
            continue;
        std::string key = line.substr(start, colon - start);
        fields.emplace(key, line.substr(colon + 2));
    }
    return fields;
}

// Resolution in pixels per inch from identify's Resolution and Units fields (0 when none is stored).
inline double identifiedDpi(const std::map<std::string, std::string>& fields) {
    auto r = fields.find("Resolution");
    if (r == fields.end())
        return 0;
    double x = std::atof(r->second.c_str());
    auto u = fields.find("Units");
    if (u != fields.end() && u->second == "PixelsPerCentimeter")
        x *= 2.54;
    return x;
}

// An image decoded by ImageMagick into R, G, B bytes.
struct DecodedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

// An 8-bit binary PPM as the oracles write it; empty for anything else.
inline DecodedImage parsePpm(const std::string& data) {
    DecodedImage image;
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255)
        return {};
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return image;
}

inline DecodedImage decodeWithImageMagick(const std::string& path, const std::string& prefix = "") {
    return parsePpm(runCommand("convert " + shellQuoted(prefix + path) + " -depth 8 ppm:- 2>/dev/null"));
}

// The same through Pillow (Debian's python3-pil), for formats where ImageMagick reads against the
// format's own description (it takes a 1-bit PCX as 0 = white and ignores the header palette).
inline DecodedImage decodeWithPillow(const std::string& path) {
    std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
        "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.tobytes())";
    return parsePpm(runCommand("/usr/bin/python3 -c \"" + script + "\" " + shellQuoted(path) + " 2>/dev/null"));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder for one test's files, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-writer-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            path_ = buffer.data();
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Names of the files in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string path_;
};
