// Appearance streams of form-field widgets, written when the form asks the viewer for them
// (NeedAppearances): background, border and the field's value as a small content stream.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/Annotation.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfArray.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// Bits of the field's Ff entry. Their meaning depends on the field type, so each is tested only
// for its own type: button, text or choice.
constexpr int32_t fieldFlagMultiline = 0x1000;
constexpr int32_t fieldFlagPassword = 0x2000;
constexpr int32_t fieldFlagRadio = 0x8000;
constexpr int32_t fieldFlagPushButton = 0x10000;
constexpr int32_t fieldFlagCombo = 0x20000;
constexpr int32_t fieldFlagComb = 0x1000000;

// Check boxes and radio captions draw with the symbol font under this resource name.
const char* const symbolFontWord = "/ZaDb";
// A check box is off in this state and on in any other (its on state is named by the file: Yes, On, the
// field's own name...); the check mark of the symbol font.
const char* const checkBoxOffState = "Off";
const char* const checkMarkText = "4";
// Selected list options: light text on a dark highlight.
const char* const highlightColor = "0.15 0.3 0.65 rg\n";
const char* const selectedTextColor = "1 g\n";

// Automatic sizing of multiline text starts here and steps down by one.
constexpr double multilineStartSize = 20;

// Control-point distance for a quarter circle of radius 1 drawn as one Bezier curve. The next two
// are 1 minus and 1 plus this value, for the half circles, whose ends lie on a diagonal.
constexpr double bezierCircle = 0.55228475;
constexpr double bezierHalf = 0.44771525;
constexpr double bezierOuter = 1.55228475;

bool isDaSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Splits on white space alone, so an operator must be set apart from its operands to be
// recognised. A null text gives an empty list, which readDefaultAppearance() then reports as a
// missing Tf.
std::vector<ByteString> splitWords(const ByteString* text) {
    std::vector<ByteString> words;
    if (!text) return words;
    int32_t i = 0;
    const int32_t n = text->length();
    while (i < n) {
        while (i < n && isDaSpace(text->charAt(i)))
            ++i;
        const int32_t start = i;
        while (i < n && !isDaSpace(text->charAt(i)))
            ++i;
        if (i > start) words.emplace_back(*text, start, i - start);
    }
    return words;
}

// Reads the longest numeric start of the word, so 12pt gives 12; a word without a number, or with
// one out of range, gives 0. For a font size, 0 means automatic sizing. from_chars takes no plus
// sign, hence the skip.
double parseNumber(const ByteString& word) {
    double value = 0;
    const char* begin = word.cString();
    if (*begin == '+') ++begin;
    const auto result = std::from_chars(begin, word.cString() + word.length(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

bool wordIs(const ByteString& word, const char* text) {
    return word.compareCString(text) == 0;
}

// The default appearance string with the positions of its last Tf and Tm; an operator without all its
// operands before it does not count.
struct DefaultAppearance {
    // Kept as separate words so the drawing code can replace the size and the origin before
    // writing them out. tf and tm are indexes into this list, so inserting or removing words would
    // break them.
    std::vector<ByteString> words;
    int tf = -1;
    int tm = -1;
    Font* font = nullptr;
    double fontSize = 0;
};

DefaultAppearance readDefaultAppearance(const ByteString* da, FontResourceTable* fonts,
                                        bool forceSymbolFont) {
    DefaultAppearance result;
    result.words = splitWords(da);
    // Later matches overwrite earlier ones, so the last operator wins. In 0 g /Helv 12 Tf the
    // words are numbered 0 to 4: tf is 4, the font name is word 2 and the size word 3. The lower
    // bounds on i keep such steps back inside the list.
    for (int i = 0; i < int(result.words.size()); ++i) {
        if (wordIs(result.words[size_t(i)], "Tf") && i >= 2) result.tf = i;
        if (wordIs(result.words[size_t(i)], "Tm") && i >= 6) result.tm = i;
    }
    if (result.tf < 0) {
        reportError(-1, "Missing 'Tf' operator in field's DA string");
        return result;
    }
    ByteString& fontWord = result.words[size_t(result.tf - 2)];
    // Replacing the word itself, not just the font looked up, makes the stream name the symbol
    // font as well.
    if (forceSymbolFont && !wordIs(fontWord, symbolFontWord)) fontWord = ByteString(symbolFontWord);
    // The table is asked for the name without its slash, hence the + 1. On failure font stays
    // null, the words are still written out, and charWidth() falls back to an estimate.
    if (fontWord.length() < 1 || fontWord.charAt(0) != '/' || !fonts ||
        !(result.font = fonts->lookup(fontWord.cString() + 1)))
        reportError(-1, "Unknown font in field's DA string");
    result.fontSize = parseNumber(result.words[size_t(result.tf - 1)]);
    return result;
}

// The advance of one byte in em.
double charWidth(const Font* font, unsigned char c) {
    // Half an em stands in when there is no font or when it is a CID font, which must not reach
    // the cast below.
    if (!font || font->isCIDFont()) return 0.5;
    return static_cast<const SimpleFont*>(font)->getWidths()[c];
}

double textWidthEm(const Font* font, const ByteString& text) {
    double width = 0;
    for (int32_t i = 0; i < text.length(); ++i)
        width += charWidth(font, static_cast<unsigned char>(text.charAt(i)));
    return width;
}

// Sizes come out of the field's geometry; a field too small for any text gets 0, never less.
double floorSize(double size) {
    return std::isfinite(size) && size > 0 ? std::floor(size) : 0;
}

ByteString numberWord(double value) {
    ByteString word;
    if (!std::isfinite(value)) value = 0;
    word.appendFormatted("{0:.2g}", value);
    if (wordIs(word, "-0")) word = ByteString("0");
    return word;
}

// Field values are text strings, which may be UTF-16BE behind a byte-order mark; the appearance shows them
// in the field's single-byte font, so such a value is narrowed (characters past Latin-1 become '?').
ByteString singleByteText(const ByteString& text) {
    if (text.length() < 2 || static_cast<unsigned char>(text.charAt(0)) != 0xFE ||
        static_cast<unsigned char>(text.charAt(1)) != 0xFF)
        return text;
    ByteString narrow;
    // Starts after the mark and takes two bytes at a time: FE FF 00 41 20 AC gives A?. A leftover
    // odd byte at the end is dropped.
    for (int32_t i = 2; i + 1 < text.length(); i += 2) {
        const unsigned hi = static_cast<unsigned char>(text.charAt(i));
        const unsigned lo = static_cast<unsigned char>(text.charAt(i + 1));
        narrow.appendChar(hi == 0 ? char(lo) : '?');
    }
    return narrow;
}

// The form's resources with the symbol font added under its resource name: check marks and radio
// captions are drawn in it, and a form whose resources lack it would show nothing.
void resourcesWithSymbolFont(CrossReferenceTable* xref, Dictionary* dr, PdfObject* out) {
    // Builds a new dictionary and leaves dr as it is, since dr belongs to the whole form. Entries
    // are duplicated unresolved, so references stay references, and keys are copied because each
    // Dictionary frees its own. Font is held back from the loop to be rebuilt with the extra
    // entry.
    out->initDictionary(xref);
    Dictionary* resources = out->getDictionary();
    PdfObject fonts, value;
    fonts.initDictionary(xref);
    if (dr) {
        for (int32_t i = 0; i < dr->length(); ++i) {
            if (std::strcmp(dr->keyAt(i), "Font") != 0)
                resources->add(copyCString(dr->keyAt(i)), dr->valueAtNoFetch(i, &value));
        }
        if (dr->lookup("Font", &value)->isDictionary()) {
            Dictionary* given = value.getDictionary();
            PdfObject font;
            for (int32_t i = 0; i < given->length(); ++i)
                fonts.getDictionary()->add(copyCString(given->keyAt(i)), given->valueAtNoFetch(i, &font));
        }
        value.release();
    }
    PdfObject symbol, entry;
    symbol.initDictionary(xref);
    symbol.getDictionary()->add(copyCString("Type"), entry.initName("Font"));
    symbol.getDictionary()->add(copyCString("Subtype"), entry.initName("Type1"));
    symbol.getDictionary()->add(copyCString("BaseFont"), entry.initName("ZapfDingbats"));
    fonts.getDictionary()->add(copyCString(symbolFontWord + 1), &symbol);
    resources->add(copyCString("Font"), &fonts);
}

} // namespace

void Annotation::append(const char* text) {
    appearanceText->appendCString(text);
}

void Annotation::appendNumber(double value) {
    appearanceText->append(numberWord(value));
    appearanceText->appendChar(' ');
}

// Writes a PDF literal string. Parentheses and backslashes are escaped so that they cannot end or
// distort it, and bytes outside 32 to 127 become three octal digits: E9 hex gives \351. The fixed
// length keeps a digit that follows from being read as part of the code.
void Annotation::appendString(const ByteString& text) {
    appearanceText->appendChar('(');
    for (int32_t i = 0; i < text.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.charAt(i));
        if (c == '(' || c == ')' || c == '\\') {
            appearanceText->appendChar('\\');
            appearanceText->appendChar(char(c));
        } else if (c < 32 || c > 127) {
            appearanceText->appendFormatted("\\{0:03o}", int(c));
        } else {
            appearanceText->appendChar(char(c));
        }
    }
    appearanceText->appendChar(')');
}

void Annotation::appendWords(const std::vector<ByteString>& words) {
    for (const ByteString& word : words) {
        appearanceText->append(word);
        appearanceText->appendChar(' ');
    }
}

// Writes the default appearance words with the text origin at (x, y). An existing Tm keeps its
// first four numbers, so its scaling or slant survives; without one, an identity matrix with the
// origin is added. A size change must already be in words, as they are written here.
void Annotation::appendTextOrigin(std::vector<ByteString>& words, int tm, double x, double y) {
    if (tm >= 0) {
        words[size_t(tm - 2)] = numberWord(x);
        words[size_t(tm - 1)] = numberWord(y);
        appendWords(words);
        append("\n");
    } else {
        appendWords(words);
        append("1 0 0 1 ");
        appendNumber(x);
        appendNumber(y);
        append("Tm\n");
    }
}

// Picks the operator by the number of components: 4 for CMYK, 3 for RGB, otherwise grey from the
// first. A positive adjust lightens and a negative one darkens, for the lit and shaded edges of
// borders: grey 0.4 becomes 0.7 or 0.2. Elements that are not numbers count as 0.
void Annotation::setColor(PdfArray* array, bool fill, int adjust) {
    double c[4] = {0, 0, 0, 0};
    const int32_t n = std::min(array->length(), int32_t(4));
    for (int32_t i = 0; i < n; ++i) {
        PdfObject element;
        if (array->get(i, &element)->isNum()) c[i] = element.getNum();
        element.release();
    }
    // CMYK grows darker with its components.
    if (n == 4) adjust = -adjust;
    for (int32_t i = 0; i < n; ++i) {
        if (adjust > 0)
            c[i] = (c[i] + 1) / 2;
        else if (adjust < 0)
            c[i] = c[i] / 2;
    }
    if (n == 4) {
        for (int i = 0; i < 4; ++i)
            appendNumber(c[i]);
        append(fill ? "k\n" : "K\n");
    } else if (n == 3) {
        for (int i = 0; i < 3; ++i)
            appendNumber(c[i]);
        append(fill ? "rg\n" : "RG\n");
    } else {
        appendNumber(c[0]);
        append(fill ? "g\n" : "G\n");
    }
}

// points holds the start point, then six numbers for each curve: two control points and an end
// point. A circle of four curves thus needs 2 + 6 * 4 = 26 values. paint must be a painting
// operator, as it ends the path.
void Annotation::appendCurvePath(const double* points, int curves, const char* paint) {
    appendNumber(points[0]);
    appendNumber(points[1]);
    append("m\n");
    for (int i = 0; i < curves; ++i) {
        for (int j = 0; j < 6; ++j)
            appendNumber(points[2 + 6 * i + j]);
        append("c\n");
    }
    append(paint);
}

void Annotation::drawCircle(double cx, double cy, double r, bool fill) {
    const double k = bezierCircle * r;
    const double points[] = {
        cx + r, cy,
        cx + r, cy + k, cx + k, cy + r, cx, cy + r,
        cx - k, cy + r, cx - r, cy + k, cx - r, cy,
        cx - r, cy - k, cx - k, cy - r, cx, cy - r,
        cx + k, cy - r, cx + r, cy - k, cx + r, cy,
    };
    appendCurvePath(points, 4, fill ? "f\n" : "s\n");
}

// Runs from the upper right point at 45 degrees over the top left to the lower left point. s is
// the offset of both ends from the centre on each axis, about 7.07 for r = 10. The S operator
// leaves the arc open, where s would draw a chord across it.
void Annotation::drawHalfCircleTopLeft(double cx, double cy, double r) {
    const double s = r / std::sqrt(2.0);
    const double points[] = {cx + s,
                             cy + s,
                             cx + bezierHalf * s,
                             cy + bezierOuter * s,
                             cx - bezierHalf * s,
                             cy + bezierOuter * s,
                             cx - s,
                             cy + s,
                             cx - bezierOuter * s,
                             cy + bezierHalf * s,
                             cx - bezierOuter * s,
                             cy - bezierHalf * s,
                             cx - s,
                             cy - s};
    appendCurvePath(points, 2, "S\n");
}

// The other half of the same circle: each sign of drawHalfCircleTopLeft() is reversed, so arcs of
// equal radius meet at both ends.
void Annotation::drawHalfCircleBottomRight(double cx, double cy, double r) {
    const double s = r / std::sqrt(2.0);
    const double points[] = {cx - s,
                             cy - s,
                             cx - bezierHalf * s,
                             cy - bezierOuter * s,
                             cx + bezierHalf * s,
                             cy - bezierOuter * s,
                             cx + s,
                             cy - s,
                             cx + bezierOuter * s,
                             cy - bezierHalf * s,
                             cx + bezierOuter * s,
                             cy + bezierHalf * s,
                             cx + s,
                             cy + s};
    appendCurvePath(points, 2, "S\n");
}

// Coordinates start at the widget's lower left corner. A radio button without a caption string
// gets a round border and returns early; otherwise the border is rectangular and is followed by a
// clip to the area inside it.
void Annotation::drawBorder(int32_t fieldFlags, PdfArray* borderColor, const PdfObject& caption, bool radio) {
    (void)fieldFlags;
    const double w = x2 - x1, h = y2 - y1;
    const double bw = border.width;
    const int style = border.style;
    const bool beveled = style == AnnotationBorderStyle::beveled;
    auto dashPattern = [&] {
        append("[");
        for (double d : border.dash)
            appendNumber(d);
        append("] 0 d\n");
    };
    if (radio && !caption.isString()) {
        const double r = std::min(w, h) / 2;
        if (style == AnnotationBorderStyle::dashed) dashPattern();
        // The border is split into two rings of half its width: the full circle covers the outer
        // one and the two arcs the inner one, with light and dark swapped between beveled and
        // inset. With r = 10 and bw = 2 the lines are centred at 9.5 and 8.5, each 1 wide.
        if (style == AnnotationBorderStyle::beveled || style == AnnotationBorderStyle::inset) {
            appendNumber(0.5 * bw);
            append("w\n");
            setColor(borderColor, false, 0);
            drawCircle(0.5 * w, 0.5 * h, r - 0.25 * bw, false);
            setColor(borderColor, false, beveled ? 1 : -1);
            drawHalfCircleTopLeft(0.5 * w, 0.5 * h, r - 0.75 * bw);
            setColor(borderColor, false, beveled ? -1 : 1);
            drawHalfCircleBottomRight(0.5 * w, 0.5 * h, r - 0.75 * bw);
        } else {
            appendNumber(bw);
            append("w\n");
            setColor(borderColor, false, 0);
            drawCircle(0.5 * w, 0.5 * h, r - 0.5 * bw, false);
        }
        return;
    }
    switch (style) {
    case AnnotationBorderStyle::dashed:
        dashPattern();
        [[fallthrough]];
    case AnnotationBorderStyle::solid:
        appendNumber(bw);
        append("w\n");
        setColor(borderColor, false, 0);
        // A stroke lies half on each side of its path, so the rectangle is moved in by half the
        // width. For w = 100 and bw = 2 it runs from 1 to 99, and the ink at the left edge covers
        // 0 to 2.
        appendNumber(0.5 * bw);
        appendNumber(0.5 * bw);
        appendNumber(w - bw);
        appendNumber(h - bw);
        append("re S\n");
        break;
    case AnnotationBorderStyle::underline:
        appendNumber(bw);
        append("w\n");
        setColor(borderColor, false, 0);
        append("0 0 m ");
        appendNumber(w);
        append("0 l S\n");
        break;
    case AnnotationBorderStyle::beveled:
    case AnnotationBorderStyle::inset: {
        // Two L shapes, each bw thick: the first covers the left and top sides, the second the
        // bottom and right. They meet along diagonals at the lower left and upper right corners.
        // They are filled, not stroked, so the colour is set with fill true.
        const double first[] = {0, 0, 0, h, w, h, w - bw, h - bw, bw, h - bw, bw, bw};
        const double second[] = {0, 0, w, 0, w, h, w - bw, h - bw, w - bw, bw, bw, bw};
        auto polygon = [&](const double* p) {
            for (int i = 0; i < 12; i += 2) {
                appendNumber(p[i]);
                appendNumber(p[i + 1]);
                append(i == 0 ? "m\n" : "l\n");
            }
            append("f\n");
        };
        setColor(borderColor, true, beveled ? 1 : -1);
        polygon(first);
        setColor(borderColor, true, beveled ? -1 : 1);
        polygon(second);
        break;
    }
    default:
        break;
    }
    // W n makes the inner rectangle the clip without painting it. No q precedes it here, so it
    // stays in force to the end of the stream and holds later text inside the border.
    appendNumber(bw);
    appendNumber(bw);
    appendNumber(w - 2 * bw);
    appendNumber(h - 2 * bw);
    append("re W n\n");
}

// Finds one line from start: end is where its text stops, next where the following line begins.
// With 5 units a character and maxWidth 22, ab cd passes the limit at d, goes back to the space at
// 2 and yields end 2, width 10, next 3. For a start inside the text, next is greater than start,
// even if one character is too wide; the callers' loops need this to finish.
void Annotation::layoutLine(const ByteString& text, int32_t start, Font* font, double fontSize,
                            double maxWidth, int32_t* end, double* width, int32_t* next) const {
    const int32_t n = text.length();
    double sum = 0;
    int32_t i = start;
    bool passed = false;
    while (i < n && text.charAt(i) != '\r' && text.charAt(i) != '\n') {
        sum += charWidth(font, static_cast<unsigned char>(text.charAt(i))) * fontSize;
        ++i;
        if (sum > maxWidth) {
            passed = true;
            break;
        }
    }
    int32_t cut = i;
    if (passed) {
        int32_t space = i - 1;
        while (space > start && text.charAt(space) != ' ')
            --space;
        if (space > start) {
            cut = space;
            while (cut > start + 1 && text.charAt(cut - 1) == ' ')
                --cut;
        } else if (i - 1 > start) {
            // One long word: it is broken before the character that did not fit.
            cut = i - 1;
        }
    }
    // Summed again because sum may include characters that were moved to the next line.
    double kept = 0;
    for (int32_t k = start; k < cut; ++k)
        kept += charWidth(font, static_cast<unsigned char>(text.charAt(k))) * fontSize;
    // Spaces at the break are dropped, then at most one CR and one LF, so CR LF is a single break
    // while a second CR is left to give an empty line.
    int32_t after = cut;
    while (after < n && text.charAt(after) == ' ')
        ++after;
    if (after < n && text.charAt(after) == '\r') ++after;
    if (after < n && text.charAt(after) == '\n') ++after;
    *end = cut;
    *width = kept;
    *next = after;
}

// Writes one text object in one of three layouts: wrapped lines, equal cells when comb is at least
// 1, or a single line. Each replaces a font size of 0 by a computed one. quadding 1 centres, 2
// aligns right, and other values align left.
void Annotation::drawText(const ByteString& text, const ByteString* da, FontResourceTable* fonts,
                          bool multiline, int comb, int quadding, bool textField, bool forceSymbolFont) {
    const double w = x2 - x1, h = y2 - y1;
    const double bw = border.width;
    DefaultAppearance appearanceWords = readDefaultAppearance(da, fonts, forceSymbolFont);
    std::vector<ByteString>& words = appearanceWords.words;
    Font* font = appearanceWords.font;
    double fontSize = appearanceWords.fontSize;
    const int tf = appearanceWords.tf, tm = appearanceWords.tm;
    // Keeps the number and the word before Tf in step, as the layout uses one and the stream the
    // other. Must run before appendTextOrigin() writes the words.
    auto setSize = [&](double size) {
        fontSize = size;
        if (tf >= 0) words[size_t(tf - 1)] = numberWord(size);
    };
    auto lineX = [&](double lineWidth) {
        if (quadding == 1) return (w - lineWidth) / 2;
        if (quadding == 2) return w - bw - 2 - lineWidth;
        return bw + 2;
    };

    if (textField) append("/Tx BMC\n");
    append("q\nBT\n");
    const int32_t n = text.length();
    if (multiline) {
        const double maxWidth = w - 2 * bw - 4;
        auto countLines = [&](double size) {
            int32_t lines = 0;
            for (int32_t i = 0; i < n;) {
                int32_t end, next;
                double lineWidth;
                layoutLine(text, i, font, size, maxWidth, &end, &lineWidth, &next);
                ++lines;
                i = next;
            }
            return lines;
        };
        if (fontSize == 0) {
            // Takes the first size whose lines, plus a third of a line, fit in the height. For
            // text on two lines and h = 40, size 18 needs 2.33 * 18 = 41.94 and is too tall; 17
            // needs 39.61 and is taken. Lines are counted again at each size because smaller text
            // wraps less. The search ends at 1 whether or not that fits.
            double size = multilineStartSize;
            while (size > 1 && 0.33 * size > h - countLines(size) * size)
                size -= 1;
            setSize(size);
        }
        appendTextOrigin(words, tm, 0, h);
        double previousX = 0;
        for (int32_t i = 0; i < n;) {
            int32_t end, next;
            double lineWidth;
            layoutLine(text, i, font, fontSize, maxWidth, &end, &lineWidth, &next);
            const double x = lineX(lineWidth);
            // Td moves relative to the start of the previous line, so x is written as a
            // difference. The origin set above is (0, h), which puts the first baseline at h -
            // fontSize.
            appendNumber(x - previousX);
            appendNumber(-fontSize);
            append("Td\n");
            appendString(ByteString(text, i, end - i));
            append(" Tj\n");
            previousX = x;
            i = next;
        }
    } else if (comb >= 1) {
        // With w = 104, bw = 2 and comb = 10 a cell is 10 wide. Right aligned, 4 characters skip 6
        // cells, so x is 2 + 60 + 2 = 64.
        const double cell = (w - 2 * bw) / comb;
        if (fontSize == 0) setSize(floorSize(std::min(h - 2 * bw, cell)));
        double x = bw;
        if (quadding == 1)
            x += (comb - n) * cell / 2;
        else if (quadding == 2)
            x += (comb - n) * cell;
        x += 2;
        appendTextOrigin(words, tm, x, h / 2 - 0.4 * fontSize);
        for (int32_t i = 0; i < n; ++i) {
            // Each step is one cell from the start of the last character, not from its end, so
            // glyph widths do not disturb the spacing.
            if (i > 0) {
                appendNumber(cell);
                append("0 Td\n");
            }
            appendString(ByteString(text, i, 1));
            append(" Tj\n");
        }
    } else {
        // Width at size 1, so dividing the room by it gives the largest size that fits. For w =
        // 100, h = 20, bw = 1 and em = 5, width allows 18.8 and height 18, so 18 is used, with the
        // baseline at 10 - 7.2 = 2.8.
        const double em = textWidthEm(font, text);
        if (fontSize == 0) {
            // Without any width (an empty value) only the height limits the size.
            const double byWidth = em > 0 ? (w - 4 - 2 * bw) / em : h - 2 * bw;
            setSize(floorSize(std::min(h - 2 * bw, byWidth)));
        }
        appendTextOrigin(words, tm, lineX(em * fontSize), h / 2 - 0.4 * fontSize);
        appendString(text);
        append(" Tj\n");
    }
    append("ET\nQ\n");
    if (textField) append("EMC\n");
}

// Writes one line per option from topIndex down; selected must have an entry for each option.
// Lines past the bottom edge are still written, and the form's BBox cuts them off.
void Annotation::drawListBox(const std::vector<ByteString>& options, const std::vector<bool>& selected,
                             int topIndex, const ByteString* da, FontResourceTable* fonts, int quadding) {
    const double w = x2 - x1, h = y2 - y1;
    const double bw = border.width;
    DefaultAppearance appearanceWords = readDefaultAppearance(da, fonts, false);
    std::vector<ByteString>& words = appearanceWords.words;
    Font* font = appearanceWords.font;
    double fontSize = appearanceWords.fontSize;
    const int tf = appearanceWords.tf, tm = appearanceWords.tm;
    if (fontSize == 0) {
        double widest = 0;
        for (const ByteString& option : options)
            widest = std::max(widest, textWidthEm(font, option));
        const double byWidth = widest > 0 ? (w - 4 - 2 * bw) / widest : h - 2 * bw;
        fontSize = floorSize(std::min(h - 2 * bw, byWidth));
        if (tf >= 0) words[size_t(tf - 1)] = numberWord(fontSize);
    }
    const double lineHeight = 1.1 * fontSize;
    double baseline = h - lineHeight;
    for (size_t i = size_t(std::max(topIndex, 0)); i < options.size(); ++i) {
        append("q\n");
        // The bar goes before BT, since path painting is not allowed inside a text object. It
        // starts 0.2 of the size below the baseline to take in descenders.
        if (selected[i]) {
            append(highlightColor);
            appendNumber(bw);
            appendNumber(baseline - 0.2 * fontSize);
            appendNumber(w - 2 * bw);
            appendNumber(lineHeight);
            append("re f\n");
        }
        append("BT\n");
        const double width = textWidthEm(font, options[i]) * fontSize;
        double x = bw + 2;
        if (quadding == 1)
            x = (w - width) / 2;
        else if (quadding == 2)
            x = w - bw - 2 - width;
        appendTextOrigin(words, tm, x, baseline);
        // Comes after the default appearance words, whose own colour would otherwise replace this
        // one.
        if (selected[i]) append(selectedTextColor);
        appendString(options[i]);
        append(" Tj\nET\nQ\n");
        baseline -= lineHeight;
    }
}

// Paints in order: background, border, then content by field type, and finally wraps the text in a
// form stream. FT, Ff, DA, V, Q and MaxLen go through lookupInheritable(), while MK and AS come
// from the widget. mkDict and da point into mk and daObj, so those are released after drawing.
void Annotation::generateFieldAppearance(Dictionary* field, Dictionary* widget, Dictionary* acroForm) {
    if (!subtype || subtype->compareCString("Widget") != 0) return;
    appearanceText = std::make_unique<ByteString>();
    const double w = x2 - x1, h = y2 - y1;

    PdfObject mk, obj;
    widget->lookup("MK", &mk);
    Dictionary* mkDict = mk.isDictionary() ? mk.getDictionary() : nullptr;
    if (mkDict && mkDict->lookup("BG", &obj)->isArray() && obj.getArray()->length() > 0) {
        setColor(obj.getArray(), true, 0);
        append("0 0 ");
        appendNumber(w);
        appendNumber(h);
        append("re f\n");
    }
    obj.release();

    PdfObject ft;
    lookupInheritable(field, "FT", &ft);
    int32_t ff = 0;
    if (lookupInheritable(field, "Ff", &obj)->isInt()) ff = obj.getInt();
    obj.release();
    const bool isButton = ft.isName("Btn");
    const bool radio = isButton && (ff & fieldFlagRadio);

    PdfObject caption;
    if (mkDict)
        mkDict->lookup("CA", &caption);
    else
        caption.initNull();
    if (mkDict && border.width > 0) {
        PdfObject color;
        // The border colour BC is tried first; without it the background colour serves, and with
        // neither no border is drawn.
        if (!mkDict->lookup("BC", &color)->isArray() || color.getArray()->length() == 0) {
            color.release();
            mkDict->lookup("BG", &color);
        }
        if (color.isArray() && color.getArray()->length() > 0)
            drawBorder(ff, color.getArray(), caption, radio);
        color.release();
    }

    PdfObject dr, drFonts;
    std::unique_ptr<FontResourceTable> fonts;
    if (acroForm->lookup("DR", &dr)->isDictionary() &&
        dr.getDictionary()->lookup("Font", &drFonts)->isDictionary())
        fonts = std::make_unique<FontResourceTable>(xref, nullptr, drFonts.getDictionary());
    drFonts.release();

    PdfObject daObj;
    if (lookupInheritable(field, "DA", &daObj)->isNull()) {
        daObj.release();
        acroForm->lookup("DA", &daObj);
    }
    const ByteString* da = daObj.isString() ? daObj.getString() : nullptr;

    PdfObject value;
    lookupInheritable(field, "V", &value);
    bool symbolFont = false;
    if (isButton) {
        std::unique_ptr<ByteString> captionText;
        if (caption.isString())
            captionText = std::make_unique<ByteString>(singleByteText(*caption.getString()));
        if (radio) {
            PdfObject state;
            widget->lookup("AS", &state);
            // V names the chosen button of the group and AS this widget's state, so a mark is
            // drawn when they agree.
            if (value.isName() && state.isName() && !std::strcmp(value.getName(), state.getName())) {
                if (captionText) {
                    drawText(*captionText, da, fonts.get(), false, 0, 1, false, true);
                    symbolFont = true;
                } else if (mkDict) {
                    PdfObject dot;
                    if (mkDict->lookup("BC", &dot)->isArray() && dot.getArray()->length() > 0) {
                        setColor(dot.getArray(), true, 0);
                        drawCircle(0.5 * w, 0.5 * h, 0.2 * std::min(w, h), true);
                    }
                    dot.release();
                }
            }
            state.release();
        } else if (!(ff & fieldFlagPushButton)) {
            if (value.isName() && !value.isName(checkBoxOffState)) {
                drawText(captionText ? *captionText : ByteString(checkMarkText), da, fonts.get(), false, 0, 1,
                         false, true);
                symbolFont = true;
            }
        } else if (captionText) {
            drawText(*captionText, da, fonts.get(), false, 0, 1, false, false);
        }
    } else if (ft.isName("Tx")) {
        if (value.isString()) {
            int quadding = 0;
            if (lookupInheritable(field, "Q", &obj)->isInt()) quadding = obj.getInt();
            obj.release();
            int comb = 0;
            if (ff & fieldFlagComb) {
                if (lookupInheritable(field, "MaxLen", &obj)->isInt()) comb = obj.getInt();
                obj.release();
            }
            ByteString text = singleByteText(*value.getString());
            // A password field never shows its value, only one mark per character.
            if (ff & fieldFlagPassword) {
                const int32_t length = text.length();
                text.clear();
                for (int32_t i = 0; i < length; ++i)
                    text.appendChar('*');
            }
            drawText(text, da, fonts.get(), (ff & fieldFlagMultiline) != 0, comb, quadding, true, false);
        }
    } else if (ft.isName("Ch")) {
        int quadding = 0;
        if (lookupInheritable(field, "Q", &obj)->isInt()) quadding = obj.getInt();
        obj.release();
        if (ff & fieldFlagCombo) {
            if (value.isString())
                drawText(singleByteText(*value.getString()), da, fonts.get(), false, 0, quadding, true,
                         false);
        } else if (field->lookup("Opt", &obj)->isArray()) {
            PdfArray* opt = obj.getArray();
            std::vector<ByteString> options;
            std::vector<bool> selected;
            for (int32_t i = 0; i < opt->length(); ++i) {
                PdfObject element, text;
                opt->get(i, &element);
                // An option is a string, or a pair whose second element is the text shown.
                // Anything else becomes an empty entry, so that positions still match Opt and TI.
                if (element.isString()) {
                    options.push_back(singleByteText(*element.getString()));
                } else if (element.isArray() && element.getArray()->length() == 2 &&
                           element.getArray()->get(1, &text)->isString()) {
                    options.push_back(singleByteText(*text.getString()));
                } else {
                    options.emplace_back();
                }
                text.release();
                element.release();
                bool chosen = false;
                if (value.isString()) {
                    chosen = singleByteText(*value.getString()).compare(options.back()) == 0;
                } else if (value.isArray()) {
                    for (int32_t j = 0; j < value.getArray()->length() && !chosen; ++j) {
                        PdfObject v;
                        if (value.getArray()->get(j, &v)->isString())
                            chosen = singleByteText(*v.getString()).compare(options.back()) == 0;
                        v.release();
                    }
                }
                selected.push_back(chosen);
            }
            PdfObject ti;
            int topIndex = 0;
            if (field->lookup("TI", &ti)->isInt()) topIndex = ti.getInt();
            ti.release();
            // A top index outside the options draws none of them; it never indexes past them.
            topIndex = std::clamp(topIndex, 0, int(options.size()));
            drawListBox(options, selected, topIndex, da, fonts.get(), quadding);
        }
        obj.release();
    } else if (!ft.isName("Sig")) {
        reportError(-1, "Unknown field type");
    }
    value.release();
    daObj.release();
    caption.release();
    ft.release();
    mk.release();

    // The appearance: a form stream over the text, with the form's resources.
    PdfObject dictObj, entry;
    dictObj.initDictionary(xref);
    Dictionary* dict = dictObj.getDictionary();
    dict->add(copyCString("Length"), entry.initInt(appearanceText->length()));
    dict->add(copyCString("Subtype"), entry.initName("Form"));
    entry.initArray(xref);
    // The box starts at 0, 0 because the drawing code measures from the widget's corner, not from
    // the page.
    const double bbox[4] = {0, 0, w, h};
    for (double v : bbox) {
        PdfObject number;
        entry.getArray()->append(number.initReal(v));
    }
    dict->add(copyCString("BBox"), &entry);
    // Extended resources are built just when a symbol was drawn and the form cannot supply the
    // font; otherwise the form's own DR is used as it is.
    if (symbolFont && !(fonts && fonts->lookup(symbolFontWord + 1))) {
        resourcesWithSymbolFont(xref, dr.isDictionary() ? dr.getDictionary() : nullptr, &entry);
        dict->add(copyCString("Resources"), &entry);
    } else if (dr.isDictionary()) {
        dr.duplicate(&entry);
        dict->add(copyCString("Resources"), &entry);
    }
    dr.release();
    const int32_t length = appearanceText->length();
    char* data = static_cast<char*>(allocMemory(length > 0 ? length : 1));
    std::memcpy(data, appearanceText->cString(), size_t(length));
    auto* stream = new MemorySourceStream(data, 0, length, &dictObj);
    // data is not freed here; this makes the stream its owner.
    stream->ownsBuffer = true;
    appearance.release();
    appearance.initStream(stream);
}
