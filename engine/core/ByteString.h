#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

// The engine's growable byte string. The bytes may hold NULs; a NUL always follows the last byte.
//
// appendFormatted directives: {index:[-][0][width][.precision]name}, arguments counted from 0 and fetched
// in order of first use; "{{" and "}}" give literal braces. Names (kind in brackets):
//   d x o b      [0-3]   signed 32-bit int: decimal, hexadecimal, octal, binary
//   ud ux uo ub  [4-7]   unsigned 32-bit int, same radixes
//   ld lx lo lb  [8-11]  second names of d x o b (still 32-bit: cast 64-bit values before passing them)
//   uld ulx ulo ulb [12-15] second names of ud ux uo ub
//   f            [16]    double, exactly precision fraction digits ("{0:.2f}" gives 3.14)
//   g            [17]    double, as f with trailing zero fraction digits dropped
//   c            [18]    int, its low byte
//   s            [19]    const char*
//   t            [20]    ByteString*
//   w            [21]    int: prints that many spaces
// Hexadecimal digits are lower case. Numbers are right-aligned in the width, c/s/t left-aligned; "-"
// swaps the alignment. A leading 0 in the width asks numbers for zero fill. A malformed directive ends
// the output there.
class ByteString {
public:
    ByteString();
    explicit ByteString(const char* text);
    ByteString(const char* bytes, int32_t length);
    // Copy of other[position .. position + length); the caller keeps the range inside other.
    ByteString(const ByteString& other, int32_t position, int32_t length);
    ByteString(const ByteString& other);
    ByteString(ByteString&& other) noexcept;
    ByteString& operator=(const ByteString& other) { return copy(other); }
    ByteString& operator=(ByteString&& other) noexcept;
    ~ByteString();

    static ByteString fromCString(const char* text) { return ByteString(text); }
    static ByteString fromBuffer(const char* bytes, int32_t length) { return ByteString(bytes, length); }
    static ByteString substring(const ByteString& other, int32_t position, int32_t length) {
        return ByteString(other, position, length);
    }
    // A new heap copy; the caller deletes it.
    ByteString* clone() const { return new ByteString(*this); }

    ByteString& copy(const ByteString& other);
    ByteString& clear();
    ByteString& appendChar(char c);
    ByteString& append(const ByteString& other) { return appendBuffer(other.buffer, other.len); }
    ByteString& appendCString(const char* text);
    ByteString& appendBuffer(const char* bytes, int32_t count);
    ByteString& appendFormatted(const char* format, ...);
    ByteString& appendFormattedV(const char* format, va_list args);
    // Caller keeps 0 <= position <= length.
    ByteString& insertChar(int32_t position, char c);
    // count <= 0 does nothing; a count past the end is cut. Caller keeps 0 <= position <= length.
    ByteString& erase(int32_t position, int32_t count);
    ByteString& toUpper();
    ByteString& toLower();

    // Bytes compare as signed 8-bit values, so 0x80-0xFF sort before ASCII.
    int compare(const ByteString& other) const;
    int compareCString(const char* text) const;

    int32_t length() const { return len; }
    const char* cString() const { return buffer; }
    char charAt(int32_t index) const { return buffer[index]; }
    std::string_view view() const { return std::string_view(buffer, static_cast<size_t>(len)); }

    // Bytes allocated for a string of the given length (room for the NUL included).
    static int64_t allocationSize(int64_t length);

private:
    // Moves to a buffer of the right size for newLength; the bytes are written by the caller.
    void resize(int32_t newLength);
    void setLength(int64_t newLength);

    int32_t len;
    char* buffer;
};
