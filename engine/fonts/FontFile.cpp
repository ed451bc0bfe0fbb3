/*
 * Holds a font program's bytes and reads big-endian numbers from them with bounds checks. The ok
 * flag is only ever cleared, so a parser can set it once, make several reads and test it at the
 * end.
 */
#include "engine/fonts/FontFile.h"

#include <cstdio>

#include "engine/core/Memory.h"

// A negative count becomes 0, so every fixed-size read fails instead of passing a bounds test.
FontFile::FontFile(const char* bytes, int32_t byteCount, bool owns)
    : buffer(const_cast<char*>(bytes)), data(reinterpret_cast<const unsigned char*>(bytes)),
      length(byteCount < 0 ? 0 : byteCount), ownsBuffer(owns) {}

FontFile::~FontFile() {
    if (ownsBuffer) freeMemory(buffer);
}

char* FontFile::readFontFile(const char* path, int32_t* lengthOut) {
    *lengthOut = 0;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    long size = std::ftell(file);
    // The readers index with 32-bit lengths; larger files are not font programs we can take.
    if (size < 0 || size > INT32_MAX - 1 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    // The extra byte keeps the request above zero for an empty file, and the size limit above
    // leaves room for it.
    char* block = static_cast<char*>(allocMemory(static_cast<int32_t>(size) + 1));
    size_t got = std::fread(block, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    if (got != static_cast<size_t>(size)) {
        freeMemory(block);
        return nullptr;
    }
    *lengthOut = static_cast<int32_t>(size);
    return block;
}

int32_t FontFile::readU8(int64_t pos, bool* ok) const {
    if (pos < 0 || pos >= length) {
        *ok = false;
        return 0;
    }
    return data[pos];
}

int32_t FontFile::readS16(int64_t pos, bool* ok) const {
    if (pos < 0 || pos + 1 >= length) {
        *ok = false;
        return 0;
    }
    // The narrowing to 16 bits restores the sign: bytes FF FE give -2.
    return static_cast<int16_t>(static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]));
}

int32_t FontFile::readU16(int64_t pos, bool* ok) const {
    if (pos < 0 || pos + 1 >= length) {
        *ok = false;
        return 0;
    }
    return (data[pos] << 8) | data[pos + 1];
}

uint32_t FontFile::readU32(int64_t pos, bool* ok) const {
    // Positions are 64-bit, so adding 3 to an offset taken from a 32-bit field cannot wrap past
    // the test.
    if (pos < 0 || pos + 3 >= length) {
        *ok = false;
        return 0;
    }
    return (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) | (uint32_t(data[pos + 2]) << 8) |
           data[pos + 3];
}

uint32_t FontFile::readUVar(int64_t pos, int32_t size, bool* ok) const {
    if (size <= 0) return 0;
    if (pos < 0 || pos + size > length || size > 4) {
        *ok = false;
        return 0;
    }
    uint32_t value = 0;
    // Bytes 01 02 03 give 0x010203. More than four bytes would not fit and is refused above.
    for (int32_t i = 0; i < size; ++i) value = (value << 8) | data[pos + i];
    return value;
}

bool FontFile::checkRegion(int64_t pos, int64_t size) const {
    // The sum is tested for overflow before it is formed. An empty region exactly at the end is
    // accepted.
    return pos >= 0 && size >= 0 && pos <= INT64_MAX - size && pos + size <= length;
}
