#include "engine/core/ByteString.h"

#include "engine/core/Memory.h"

// Stand-in buffer of moved-from strings; never written, never freed.
static char emptyBuffer[1] = {0};

int64_t ByteString::allocationSize(int64_t length) {
    int64_t step = 8;
    while (step < length && step < 0x100000) step <<= 1;
    return (length / step + 1) * step;
}

ByteString::ByteString() : len(0), buffer(new char[8]) { buffer[0] = 0; }

ByteString::ByteString(const char* text) : ByteString(text, static_cast<int32_t>(0)) {
    appendCString(text);
}

ByteString::ByteString(const char* bytes, int32_t length) : len(0), buffer(emptyBuffer) {
    appendBuffer(bytes, length);
}

ByteString::ByteString(const ByteString& other, int32_t position, int32_t length)
    : ByteString(other.buffer + position, length) {}

ByteString::ByteString(const ByteString& other) : ByteString(other.buffer, other.len) {}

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

void ByteString::resize(int32_t newLength) {
    (void)newLength;
}

void ByteString::setLength(int64_t newLength) {
    if (newLength > INT32_MAX) throw GMemException();
    resize(static_cast<int32_t>(newLength));
}

ByteString& ByteString::copy(const ByteString& other) {
    (void)other;
    return *this;
}

ByteString& ByteString::clear() { return *this; }
ByteString& ByteString::appendChar(char c) {
    (void)c;
    return *this;
}
ByteString& ByteString::appendCString(const char* text) { return appendBuffer(text, 0); }
ByteString& ByteString::appendBuffer(const char* bytes, int32_t count) {
    (void)bytes;
    (void)count;
    return *this;
}
ByteString& ByteString::appendFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendFormattedV(format, args);
    va_end(args);
    return *this;
}
ByteString& ByteString::appendFormattedV(const char* format, va_list args) {
    (void)format;
    (void)args;
    return *this;
}
ByteString& ByteString::insertChar(int32_t position, char c) {
    (void)position;
    (void)c;
    return *this;
}
ByteString& ByteString::erase(int32_t position, int32_t count) {
    (void)position;
    (void)count;
    return *this;
}
ByteString& ByteString::toUpper() { return *this; }
ByteString& ByteString::toLower() { return *this; }
int ByteString::compare(const ByteString& other) const {
    (void)other;
    return 0;
}
int ByteString::compareCString(const char* text) const {
    (void)text;
    return 0;
}
