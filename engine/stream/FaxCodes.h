#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The T.4 run codes and T.6 mode codes shared by the CCITT fax filter and the JBIG2 MMR reader, as
// lookup tables indexed by a fixed-width look at the next bits.
namespace fax {

constexpr int16_t endOfLineRun = -2;  // the run of the 12-bit end-of-line code

enum Mode : int16_t { modePass, modeHorizontal, modeV0, modeVR1, modeVR2, modeVR3, modeVL1, modeVL2, modeVL3 };

struct Entry {
    int16_t run = 0;
    uint8_t length = 0;  // 0: no code starts with these bits
};

constexpr int whiteBits = 12;
constexpr int blackBits = 13;
constexpr int modeBits = 7;

struct Tables {
    Entry white[1 << whiteBits];  // terminating, make-up and extended make-up codes, end of line
    Entry black[1 << blackBits];
    Entry modes[1 << modeBits];
    Tables();
};

const Tables& tables();

// Sets pixels [x0, x1) of a packed row, most significant bit first: masks for the end bytes, whole bytes
// between.
inline void fillSpan(uint8_t* row, int64_t x0, int64_t x1) {
    if (x0 >= x1) return;
    const int64_t first = x0 >> 3, last = (x1 - 1) >> 3;
    const uint8_t head = uint8_t(0xFF >> (x0 & 7));
    const uint8_t tail = uint8_t(0xFF00 >> (((x1 - 1) & 7) + 1));
    if (first == last) {
        row[first] |= uint8_t(head & tail);
        return;
    }
    row[first] |= head;
    if (last - first > 1) std::memset(row + first + 1, 0xFF, size_t(last - first - 1));
    row[last] |= tail;
}

}  // namespace fax
