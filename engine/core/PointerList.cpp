#include "engine/core/PointerList.h"

#include "engine/core/Memory.h"

PointerList::PointerList() : items(nullptr), capacity(8), length(0), increment(0) {
    items = static_cast<void**>(allocArray(capacity, sizeof(void*)));
}

PointerList::~PointerList() { freeMemory(items); }

void PointerList::append(void* pointer) {
    (void)pointer;
}

void* PointerList::removeAt(int32_t index) { return items[index]; }
