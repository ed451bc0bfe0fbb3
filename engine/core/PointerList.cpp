#include "engine/core/PointerList.h"

#include <cstring>

#include "engine/core/Memory.h"

PointerList::PointerList() : items(nullptr), capacity(8), length(0), increment(0) {
    items = static_cast<void**>(allocArray(capacity, sizeof(void*)));
}

PointerList::~PointerList() { freeMemory(items); }

void PointerList::append(void* pointer) {
    if (length >= capacity) {
        int32_t grown = increment > 0 ? capacity + increment : (capacity > 0 ? capacity * 2 : 1);
        items = static_cast<void**>(reallocArray(items, grown, sizeof(void*)));
        capacity = grown;
    }
    items[length++] = pointer;
}

void* PointerList::removeAt(int32_t index) {
    void* removed = items[index];
    std::memmove(items + index, items + index + 1, sizeof(void*) * size_t(length - index - 1));
    --length;
    int32_t step = increment > 0 ? increment : capacity / 2;
    if (step > 0 && capacity - length >= step) {
        capacity -= step;
        items = static_cast<void**>(reallocArray(items, capacity, sizeof(void*)));
    }
    return removed;
}
