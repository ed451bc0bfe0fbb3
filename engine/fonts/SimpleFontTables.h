/*
 * Declares pairs of alternative and standard font names, and one 256-entry string table.
 */
#pragma once

struct AlternativeFontName {
    const char* alternative;
    const char* standard;
};
constexpr int alternativeFontNameCount = 51;
extern const AlternativeFontName alternativeFontNames[alternativeFontNameCount];

extern const char* const macExpertEncoding[256];
