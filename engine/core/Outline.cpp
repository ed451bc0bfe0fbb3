/*
 * Reads a document's outline as a tree of items, one sibling chain at a time. The root loads the
 * top level at once, while an item keeps its First and Last references and reads its children only
 * when opened. Both go through readOutlineItems, which follows the Next references. Each list
 * owner deletes the items and then the list, so closing an item destroys the whole subtree below
 * it.
 */
#include "engine/core/Outline.h"

#include <unordered_set>

#include "engine/core/Dictionary.h"
#include "engine/core/Memory.h"

namespace {

// PDFDocEncoding where it differs from Latin-1 (0x18-0x1f, 0x80-0xa0); 0 keeps the byte.
constexpr uint16_t pdfDocLow[8] = {0x02d8, 0x02c7, 0x02c6, 0x02d9, 0x02dd, 0x02db, 0x02da, 0x02dc};
constexpr uint16_t pdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203a, 0x2212,
    0x2030, 0x201e, 0x201c, 0x201d, 0x2018, 0x2019, 0x201a, 0x2122, 0xfb01, 0xfb02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017d, 0x0131, 0x0142, 0x0153, 0x0161, 0x017e, 0,      0x20ac,
};

uint32_t pdfDocToUnicode(unsigned char c) {
    if (c >= 0x18 && c <= 0x1f) return pdfDocLow[c - 0x18];
    // A zero entry falls through to the byte itself: 0x9f selects index 31, which is 0, and so
    // stays 0x9f.
    if (c >= 0x80 && c <= 0xa0 && pdfDocHigh[c - 0x80]) return pdfDocHigh[c - 0x80];
    return c;
}

// Object number in the high half, generation in the low. The uint32_t casts stop a negative
// generation from sign-extending over the number.
uint64_t refKey(const PdfObject& ref) { return uint64_t(uint32_t(ref.getRefNum())) << 32 | uint32_t(ref.getRefGen()); }

} // namespace

// The caller owns the array and frees it with freeMemory; an empty text gives length 0 and null.
// After the mark FE FF, each big-endian byte pair becomes one value, so FE FF 00 41 yields the
// single value 0x41.
void decodeTextString(const ByteString& text, uint32_t** values, int32_t* length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.cString());
    int32_t n = text.length();
    if (n >= 2 && s[0] == 0xfe && s[1] == 0xff) {
        *length = (n - 2) / 2;
        *values = static_cast<uint32_t*>(allocArray(*length, sizeof(uint32_t)));
        for (int32_t i = 0; i < *length; ++i) (*values)[i] = uint32_t(s[2 + 2 * i]) << 8 | s[3 + 2 * i];
        return;
    }
    *length = n;
    *values = static_cast<uint32_t*>(allocArray(n, sizeof(uint32_t)));
    for (int32_t i = 0; i < n; ++i) (*values)[i] = pdfDocToUnicode(s[i]);
}

OutlineItem::OutlineItem(Dictionary* dictionary, CrossReferenceTable* table) : table(table) {
    PdfObject object;
    if (dictionary->lookup("Title", &object)->isString()) decodeTextString(*object.getString(), &titleText, &titleLen);
    object.release();

    // Dest takes precedence; A is consulted only when Dest is null.
    if (!dictionary->lookup("Dest", &object)->isNull()) {
        link = Action::fromDestination(&object);
    } else {
        object.release();
        if (!dictionary->lookup("A", &object)->isNull()) link = Action::parse(&object);
    }
    object.release();

    // Fetched unresolved, because readOutlineItems needs the references themselves to walk the
    // chain, recognise its end and detect loops.
    dictionary->lookupNoFetch("First", &firstRef);
    dictionary->lookupNoFetch("Last", &lastRef);
    dictionary->lookupNoFetch("Next", &nextRef);
    if (dictionary->lookup("Count", &object)->isInt()) open = object.getInt() > 0;
    object.release();
}

OutlineItem::~OutlineItem() {
    closeChildren();
    freeMemory(titleText);
    delete link;
    firstRef.release();
    lastRef.release();
    nextRef.release();
}

void OutlineItem::openChildren() {
    // An item without a First reference gets an empty list, not null, so it is not read again
    // until closed.
    if (!kids) kids = readOutlineItems(firstRef, lastRef, table);
}

void OutlineItem::closeChildren() {
    if (!kids) return;
    for (int i = 0; i < kids->size(); ++i) delete static_cast<OutlineItem*>(kids->get(i));
    delete kids;
    // Lets openChildren read the children anew; pointers to the earlier ones are dangling by now.
    kids = nullptr;
}

// The result is never null, and the caller owns both the list and its items. A broken chain keeps
// the items read so far.
PointerList* readOutlineItems(const PdfObject& first, const PdfObject& last, CrossReferenceTable* table) {
    auto* items = new PointerList();
    // A Next chain may loop without reaching Last.
    std::unordered_set<uint64_t> visited;
    PdfObject current;
    first.duplicate(&current);
    while (current.isRef()) {
        // A chain 5, 6, 5 stops here at the second 5, giving two items.
        if (!visited.insert(refKey(current)).second) break;
        PdfObject resolved;
        current.resolve(table, &resolved);
        if (!resolved.isDictionary()) {
            resolved.release();
            break;
        }
        auto* item = new OutlineItem(resolved.getDictionary(), table);
        resolved.release();
        items->append(item);
        // Tested after the append, so the Last item is included. If Last is not a reference, the
        // chain runs until Next ends it.
        if (last.isRef() && current.getRefNum() == last.getRefNum() && current.getRefGen() == last.getRefGen()) break;
        current.release();
        item->next().duplicate(&current);
    }
    current.release();
    return items;
}

Outline::Outline(PdfObject* outlineObject, CrossReferenceTable* table) {
    // Anything but a dictionary leaves the list unread, which the destructor allows for.
    if (!outlineObject->isDictionary()) return;
    PdfObject first, last;
    outlineObject->getDictionary()->lookupNoFetch("First", &first);
    outlineObject->getDictionary()->lookupNoFetch("Last", &last);
    list = readOutlineItems(first, last, table);
    first.release();
    last.release();
}

Outline::~Outline() {
    if (!list) return;
    for (int i = 0; i < list->size(); ++i) delete static_cast<OutlineItem*>(list->get(i));
    delete list;
}
