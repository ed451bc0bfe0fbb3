#pragma once

#include <cstdint>
#include <cstring>

#include "engine/stream/Stream.h"

// Helpers shared by the CMap and ToUnicode readers.
namespace cmaptokens {

// Token buffers hold tokens of up to 255 characters.
constexpr int tokenSize = 256;

inline int readStreamChar(void* stream) {
    return static_cast<Stream*>(stream)->readChar();
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// count (1..8) hexadecimal digits.
inline bool parseHex(const char* digits, int count, uint32_t* value) {
    if (count < 1 || count > 8) return false;
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        int d = hexValue(digits[i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

// A token "<...>": its digits (between the brackets) and their count.
inline bool hexString(const char* token, int length, const char** digits, int* count) {
    if (length < 2 || token[0] != '<' || token[length - 1] != '>') return false;
    *digits = token + 1;
    *count = length - 2;
    return true;
}

// Decimal digits only; large values saturate.
inline bool parseDecimal(const char* text, uint32_t* value) {
    if (!*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) v = UINT32_MAX;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

} // namespace cmaptokens
