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
    Registers r{uint64_t(current ^ 0xFF) << 48, 0x8000, 0};
    r = byteIn(r);
    r.c <<= 7;
    r.ct -= 7;
    r = refill(r);
    save(r);
}

MemoryArithmeticDecoder::Registers MemoryArithmeticDecoder::byteIn(Registers r) {
    if (current == 0xFF) {
        // A marker: 1 bits, without consuming it.
        if (next > 0x8F) {
            r.ct += 8;
            return r;
        }
        current = next;
        next = readByte();
        r.c += (uint64_t(0xFE00) << 32) - (uint64_t(current) << 41);
        r.ct += 7;
        return r;
    }
    current = next;
    next = readByte();
    r.c += uint64_t(0xFF - current) << (40 - r.ct);
    r.ct += 8;
    return r;
}

MemoryArithmeticDecoder::Registers MemoryArithmeticDecoder::refill(Registers r) {
    while (r.ct <= 32) {
        if (current == 0xFF && next <= 0x8F) break;
        r = byteIn(r);
    }
    return r;
}

MemoryArithmeticDecoder::Registers MemoryArithmeticDecoder::shiftSlowly(Registers r, int n) {
    for (;;) {
        if (r.ct == 0) r = byteIn(r);
        const int s = n < r.ct ? n : r.ct;
        r.c <<= s;
        r.ct -= s;
        n -= s;
        if (n == 0) return r;
    }
}
