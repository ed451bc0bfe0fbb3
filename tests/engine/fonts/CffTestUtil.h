#pragma once

// Small CFF programs built byte by byte for the parser and font tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfftest {

std::string u16(int v) { return std::string{char(v >> 8), char(v)}; }
// A five-byte integer operand, so offsets can be filled in without moving anything.
std::string int32op(int v) { return std::string{char(29), char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string index1(const std::vector<std::string>& entries) {
    if (entries.empty()) return u16(0);
    std::string out = u16(int(entries.size())) + char(1);
    int offset = 1;
    out += char(offset);
    for (const auto& e : entries) out += char(offset += int(e.size()));
    for (const auto& e : entries) out += e;
    return out;
}

// Header, Name, Top DICT (charset, encoding, CharStrings at the given offsets, after `prefix` operators),
// empty String and Global Subr INDEXes, then `body` placed from offset bodyStart.
struct CffBuilder {
    std::string prefixOps;  // operators placed first in the Top DICT
    std::string charset;    // bytes, or empty for a predefined charset number
    int predefinedCharset = -1;
    std::string encoding;
    int predefinedEncoding = -1;
    int glyphs = 4;

    std::string build() const {
        // Fixed-size Top DICT: prefix + 3 x (5 + 1).
        std::string header = std::string{1, 0, 4, 1};
        std::string name = index1({"Test"});
        size_t topSize = prefixOps.size() + 18;
        size_t fixed = header.size() + name.size() + (2 + 1 + 2 + topSize) + 2 + 2;
        int charsetOffset = predefinedCharset >= 0 ? predefinedCharset : int(fixed);
        int encodingOffset = predefinedEncoding >= 0 ? predefinedEncoding : int(fixed + charset.size());
        int charStringsOffset = int(fixed + charset.size() + encoding.size());
        std::string top = prefixOps + int32op(charsetOffset) + char(15) + int32op(encodingOffset) + char(16) +
                          int32op(charStringsOffset) + char(17);
        std::string out = header + name + index1({top}) + u16(0) + u16(0);
        EXPECT_EQ(out.size(), fixed);
        std::vector<std::string> strings(size_t(glyphs), std::string(1, char(14)));
        return out + charset + encoding + index1(strings);
    }
};

} // namespace cfftest
