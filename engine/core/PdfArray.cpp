/*
 * Keeps objects in one growing block of memory that the array owns. Elements are moved in by
 * append and handed out as resolved or duplicated objects, never as pointers into the block.
 */
#include "engine/core/PdfArray.h"

#include "engine/core/Memory.h"

PdfArray::PdfArray(CrossReferenceTable* table)
    : table(table), elements(nullptr), capacity(0), count(0), referenceCount(1) {}

PdfArray::~PdfArray() {
    for (int32_t i = 0; i < count; ++i) elements[i].release();
    freeMemory(elements);
}

void PdfArray::append(PdfObject* object) {
    if (count == capacity) {
        int32_t newCapacity = capacity == 0 ? 8 : 2 * capacity;
        elements = static_cast<PdfObject*>(reallocArray(elements, newCapacity, sizeof(PdfObject)));
        capacity = newCapacity;
    }
    // Plain assignment transfers what the object owns; resetting the source then prevents a second
    // release.
    elements[count++] = *object;
    *object = PdfObject();
}

PdfObject* PdfArray::get(int32_t index, PdfObject* destination) const {
    if (index < 0 || index >= count) return destination->initNull();
    return elements[index].resolve(table, destination);
}

PdfObject* PdfArray::getUnresolved(int32_t index, PdfObject* destination) const {
    if (index < 0 || index >= count) return destination->initNull();
    return elements[index].duplicate(destination);
}
