#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"

// A reference-counted array of objects; the count starts at 1.
class PdfArray {
public:
    explicit PdfArray(CrossReferenceTable* table);
    ~PdfArray();
    PdfArray(const PdfArray&) = delete;
    PdfArray& operator=(const PdfArray&) = delete;

    // Moves the object in: the array takes over what it owns and the object is left of kind None.
    void append(PdfObject* object);
    int32_t length() const { return count; }
    // The element resolved through the array's table; a null object for an index outside the array.
    PdfObject* get(int32_t index, PdfObject* destination) const;
    // The element duplicated, without resolving.
    PdfObject* getUnresolved(int32_t index, PdfObject* destination) const;

    CrossReferenceTable* getTable() const { return table; }
    int32_t incRef() { return ++referenceCount; }
    int32_t decRef() { return --referenceCount; }

private:
    CrossReferenceTable* table;
    PdfObject* elements;
    int32_t capacity;
    int32_t count;
    int32_t referenceCount;
};
