#pragma once

#include <cstdint>

// Common base of the font-program parsers: the program's bytes and bounds-checked big-endian readers.
// Every reader clears `ok` on failure (and leaves it untouched on success) and gives 0 then.
class FontFile {
public:
    virtual ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    // The whole file in a new block (freeMemory), or null when it does not open or reads short.
    static char* readFontFile(const char* path, int32_t* length);

    int32_t readU8(int64_t pos, bool* ok) const;
    int32_t readS16(int64_t pos, bool* ok) const;
    int32_t readU16(int64_t pos, bool* ok) const;
    uint32_t readU32(int64_t pos, bool* ok) const;
    // size bytes, high byte first; a size of 0 or less gives 0 without failing.
    uint32_t readUVar(int64_t pos, int32_t size, bool* ok) const;
    bool checkRegion(int64_t pos, int64_t size) const;

    const unsigned char* bytes() const { return data; }
    int32_t size() const { return length; }

protected:
    FontFile(const char* data, int32_t length, bool ownsBuffer);

    char* buffer;
    const unsigned char* data;
    int32_t length;
    bool ownsBuffer;
};
