#include "engine/fonts/Type1FontFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/Memory.h"
#include "engine/fonts/StandardFontData.h"

namespace {

constexpr int maxHeaderLines = 100;
constexpr int maxEncodingLines = 300;
constexpr int maxNameLength = 255;

bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }
bool isDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// The clear text as PostScript tokens: an encoding may put several entries on a line, or the whole array
// on one. Comments are skipped and a string is one token, so that neither can pose as a key.
class ClearTextTokens {
public:
    ClearTextTokens(const unsigned char* bytes, int32_t size) : data(bytes), length(size) {}

    // The next token, and the number of the line it starts on (0 first); false at the end of the bytes.
    bool next(std::string_view* token, int32_t* tokenLine) {
        skipWhiteAndComments();
        if (pos >= length) return false;
        const int32_t start = pos;
        *tokenLine = line;
        const unsigned char c = data[pos];
        if (c == '(') {
            skipString();
        } else if (c == '/' || !isDelimiter(c)) {
            ++pos;
            while (pos < length && !isWhite(data[pos]) && !isDelimiter(data[pos])) ++pos;
        } else {
            ++pos;
        }
        *token = std::string_view(reinterpret_cast<const char*>(data + start), size_t(pos - start));
        // A token that ends with the bytes may go on in the rest of the program.
        if (pos >= length) touchedEnd = true;
        return true;
    }
    bool reachedEnd() const { return touchedEnd || pos >= length; }

private:
    // LF, CR or CR LF end a line.
    void lineEnd() {
        if (data[pos] == '\r' && pos + 1 < length && data[pos + 1] == '\n') ++pos;
        ++pos;
        ++line;
    }
    void skipWhiteAndComments() {
        while (pos < length) {
            const unsigned char c = data[pos];
            if (c == '\n' || c == '\r') {
                lineEnd();
            } else if (isWhite(c)) {
                ++pos;
            } else if (c == '%') {
                while (pos < length && data[pos] != '\n' && data[pos] != '\r') ++pos;
            } else {
                return;
            }
        }
    }
    // Balanced parentheses, backslash escapes.
    void skipString() {
        int32_t depth = 0;
        while (pos < length) {
            const unsigned char c = data[pos];
            if (c == '\n' || c == '\r') {
                lineEnd();
                continue;
            }
            ++pos;
            if (c == '\\') {
                if (pos < length && data[pos] != '\n' && data[pos] != '\r') ++pos;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return;
            }
        }
    }

    const unsigned char* data;
    int32_t length;
    int32_t pos = 0;
    int32_t line = 0;
    bool touchedEnd = false;
};

// A code written as decimal digits or as 8#octal; -1 for another token. Codes above 255 are dropped by
// the caller; the digits are bounded so the value cannot overflow.
int32_t encodingCode(std::string_view token) {
    int32_t code = 0;
    size_t i = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        if (code < 100000) code = code * 10 + (token[i] - '0');
    if (i == 0) return -1;
    if (i == token.size()) return code;
    if (code != 8 || token[i] != '#') return -1;
    code = 0;
    for (++i; i < token.size() && token[i] >= '0' && token[i] <= '7'; ++i)
        if (code < 100000) code = code * 8 + (token[i] - '0');
    return i == token.size() ? code : -1;
}

bool isName(std::string_view token) { return token.size() > 1 && token[0] == '/'; }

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
    ClearTextTokens tokens(data, length);
    std::string_view token;
    int32_t line = 0;
    // Lines of the encoding do not count among the lines of the header.
    int32_t encodingLines = 0;
    auto next = [&] { return tokens.next(&token, &line); };
    while (!(fontName && encodingTable) && next() && line - encodingLines < maxHeaderLines) {
        if (!fontName && token == "/FontName") {
            if (!next()) break;
            if (isName(token)) {
                const size_t n = std::min<size_t>(token.size() - 1, maxNameLength);
                fontName = new ByteString(token.data() + 1, int32_t(n));
            }
        } else if (!encodingTable && token == "/Encoding") {
            if (!next()) break;
            if (token == "StandardEncoding") {
                encodingTable = standardEncoding;
                continue;
            }
            if (token != "256" || !next() || token != "array") continue;
            customEncoding = static_cast<const char**>(allocArray(256, sizeof(char*)));
            for (int i = 0; i < 256; ++i) customEncoding[i] = nullptr;
            encodingTable = customEncoding;
            const int32_t firstLine = line;
            // dup code /name put, until def.
            bool pending = next();
            while (pending && line - firstLine <= maxEncodingLines && token != "def") {
                if (token != "dup") {
                    pending = next();
                    continue;
                }
                if (!next()) break;
                const int32_t code = encodingCode(token);
                if (code < 0) continue; // this token may begin the next entry
                if (!next()) break;
                if (!isName(token)) continue;
                if (code < 256) {
                    const std::string_view glyph = token.substr(1);
                    char* copy = static_cast<char*>(allocMemory(static_cast<int32_t>(glyph.size()) + 1));
                    std::memcpy(copy, glyph.data(), glyph.size());
                    copy[glyph.size()] = '\0';
                    freeMemory(const_cast<char*>(customEncoding[code]));
                    customEncoding[code] = copy;
                }
                pending = next();
            }
            encodingLines += line - firstLine;
        }
    }
    reachedEnd = tokens.reachedEnd();
}
