/*
 * Holds the metrics of the 14 standard fonts in one static array and looks them up by name. The
 * glyph width tables hang off that array but exist only between setUp and release, which share a
 * counter under a lock: the first setUp builds them and the last release deletes them. Code that
 * reads an entry's widths therefore needs an outstanding setUp; the other fields do not.
 */
#include "engine/fonts/StandardFontTable.h"

#include <cstring>
#include <mutex>

#include "engine/fonts/StandardFontData.h"

// The order matters, since fallback holds indices into this array: serif, italic and bold give 8 +
// 1 + 2 = 11, and fallback[11] is 10, Times-BoldItalic. The widths pointers start as null until
// setUp fills them.
StandardFontEntry StandardFontTable::fonts[fontCount] = {
    {"Courier",
     standardEncoding,
     629,
     -157,
     {-23, -250, 715, 805},
     courierWidths,
     &courierWidthCount,
     nullptr},
    {"Courier-Bold",
     standardEncoding,
     629,
     -157,
     {-113, -250, 749, 801},
     courierBoldWidths,
     &courierBoldWidthCount,
     nullptr},
    {"Courier-BoldOblique",
     standardEncoding,
     629,
     -157,
     {-57, -250, 869, 801},
     courierBoldObliqueWidths,
     &courierBoldObliqueWidthCount,
     nullptr},
    {"Courier-Oblique",
     standardEncoding,
     629,
     -157,
     {-27, -250, 849, 805},
     courierObliqueWidths,
     &courierObliqueWidthCount,
     nullptr},
    {"Helvetica",
     standardEncoding,
     718,
     -207,
     {-166, -225, 1000, 931},
     helveticaWidths,
     &helveticaWidthCount,
     nullptr},
    {"Helvetica-Bold",
     standardEncoding,
     718,
     -207,
     {-170, -228, 1003, 962},
     helveticaBoldWidths,
     &helveticaBoldWidthCount,
     nullptr},
    {"Helvetica-BoldOblique",
     standardEncoding,
     718,
     -207,
     {-174, -228, 1114, 962},
     helveticaBoldObliqueWidths,
     &helveticaBoldObliqueWidthCount,
     nullptr},
    {"Helvetica-Oblique",
     standardEncoding,
     718,
     -207,
     {-170, -225, 1116, 931},
     helveticaObliqueWidths,
     &helveticaObliqueWidthCount,
     nullptr},
    {"Symbol",
     symbolEncoding,
     1010,
     -293,
     {-180, -293, 1090, 1010},
     symbolWidths,
     &symbolWidthCount,
     nullptr},
    {"Times-Bold",
     standardEncoding,
     683,
     -217,
     {-168, -218, 1000, 935},
     timesBoldWidths,
     &timesBoldWidthCount,
     nullptr},
    {"Times-BoldItalic",
     standardEncoding,
     683,
     -217,
     {-200, -218, 996, 921},
     timesBoldItalicWidths,
     &timesBoldItalicWidthCount,
     nullptr},
    {"Times-Italic",
     standardEncoding,
     683,
     -217,
     {-169, -217, 1010, 883},
     timesItalicWidths,
     &timesItalicWidthCount,
     nullptr},
    {"Times-Roman",
     standardEncoding,
     683,
     -217,
     {-168, -218, 1000, 898},
     timesRomanWidths,
     &timesRomanWidthCount,
     nullptr},
    {"ZapfDingbats",
     zapfDingbatsEncoding,
     820,
     -143,
     {-1, -143, 981, 820},
     zapfDingbatsWidths,
     &zapfDingbatsWidthCount,
     nullptr},
};

// Courier, Courier-Oblique, Courier-Bold, Courier-BoldOblique, Helvetica, ..., Times-BoldItalic.
const int StandardFontTable::fallback[fallbackCount] = {0, 3, 1, 2, 4, 7, 5, 6, 12, 11, 9, 10};

namespace {

// Set-up calls not yet released: the tables live while any settings object does.
int setUpCount = 0;
// Held while the tables are built, not just while counting, so a second setUp returns only once
// the first has finished them.
std::mutex setUpLock;

} // namespace

void StandardFontTable::setUp() {
    std::lock_guard<std::mutex> guard(setUpLock);
    if (setUpCount++ > 0) return;
    for (auto& font : fonts)
        font.widths = new GlyphWidthTable(font.widthEntries, *font.widthCount);
}

void StandardFontTable::release() {
    std::lock_guard<std::mutex> guard(setUpLock);
    // After two setUp calls, the first release takes the count from 2 to 1 and returns; the second
    // reaches 0 and deletes. A surplus release leaves the count at 0.
    if (setUpCount == 0 || --setUpCount > 0) return;
    for (auto& font : fonts) {
        delete font.widths;
        // Leaves no pointer to a deleted table; a later setUp builds a new one.
        font.widths = nullptr;
    }
}

// The comparison is exact and case-sensitive, and takes no lock.
const StandardFontEntry* StandardFontTable::find(const char* name) {
    for (const auto& font : fonts) {
        if (std::strcmp(font.name, name) == 0) return &font;
    }
    return nullptr;
}
