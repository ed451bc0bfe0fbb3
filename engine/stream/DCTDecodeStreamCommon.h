#pragma once

// What the stages of the DCT decoder share: the zig-zag orders, the coded-value arithmetic and the
// CPU check of the vector paths.
#include <cstdint>

namespace dct {

struct Tables {
    uint8_t zigzag[64];         // zig-zag index to natural (row-major) index
    uint8_t zigzagColumns[64];  // zig-zag index to column-major index, the transform's input order
    uint8_t identity[64];       // zig-zag index to itself, for values kept in zig-zag order
    Tables() {
        int k = 0;
        for (int sum = 0; sum < 15; ++sum) {
            for (int i = 0; i <= sum; ++i) {
                int row = (sum % 2 == 0) ? sum - i : i;
                int col = sum - row;
                if (row < 8 && col < 8) zigzag[k++] = uint8_t(row * 8 + col);
            }
        }
        for (int i = 0; i < 64; ++i) {
            zigzagColumns[i] = uint8_t(8 * (zigzag[i] & 7) + (zigzag[i] >> 3));
            identity[i] = uint8_t(i);
        }
    }
};

inline const Tables& tables() {
    static const Tables instance;
    return instance;
}

// The signed value of size amplitude bits: below half the range they stand for negative values.
// Without a branch, since the sign is as likely as not; size 0 gives 0.
inline int extend(int value, int size) {
    const int negative = (value - ((1 << size) >> 1)) >> 31;
    return value + (negative & (1 - (1 << size)));
}

// Sums of coded values wrap instead of overflowing: corrupt data can add DC differences without end.
inline int wrappingAdd(int a, int b) { return int(unsigned(a) + unsigned(b)); }

// An AC coefficient of the frame: valid data never needs more than 16 bits; beyond them the value
// only has to keep its sign and stay beyond what the transform takes.
inline int16_t saturated16(int value) { return int16_t(value < -32767 ? -32767 : value > 32767 ? 32767 : value); }

#if defined(__GNUC__) && defined(__x86_64__)
// Whether the AVX2 paths run: the processor's answer, which tests turn off to check the SSE2 paths
// against them.
inline bool& avx2Enabled() {
    static bool enabled = __builtin_cpu_supports("avx2");
    return enabled;
}

inline bool haveAvx2() { return avx2Enabled(); }
#endif

}  // namespace dct
