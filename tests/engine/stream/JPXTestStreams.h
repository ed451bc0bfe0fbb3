#pragma once
// Bare JPEG 2000 code streams built from a few header fields, for the JPX tests and benchmarks.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace jpxtest {

inline void put16(std::string& s, uint32_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

// A code stream whose packets are all empty: every sample decodes to the middle of its range.
struct CodestreamSpec {
    uint32_t width = 8, height = 4, xOffset = 0, yOffset = 0;
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: one tile
    int components = 1;
    int precision = 8;
    std::vector<int> precisions;  // per component, overriding precision
    bool isSigned = false;
    int levels = 1;
    int layers = 1;
    int transformFlag = 0;
    int quantStyle = 0;   // 0 none, 2 expounded
    int stepCount = -1;   // -1: one per subband
    int cbExponents = 4;  // COD value for width and height
    int precinctExponent = -1;  // user precincts of this size (both exponents) at every resolution
    std::string packets;        // the packet data of every tile; empty: one empty packet each
    std::string extraMain;  // marker segments after QCD
    int tileIndexOverride = -1;
    bool zeroTileWidth = false;
    bool endMarker = true;
};

inline std::string segment(int marker, const std::string& body) {
    std::string s;
    s.push_back(char(0xFF));
    s.push_back(char(marker));
    put16(s, uint32_t(body.size() + 2));
    return s + body;
}

inline std::string codestream(const CodestreamSpec& spec) {
    std::string s = "\xFF\x4F";
    std::string siz;
    put16(siz, 0);
    uint32_t tw = spec.tileWidth ? spec.tileWidth : spec.width, th = spec.tileHeight ? spec.tileHeight : spec.height;
    for (uint32_t v : {spec.width, spec.height, spec.xOffset, spec.yOffset, spec.zeroTileWidth ? 0u : tw, th, 0u, 0u})
        put32(siz, v);
    put16(siz, uint32_t(spec.components));
    for (int c = 0; c < spec.components; ++c) {
        int precision = size_t(c) < spec.precisions.size() ? spec.precisions[size_t(c)] : spec.precision;
        siz.push_back(char((precision - 1) | (spec.isSigned ? 0x80 : 0)));
        siz.push_back(1);
        siz.push_back(1);
    }
    s += segment(0x51, siz);
    std::string cod;
    cod.push_back(spec.precinctExponent >= 0 ? 1 : 0);
    cod.push_back(0);
    put16(cod, uint32_t(spec.layers));
    cod.push_back(char(spec.transformFlag));
    cod.push_back(char(spec.levels));
    cod.push_back(char(spec.cbExponents));
    cod.push_back(char(spec.cbExponents));
    cod.push_back(0);
    cod.push_back(1);
    if (spec.precinctExponent >= 0)
        for (int r = 0; r <= spec.levels; ++r) cod.push_back(char(spec.precinctExponent * 0x11));
    s += segment(0x52, cod);
    std::string qcd;
    qcd.push_back(char(0x40 | spec.quantStyle));
    int steps = spec.stepCount >= 0 ? spec.stepCount : 3 * spec.levels + 1;
    for (int i = 0; i < steps; ++i) {
        if (spec.quantStyle == 0)
            qcd.push_back(char((spec.precision + 1) << 3));
        else
            put16(qcd, uint32_t((spec.precision + 1) << 11));
    }
    s += segment(0x5C, qcd);
    s += spec.extraMain;
    uint64_t columns = (uint64_t(spec.width) + tw - 1) / tw, rows = (uint64_t(spec.height) + th - 1) / th;
    uint64_t tiles = std::min<uint64_t>(columns * rows, 64);
    for (uint64_t t = 0; t < tiles; ++t) {
        std::string packets = !spec.packets.empty() ? spec.packets
                                                    : std::string(size_t(spec.components * (spec.levels + 1) * spec.layers), '\0');
        std::string sot;
        put16(sot, spec.tileIndexOverride >= 0 ? uint32_t(spec.tileIndexOverride) : uint32_t(t));
        put32(sot, uint32_t(12 + 2 + packets.size()));
        sot.push_back(0);
        sot.push_back(1);
        s += segment(0x90, sot);
        s += "\xFF\x93";
        s += packets;
    }
    if (spec.endMarker) s += "\xFF\xD9";
    return s;
}

// Copies of a code stream with four bytes overwritten each, from a fixed pseudo-random sequence.
inline std::vector<std::string> damagedCopies(const std::string& file, int count) {
    std::vector<std::string> copies;
    uint32_t seed = 99;
    for (int round = 0; round < count && !file.empty(); ++round) {
        std::string damaged = file;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = char(seed >> 24);
        }
        copies.push_back(std::move(damaged));
    }
    return copies;
}

}  // namespace jpxtest
