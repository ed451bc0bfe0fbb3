#pragma once

// Reading and writing sfnt (TrueType/OpenType) files table by table, for building test fonts.

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

namespace sfnttest {

inline uint32_t get32(const std::string& s, size_t p) {
    return (uint32_t(uint8_t(s[p])) << 24) | (uint32_t(uint8_t(s[p + 1])) << 16) | (uint32_t(uint8_t(s[p + 2])) << 8) |
           uint8_t(s[p + 3]);
}
inline uint32_t get16(const std::string& s, size_t p) { return (uint32_t(uint8_t(s[p])) << 8) | uint8_t(s[p + 1]); }
inline std::string be16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
inline std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline void set16(std::string& s, size_t p, uint32_t v) { s.replace(p, 2, be16(v)); }

using Tables = std::map<std::string, std::string>;

inline Tables readTables(const std::string& file, size_t start = 0) {
    Tables t;
    uint32_t n = get16(file, start + 4);
    for (uint32_t i = 0; i < n; ++i) {
        size_t r = start + 12 + 16 * i;
        t[file.substr(r, 4)] = file.substr(get32(file, r + 8), get32(file, r + 12));
    }
    return t;
}

inline uint32_t checksum(const std::string& b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 4) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < b.size() ? uint8_t(b[i + k]) : 0);
        sum += w;
    }
    return sum;
}

// Tables in tag order, each at a multiple of 4, with checksums; base is added to every offset (for
// a file that will sit behind a collection header).
inline std::string writeTables(const Tables& t, uint32_t version = 0x00010000, uint32_t base = 0) {
    uint32_t n = uint32_t(t.size()), e = 0;
    while ((2u << e) <= n) ++e;
    std::string out = be32(version) + be16(n) + be16(16u << e) + be16(e) + be16(16 * n - (16u << e));
    uint32_t offset = 12 + 16 * n;
    std::string body;
    for (const auto& [tag, bytes] : t) {
        out += tag + be32(checksum(bytes)) + be32(base + offset) + be32(uint32_t(bytes.size()));
        std::string padded = bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
        body += padded;
        offset += uint32_t(padded.size());
    }
    return out + body;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A minimal TrueType font: numGlyphs glyphs laid out by locaOffsets (long format), glyph bytes of
// 0xAA, hMetrics full records then left side bearings, and the extra tables given.
inline Tables minimalFont(const std::vector<uint32_t>& locaOffsets, uint32_t hMetrics, const Tables& extra = {}) {
    Tables t = extra;
    uint32_t glyphs = uint32_t(locaOffsets.size() - 1);
    std::string head(54, '\0');
    head.replace(0, 4, be32(0x00010000));
    head.replace(12, 4, be32(0x5F0F3CF5));
    set16(head, 18, 1000);
    set16(head, 40, 1000);
    set16(head, 42, 1000);
    set16(head, 50, 1);
    t["head"] = head;
    std::string hhea(36, '\0');
    hhea.replace(0, 4, be32(0x00010000));
    set16(hhea, 34, hMetrics);
    t["hhea"] = hhea;
    t["maxp"] = be32(0x00005000) + be16(glyphs);
    std::string hmtx;
    for (uint32_t g = 0; g < glyphs; ++g)
        hmtx += g < hMetrics ? be16(500 + g) + be16(10 + g) : be16(20 + g);
    t["hmtx"] = hmtx;
    std::string loca;
    for (uint32_t o : locaOffsets) loca += be32(o);
    t["loca"] = loca;
    uint32_t glyfLength = 0;
    for (uint32_t o : locaOffsets) glyfLength = std::max(glyfLength, o);
    t["glyf"] = std::string(glyfLength, char(0xAA));
    return t;
}

} // namespace sfnttest
