#include "engine/fonts/Type1FontFile.h"

#include <cstring>

#include "engine/core/Memory.h"
#include "engine/fonts/StandardFontData.h"

namespace {

constexpr int maxHeaderLines = 100;
constexpr int maxEncodingLines = 300;
constexpr int maxLineLength = 255;

// The line starting at pos (without its ending) and the position after its ending.
struct Line {
    const char* text;
    int32_t length;
};

bool nextLine(const unsigned char* data, int32_t length, int32_t* pos, Line* line) {
    if (*pos >= length) return false;
    int32_t start = *pos, end = start;
    while (end < length && data[end] != '\n' && data[end] != '\r') ++end;
    line->text = reinterpret_cast<const char*>(data + start);
    line->length = end - start;
    // LF, CR or CR LF.
    if (end < length && data[end] == '\r') ++end;
    if (end < length && data[end] == '\n') ++end;
    *pos = end;
    return true;
}

bool startsWith(const Line& line, const char* prefix) {
    size_t n = std::strlen(prefix);
    return static_cast<size_t>(line.length) >= n && std::memcmp(line.text, prefix, n) == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }

} // namespace

Type1FontFile* Type1FontFile::fromBuffer(const char* data, int32_t length) {
    return new Type1FontFile(data, length, false);
}

Type1FontFile* Type1FontFile::fromFile(const char* path) {
    int32_t length = 0;
    char* block = readFontFile(path, &length);
    if (!block) return nullptr;
    return new Type1FontFile(block, length, true);
}

Type1FontFile::~Type1FontFile() {
    delete fontName;
    if (customEncoding) {
        for (int i = 0; i < 256; ++i) freeMemory(const_cast<char*>(customEncoding[i]));
        freeMemory(customEncoding);
    }
}

const ByteString* Type1FontFile::name() {
    if (!parsed) parse();
    return fontName;
}

const char* const* Type1FontFile::encoding() {
    if (!parsed) parse();
    return encodingTable;
}

bool Type1FontFile::ranOutOfData() {
    if (!parsed) parse();
    return reachedEnd;
}

void Type1FontFile::parse() {
    parsed = true;
    int32_t pos = 0;
    Line line;
    // A line that ends at the end of the bytes may go on in the rest of the program (or its CR be
    // followed by an LF there).
    auto next = [&]() {
        const bool got = nextLine(data, length, &pos, &line);
        if (!got || pos >= length) reachedEnd = true;
        return got;
    };
    for (int lineNumber = 0; lineNumber < maxHeaderLines && !(fontName && encodingTable); ++lineNumber) {
        if (!next()) break;
        if (!fontName && startsWith(line, "/FontName")) {
            int32_t n = line.length < maxLineLength ? line.length : maxLineLength;
            int32_t i = 9;
            while (i < n && line.text[i] != '/') ++i;
            if (i < n) {
                int32_t start = ++i;
                while (i < n && !isWhite(line.text[i])) ++i;
                if (i > start) fontName = new ByteString(line.text + start, i - start);
            }
        } else if (!encodingTable && startsWith(line, "/Encoding StandardEncoding def")) {
            encodingTable = standardEncoding;
        } else if (!encodingTable && startsWith(line, "/Encoding 256 array")) {
            customEncoding = static_cast<const char**>(allocArray(256, sizeof(char*)));
            for (int i = 0; i < 256; ++i) customEncoding[i] = nullptr;
            encodingTable = customEncoding;
            for (int k = 0; k < maxEncodingLines; ++k) {
                if (!next()) break;
                const char* p = line.text;
                const char* end = line.text + line.length;
                while (p < end && isBlank(*p)) ++p;
                if (end - p >= 3 && std::memcmp(p, "dup", 3) == 0) {
                    p += 3;
                    while (p < end && isBlank(*p)) ++p;
                    // Codes above 255 are dropped; the digits are bounded so the value cannot overflow.
                    int32_t code = 0;
                    bool any = false;
                    while (p < end && *p >= '0' && *p <= '9') {
                        if (code < 100000) code = code * 10 + (*p - '0');
                        any = true;
                        ++p;
                    }
                    if (!any) continue;
                    if (code == 8 && p < end && *p == '#') {
                        ++p;
                        code = 0;
                        while (p < end && *p >= '0' && *p <= '7') {
                            if (code < 100000) code = code * 8 + (*p - '0');
                            ++p;
                        }
                    }
                    while (p < end && isBlank(*p)) ++p;
                    if (code >= 0 && code < 256 && p < end && *p == '/') {
                        const char* start = ++p;
                        while (p < end && !isBlank(*p)) ++p;
                        std::string_view glyph(start, static_cast<size_t>(p - start));
                        char* copy = static_cast<char*>(allocMemory(static_cast<int32_t>(glyph.size()) + 1));
                        std::memcpy(copy, glyph.data(), glyph.size());
                        copy[glyph.size()] = '\0';
                        freeMemory(const_cast<char*>(customEncoding[code]));
                        customEncoding[code] = copy;
                    }
                    continue;
                }
                // A line whose second word is "def" ends the encoding.
                const char* q = p;
                while (q < end && !isWhite(*q)) ++q;
                while (q < end && isWhite(*q)) ++q;
                if (end - q >= 3 && std::memcmp(q, "def", 3) == 0 && (end - q == 3 || isWhite(q[3]))) break;
            }
        }
    }
}
