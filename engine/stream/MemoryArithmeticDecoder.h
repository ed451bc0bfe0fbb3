#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/stream/ArithmeticDecoder.h"

namespace arithmetic {

// A context state held as its transition in one word: Qe in bits 0..15, the entry after an MPS in bits
// 16..23 (its low bit is the MPS) and the entry after an LPS in bits 24..31. A decision then needs no
// table load unless it renormalises.
struct PackedTable {
    uint32_t entries[256];
    constexpr PackedTable() : entries() {
        for (int i = 0; i < 256; ++i) {
            const Transition& t = transitions.entries[i];
            entries[i] = uint32_t(t.qe) | (uint32_t(t.afterMps) << 16) | (uint32_t(t.afterLps) << 24);
        }
    }
};

inline constexpr PackedTable packed{};

}  // namespace arithmetic

// The MQ decoder of ArithmeticDecoder over bytes in memory, with the code register widened to 64 bits
// so that bytes come in a few at a time ahead of their use and a renormalisation is one shift. A byte
// after 0xFF, which can carry into the bits before it, still comes in only when those are used up, as
// it does one byte at a time: the decisions are those of ArithmeticDecoder for any data, and after the
// end of the data it decodes as though 0xFF bytes followed. Context states are packed
// (arithmetic::packed).
class MemoryArithmeticDecoder {
public:
    // The data is not copied; it must outlive the decoding.
    void setData(const uint8_t* data, size_t length);
    void start();

    // The registers, for hot loops to keep in locals (as ArithmeticDecoder::Registers).
    struct Registers {
        uint64_t c;  // the compared bits at 48..63, ct bits taken in below them
        uint32_t a;
        int ct;
    };
    Registers load() const { return Registers{c, a, ct}; }
    void save(const Registers& r) {
        c = r.c;
        a = r.a;
        ct = r.ct;
    }

    inline int decide(Registers& r, uint32_t& state) {
        const uint32_t s = state;
        const uint32_t qe = s & 0xFFFF;
        const int mps = int(s >> 16) & 1;
        const uint32_t a = r.a - qe;
        const bool lower = uint32_t(r.c >> 48) < a;
        // The MPS sub-interval without renormalisation, the common case, is the one branch.
        if (lower && (a & 0x8000)) {
            r.a = a;
            return mps;
        }
        // The rest without branches on the data: the LPS is the smaller sub-interval (an exchange when
        // that is the MPS one), and either way the state moves on and the interval renormalises.
        const uint32_t lps = uint32_t(a < qe) ^ uint32_t(!lower);
        r.c -= (uint64_t(a) << 48) & (uint64_t(0) - uint64_t(!lower));
        const uint32_t interval = lower ? a : qe;
        state = arithmetic::packed.entries[(s >> (16 + 8 * lps)) & 0xFF];
        const int n = __builtin_clz(interval) - 16;  // interval is at least 1
        r.a = interval << n;
        if (n <= r.ct) [[likely]] {
            r.c <<= n;
            r.ct -= n;
        } else {
            const Bits b = shiftSlowly(r.c, r.ct, n);
            r.c = b.c;
            r.ct = int(b.ct);
        }
        if (r.ct < 16) [[unlikely]] {
            const Bits b = refill(r.c, r.ct);
            r.c = b.c;
            r.ct = int(b.ct);
        }
        return mps ^ int(lps);
    }

    // Bytes taken from the data so far (ahead of the decisions).
    size_t dataPosition() const { return position; }

private:
    // The code register and its bit count, returned in two machine registers so that the callers'
    // registers stay out of memory.
    struct Bits {
        uint64_t c;
        int64_t ct;
    };
    uint32_t readByte() { return position < length ? data[position++] : 0xFF; }
    // Takes bytes in while there is room, stopping before a byte that follows 0xFF and is no marker.
    Bits refill(uint64_t c, int ct);
    // Shifts by n when fewer bits are in hand (waiting at a byte after 0xFF): a byte at a time.
    Bits shiftSlowly(uint64_t c, int ct, int n);
    // The next byte when no bits are in hand, as ArithmeticDecoder takes it.
    Bits byteIn(Bits b);

    const uint8_t* data = nullptr;
    size_t length = 0, position = 0;
    uint32_t current = 0, next = 0;
    uint64_t c = 0;
    uint32_t a = 0;
    int ct = 0;
};
