/*
 * Builds a composite font from a Type 0 dictionary and its first descendant, then decodes text
 * bytes into CIDs, Unicode and metrics. The constructor works in a fixed order: descendant,
 * character collection, Unicode map, CMap, glyph map, then widths, because the collection selects
 * both the Unicode map and a named CMap. The metric readers turn the PDF arrays into sorted range
 * vectors. nextChar then looks a code up in the CMap and uses the resulting CID as the key for the
 * Unicode map and for a binary search in those vectors.
 */
#include "engine/fonts/CompositeFont.h"

#include <algorithm>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"
#include "engine/core/PdfObject.h"
#include "engine/fonts/CMap.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/stream/Stream.h"

namespace {

// Releases the looked-up object at scope end, so the many early returns and continues below need
// no cleanup of their own.
struct Held {
    PdfObject obj;
    ~Held() { obj.release(); }
};

// Array elements are CIDs from the file: negative ones become 0, large ones saturate.
uint32_t cidOf(const PdfObject& o) { return o.getInt() < 0 ? 0u : uint32_t(o.getInt()); }

} // namespace

// A failure that makes the font unusable reports an error and returns before the last statement,
// which sets ok. The CMap and Unicode map pointers stay null until they are filled, so a partly
// built font can still be destroyed.
CompositeFont::CompositeFont(CrossReferenceTable* xref, const char* fontTag, int32_t objectNumber,
                             int32_t generation, ByteString* name, Dictionary* fontDict)
    : Font(fontTag, objectNumber, generation, name, FontKind::CidType0) {
    ascent = 0.95;
    descent = -0.35;

    Held descendants;
    fontDict->lookup("DescendantFonts", &descendants.obj);
    if (!descendants.obj.isArray() || descendants.obj.getArray()->length() < 1) {
        reportError(-1, "Missing DescendantFonts entry in Type 0 font");
        return;
    }
    Held descendantObj;
    descendants.obj.getArray()->get(0, &descendantObj.obj);
    if (!descendantObj.obj.isDictionary()) {
        reportError(-1, "Bad descendant font in Type 0 font");
        return;
    }
    // Belongs to descendantObj, which therefore has to stay in scope until the metrics have been
    // read at the end.
    Dictionary* descendant = descendantObj.obj.getDictionary();
    {
        Held subtype;
        descendant->lookup("Subtype", &subtype.obj);
        if (subtype.obj.isName("CIDFontType0")) {
            kind = FontKind::CidType0;
        } else if (subtype.obj.isName("CIDFontType2")) {
            kind = FontKind::CidTrueType;
        } else {
            reportError(-1, "Unknown Type 0 descendant font type");
            return;
        }
    }
    readFontDescriptor(xref, descendant);
    findExternalFontFile();

    // Becomes registry, hyphen, ordering: "Adobe" and "Japan1" give "Adobe-Japan1". This string is
    // the key for the settings lookups below.
    ByteString collection;
    {
        Held info;
        descendant->lookup("CIDSystemInfo", &info.obj);
        if (!info.obj.isDictionary()) {
            reportError(-1, "Missing CIDSystemInfo dictionary in Type 0 descendant font");
            return;
        }
        Held registry, ordering;
        info.obj.getDictionary()->lookup("Registry", &registry.obj);
        info.obj.getDictionary()->lookup("Ordering", &ordering.obj);
        if (!registry.obj.isString() || !ordering.obj.isString()) {
            reportError(-1, "Invalid CIDSystemInfo dictionary in Type 0 descendant font");
            return;
        }
        collection.append(*registry.obj.getString()).appendChar('-').append(*ordering.obj.getString());
    }

    // The font's own map comes first; the collection's CID map is only a fallback. Identity and
    // UCS collections are left out of the fallback, so they raise no error and may end up without
    // a Unicode map.
    toUnicode = readToUnicode(fontDict, 16, nullptr);
    if (!toUnicode && collection.compareCString("Adobe-Identity") != 0 &&
        collection.compareCString("Adobe-UCS") != 0) {
        toUnicode = engineSettings ? engineSettings->getCIDToUnicode(collection) : nullptr;
        if (!toUnicode) reportError(-1, "Unknown character collection '{0:t}'", &collection);
    }
    // A translation registered for this font name is applied on top of the map. If CID 5 maps to
    // 0x41 and the translation takes 0x41 to 0x391, CID 5 is rewritten to 0x391. Only the first
    // value of an entry is translated, and an entry without a translation keeps its old values.
    if (baseName && engineSettings) {
        if (ToUnicodeMap* translation = engineSettings->getUnicodeToUnicode(*baseName)) {
            if (toUnicode) {
                for (uint32_t cid = 0; cid < toUnicode->length(); ++cid) {
                    uint32_t current[ToUnicodeMap::maxValues];
                    if (toUnicode->map(cid, current, ToUnicodeMap::maxValues) < 1) continue;
                    uint32_t mapped[ToUnicodeMap::maxValues];
                    int n = translation->map(current[0], mapped, ToUnicodeMap::maxValues);
                    if (n > 0) toUnicode->set(cid, mapped, n);
                }
                // The results have been written into toUnicode, so the reference is dropped here.
                // In the other branch the translation itself becomes the map and the destructor
                // releases it.
                translation->release();
            } else {
                toUnicode = translation;
            }
        }
    }

    {
        Held encodingObj;
        fontDict->lookup("Encoding", &encodingObj.obj);
        if (encodingObj.obj.isStream()) {
            // An embedded CMap: its usecmap targets are not looked up (the settings' cache is not
            // safe to fill from here) and are reported.
            Stream* text = encodingObj.obj.getStream();
            Held nameObj;
            text->dictionary()->lookup("CMapName", &nameObj.obj);
            ByteString cmapName(nameObj.obj.isName() ? nameObj.obj.getName() : "");
            text->reset();
            cmap = CMap::parseStream(nullptr, collection, cmapName, text);
            text->close();
        } else if (!encodingObj.obj.isName()) {
            reportError(-1, "Missing or invalid Encoding entry in Type 0 font");
            return;
        } else {
            ByteString cmapName(encodingObj.obj.getName());
            cmap = engineSettings ? engineSettings->getCMap(collection, cmapName) : nullptr;
            if (!cmap) {
                reportError(-1, "Unknown CMap '{0:t}' for character collection '{1:t}'", &cmapName, &collection);
                return;
            }
        }
        // Only the embedded stream can arrive here with null, since the named branch has already
        // returned in that case.
        if (!cmap) {
            reportError(-1, "Unreadable embedded CMap in Type 0 font");
            return;
        }
    }

    // The stream holds one big-endian 16-bit glyph index per CID, in CID order: bytes 01 2C at
    // offset 6 make entry 3 equal to 300. A lone last byte is dropped. Identity, a missing entry
    // or an invalid one leaves the vector empty, which getCIDToGID reports as null; none of them
    // fails the font.
    if (kind == FontKind::CidTrueType) {
        Held map;
        descendant->lookup("CIDToGIDMap", &map.obj);
        if (map.obj.isStream()) {
            Stream* stream = map.obj.getStream();
            stream->reset();
            cidToGid.reserve(64);
            for (;;) {
                int hi = stream->readChar();
                if (hi < 0) break;
                int lo = stream->readChar();
                if (lo < 0) break;
                cidToGid.push_back(uint16_t((hi << 8) | lo));
            }
            stream->close();
        } else if (!map.obj.isName("Identity") && !map.obj.isNull()) {
            reportError(-1, "Invalid CIDToGIDMap entry in CID font");
        }
    }

    {
        Held dw;
        descendant->lookup("DW", &dw.obj);
        // PDF widths are in thousandths of text space, so 500 becomes 0.5. Without an integer here
        // the initial 1.0 stays.
        if (dw.obj.isInt()) defaultWidth = 0.001 * dw.obj.getInt();
    }
    readWidths(descendant);
    readVerticalMetrics(descendant);
    // Reached only with a CMap in place. Bad entries in the metric arrays are reported but do not
    // prevent this.
    ok = true;
}

CompositeFont::~CompositeFont() {
    if (cmap) cmap->release();
    if (toUnicode) toUnicode->release();
}

// Two forms may be mixed in the array: a first CID with a list of widths, or first CID, last CID
// and one shared width. [10 [500 600] 20 30 1000] gives 10 to 10 at 0.5, 11 to 11 at 0.6 and 20 to
// 30 at 1.0.
void CompositeFont::readWidths(Dictionary* descendant) {
    Held w;
    descendant->lookup("W", &w.obj);
    if (!w.obj.isArray()) return;
    PdfArray* a = w.obj.getArray();
    int32_t i = 0;
    while (i + 1 < a->length()) {
        Held first, second;
        a->get(i, &first.obj);
        a->get(i + 1, &second.obj);
        if (first.obj.isInt() && second.obj.isArray()) {
            PdfArray* list = second.obj.getArray();
            uint32_t cid = cidOf(first.obj);
            for (int32_t k = 0; k < list->length(); ++k) {
                Held e;
                list->get(k, &e.obj);
                if (e.obj.isNum()) {
                    widthRanges.push_back({cid, cid, 0.001 * e.obj.getNum()});
                    ++cid;
                } else {
                    reportError(-1, "Bad widths array in Type 0 font");
                }
            }
            i += 2;
        } else if (first.obj.isInt() && second.obj.isInt()) {
            // Only two elements remain, so stepping by one ends the loop.
            if (i + 2 >= a->length()) {
                reportError(-1, "Bad widths array in Type 0 font");
                ++i;
                continue;
            }
            Held third;
            a->get(i + 2, &third.obj);
            if (third.obj.isNum())
                widthRanges.push_back({cidOf(first.obj), cidOf(second.obj), 0.001 * third.obj.getNum()});
            else
                reportError(-1, "Bad widths array in Type 0 font");
            i += 3;
        } else {
            reportError(-1, "Bad widths array in Type 0 font");
            // Moves on by a single element so that reading can pick up again at the next
            // well-formed group, and so that the loop always advances.
            ++i;
        }
    }
    // The binary search in nextChar needs ascending first CIDs. Stability keeps entries with the
    // same first CID in file order, which lets the later one win there.
    std::stable_sort(widthRanges.begin(), widthRanges.end(),
                     [](const WidthRange& x, const WidthRange& y) { return x.first < y.first; });
}

// DW2 holds the origin's y and then the advance, each replacing its default only if it is a
// number: [880 -1000] gives 0.88 and -1.0. W2 follows the scheme of W, but with three numbers per
// entry: advance, origin x, origin y.
void CompositeFont::readVerticalMetrics(Dictionary* descendant) {
    {
        Held dw2;
        descendant->lookup("DW2", &dw2.obj);
        if (dw2.obj.isArray() && dw2.obj.getArray()->length() == 2) {
            Held y, advance;
            dw2.obj.getArray()->get(0, &y.obj);
            dw2.obj.getArray()->get(1, &advance.obj);
            if (y.obj.isNum()) defaultVerticalOriginY = 0.001 * y.obj.getNum();
            if (advance.obj.isNum()) defaultVerticalAdvance = 0.001 * advance.obj.getNum();
        }
    }
    Held w2;
    descendant->lookup("W2", &w2.obj);
    if (!w2.obj.isArray()) return;
    PdfArray* a = w2.obj.getArray();
    int32_t i = 0;
    while (i + 1 < a->length()) {
        Held first, second;
        a->get(i, &first.obj);
        a->get(i + 1, &second.obj);
        if (first.obj.isInt() && second.obj.isArray()) {
            PdfArray* list = second.obj.getArray();
            uint32_t cid = cidOf(first.obj);
            // Takes one triple per CID: 120 [-1000 250 772] gives CID 120 an advance of -1.0 and
            // the origin (0.25, 0.772). One or two numbers left over at the end are ignored.
            for (int32_t k = 0; k + 2 < list->length(); k += 3) {
                Held e0, e1, e2;
                list->get(k, &e0.obj);
                list->get(k + 1, &e1.obj);
                list->get(k + 2, &e2.obj);
                if (e0.obj.isNum() && e1.obj.isNum() && e2.obj.isNum()) {
                    verticalRanges.push_back({cid, cid, 0.001 * e0.obj.getNum(), 0.001 * e1.obj.getNum(),
                                              0.001 * e2.obj.getNum()});
                    ++cid;
                } else {
                    reportError(-1, "Bad vertical widths array in Type 0 font");
                }
            }
            i += 2;
        } else if (first.obj.isInt() && second.obj.isInt()) {
            // The range form needs five elements: two CIDs and three metrics.
            if (i + 4 >= a->length()) {
                reportError(-1, "Bad vertical widths array in Type 0 font");
                ++i;
                continue;
            }
            Held e0, e1, e2;
            a->get(i + 2, &e0.obj);
            a->get(i + 3, &e1.obj);
            a->get(i + 4, &e2.obj);
            if (e0.obj.isNum() && e1.obj.isNum() && e2.obj.isNum())
                verticalRanges.push_back({cidOf(first.obj), cidOf(second.obj), 0.001 * e0.obj.getNum(),
                                          0.001 * e1.obj.getNum(), 0.001 * e2.obj.getNum()});
            else
                reportError(-1, "Bad vertical widths array in Type 0 font");
            i += 5;
        } else {
            reportError(-1, "Bad vertical widths array in Type 0 font");
            ++i;
        }
    }
    // Same ordering requirement as for the horizontal ranges.
    std::stable_sort(verticalRanges.begin(), verticalRanges.end(),
                     [](const VerticalRange& x, const VerticalRange& y) { return x.first < y.first; });
}

int32_t CompositeFont::writingMode() const { return cmap ? cmap->getWritingMode() : 0; }

// Points into the CMap, so it is valid only while the font keeps that CMap.
const ByteString* CompositeFont::getCollection() const { return cmap ? &cmap->getCollection() : nullptr; }

// The added reference lets the map outlive the font; the caller has to release it.
ToUnicodeMap* CompositeFont::getToUnicode() const {
    if (toUnicode) toUnicode->addRef();
    return toUnicode;
}

// Decodes one character and returns the number of bytes it used. The value stored in code is the
// CID, not the raw character code. Metrics are in units of the font size, not yet scaled.
int32_t CompositeFont::nextChar(const unsigned char* bytes, int32_t remaining, uint32_t* code, uint32_t* unicode,
                                int32_t maxUnicode, int32_t* unicodeCount, double* dx, double* dy, double* originX,
                                double* originY) {
    // Consumes one byte with zero metrics, so a caller's loop still moves forward.
    if (!cmap) {
        *code = 0;
        *unicodeCount = 0;
        *dx = *dy = *originX = *originY = 0;
        return 1;
    }
    int consumed = 1;
    uint32_t cid = cmap->lookup(bytes, remaining, &consumed);
    *code = cid;
    *unicodeCount = toUnicode ? toUnicode->map(cid, unicode, maxUnicode) : 0;
    // Finds the last range whose first CID is not above cid, then checks its end; -1 means the
    // default applies. With ranges starting at 1, 10 and 10, CID 10 moves lo from 0 to 1 to 2, so
    // the later duplicate is chosen. The early test guarantees that ranges[lo] starts at or below
    // cid throughout.
    auto search = [cid](const auto& ranges) -> int64_t {
        if (ranges.empty() || cid < ranges[0].first) return -1;
        size_t lo = 0, hi = ranges.size();
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (ranges[mid].first > cid)
                hi = mid;
            else
                lo = mid;
        }
        return cid <= ranges[lo].last ? int64_t(lo) : -1;
    };
    if (cmap->getWritingMode() == 0) {
        *dx = defaultWidth;
        *dy = 0;
        *originX = *originY = 0;
        int64_t hit = search(widthRanges);
        if (hit >= 0) *dx = widthRanges[size_t(hit)].width;
    } else {
        *dx = 0;
        *dy = defaultVerticalAdvance;
        *originX = defaultWidth * 0.5;
        *originY = defaultVerticalOriginY;
        // On a miss the origin stays at half the default width, even if W gives this CID a width
        // of its own.
        int64_t hit = search(verticalRanges);
        if (hit >= 0) {
            *dy = verticalRanges[size_t(hit)].height;
            *originX = verticalRanges[size_t(hit)].originX;
            *originY = verticalRanges[size_t(hit)].originY;
        }
    }
    // At least one byte is always reported, so a lookup that consumed nothing cannot stall the
    // caller.
    return consumed < 1 ? 1 : consumed;
}
