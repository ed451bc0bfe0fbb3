#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Binary PGM and PPM files, the form OpenJPEG's tools read and write.
namespace pnmtest {

struct Image {
    int width = 0, height = 0, channels = 0, maxValue = 255;
    std::string samples;  // 8-bit: one byte per sample; 16-bit: two, big-endian
};

// A P5 or P6 file, comments allowed in its header; no samples when the file is missing.
inline Image readPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string data = text.str();
    Image image;
    size_t at = 0;
    // Header fields, skipping comments.
    auto field = [&]() {
        for (;;) {
            while (at < data.size() && std::isspace(uint8_t(data[at]))) ++at;
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
                continue;
            }
            break;
        }
        size_t begin = at;
        while (at < data.size() && !std::isspace(uint8_t(data[at]))) ++at;
        return data.substr(begin, at - begin);
    };
    std::string magic = field();
    image.width = std::atoi(field().c_str());
    image.height = std::atoi(field().c_str());
    image.maxValue = std::atoi(field().c_str());
    image.channels = magic == "P5" ? 1 : 3;
    image.samples = data.substr(std::min(data.size(), at + 1));
    return image;
}

}  // namespace pnmtest
