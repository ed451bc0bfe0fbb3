/*
 * Opens a font program with FreeType for the length of one call and reads the unscaled advance of
 * each code's glyph, divided by the program's units per em.
 */
#include "engine/fonts/ProgramWidths.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

bool programAdvanceWidths(const char* bytes, int32_t length, const char* const* encoding,
                          const uint16_t* glyphTable, double widths[256], bool found[256]) {
    // Cleared before any early return, so the flags can be read even when the result is false.
    for (int c = 0; c < 256; ++c) found[c] = false;
    if (!bytes || length <= 0) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    const bool opened = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes), length, 0, &face) == 0;
    if (opened && face->units_per_EM > 0) {
        for (int c = 0; c < 256; ++c) {
            FT_UInt glyph = 0;
            if (glyphTable)
                glyph = glyphTable[c];
            else if (encoding && encoding[c])
                glyph = FT_Get_Name_Index(face, encoding[c]);
            FT_Fixed advance = 0;
            if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) continue;
            // An advance of 1024 in a program of 2048 units per em gives 0.5.
            widths[c] = double(advance) / face->units_per_EM;
            found[c] = true;
        }
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return opened;
}
