/*
 * Keeps a growable byte string whose length is stored apart, so it may contain NUL bytes, with a
 * NUL after the last byte for use as a C string. Growth goes through setLength, which checks the
 * 32-bit limit, and resize, which makes room; the caller then writes the bytes and updates len.
 * The capacity is not stored but worked out from len, so the buffer must be at least
 * allocationSize(len) bytes, except in a moved-from string, which points to a shared one-byte
 * buffer until it gets its own. The formatter builds its output from the same append calls.
 */
#include "engine/core/ByteString.h"

#include <cmath>

#include "engine/core/Memory.h"

// Stand-in buffer of moved-from strings; never written, never freed.
static char emptyBuffer[1] = {0};

// Doubles the step from 8 until it reaches length or 1 MiB, then returns the next multiple of it
// above length, which leaves room for the NUL. Length 5 gives 8, 8 gives 16, 17 gives 32, and
// 3000000 gives three steps of 1 MiB. The 64-bit type keeps lengths near the 32-bit limit from
// overflowing.
int64_t ByteString::allocationSize(int64_t length) {
    int64_t step = 8;
    while (step < length && step < 0x100000) step <<= 1;
    return (length / step + 1) * step;
}

ByteString::ByteString() : len(0), buffer(new char[8]) { buffer[0] = 0; }

// The delegated constructor has finished by the time the text is appended, so the destructor still
// frees the buffer if the append throws.
ByteString::ByteString(const char* text) : ByteString(text, static_cast<int32_t>(0)) {
    appendCString(text);
}

// Starting on the shared buffer makes the first append allocate, even for length 0. A negative
// length gives an empty string.
ByteString::ByteString(const char* bytes, int32_t length) : len(0), buffer(emptyBuffer) {
    appendBuffer(bytes, length);
}

// Position and length are not checked: the range must lie inside other.
ByteString::ByteString(const ByteString& other, int32_t position, int32_t length)
    : ByteString(other.buffer + position, length) {}

ByteString::ByteString(const ByteString& other) : ByteString(other.buffer, other.len) {}

// Takes the buffer over and leaves other empty on the shared one, so nothing is allocated and
// nothing can throw.
ByteString::ByteString(ByteString&& other) noexcept : len(other.len), buffer(other.buffer) {
    other.len = 0;
    other.buffer = emptyBuffer;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
    if (this != &other) {
        if (buffer != emptyBuffer) delete[] buffer;
        len = other.len;
        buffer = other.buffer;
        other.len = 0;
        other.buffer = emptyBuffer;
    }
    return *this;
}

ByteString::~ByteString() {
    if (buffer != emptyBuffer) delete[] buffer;
}

// Makes room for newLength bytes and a NUL but leaves len to the caller. It must run before len
// changes, because the old size is computed from len.
void ByteString::resize(int32_t newLength) {
    // The shared buffer is one byte long and not owned, so even a length of 0 needs a buffer here.
    if (buffer == emptyBuffer) {
        buffer = new char[static_cast<size_t>(allocationSize(newLength))];
        buffer[0] = 0;
        return;
    }
    const int64_t oldSize = allocationSize(len);
    const int64_t newSize = allocationSize(newLength);
    if (oldSize == newSize) return;
    // Allocated before the old buffer is freed, so the string is unchanged if new throws.
    char* grown = new char[static_cast<size_t>(newSize)];
    if (newLength < len) {
        std::memcpy(grown, buffer, static_cast<size_t>(newLength));
        grown[newLength] = 0;
    } else {
        std::memcpy(grown, buffer, static_cast<size_t>(len) + 1);
    }
    delete[] buffer;
    buffer = grown;
}

void ByteString::setLength(int64_t newLength) {
    // One byte stays free for the NUL; lengths are 32-bit.
    if (newLength >= INT32_MAX - 1) throw GMemException();
    resize(static_cast<int32_t>(newLength));
}

ByteString& ByteString::copy(const ByteString& other) {
    if (this == &other) return *this;
    setLength(other.len);
    std::memcpy(buffer, other.buffer, static_cast<size_t>(other.len));
    len = other.len;
    buffer[len] = 0;
    return *this;
}

ByteString& ByteString::clear() {
    // A string with its own buffer keeps it, whatever its size. As len is then 0, the next growth
    // past 7 bytes still moves to a new buffer.
    if (buffer == emptyBuffer) {
        resize(0);
    }
    len = 0;
    buffer[0] = 0;
    return *this;
}

ByteString& ByteString::appendChar(char c) {
    // The sum is made in 64 bits so that it cannot wrap before setLength checks it.
    setLength(int64_t(len) + 1);
    buffer[len++] = c;
    buffer[len] = 0;
    return *this;
}

ByteString& ByteString::appendCString(const char* text) {
    size_t n = std::strlen(text);
    // Checked while still a size_t, since the cast below would cut a longer length short.
    if (n >= size_t(INT32_MAX)) throw GMemException();
    return appendBuffer(text, static_cast<int32_t>(n));
}

ByteString& ByteString::appendBuffer(const char* bytes, int32_t count) {
    if (count < 0) count = 0;
    setLength(int64_t(len) + count);
    if (count > 0) std::memmove(buffer + len, bytes, static_cast<size_t>(count));
    len += count;
    buffer[len] = 0;
    return *this;
}

ByteString& ByteString::appendFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendFormattedV(format, args);
    va_end(args);
    return *this;
}

namespace {

// Directive names in kind order; the first whose bytes match wins, so longer names that share a prefix
// with a shorter one come first within their group ("uld" is tried after "ud" but they never collide).
const char* const directiveNames[22] = {"d",   "x",   "o",   "b",   "ud",  "ux",  "uo",  "ub",
                                        "ld",  "lx",  "lo",  "lb",  "uld", "ulx", "ulo", "ulb",
                                        "f",   "g",   "c",   "s",   "t",   "w"};

union FormatArgument {
    int32_t integer;
    double real;
    const char* text;
    ByteString* string;
};

// A 32-bit integer needs at most 32 digits, in binary, and a sign; only zero padding or a long
// real can fill the buffer.
constexpr int scratchSize = 65;

// Writes the digits of value into scratch from its end; returns the first byte used.
char* formatInteger(char* end, uint32_t magnitude, bool negative, int radix, int zeroFillWidth) {
    static const char digits[] = "0123456789abcdef";
    char* p = end;
    char* const start = end - (scratchSize - 1);
    if (magnitude == 0) {
        *--p = '0';
    } else {
        while (magnitude && p > start) {
            *--p = digits[magnitude % uint32_t(radix)];
            magnitude /= uint32_t(radix);
        }
    }
    // The width includes the sign: -5 with width 4 is padded to three digits and becomes -005.
    int wanted = negative ? zeroFillWidth - 1 : zeroFillWidth;
    while (end - p < wanted && p > start) *--p = '0';
    if (negative && p > start) *--p = '-';
    return p;
}

// Scales x by the precision, rounds it to a whole number and takes digits off its right end. With
// precision 2, 3.14159 becomes 314 and is written as 4, 1, the point, then 3. When trimmed,
// trailing zeros are skipped, and the point too if no fraction digit remains: 2.5 gives 2.5 and 2
// gives 2.
char* formatReal(char* end, double x, int precision, bool trimmed) {
    char* p = end;
    char* const start = end - (scratchSize - 1);
    bool negative = x < 0;
    if (negative) x = -x;
    x = std::floor(x * std::pow(10.0, precision) + 0.5);
    bool wroteFraction = false;
    bool started = !trimmed;
    for (int i = 0; i < precision && p - start > 1; ++i) {
        // Stays in double because the scaled value may not fit an integer type. The added 0.5
        // absorbs the rounding error of 0.1: for 314, 31.45 floors to 31, leaving digit 4.
        double q = std::floor((x + 0.5) * 0.1);
        int digit = int(std::floor(x - 10 * q + 0.5));
        if (digit != 0) started = true;
        if (started) {
            *--p = char('0' + digit);
            wroteFraction = true;
        }
        x = q;
    }
    if ((wroteFraction || !trimmed) && p > start) *--p = '.';
    // Runs at least once, so a value below 1 still gets a 0 before the point.
    do {
        double q = std::floor((x + 0.5) * 0.1);
        int digit = int(std::floor(x - 10 * q + 0.5));
        // Very large values lose exactness and the difference can leave the range 0 to 9; the
        // output must still be a digit.
        if (digit < 0 || digit > 9) digit = 0;
        *--p = char('0' + digit);
        x = q;
    } while (x != 0 && p > start);
    if (negative && p > start) *--p = '-';
    return p;
}

// Returns false and leaves value alone when there is no digit, so callers set their defaults
// first. Once v reaches 100000, further digits are skipped but not added: 1234567 reads as 123456,
// which rules out overflow.
bool readNumber(const char*& p, int& value) {
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    value = int(v);
    return true;
}

}  // namespace

// Expands directives of the form {index:[-][0][width][.precision]kind}. Arguments are fetched on
// first use and kept, so {0:d} {0:x} prints one argument twice; a later use must suit the type it
// was first read as. A malformed directive ends the output there, and the text before it stays.
ByteString& ByteString::appendFormattedV(const char* format, va_list args) {
    FormatArgument* arguments = static_cast<FormatArgument*>(allocArray(8, sizeof(FormatArgument)));
    int32_t argumentCapacity = 8;
    int32_t fetched = 0;
    char scratch[scratchSize];
    char* const scratchEnd = scratch + scratchSize;
    const char* p = format;
    while (*p) {
        if (*p == '{') {
            if (p[1] == '{') {
                appendChar('{');
                p += 2;
                continue;
            }
            ++p;
            int index;
            if (!readNumber(p, index) || *p != ':') break;
            ++p;
            bool flip = false;
            if (*p == '-') {
                flip = true;
                ++p;
            }
            // Only peeks at the 0; readNumber then consumes it as part of the width, so 08 means
            // width 8 with zero fill.
            bool zeroFill = *p == '0';
            int width = 0;
            readNumber(p, width);
            int precision = 0;
            if (*p == '.') {
                ++p;
                readNumber(p, precision);
            }
            int kind = -1;
            for (int k = 0; k < 22; ++k) {
                size_t n = std::strlen(directiveNames[k]);
                if (std::strncmp(p, directiveNames[k], n) == 0) {
                    kind = k;
                    p += n;
                    break;
                }
            }
            if (kind < 0 || *p != '}') break;
            ++p;
            // A va_list can only be read in order, and the type of a skipped argument would be
            // unknown, so a new index must be the next one.
            if (index > fetched) break;
            if (index == fetched) {
                if (fetched == argumentCapacity) {
                    argumentCapacity *= 2;
                    arguments = static_cast<FormatArgument*>(
                        reallocArray(arguments, argumentCapacity, sizeof(FormatArgument)));
                }
                FormatArgument& a = arguments[fetched++];
                // The type read must match what the caller passed: double for f and g, pointers
                // for s and t, and int for the rest, the l kinds included.
                if (kind == 16 || kind == 17) {
                    a.real = va_arg(args, double);
                } else if (kind == 19) {
                    a.text = va_arg(args, const char*);
                } else if (kind == 20) {
                    a.string = va_arg(args, ByteString*);
                } else {
                    a.integer = va_arg(args, int);
                }
            }
            const FormatArgument& a = arguments[index];
            const char* text = nullptr;
            int32_t textLength = 0;
            char single;
            if (kind < 16) {
                static const int radixes[4] = {10, 16, 8, 2};
                int radix = radixes[kind % 4];
                // Each group of eight kinds has four signed ones, then four unsigned, and within
                // each four the radix runs 10, 16, 8, 2.
                bool isSigned = (kind % 8) < 4;
                uint32_t bits = uint32_t(a.integer);
                bool negative = isSigned && a.integer < 0;
                // Negated as unsigned because the lowest int has no positive counterpart:
                // -2147483648 gives 2147483648.
                uint32_t magnitude = negative ? (0u - bits) : bits;
                text = formatInteger(scratchEnd, magnitude, negative, radix, zeroFill ? width : 0);
                textLength = int32_t(scratchEnd - text);
            } else if (kind < 18) {
                text = formatReal(scratchEnd, a.real, precision, kind == 17);
                textLength = int32_t(scratchEnd - text);
            } else if (kind == 18) {
                single = char(a.integer & 0xff);
                text = &single;
                textLength = 1;
            } else if (kind == 19) {
                text = a.text ? a.text : "";
                textLength = int32_t(std::strlen(text));
            } else if (kind == 20) {
                text = a.string ? a.string->cString() : "";
                textLength = a.string ? a.string->length() : 0;
            } else {
                // The w kind prints no text: its argument is the number of spaces.
                width = a.integer;
            }
            // Numbers align right and text aligns left unless a minus flips it. 42 in {0:5d} gets
            // three spaces before it, in {0:-5d} three after.
            bool leftAlign = kind >= 18 ? !flip : flip;
            int fill = width > textLength ? width - textLength : 0;
            if (kind == 21) fill = width > 0 ? width : 0;
            if (!leftAlign)
                for (int i = 0; i < fill; ++i) appendChar(' ');
            if (textLength) appendBuffer(text, textLength);
            if (leftAlign && kind != 21)
                for (int i = 0; i < fill; ++i) appendChar(' ');
            if (kind == 21 && leftAlign)
                for (int i = 0; i < fill; ++i) appendChar(' ');
            continue;
        }
        if (*p == '}') {
            appendChar('}');
            // A doubled closing brace prints as one, and so does a single one outside a directive.
            p += (p[1] == '}') ? 2 : 1;
            continue;
        }
        const char* run = p;
        while (*p && *p != '{' && *p != '}') ++p;
        appendBuffer(run, int32_t(p - run));
    }
    // Malformed directives break out to this point, so the argument array is freed for them too.
    freeMemory(arguments);
    return *this;
}

ByteString& ByteString::insertChar(int32_t position, char c) {
    setLength(int64_t(len) + 1);
    // The extra byte carries the NUL along. Position must be from 0 to len, where len appends.
    std::memmove(buffer + position + 1, buffer + position, static_cast<size_t>(len - position) + 1);
    buffer[position] = c;
    ++len;
    return *this;
}

ByteString& ByteString::erase(int32_t position, int32_t count) {
    if (count <= 0) return *this;
    // A count past the end is cut to what is left: erasing 10 bytes at position 3 of hello leaves
    // hel. The buffer keeps its size.
    if (count > len - position) count = len - position;
    std::memmove(buffer + position, buffer + position + count, static_cast<size_t>(len - position - count) + 1);
    len -= count;
    return *this;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
ByteString& ByteString::toUpper() {
    for (int32_t i = 0; i < len; ++i)
        if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = char(buffer[i] - 'a' + 'A');
    return *this;
}

ByteString& ByteString::toLower() {
    for (int32_t i = 0; i < len; ++i)
        if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = char(buffer[i] - 'A' + 'a');
    return *this;
}

// Bytes compare as signed, whether or not char is, so 0xE9 counts as -23 and sorts before every
// ASCII byte. If one string is a prefix of the other, the shorter sorts first.
int ByteString::compare(const ByteString& other) const {
    int32_t n = len < other.len ? len : other.len;
    for (int32_t i = 0; i < n; ++i) {
        int a = int8_t(buffer[i]);
        int b = int8_t(other.buffer[i]);
        if (a != b) return a - b;
    }
    return len - other.len;
}

int ByteString::compareCString(const char* text) const {
    int32_t i = 0;
    for (; i < len; ++i) {
        // Stops at the end of text, so nothing past its NUL is read; a string that goes on, even
        // with a NUL byte, is the greater.
        if (text[i] == 0) return 1;
        int a = int8_t(buffer[i]);
        int b = int8_t(text[i]);
        if (a != b) return a - b;
    }
    return text[i] ? -1 : 0;
}
