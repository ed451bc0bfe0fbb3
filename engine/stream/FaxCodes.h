#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace fax
