#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

class Stream;

// Context states of the MQ decoder: each entry is (state index << 1) | MPS, state index 0..46.
class ArithmeticContextTable {
public:
    explicit ArithmeticContextTable(int size);
    ~ArithmeticContextTable();
    ArithmeticContextTable(const ArithmeticContextTable&) = delete;
    ArithmeticContextTable& operator=(const ArithmeticContextTable&) = delete;

    ArithmeticContextTable* copy() const;
    void reset();
    // other must have the same size; otherwise nothing changes.
    void copyFrom(const ArithmeticContextTable& other);
    void setEntry(uint32_t context, int state, int mps);
    // Reallocates (cleared) when the size differs, else only clears.
    void resize(int newSize);

    int size() const { return count; }
    uint8_t* data() { return states; }
    const uint8_t* data() const { return states; }

private:
    int count;
    uint8_t* states;
};

namespace arithmetic {

// One context state (state index << 1 | MPS) with its Qe and the states that follow an MPS and an LPS
// decision (the MPS switch folded in), so that a decision needs one table load.
struct Transition {
    uint16_t qe;
    uint8_t afterMps, afterLps;
};

struct QeEntry {
    uint16_t qe;
    uint8_t nextMps, nextLps, switchMps;
};

// Probability estimation of the MQ coder (T.88 Table E.1).
inline constexpr QeEntry qeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr Transition makeTransition(int entry) {
    const QeEntry& q = qeTable[entry >> 1];
    int mps = entry & 1;
    return Transition{q.qe, uint8_t((q.nextMps << 1) | mps), uint8_t((q.nextLps << 1) | (q.switchMps ? 1 - mps : mps))};
}

struct TransitionTable {
    Transition entries[256];
    constexpr TransitionTable() : entries() {
        for (int i = 0; i < 94; ++i) entries[i] = makeTransition(i);
        // Entries past the last state cannot be set through the table API; they behave as state 46.
        for (int i = 94; i < 256; ++i) entries[i] = makeTransition(92 | (i & 1));
    }
};

inline constexpr TransitionTable transitions{};

}  // namespace arithmetic

// The adaptive binary arithmetic (MQ) decoder of JBIG2 and JPEG 2000. At the end of its data it goes
// on decoding as though 0xFF bytes followed; callers decide from their own structure when to stop.
class ArithmeticDecoder {
public:
    ArithmeticDecoder() = default;
    ~ArithmeticDecoder();
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // Reads from a stream (not owned), without or with a byte limit.
    void setStream(Stream* stream);
    void setStream(Stream* stream, int length);
    // Reads from memory (not copied; must outlive the decoding).
    void setData(const uint8_t* data, size_t length);

    void start();
    // Continues on the next stretch of limited data (length bytes) without starting afresh.
    void restart(int length);
    // Consumes what is left of a limited length.
    void finish();

    // The interval registers. Hot loops copy them into a local (load), decode with decide and put them
    // back (save) so that the compiler can keep them in registers across the context table stores.
    struct Registers {
        uint32_t c, a;
        int ct;
        uint64_t decisions;
    };
    Registers load() const { return Registers{c, a, ct, decisionCount}; }
    void save(const Registers& r) {
        c = r.c;
        a = r.a;
        ct = r.ct;
        decisionCount = r.decisions;
    }

    // One decision with the context state at entry. Callers count their decisions into r.decisions
    // (in bulk where they can).
    inline int decide(Registers& r, uint8_t& entry) {
        const unsigned e = entry;
        const arithmetic::Transition& t = arithmetic::transitions.entries[e];
        const uint32_t qe = t.qe;
        const int mps = int(e & 1);
        r.a -= qe;
        // The LPS sub-interval is taken, or the MPS one needs renormalising; either way the smaller of
        // the two intervals is the LPS (an exchange when the MPS one is smaller).
        int lps;
        if ((r.c >> 16) < r.a) {
            if (r.a & 0x8000) return mps;
            lps = r.a < qe;
        } else {
            r.c -= r.a << 16;
            lps = r.a >= qe;
            r.a = qe;
        }
        entry = lps ? t.afterLps : t.afterMps;
        renormalize(r);
        return mps ^ lps;
    }

    int decodeBit(uint32_t context, ArithmeticContextTable& table) {
        Registers r = load();
        ++r.decisions;
        int bit = decide(r, table.data()[context]);
        save(r);
        return bit;
    }
    // The IAx integer procedure; false for out-of-band.
    bool decodeInteger(ArithmeticContextTable& table, int32_t* value);
    // The IAID procedure: codeLength bits, table of 2^(codeLength + 1) contexts (UINT32_MAX when the
    // table is smaller).
    uint32_t decodeSymbolId(int codeLength, ArithmeticContextTable& table);

    // Bytes taken from memory so far (setData form).
    size_t dataPosition() const { return position; }
    // Whether the decoder has come to the end of its data (a marker, or past its last byte) since it
    // was given the data: 1 bits are all it takes in from there.
    bool pastEnd() const { return ranOut; }
    // Bits decoded since construction; callers bound their work by it.
    uint64_t decisions() const { return decisionCount; }

private:
    // Shifts a back to at least 0x8000, reading bytes into c as its bit count runs out.
    inline void renormalize(Registers& r) {
        int n = std::countl_zero(r.a) - 16;
        r.a <<= n;
        // Mostly the bits in hand suffice (n is at least 1, so a count of 0 takes the loop).
        if (n <= r.ct) {
            r.c <<= n;
            r.ct -= n;
            return;
        }
        for (;;) {
            if (r.ct == 0) {
                // Packed return: the registers stay out of memory around the call.
                const uint64_t v = byteIn(r.c);
                r.c = uint32_t(v);
                r.ct = int(v >> 32);
            }
            int s = n < r.ct ? n : r.ct;
            r.c <<= s;
            r.ct -= s;
            n -= s;
            if (n == 0) break;
        }
    }
    int readByte();
    // c with the next byte taken in, and the new bit count above it.
    uint64_t byteIn(uint32_t c);
    int decodeIntegerBit(Registers& r, ArithmeticContextTable& table);

    uint32_t current = 0, next = 0;
    uint32_t c = 0, a = 0;
    int ct = 0;
    uint32_t prev = 0;
    uint64_t decisionCount = 0;

    Stream* stream = nullptr;
    const uint8_t* memory = nullptr;
    size_t memoryLength = 0;
    size_t position = 0;
    int remaining = 0;
    bool limited = false;
    bool ranOut = false;
};
