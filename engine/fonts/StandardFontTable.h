#pragma once

#include <cstdint>

#include "engine/fonts/GlyphWidthTable.h"

// The metrics of the 14 standard fonts, for simple fonts that name one of them or lack Widths.
struct StandardFontEntry {
    const char* name;                   // PostScript name
    const char* const* builtinEncoding; // 256 glyph names
    int16_t ascent;
    int16_t descent;
    int16_t bbox[4]; // left, bottom, right, top
    const GlyphWidthEntry* widthEntries;
    const int* widthCount;
    GlyphWidthTable* widths; // built by setUp
};

class StandardFontTable {
  public:
    static constexpr int fontCount = 14;
    static constexpr int fallbackCount = 12;

    // Entries in name order (searched in this order).
    static StandardFontEntry fonts[fontCount];
    // Index into fonts for a font without a standard name: fixed pitch 0, serif 8, sans 4, plus
    // italic 1 and bold 2.
    static const int fallback[fallbackCount];

    // Builds and destroys the 14 width tables (the engine settings call these once each); nested calls
    // are counted, so the tables go with the last release.
    static void setUp();
    static void release();

    // The entry of that name, or null.
    static const StandardFontEntry* find(const char* name);
};
