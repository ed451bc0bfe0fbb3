#pragma once

#include <cstdint>

class Font;

// The object identity and FontBBox of the font of a Type 3 glyph; false when there is no font.
bool type3FontInfo(const Font* font, int32_t* num, int32_t* gen, double* bbox);
