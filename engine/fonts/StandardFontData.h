#pragma once

#include <cstdint>

#include "engine/fonts/GlyphWidthTable.h"
#include "engine/fonts/UnicodeOutputMap.h"

// Static font data written by tools/gen_standard_font_data.py from the URW base-35 metrics, the Adobe
// Glyph List and the PDF encodings.

// Glyph widths of the 14 standard fonts.
extern const GlyphWidthEntry courierWidths[], courierBoldWidths[], courierBoldObliqueWidths[],
    courierObliqueWidths[], helveticaWidths[], helveticaBoldWidths[], helveticaBoldObliqueWidths[],
    helveticaObliqueWidths[], symbolWidths[], timesBoldWidths[], timesBoldItalicWidths[], timesItalicWidths[],
    timesRomanWidths[], zapfDingbatsWidths[];
extern const int courierWidthCount, courierBoldWidthCount, courierBoldObliqueWidthCount,
    courierObliqueWidthCount, helveticaWidthCount, helveticaBoldWidthCount, helveticaBoldObliqueWidthCount,
    helveticaObliqueWidthCount, symbolWidthCount, timesBoldWidthCount, timesBoldItalicWidthCount,
    timesItalicWidthCount, timesRomanWidthCount, zapfDingbatsWidthCount;

// 256 glyph names per encoding; codes without a glyph are null.
extern const char* const standardEncoding[256];
extern const char* const macRomanEncoding[256];
extern const char* const winAnsiEncoding[256];
extern const char* const symbolEncoding[256];
extern const char* const zapfDingbatsEncoding[256];

// Glyph name to Unicode value.
struct GlyphUnicodeEntry {
    uint32_t unicode;
    const char* name;
};
extern const GlyphUnicodeEntry glyphUnicodeList[];
extern const int glyphUnicodeListCount;

// Range tables of the resident Unicode output maps.
extern const UnicodeOutputRange latin1OutputRanges[], ascii7OutputRanges[], symbolOutputRanges[],
    zapfDingbatsOutputRanges[];
extern const int latin1OutputRangesCount, ascii7OutputRangesCount, symbolOutputRangesCount,
    zapfDingbatsOutputRangesCount;
