/*
 * Feeds the code register of an MQ decoder from bytes in memory. After setData(), start() loads
 * the first bytes; from then on decide() calls refill() when fewer than 16 bits are left, or
 * shiftSlowly() when a shift needs more than are in hand, and both take their bytes through
 * byteIn().
 */
#include "engine/stream/MemoryArithmeticDecoder.h"

// The bits are kept inverted, as in ArithmeticDecoder: a byte B adds 0xFF - B.

void MemoryArithmeticDecoder::setData(const uint8_t* bytes, size_t n) {
    data = bytes;
    length = n;
    position = 0;
}

void MemoryArithmeticDecoder::start() {
    current = readByte();
    next = readByte();
    Bits b = byteIn(Bits{uint64_t(current ^ 0xFF) << 48, 0});
    b = refill(b.c << 7, int(b.ct) - 7);
    save(Registers{b.c, 0x8000, int(b.ct)});
}

MemoryArithmeticDecoder::Bits MemoryArithmeticDecoder::byteIn(Bits b) {
    if (current == 0xFF) {
        // A marker: 1 bits, without consuming it.
        if (next > 0x8F) return Bits{b.c, b.ct + 8};
        // B goes in one place higher, at bits 41 to 48, so its top bit can carry into the compared
        // bits. The fixed shift is right only with ct at 0, which is why refill() stops before
        // such a byte.
        current = next;
        next = readByte();
        return Bits{b.c + (uint64_t(0xFE00) << 32) - (uint64_t(current) << 41), b.ct + 7};
    }
    current = next;
    next = readByte();
    return Bits{b.c + (uint64_t(0xFF - current) << (40 - b.ct)), b.ct + 8};
}

MemoryArithmeticDecoder::Bits MemoryArithmeticDecoder::refill(uint64_t c, int ct) {
    Bits b{c, ct};
    while (b.ct <= 32) {
        if (current == 0xFF && next <= 0x8F) break;
        b = byteIn(b);
    }
    return b;
}

MemoryArithmeticDecoder::Bits MemoryArithmeticDecoder::shiftSlowly(uint64_t c, int ct, int n) {
    Bits b{c, ct};
    for (;;) {
        if (b.ct == 0) b = byteIn(b);
        const int s = n < b.ct ? n : int(b.ct);
        b.c <<= s;
        b.ct -= s;
        n -= s;
        if (n == 0) return b;
    }
}
