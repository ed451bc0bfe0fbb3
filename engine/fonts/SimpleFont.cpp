/*
 * Prepares a font whose character codes are single bytes: a glyph name, Unicode values and a width
 * for each of the 256 codes. The constructor works in a fixed order, first the metrics, then the
 * encoding from the dictionary, the font program or built-in tables, then the Unicode map made
 * from the glyph names, and last the widths. Each step reads what earlier ones stored, so the
 * order matters. Afterwards nextChar() only looks values up, while codeToGlyphTable() combines
 * names, Unicode values and the cmaps of a TrueType program to find glyphs.
 */
#include "engine/fonts/SimpleFont.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstring>
#include <memory>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfArray.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/ProgramWidths.h"
#include "engine/fonts/SimpleFontTables.h"
#include "engine/fonts/StandardFontData.h"
#include "engine/fonts/StandardFontTable.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"

namespace {

// Releases the object at the end of its scope, so that each lookup below is balanced on every
// path, early returns and loop turns included.
struct Held {
    PdfObject obj;
    ~Held() { obj.release(); }
};

const char* const notDefined = ".notdef";
// Bytes of an embedded Type 1 program read first for its name and encoding: the clear text of a
// typical subset program, its custom encoding included. Longer ones are read again, four times as far.
constexpr int32_t type1PrefixLength = 4096;

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// "Xhh" or "hh" with at least one hex letter among the two digits.
bool hasHexForm(const char* name) {
    // "C6a" and "6a" have the form, but "C65" does not: without a letter it could as well be
    // decimal.
    size_t n = std::strlen(name);
    if (n == 3 && isLetter(name[0]) && isHexDigit(name[1]) && isHexDigit(name[2]))
        return isHexLetter(name[1]) || isHexLetter(name[2]);
    if (n == 2 && isHexDigit(name[0]) && isHexDigit(name[1])) return isHexLetter(name[0]) || isHexLetter(name[1]);
    return false;
}

// Reads digits up to the first character that is not one in this base; -1 means that there were
// none.
int32_t leadingNumber(const char* p, int base) {
    int32_t v = 0;
    bool any = false;
    for (; *p; ++p) {
        int d = isDigit(*p) ? *p - '0' : (base == 16 && isHexLetter(*p)) ? (std::tolower(*p) - 'a' + 10) : -1;
        if (d < 0 || d >= base) break;
        // Once v reaches 100000 further digits are dropped, which keeps it from overflowing and
        // still far above any code.
        if (v < 100000) v = v * base + d;
        any = true;
    }
    return any ? v : -1;
}

// The code a numeric glyph name stands for, or -1.
int32_t numericName(const char* name, bool hexFont) {
    size_t n = std::strlen(name);
    // The same name reads differently by font: "C65" is 0x65 = 101 in a hexadecimal font, but 65
    // by the decimal rules below.
    if (hexFont) {
        if (n == 3 && isLetter(name[0]) && isHexDigit(name[1]) && isHexDigit(name[2])) return leadingNumber(name + 1, 16);
        if (n == 2 && isHexDigit(name[0]) && isHexDigit(name[1])) return leadingNumber(name, 16);
    }
    // The decimal rules allow zero, one or two characters before the number, which must start with
    // two digits: "65", "a65" and "ab65" all give 65. Trailing characters are ignored, so "65a"
    // does too.
    if (n >= 2 && n <= 4 && isDigit(name[0]) && isDigit(name[1])) return leadingNumber(name, 10);
    if (n >= 3 && n <= 5 && isDigit(name[1]) && isDigit(name[2])) return leadingNumber(name + 1, 10);
    if (n >= 4 && n <= 6 && isDigit(name[2]) && isDigit(name[3])) return leadingNumber(name + 2, 10);
    return -1;
}

// Looks the name up with its spaces removed and returns the table's own string, or null when the
// name is not listed.
const char* standardNameFor(const ByteString& baseName) {
    std::string compact;
    for (int32_t i = 0; i < baseName.length(); ++i)
        if (baseName.charAt(i) != ' ') compact += baseName.charAt(i);
    // A binary search, so alternativeFontNames must stay sorted in strcmp order; an entry out of
    // place could be missed.
    int lo = 0, hi = alternativeFontNameCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(compact.c_str(), alternativeFontNames[mid].alternative);
        if (c == 0) return alternativeFontNames[mid].standard;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

} // namespace

SimpleFont::SimpleFont(CrossReferenceTable* xref, const char* fontTag, int32_t objectNumber, int32_t generation,
                       ByteString* name, FontKind fontKind, Dictionary* fontDict)
    : Font(fontTag, objectNumber, generation, name, fontKind) {
    if (baseName) {
        if (const char* standard = standardNameFor(*baseName)) baseName = new ByteString(standard);
    }
    const StandardFontEntry* standardFont = nullptr;
    if (baseName) {
        // An alternative name has been replaced by its standard one above, so an exact comparison
        // is enough here.
        for (const StandardFontEntry& entry : StandardFontTable::fonts) {
            if (baseName->compareCString(entry.name) == 0) {
                standardFont = &entry;
                break;
            }
        }
    }
    // The table holds thousandths of the em: an ascent of 718 becomes 0.718. Other fonts start
    // from fixed defaults and an empty box.
    auto standardMetrics = [&] {
        if (standardFont) {
            ascent = 0.001 * standardFont->ascent;
            descent = 0.001 * standardFont->descent;
            for (int i = 0; i < 4; ++i) bbox[i] = 0.001 * standardFont->bbox[i];
        } else {
            ascent = 0.95;
            descent = -0.35;
            for (double& b : bbox) b = 0;
        }
    };
    standardMetrics();
    readFontDescriptor(xref, fontDict);
    // The descriptor may have changed the values set just before. For a standard font without an
    // embedded program the table's metrics win, so they are set again.
    if (standardFont && embeddedFile.num < 0) standardMetrics();
    findExternalFontFile();

    {
        Held m;
        fontDict->lookup("FontMatrix", &m.obj);
        if (m.obj.isArray()) {
            PdfArray* a = m.obj.getArray();
            for (int32_t i = 0; i < 6 && i < a->length(); ++i) {
                Held e;
                a->get(i, &e.obj);
                // An entry that is missing or not a number keeps the value the matrix already had.
                if (e.obj.isNum()) fontMatrix[i] = e.obj.getNum();
            }
        }
    }

    if (kind == FontKind::Type3) {
        Held box;
        fontDict->lookup("FontBBox", &box.obj);
        if (box.obj.isArray()) {
            PdfArray* a = box.obj.getArray();
            for (int32_t i = 0; i < 4 && i < a->length(); ++i) {
                Held e;
                a->get(i, &e.obj);
                // Stored as written, without the factor of 0.001 used for the standard metrics.
                if (e.obj.isNum()) bbox[i] = e.obj.getNum();
            }
        }
        fontDict->lookup("CharProcs", &charProcs);
        if (!charProcs.isDictionary()) {
            reportError(-1, "Missing or invalid CharProcs dictionary in Type 3 font");
            charProcs.release();
        }
        fontDict->lookup("Resources", &resources);
        if (!resources.isDictionary()) resources.release();
    }

    // Base encoding named by the dictionary.
    const char* const* baseEncoding = nullptr;
    bool encodingFromProgram = false;
    Held encodingObj;
    fontDict->lookup("Encoding", &encodingObj.obj);
    {
        // Encoding is either a name or a dictionary that may name its base. A name not handled
        // below leaves baseEncoding null, and the choice passes to the program or the defaults.
        Held baseNameObj;
        const PdfObject* named = nullptr;
        if (encodingObj.obj.isName()) {
            named = &encodingObj.obj;
        } else if (encodingObj.obj.isDictionary()) {
            encodingObj.obj.getDictionary()->lookup("BaseEncoding", &baseNameObj.obj);
            if (baseNameObj.obj.isName()) named = &baseNameObj.obj;
        }
        if (named) {
            if (named->isName("MacRomanEncoding")) {
                usesMacRoman = true;
                hasEncoding = true;
                baseEncoding = macRomanEncoding;
            } else if (named->isName("MacExpertEncoding")) {
                hasEncoding = true;
                baseEncoding = macExpertEncoding;
            } else if (named->isName("WinAnsiEncoding")) {
                hasEncoding = true;
                baseEncoding = winAnsiEncoding;
            }
        }
    }

    // The program's own name and encoding.
    std::unique_ptr<Type1FontFile> type1;
    std::unique_ptr<CffFontFile> cff;
    char* programBytes = nullptr;
    int32_t programLength = 0;
    if (kind == FontKind::Type1 || kind == FontKind::Cff) {
        // An external file takes precedence, and the embedded program is then not read here.
        if (externalFile) {
            if (kind == FontKind::Type1)
                type1.reset(Type1FontFile::fromFile(externalFile->cString()));
            else
                cff.reset(CffFontFile::fromFile(externalFile->cString()));
        } else if (embeddedFile.num >= 0 && kind == FontKind::Type1) {
            // The name and encoding are in the clear text at the start: the glyphs after it need not be
            // decoded here. A prefix that ends too soon is read again, longer.
            for (int32_t wanted = type1PrefixLength;; wanted *= 4) {
                bool whole = false;
                programBytes = readEmbeddedFontFile(xref, &programLength, wanted, &whole);
                if (!programBytes) break;
                type1.reset(Type1FontFile::fromBuffer(programBytes, programLength));
                // Stops when the whole program was read, when the prefix was enough, or when the
                // next multiplication would overflow: the lengths run 4096, 16384 and so on up to
                // 1073741824, which is above INT32_MAX / 4.
                if (whole || !type1->ranOutOfData() || wanted > INT32_MAX / 4) break;
                // The parser was built over these bytes, so it goes before they are freed. The end
                // of the constructor keeps the same order.
                type1.reset();
                freeMemory(programBytes);
                programBytes = nullptr;
            }
        } else if (embeddedFile.num >= 0) {
            programBytes = readEmbeddedFontFile(xref, &programLength);
            if (programBytes) cff.reset(CffFontFile::fromBuffer(programBytes, programLength));
            // Loading the glyphs needs the same bytes again; a small program is not decoded twice.
            if (programBytes && programLength > 0 && programLength <= maxKeptProgram) {
                // The member now holds the bytes too, which is why the cleanup below compares the
                // pointers before it frees. programWidths() uses them instead of reading the
                // program again.
                keptProgram = programBytes;
                keptLength = programLength;
            }
        }
    }
    const ByteString* programName = type1 ? type1->name() : cff ? cff->name() : nullptr;
    const char* const* programEncoding = type1 ? type1->encoding() : cff ? cff->encoding() : nullptr;
    if (programName) {
        delete embeddedName;
        // Copied, because the name belongs to the parser, which is destroyed below.
        embeddedName = new ByteString(*programName);
    }
    // The program's encoding counts only when the dictionary named no base encoding that is known
    // here.
    if (!baseEncoding && programEncoding) {
        baseEncoding = programEncoding;
        encodingFromProgram = true;
    }
    if (!baseEncoding) {
        // hasEncoding is set for a standard font's own table but not for the general defaults
        // below. codeToGlyphTable() depends on this difference to decide whether glyph names may
        // be used.
        if (standardFont && embeddedFile.num < 0) {
            baseEncoding = standardFont->builtinEncoding;
            hasEncoding = true;
        } else {
            baseEncoding = kind == FontKind::TrueType ? winAnsiEncoding : standardEncoding;
        }
    }
    for (int c = 0; c < 256; ++c) {
        const char* glyph = baseEncoding[c];
        // Names from the program die with its parser and must be copied; names from the static
        // tables are shared. encodingOwned records which ones have to be freed.
        if (encodingFromProgram && glyph) {
            encoding[c] = copyCString(glyph);
            encodingOwned[c] = true;
        } else {
            encoding[c] = glyph;
        }
    }
    // Codes that a CFF program leaves unnamed are filled from the standard encoding. These are
    // static strings, so they are not marked as owned.
    if (kind == FontKind::Cff && encodingFromProgram && (externalFile || embeddedFile.num >= 0)) {
        for (int c = 0; c < 256; ++c)
            if (!encoding[c]) encoding[c] = standardEncoding[c];
    }

    if (encodingObj.obj.isDictionary()) {
        Held differences;
        encodingObj.obj.getDictionary()->lookup("Differences", &differences.obj);
        if (differences.obj.isArray()) {
            hasEncoding = true;
            PdfArray* a = differences.obj.getArray();
            // A number sets the code, and each name after it takes the next one: [65 /A /B 200 /x]
            // names 65, 66 and 200. The 64-bit counter cannot overflow when names follow a very
            // large number.
            int64_t code = 0;
            for (int32_t i = 0; i < a->length(); ++i) {
                Held e;
                a->get(i, &e.obj);
                if (e.obj.isInt()) {
                    code = e.obj.getInt();
                } else if (e.obj.isName()) {
                    if (code >= 0 && code <= 255) {
                        // The code may already hold a copy, from the program or from an earlier
                        // entry of this array.
                        if (encodingOwned[code]) freeMemory(const_cast<char*>(encoding[code]));
                        encoding[code] = copyCString(e.obj.getName());
                        encodingOwned[code] = true;
                    }
                    // Names outside 0 to 255 are skipped but still counted, so after -1 the second
                    // name lands on code 0.
                    ++code;
                } else {
                    reportError(-1, "Wrong type in font encoding resource differences ({0:s})", e.obj.kindName());
                }
            }
        }
    }
    type1.reset();
    cff.reset();
    // Kept bytes stay with the font; a Type 1 prefix or a program too large to keep is freed.
    if (programBytes != keptProgram) freeMemory(programBytes);

    // The encoding must be final here, as the Unicode map is made from its names. The widths come
    // last because programWidths() may call codeToGlyphTable(), which reads both the encoding and
    // toUnicode.
    setUnicode(fontDict);
    readWidths(xref, fontDict, standardFont);
    ok = true;
}

SimpleFont::~SimpleFont() {
    for (int c = 0; c < 256; ++c)
        if (encodingOwned[c]) freeMemory(const_cast<char*>(encoding[c]));
    if (toUnicode) toUnicode->release();
    charProcs.release();
    resources.release();
}

// Builds toUnicode in layers: values from the glyph names, then guesses for names without one,
// then the font's own ToUnicode data, and finally a translation set for this font name.
void SimpleFont::setUnicode(Dictionary* fontDict) {
    uint32_t values[256] = {};
    bool unknownNames = false, hexNames = false;
    for (int c = 0; c < 256; ++c) {
        const char* glyph = encoding[c];
        if (!glyph) continue;
        uint32_t u = engineSettings ? engineSettings->glyphNameToUnicode(glyph) : 0;
        values[c] = u;
        // .notdef has no value by nature, so it does not count as an unknown name.
        if (!u && std::strcmp(glyph, notDefined) != 0) {
            unknownNames = true;
            if (hasHexForm(glyph)) hexNames = true;
        }
    }
    bool numeric = engineSettings && engineSettings->getMapNumericNames();
    // This needs a second pass because one name with a hexadecimal letter makes all numeric names
    // of the font hexadecimal, and it may come after names already seen.
    if (unknownNames && numeric) {
        for (int c = 0; c < 256; ++c) {
            const char* glyph = encoding[c];
            if (!glyph || values[c] || std::strcmp(glyph, notDefined) == 0) continue;
            int32_t n = numericName(glyph, hexNames);
            if (n >= 0 && n <= 255) values[c] = uint32_t(n);
        }
    } else if (!numeric && engineSettings && engineSettings->getMapUnknownNames()) {
        // With numeric names switched off, this setting lets every code without a value stand for
        // itself, codes without a glyph name included.
        for (int c = 0; c < 256; ++c)
            if (!values[c]) values[c] = uint32_t(c);
    }
    toUnicode = ToUnicodeMap::fromTable(values);
    readToUnicode(fontDict, 8, toUnicode);

    if (baseName && engineSettings) {
        // The map is rebuilt rather than changed in place. Only the first value of a code is
        // translated, and a code whose value has no translation is not set in the new map.
        if (ToUnicodeMap* translation = engineSettings->getUnicodeToUnicode(*baseName)) {
            uint32_t none[256] = {};
            ToUnicodeMap* translated = ToUnicodeMap::fromTable(none);
            for (uint32_t c = 0; c < 256; ++c) {
                uint32_t current[ToUnicodeMap::maxValues];
                if (toUnicode->map(c, current, ToUnicodeMap::maxValues) < 1) continue;
                uint32_t mapped[ToUnicodeMap::maxValues];
                int n = translation->map(current[0], mapped, ToUnicodeMap::maxValues);
                if (n > 0) translated->set(c, mapped, n);
            }
            toUnicode->release();
            toUnicode = translated;
            translation->release();
        }
    }
}

void SimpleFont::readWidths(CrossReferenceTable* xref, Dictionary* fontDict, const StandardFontEntry* standardFont) {
    // The default for codes that no source below covers.
    for (double& w : widths) w = 0.001 * missingWidth;
    int32_t first = 0, last = 255;
    {
        Held v;
        fontDict->lookup("FirstChar", &v.obj);
        if (v.obj.isInt()) first = v.obj.getInt();
        if (first < 0 || first > 255) first = 0;
    }
    {
        Held v;
        fontDict->lookup("LastChar", &v.obj);
        if (v.obj.isInt()) last = v.obj.getInt();
        if (last < 0 || last > 255) last = 255;
    }
    // A Type 3 font gives its widths in glyph space, so the font matrix scales them; elsewhere
    // they are thousandths, and 500 becomes 0.5.
    double scale = kind == FontKind::Type3 ? fontMatrix[0] : 0.001;
    Held widthsObj;
    fontDict->lookup("Widths", &widthsObj.obj);
    if (widthsObj.obj.isArray()) {
        PdfArray* a = widthsObj.obj.getArray();
        // Assumes a fixed pitch until some width differs from that of the first code, whatever the
        // descriptor said.
        flags |= flagFixedPitch;
        // Keeps the loop within the array: 95 entries from code 32 end at 126, even if LastChar
        // says 255. The sum is made in 64 bits so that a huge array cannot overflow it.
        if (int64_t(first) + a->length() - 1 < last) last = first + a->length() - 1;
        for (int32_t code = first; code <= last; ++code) {
            Held e;
            a->get(code - first, &e.obj);
            if (!e.obj.isNum()) continue;
            widths[code] = e.obj.getNum() * scale;
            if (widths[code] != widths[first]) flags &= ~flagFixedPitch;
        }
        // The dictionary's array settles the widths; programs and standard metrics are consulted
        // only without one.
        return;
    }
    // An embedded program that is not a standard font draws its own glyphs: their advances are the
    // widths, where it has them; a standard font's table covers the rest.
    bool fromProgram[256] = {};
    if (!standardFont && embeddedFile.num >= 0) programWidths(xref, fromProgram);
    const StandardFontEntry* metrics = standardFont;
    if (!metrics) {
        // The fallback table is laid out in groups of four: fixed pitch at 0, sans serif at 4 and
        // serif at 8, each with italic at +1 and bold at +2. A bold italic serif font takes entry
        // 11.
        int index = isFixedPitch() ? 0 : isSerif() ? 8 : 4;
        if (isBold()) index += 2;
        if (isItalic()) index += 1;
        metrics = &StandardFontTable::fonts[StandardFontTable::fallback[index]];
    }
    if (!metrics->widths) return;
    uint16_t w;
    // Code 32 gets the width of the space even when the encoding does not name it; a name found by
    // the loop below overrides this.
    if (!fromProgram[32] && metrics->widths->lookup("space", &w)) widths[32] = 0.001 * w;
    for (int c = 0; c < 256; ++c)
        if (!fromProgram[c] && encoding[c] && metrics->widths->lookup(encoding[c], &w)) widths[c] = 0.001 * w;
}

void SimpleFont::programWidths(CrossReferenceTable* xref, bool found[256]) {
    const bool trueType = kind == FontKind::TrueType || kind == FontKind::TrueTypeOpenType;
    // Other kinds, such as Type 3, have no program that could be measured here.
    if (!trueType && kind != FontKind::Type1 && kind != FontKind::Cff && kind != FontKind::CffOpenType) return;
    int32_t length = keptLength;
    // Only bytes read here are freed at the end; kept ones belong to the font, and bytes stays
    // null for them.
    char* bytes = keptProgram ? nullptr : readEmbeddedFontFile(xref, &length);
    const char* program = keptProgram ? keptProgram : bytes;
    uint16_t* glyphTable = nullptr;
    if (trueType && program) {
        std::unique_ptr<TrueTypeFontFile> ttf(TrueTypeFontFile::fromBuffer(program, length));
        if (ttf) glyphTable = codeToGlyphTable(ttf.get());
    }
    double advances[256];
    // Type 1 and CFF glyphs are found by name, so they need no table. A TrueType program without
    // one is given up, and found keeps the caller's false values.
    if ((!trueType || glyphTable) && programAdvanceWidths(program, length, encoding, glyphTable, advances, found)) {
        // advances is filled only where found is set, so the other entries must not be read.
        for (int c = 0; c < 256; ++c)
            if (found[c]) widths[c] = advances[c];
    }
    freeMemory(glyphTable);
    freeMemory(bytes);
}

int32_t SimpleFont::nextChar(const unsigned char* bytes, int32_t, uint32_t* code, uint32_t* unicode,
                             int32_t maxUnicode, int32_t* unicodeCount, double* dx, double* dy, double* originX,
                             double* originY) {
    // Each character is one byte, so the code cannot leave the 256 entries of widths. Text runs
    // horizontally, with no vertical advance and no origin shift.
    uint32_t c = bytes[0];
    *code = c;
    *unicodeCount = toUnicode ? toUnicode->map(c, unicode, maxUnicode) : 0;
    *dx = widths[c];
    *dy = 0;
    *originX = 0;
    *originY = 0;
    return 1;
}

ToUnicodeMap* SimpleFont::getToUnicode() const {
    // The caller receives a reference of its own and has to release it.
    if (toUnicode) toUnicode->addRef();
    return toUnicode;
}

PdfObject* SimpleFont::charProc(int32_t code, PdfObject* out) const {
    // Type 3 procedures are stored by glyph name, so the code goes through the encoding. Without a
    // name or a procedure dictionary the result is a null object.
    if (code >= 0 && code < 256 && encoding[code] && charProcs.isDictionary())
        return charProcs.getDictionary()->lookup(encoding[code], out);
    return out->initNull();
}

uint16_t* SimpleFont::codeToGlyphTable(const TrueTypeFontFile* ff) const {
    // The caller owns the table and frees it with freeMemory, as programWidths() does. An entry of
    // 0 means that no glyph has been found yet.
    auto* table = static_cast<uint16_t*>(allocArray(256, sizeof(uint16_t)));
    std::memset(table, 0, 256 * sizeof(uint16_t));
    // Where a kind of subtable appears more than once, a readable one wins over one we cannot read.
    int32_t unicodeCmap = -1, symbolCmap = -1, macRomanCmap = -1;
    auto take = [ff](int32_t& slot, int32_t i) {
        // Among several readable subtables the last one wins; an unreadable one never displaces a
        // readable one.
        if (slot < 0 || ff->cmapReadable(i) || !ff->cmapReadable(slot)) slot = i;
    };
    for (int32_t i = 0; i < ff->cmapCount(); ++i) {
        int32_t platform = ff->cmapPlatform(i), enc = ff->cmapEncoding(i);
        // By the TrueType numbering, 3/1 and platform 0 are Unicode, 3/0 is the Windows symbol
        // encoding and 1/0 is Mac Roman.
        if ((platform == 3 && enc == 1) || platform == 0)
            take(unicodeCmap, i);
        else if (platform == 3 && enc == 0)
            take(symbolCmap, i);
        else if (platform == 1 && enc == 0)
            take(macRomanCmap, i);
    }
    // Uses the code itself as the character. Symbol fonts often place their glyphs from 0xF000, so
    // code 0x41 is tried as 0x41 and then as 0xF041.
    auto direct = [&](int32_t sub) {
        for (int c = 0; c < 256; ++c) {
            int32_t g = ff->mapCodeToGlyph(sub, uint32_t(c));
            if (!g) g = ff->mapCodeToGlyph(sub, 0xF000u + uint32_t(c));
            table[c] = uint16_t(g);
        }
    };
    // Goes from the glyph name to its Mac Roman code and then to the glyph. Names without such a
    // code stay 0 for the last step.
    auto byMacRomanName = [&] {
        for (int c = 0; c < 256; ++c) {
            if (!encoding[c] || !engineSettings) continue;
            int32_t macCode = engineSettings->macRomanCode(encoding[c]);
            if (macCode > 0) table[c] = uint16_t(ff->mapCodeToGlyph(macRomanCmap, uint32_t(macCode)));
        }
    };
    bool named = false;
    if (ff->cmapCount() == 0 && hasEncoding && !isSymbolic()) {
        // No cmap, but glyph names from the encoding: subsets that keep the glyph indices of their
        // original font name them in post, or without post have the standard Macintosh order first.
        const bool postNames = ff->hasGlyphNames();
        for (int c = 0; c < 256; ++c) {
            if (!encoding[c]) continue;
            if (postNames) {
                table[c] = uint16_t(ff->glyphIndexByName(encoding[c]));
            } else {
                // Without names of its own, the program is taken to begin with the 258 glyphs of
                // the standard Macintosh order; the glyph count bounds the search in smaller
                // subsets.
                for (int32_t g = 0; g < 258 && g < ff->glyphCount(); ++g) {
                    if (!std::strcmp(encoding[c], TrueTypeFontFile::macGlyphNames[g])) {
                        table[c] = uint16_t(g);
                        break;
                    }
                }
            }
            // One glyph found is enough to accept this way; if there is none, the codes serve as
            // glyph indices below.
            named = named || table[c] != 0;
        }
    }
    if (named) {
        // Done: the names found the glyphs.
    } else if (ff->cmapCount() == 0) {
        // No cmap at all (and no names that find glyphs): the codes are the glyph indices.
        for (int c = 0; c < 256; ++c) table[c] = c < ff->glyphCount() ? uint16_t(c) : 0;
    } else if (hasEncoding) {
        if (usesMacRoman && macRomanCmap >= 0) {
            byMacRomanName();
        } else if (unicodeCmap >= 0) {
            for (int c = 0; c < 256; ++c) {
                uint32_t u = encoding[c] && engineSettings ? engineSettings->glyphNameToUnicode(encoding[c]) : 0;
                // A name without a Unicode value, such as one made up for a subset, may still be
                // covered by the font's ToUnicode data.
                if (!u && toUnicode) {
                    uint32_t values[ToUnicodeMap::maxValues];
                    if (toUnicode->map(uint32_t(c), values, ToUnicodeMap::maxValues) > 0) u = values[0];
                }
                table[c] = uint16_t(ff->mapCodeToGlyph(unicodeCmap, u));
            }
        } else if (isSymbolic()) {
            // Subtable 0 exists whenever this is reached, as programs without a cmap were handled
            // above.
            direct(symbolCmap >= 0 ? symbolCmap : macRomanCmap >= 0 ? macRomanCmap : 0);
        } else if (macRomanCmap >= 0) {
            byMacRomanName();
        } else {
            direct(0);
        }
    } else {
        // Without an encoding to give reliable names, the codes go straight to the program's own
        // cmap, the symbol one first.
        direct(symbolCmap >= 0 ? symbolCmap : macRomanCmap >= 0 ? macRomanCmap : 0);
    }
    // The last resort for codes still without a glyph is the program's own glyph names. Glyphs
    // already found are not replaced.
    for (int c = 0; c < 256; ++c)
        if (!table[c] && encoding[c]) table[c] = uint16_t(ff->glyphIndexByName(encoding[c]));
    return table;
}
