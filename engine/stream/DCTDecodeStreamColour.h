#pragma once

// The colour output of the DCT decoder: YCbCr to RGB (and YCCK to CMYK) on whole rows of component
// planes, and three planes into interleaved pixels.
#include <cstdint>

namespace dct {

// In place over count pixels of three planes; invert (YCCK) complements the results.
void convertPixels(uint8_t* c0, uint8_t* c1, uint8_t* c2, int count, bool invert);

// YCbCr planes into interleaved RGB: convertPixels and interleaveThree in one pass.
void convertInterleave(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, uint8_t* out, int count);

// Three planes into triples.
void interleaveThree(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int count);

}  // namespace dct
