#pragma once

// The exact integer inverse DCT of the DCT decoder, from dequantised coefficients to 8-bit samples,
// and the replication of subsampled components.
#include <cstdint>

namespace dct {

// Dequantised coefficients of real 8-bit images stay within about 1024 plus half a quantiser step;
// corrupt data can give any value. Clamped to this limit, none of the transform's products passes
// the int range (the largest reaches about 2.0e9); odd encoders' values of about 5000 still pass.
constexpr int coefficientLimit = 6000;

inline int clampCoefficient(int64_t value) {
    return int(value < -coefficientLimit ? -coefficientLimit : value > coefficientLimit ? coefficientLimit : value);
}

inline int dequantise(int value, int quant) { return clampCoefficient(int64_t(value) * quant); }

// A block whose only non-zero coefficient is the first: both passes take their all-zero shortcut.
inline uint8_t flatSample(int dequantisedDC) {
    int row = (5793 * dequantisedDC + 512) >> 10;
    int v = 128 + ((((5793 * row + 8192) >> 14) + 8) >> 4);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// In inverseTransform's mask: some input lies outside +-1023.
constexpr int wideValues = 1 << 16;

inline int valueBits(int value) { return unsigned(value + 1023) > 2046u ? wideValues : 0; }

// The two passes and the sample output. columns: the dequantised coefficients in column-major order
// (columns[8 * c + r] is row r, column c), so that the row pass loads four rows per register.
// mask: bit r for each row and bit 8 + c for each column that may hold non-zero values, and
// wideValues when a value may lie outside +-1023. A zero row stays zero through the row pass.
// Values beyond the coefficient limit are clamped to it.
void inverseTransform(const int columns[64], int mask, uint8_t samples[64]);

#if defined(__GNUC__) && defined(__x86_64__)
// The whole transform with AVX2 (when haveAvx2()), the samples stored rows stride bytes apart;
// doubled: each sample fills 2 x 2 pixels. Clamps as inverseTransform does. Leaves the columns all
// zero, ready for the next unit's coefficients.
void inverseTransformAvx2(int columns[64], uint8_t* samples, int stride, bool doubled = false);
#endif

// Writes an 8x8 block of samples, each replicated over hs x vs pixels.
void replicate(const uint8_t* samples, int hs, int vs, uint8_t* out, int stride);

}  // namespace dct
