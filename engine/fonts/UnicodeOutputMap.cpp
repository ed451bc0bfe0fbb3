/*
 * Turns a Unicode value into the bytes of an output encoding, either through an encoder function
 * or by searching a table of ranges. Both ways return the number of bytes written, with 0 when the
 * value has no mapping or the buffer is too small. Maps are reference counted, and the cache gives
 * up its references through the same release as other holders.
 */
#include "engine/fonts/UnicodeOutputMap.h"

// Nothing is written unless the whole sequence fits. 0x20AC takes the three-byte branch and gives
// E2 82 AC.
int encodeUtf8(uint32_t u, unsigned char* out, int size) {
    if (u < 0x80) {
        if (size < 1) return 0;
        out[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u < 0x800) {
        if (size < 2) return 0;
        out[0] = static_cast<unsigned char>(0xC0 | u >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        if (size < 3) return 0;
        out[0] = static_cast<unsigned char>(0xE0 | u >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
    }
    if (u <= 0x10FFFF) {
        if (size < 4) return 0;
        out[0] = static_cast<unsigned char>(0xF0 | u >> 18);
        out[1] = static_cast<unsigned char>(0x80 | (u >> 12 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 4;
    }
    return 0;
}

// High byte first; values above 0xFFFF are refused, not split into surrogates.
int encodeUcs2(uint32_t u, unsigned char* out, int size) {
    if (u > 0xFFFF || size < 2) return 0;
    out[0] = static_cast<unsigned char>(u >> 8);
    out[1] = static_cast<unsigned char>(u & 0xFF);
    return 2;
}

UnicodeOutputMap::UnicodeOutputMap(const char* name, int32_t flag, const UnicodeOutputRange* ranges,
                                   int32_t rangeCount)
    : name(name), kind(residentRanges), flag(flag), ranges(ranges), rangeCount(rangeCount) {}

UnicodeOutputMap::UnicodeOutputMap(const char* name, int32_t flag, UnicodeEncoder encoder)
    : name(name), kind(encoderFunction), flag(flag), encoder(encoder) {}

UnicodeOutputMap::~UnicodeOutputMap() {
    // Only loaded ranges belong to the map; resident ones stay with whoever supplied them.
    if (kind == loadedRanges) delete[] ranges;
}

void UnicodeOutputMap::release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (refCount.fetch_sub(1) == 1) delete this;
}

int UnicodeOutputMap::map(uint32_t u, unsigned char* out, int size) const {
    if (kind == encoderFunction) return encoder(u, out, size);
    // The binary search needs ranges in ascending order without overlap.
    int32_t low = 0, high = rangeCount - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        const UnicodeOutputRange& range = ranges[middle];
        if (u < range.first) {
            high = middle - 1;
        } else if (u > range.last) {
            low = middle + 1;
        } else {
            int n = static_cast<int>(range.byteCount);
            if (n < 1 || n > 4 || n > size) return 0;
            // With first 0x4E00 and firstCode 0x8140, 0x4E05 becomes 0x8145, written as 81 45 for
            // two bytes.
            uint32_t code = range.firstCode + (u - range.first);
            for (int i = n - 1; i >= 0; --i, code >>= 8)
                out[i] = static_cast<unsigned char>(code & 0xFF);
            return n;
        }
    }
    return 0;
}

void UnicodeOutputMapCache::releaseAll() {
    for (auto& slot : slots) {
        if (slot) slot->release();
        // Clearing the slot keeps a second call from releasing the same reference again.
        slot = nullptr;
    }
}
