#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/stream/JBIG2DecodeStream.h"
#include "StreamTestUtil.h"

namespace jbig2test {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Length of the segment header at bytes[at], with its type and data length; 0 when cut off.
inline size_t segmentHeader(const std::string& bytes, size_t at, int* type, uint32_t* dataLength) {
    auto u8 = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    auto u32 = [&](size_t i) { return (u8(i) << 24) | (u8(i + 1) << 16) | (u8(i + 2) << 8) | u8(i + 3); };
    size_t p = at;
    if (p + 6 > bytes.size()) return 0;
    uint32_t number = u32(p);
    uint32_t flags = u8(p + 4);
    *type = int(flags & 0x3F);
    uint32_t count = u8(p + 5) >> 5;
    p += 6;
    if (count == 7) {
        if (p + 3 > bytes.size()) return 0;
        count = u32(p - 1) & 0x1FFFFFFF;
        p += 3 + (count + 8) / 8;
    }
    p += count * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
    p += (flags & 0x40) ? 4 : 1;
    if (p + 4 > bytes.size()) return 0;
    *dataLength = u32(p);
    return p + 4 - at;
}

// Arithmetic decisions the data of embedded segments can hold: (bytes + 8) * 2^18 a segment.
inline uint64_t decisionsAllowed(const std::string& segments) {
    uint64_t allowed = 0;
    size_t at = 0;
    int type;
    uint32_t length;
    while (size_t header = segmentHeader(segments, at, &type, &length)) {
        const uint64_t bytes = std::min<uint64_t>(length, segments.size() - at - header);
        allowed += (bytes + 8) << 18;
        at += header + size_t(bytes);
    }
    return allowed;
}

// The embedded form (segments without the file header, headers and data interleaved) of a JBIG2 file.
inline std::string embeddedForm(const std::string& file) {
    size_t p = 9;
    uint8_t flags = uint8_t(file[8]);
    if (!(flags & 2)) p += 4;
    if (flags & 1) return file.substr(p);
    std::vector<std::pair<std::string, uint32_t>> headers;
    for (;;) {
        int type;
        uint32_t length;
        size_t size = segmentHeader(file, p, &type, &length);
        if (size == 0) break;
        headers.push_back({file.substr(p, size), length});
        p += size;
        if (type == 51) break;
    }
    std::string out;
    for (auto& [header, length] : headers) {
        out += header;
        out += file.substr(p, length);
        p += length;
    }
    return out;
}

// Bits written most significant first; the last byte is padded with 0s.
struct BitWriter {
    std::string bytes;
    int used = 8;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1) bytes.back() = char(uint8_t(bytes.back()) | (0x80 >> used));
            ++used;
        }
    }
    // A string of 0s and 1s; other characters are ignored.
    void put(const char* bits) {
        for (const char* p = bits; *p; ++p)
            if (*p == '0' || *p == '1') put(uint32_t(*p - '0'), 1);
    }
    void align() { used = 8; }
};

struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> rows;  // packed, 1 = black
    bool operator==(const Page& other) const {
        return width == other.width && height == other.height && rows == other.rows;
    }
};

// The page rows as text, # for black.
inline std::string picture(const jbig2test::Page& page) {
    std::string text;
    int rowBytes = (page.width + 7) / 8;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x)
            text += (page.rows[size_t(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1 ? '#' : '.';
        text += '\n';
    }
    return text;
}

// Decodes embedded segments (with optional globals) through the filter.
inline Page decode(const std::string& segments, const std::string& globals = std::string()) {
    PdfObject globalsObject;
    if (!globals.empty()) globalsObject.initStream(streamtest::memoryStream(globals));
    auto* stream = new JBIG2DecodeStream(streamtest::memoryStream(segments), &globalsObject);
    globalsObject.release();
    Page page;
    std::string bytes = streamtest::readAll(stream);
    if (const JBIG2BitmapSegment* bitmap = stream->pageBitmap()) {
        page.width = bitmap->width();
        page.height = bitmap->height();
        for (char c : bytes) page.rows.push_back(uint8_t(~uint8_t(c)));
        // Padding bits past the width are whatever the page held; compare only the image.
        int rowBytes = bitmap->rowBytes();
        if (page.width % 8)
            for (int y = 0; y < page.height && size_t(y * rowBytes + rowBytes) <= page.rows.size(); ++y)
                page.rows[size_t(y * rowBytes + rowBytes - 1)] &= uint8_t(0xFF00 >> (page.width % 8));
    }
    delete stream;
    return page;
}

// Decodes without reading the rows back (for damaged input, where pages may be large).
inline void decodeOnly(const std::string& segments) {
    PdfObject none;
    auto* stream = new JBIG2DecodeStream(streamtest::memoryStream(segments), &none);
    stream->reset();
    stream->close();
    delete stream;
}

// A 1-bit BMP as a page, palette index 1 black when the palette says so.
inline Page readBmp(const std::string& path) {
    std::string b = readFile(path);
    auto u16 = [&](size_t i) { return uint32_t(uint8_t(b[i])) | (uint32_t(uint8_t(b[i + 1])) << 8); };
    auto u32 = [&](size_t i) { return u16(i) | (u16(i + 2) << 16); };
    Page page;
    if (b.size() < 62 || b[0] != 'B' || b[1] != 'M' || u16(28) != 1) return page;
    uint32_t offset = u32(10);
    int32_t width = int32_t(u32(18)), height = int32_t(u32(22));
    bool bottomUp = height > 0;
    if (height < 0) height = -height;
    uint32_t paletteAt = 14 + u32(14);
    bool zeroIsBlack = uint8_t(b[paletteAt]) == 0;
    page.width = width;
    page.height = height;
    int rowBytes = (width + 7) / 8;
    int stride = ((width + 31) / 32) * 4;
    page.rows.assign(size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y) {
        size_t src = offset + size_t(bottomUp ? height - 1 - y : y) * stride;
        for (int i = 0; i < rowBytes; ++i) {
            uint8_t v = uint8_t(b[src + i]);
            page.rows[size_t(y) * rowBytes + i] = zeroIsBlack ? uint8_t(~v) : v;
        }
        if (width % 8) page.rows[size_t(y) * rowBytes + rowBytes - 1] &= uint8_t(0xFF00 >> (width % 8));
    }
    return page;
}

inline int64_t differingPixels(const Page& a, const Page& b) {
    if (a.width != b.width || a.height != b.height || a.rows.size() != b.rows.size()) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.rows.size(); ++i) n += __builtin_popcount(unsigned(a.rows[i] ^ b.rows[i]));
    return n;
}

}  // namespace jbig2test
