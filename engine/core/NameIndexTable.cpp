#include "engine/core/NameIndexTable.h"

#include "engine/core/Memory.h"

NameIndexTable::NameIndexTable() : slots(nullptr), slotCount(31), addCount(0) {
    slots = static_cast<Slot*>(allocArray(slotCount, sizeof(Slot)));
    for (int32_t i = 0; i < slotCount; ++i) slots[i] = Slot{nullptr, 0};
}

NameIndexTable::~NameIndexTable() {
    for (int32_t i = 0; i < slotCount; ++i) freeMemory(slots[i].name);
    freeMemory(slots);
}

void NameIndexTable::add(const char* name, int32_t value) {
    (void)name;
    (void)value;
}

int32_t NameIndexTable::lookup(const char* name) const {
    (void)name;
    return 0;
}
