#pragma once

#include <cstdint>

// A rendered glyph handed from a font (or the Type 3 glyph cache) to the rasterizer.
struct GlyphBitmap {
    int32_t x = 0;      // from the bitmap's left edge to the glyph origin
    int32_t y = 0;      // from the bitmap's top row to the glyph origin
    int32_t width = 0;  // pixels
    int32_t height = 0; // rows
    bool antialiased = false; // one coverage byte per pixel; otherwise 1 bit, MSB first, (width + 7) / 8 per row
    uint8_t* data = nullptr;  // rows from the top, no padding
    bool ownsData = false;    // the receiver frees data (with freeMemory) after use
    bool outlineOnly = false; // no bitmap was made: the glyph is too large for one, fill its outline
};
