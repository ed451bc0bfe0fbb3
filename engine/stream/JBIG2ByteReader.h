/*
 * Hands out integers from a run of bytes it does not own by moving one cursor; a multi-byte read
 * checks its full width first, so a failed read leaves the cursor and the output as they were.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Big-endian reads over a bounded run of bytes; each read fails (false or -1) at the end.
struct JBIG2ByteReader {
    // Borrowed: the bytes must outlive the reader and must not move while it is in use.
    const uint8_t* data = nullptr;
    size_t position = 0;
    size_t end = 0;

    JBIG2ByteReader() = default;
    JBIG2ByteReader(const uint8_t* bytes, size_t start, size_t limit) : data(bytes), position(start), end(limit) {}

    // A position past the end counts as nothing left; the bare unsigned difference would wrap to a
    // huge size.
    size_t remaining() const { return position < end ? end - position : 0; }
    int byte() { return position < end ? data[position++] : -1; }

    bool readU8(uint32_t* value) {
        if (remaining() < 1) return false;
        *value = data[position++];
        return true;
    }
    // The int8_t cast brings in the sign: 0xFD gives -3, not 253.
    bool readS8(int32_t* value) {
        if (remaining() < 1) return false;
        *value = int8_t(data[position++]);
        return true;
    }
    bool readU16(uint32_t* value) {
        if (remaining() < 2) return false;
        *value = (uint32_t(data[position]) << 8) | data[position + 1];
        position += 2;
        return true;
    }
    bool readU32(uint32_t* value) {
        if (remaining() < 4) return false;
        *value = (uint32_t(data[position]) << 24) | (uint32_t(data[position + 1]) << 16) |
                 (uint32_t(data[position + 2]) << 8) | data[position + 3];
        position += 4;
        return true;
    }
    bool readS32(int32_t* value) {
        uint32_t u;
        if (!readU32(&u)) return false;
        *value = int32_t(u);
        return true;
    }
    // Moves to an absolute position, at most the end.
    void seek(size_t to) { position = to < end ? to : end; }
};
