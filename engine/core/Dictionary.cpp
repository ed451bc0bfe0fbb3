/*
 * Keeps entries in one growing array in insertion order and scans it from the front for each key
 * search. The keyed lookups and isType() share find(); lookup() then resolves a reference through
 * table, while the others use the stored value as it is. Keys and values are owned here and
 * released in the destructor.
 */
#include "engine/core/Dictionary.h"

#include "engine/core/Memory.h"

Dictionary::Dictionary(CrossReferenceTable* table)
    : table(table), entries(nullptr), capacity(0), count(0), referenceCount(1) {}

Dictionary::~Dictionary() {
    for (int32_t i = 0; i < count; ++i) {
        freeMemory(entries[i].key);
        entries[i].value.release();
    }
    freeMemory(entries);
}

void Dictionary::add(char* key, PdfObject* value) {
    if (count == capacity) {
        // Room for 8 entries at first, then 16 on the ninth add. The array may move, so an Entry
        // pointer from find() must not be kept across an add.
        int32_t newCapacity = capacity == 0 ? 8 : 2 * capacity;
        entries = static_cast<Entry*>(reallocArray(entries, newCapacity, sizeof(Entry)));
        capacity = newCapacity;
    }
    entries[count].key = key;
    // The assignment hands over the payload, so the caller's object is reset below; otherwise both
    // would release it.
    entries[count].value = *value;
    ++count;
    *value = PdfObject();
}

const Dictionary::Entry* Dictionary::find(const char* key) const {
    // Most keys differ in their first byte, so test that before the full comparison.
    const char first = key[0];
    for (int32_t i = 0; i < count; ++i) {
        const char* candidate = entries[i].key;
        if (candidate[0] == first && std::strcmp(candidate, key) == 0) return &entries[i];
    }
    return nullptr;
}

PdfObject* Dictionary::lookup(const char* key, PdfObject* destination) const {
    const Entry* entry = find(key);
    if (!entry) return destination->initNull();
    return entry->value.resolve(table, destination);
}

PdfObject* Dictionary::lookupNoFetch(const char* key, PdfObject* destination) const {
    const Entry* entry = find(key);
    if (!entry) return destination->initNull();
    return entry->value.duplicate(destination);
}

bool Dictionary::isType(const char* type) const {
    const Entry* entry = find("Type");
    return entry && entry->value.isName(type);
}

PdfObject* Dictionary::valueAtNoFetch(int32_t index, PdfObject* destination) const {
    return entries[index].value.duplicate(destination);
}
