#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"

// A reference-counted list of (key, object) entries searched in order; the count starts at 1. Keys are
// not unique: when a key repeats, the first entry added is the one found.
class Dictionary {
public:
    explicit Dictionary(CrossReferenceTable* table);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Takes over the key (from allocMemory/copyCString) and the object (left of kind None).
    void add(char* key, PdfObject* value);
    // The value resolved through the dictionary's table; a null object when the key is absent.
    PdfObject* lookup(const char* key, PdfObject* destination) const;
    // The value duplicated, without resolving.
    PdfObject* lookupNoFetch(const char* key, PdfObject* destination) const;
    // True when the first Type entry is (directly) a name equal to type.
    bool isType(const char* type) const;

    int32_t length() const { return count; }
    // Callers keep index below length().
    const char* keyAt(int32_t index) const { return entries[index].key; }
    PdfObject* valueAtNoFetch(int32_t index, PdfObject* destination) const;

    CrossReferenceTable* getTable() const { return table; }
    void setTable(CrossReferenceTable* newTable) { table = newTable; }
    int32_t incRef() { return ++referenceCount; }
    int32_t decRef() { return --referenceCount; }

private:
    struct Entry {
        char* key;
        PdfObject value;
    };
    const Entry* find(const char* key) const;

    CrossReferenceTable* table;
    Entry* entries;
    int32_t capacity;
    int32_t count;
    int32_t referenceCount;
};
