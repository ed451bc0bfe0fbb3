#pragma once

#include <cstdint>

// The standard strings, charsets and encodings that Compact Font Format programs refer to by number.
constexpr int cffStandardStringCount = 391;
extern const char* const cffStandardStrings[cffStandardStringCount];

extern const uint16_t cffExpertCharset[];
extern const int cffExpertCharsetCount;
extern const uint16_t cffExpertSubsetCharset[];
extern const int cffExpertSubsetCharsetCount;
// ISOAdobe is the identity on SIDs 0..228.
constexpr int cffIsoAdobeCharsetCount = 229;

// SID of each code of the predefined ExpertEncoding (0 = unencoded).
extern const uint16_t cffExpertEncoding[256];
