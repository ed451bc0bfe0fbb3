#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"
#include "engine/fonts/Font.h"

class TrueTypeFontFile;
struct StandardFontEntry;

// A single-byte font: Type 1, MMType1, Type1C, Type 3, TrueType or an unrecognised Subtype.
class SimpleFont : public Font {
public:
    // Takes over baseName.
    SimpleFont(CrossReferenceTable* xref, const char* tag, int32_t objectNumber, int32_t generation,
               ByteString* baseName, FontKind kind, Dictionary* fontDict);
    ~SimpleFont() override;

    bool isCIDFont() const override { return false; }
    int32_t writingMode() const override { return 0; }
    int32_t nextChar(const unsigned char* bytes, int32_t remaining, uint32_t* code, uint32_t* unicode,
                     int32_t maxUnicode, int32_t* unicodeCount, double* dx, double* dy, double* originX,
                     double* originY) override;

    // 256 glyph indices of the program for the codes (freeMemory).
    uint16_t* codeToGlyphTable(const TrueTypeFontFile* trueTypeFile) const;
    // The glyph procedure of a Type 3 code, or the null object.
    PdfObject* charProc(int32_t code, PdfObject* out) const;
    // The Type 3 Resources dictionary, or null.
    Dictionary* type3Resources() const { return resources.isDictionary() ? resources.getDictionary() : nullptr; }

    const char* const* getEncoding() const { return encoding; }
    bool getHasEncoding() const { return hasEncoding; }
    bool getUsesMacRoman() const { return usesMacRoman; }
    const double* getWidths() const { return widths; }
    // A new reference for the caller.
    ToUnicodeMap* getToUnicode() const;

private:
    void setUnicode(Dictionary* fontDict);
    void readWidths(CrossReferenceTable* xref, Dictionary* fontDict, const StandardFontEntry* standard);
    // Sets the widths of the codes that the embedded program has glyphs for (found).
    void programWidths(CrossReferenceTable* xref, bool found[256]);

    const char* encoding[256] = {};
    bool encodingOwned[256] = {};
    ToUnicodeMap* toUnicode = nullptr;
    bool hasEncoding = false;
    bool usesMacRoman = false;
    double widths[256] = {};
    PdfObject charProcs;
    PdfObject resources;
};
