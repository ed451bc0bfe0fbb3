#pragma once

#include <cstdint>

// The advance widths that a font program gives the codes of a simple font, in text space (the em is 1),
// read by the font engine from the program in memory. A code's glyph is found by its name (Type 1 and
// CFF programs, encoding entries may be null) or through a code-to-glyph table (TrueType programs,
// 256 entries, glyph 0 meaning none). found[c] is set for the codes that have a glyph; false when the
// program cannot be opened.
bool programAdvanceWidths(const char* bytes, int32_t length, const char* const* encoding,
                          const uint16_t* glyphTable, double widths[256], bool found[256]);
