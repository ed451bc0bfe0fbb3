/*
 * Turns a sequence of bits, each tagged with a context number, into MQ-coded bytes. The integer
 * and symbol-ID procedures break a value into bits and pass each to encode(), which narrows the
 * interval held in a and c and adapts that context's state. Renormalizing shifts finished bits up
 * to byteOut(). Call finish() once, after the last symbol: it flushes the registers and does not
 * reset them.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace mqtest {

// The MQ encoder of the standard (software conventions), to make test data.
class MqEncoder {
public:
    explicit MqEncoder(int contexts) : states(size_t(contexts), 0) {}

    void encode(int bit, uint32_t context) {
        uint8_t& s = states[context];
        int index = s >> 1, mps = s & 1;
        const Qe& q = table[index];
        a -= q.qe;
        if (bit == mps) {
            if ((a & 0x8000) == 0) {
                // The larger part goes to the likelier symbol. From the start, a = 0x8000 - 0x5601
                // = 0x29FF is below qe, so a 0 bit takes a = 0x5601 and leaves c alone.
                if (a < q.qe) a = q.qe;
                else c += q.qe;
                s = uint8_t((q.nmps << 1) | mps);
                renormalize();
            } else {
                c += q.qe;
            }
        } else {
            if (a < q.qe) c += q.qe;
            else a = q.qe;
            s = uint8_t((q.nlps << 1) | (q.swap ? 1 - mps : mps));
            renormalize();
        }
    }
    // The integer procedure of the decoder, inverted (out of band with oob); its 512 contexts start at
    // contextBase.
    void encodeInteger(int64_t value, bool oob, uint32_t contextBase = 0) {
        prev = 1;
        auto bit = [&](int b) {
            encode(b, contextBase + prev);
            prev = prev < 256 ? (prev << 1) | uint32_t(b) : (((prev << 1) | uint32_t(b)) & 0x1FF) | 0x100;
        };
        // Out of band is coded as minus zero: sign 1, prefix 0, two zero value bits. A value of 0
        // gets sign 0, so the two stay distinct.
        if (oob) {
            bit(1), bit(0), bit(0), bit(0);
            return;
        }
        uint64_t magnitude = uint64_t(value < 0 ? -value : value);
        bit(value < 0);
        static const struct { int prefix, bits; uint64_t offset; } ranges[] = {
            {0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
        // Magnitude 25 falls in the third range: prefix 1, 1, 0, then 25 - 20 = 5 in six bits. The
        // last range has no closing 0 after its five ones.
        for (const auto& r : ranges) {
            if (r.prefix < 5 && magnitude >= r.offset + (uint64_t(1) << r.bits)) continue;
            for (int i = 0; i < r.prefix; ++i) bit(1);
            if (r.prefix < 5) bit(0);
            for (int i = r.bits - 1; i >= 0; --i) bit(int(((magnitude - r.offset) >> i) & 1));
            return;
        }
    }
    std::vector<uint8_t> finish() {
        uint32_t temp = c + a;
        c |= 0xFFFF;
        // Picks a value with many trailing ones that still lies below c + a, the top of the
        // interval.
        if (c >= temp) c -= 0x8000;
        c <<= ct;
        byteOut();
        c <<= ct;
        byteOut();
        // The data ends in FF AC; a pending FF serves as the marker's first byte.
        if (b != 0xFF) push(), b = 0xFF;
        push(), b = 0xAC;
        push();
        out.erase(out.begin());  // the byte before the first
        return out;
    }

private:
    struct Qe {
        uint16_t qe;
        uint8_t nmps, nlps, swap;
    };
    static constexpr Qe table[47] = {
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
    // The cast drops bit 8, which b can hold after a carry.
    void push() { out.push_back(uint8_t(b)); }
    void renormalize() {
        do {
            a <<= 1;
            c <<= 1;
            if (--ct == 0) byteOut();
        } while ((a & 0x8000) == 0);
    }
    void byteOut() {
        if (b == 0xFF) {
            // After an FF only seven new bits follow, so a later carry lands in the top bit of
            // this byte and never reaches the FF.
            push(), b = c >> 20, c &= 0xFFFFF, ct = 7;
        } else if (c < 0x8000000) {
            push(), b = c >> 19, c &= 0x7FFFF, ct = 8;
        } else {
            ++b;
            if (b == 0xFF) {
                // The carry is already in b; left in c, it would be counted again in the next
                // byte.
                c &= 0x7FFFFFF;
                push(), b = c >> 20, c &= 0xFFFFF, ct = 7;
            } else {
                push(), b = c >> 19, c &= 0x7FFFF, ct = 8;
            }
        }
    }

    // Per context: table row times two, plus the likelier bit.
    std::vector<uint8_t> states;
    std::vector<uint8_t> out;
    uint32_t a = 0x8000, c = 0, b = 0;
    int ct = 12;
    uint32_t prev = 1;

public:
    // The symbol-ID procedure, inverted; its 2^(codeLength + 1) contexts start at contextBase.
    void encodeSymbolId(uint32_t id, int codeLength, uint32_t contextBase) {
        // The leading 1 keeps prefixes of different lengths apart: id 5 in three bits uses
        // contexts 1, 3 and 6.
        uint32_t p = 1;
        for (int i = codeLength - 1; i >= 0; --i) {
            int bit = int((id >> i) & 1);
            encode(bit, contextBase + p);
            p = (p << 1) | uint32_t(bit);
        }
    }
    std::vector<uint8_t>& contextStates() { return states; }
};

}  // namespace mqtest
