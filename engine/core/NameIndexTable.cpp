/*
 * Maps names to integers by hashing to a slot and stepping forward, wrapping at the end, until the
 * name or an empty slot turns up. Adding and finding walk the same path, so an empty slot proves a
 * name absent. Growth must therefore place the names afresh for the new slot count.
 */
#include "engine/core/NameIndexTable.h"

#include <cstring>

#include "engine/core/Memory.h"
#include "engine/core/StringHashTable.h"

NameIndexTable::NameIndexTable() : slots(nullptr), slotCount(31), addCount(0) {
    slots = static_cast<Slot*>(allocArray(slotCount, sizeof(Slot)));
    for (int32_t i = 0; i < slotCount; ++i) slots[i] = Slot{nullptr, 0};
}

NameIndexTable::~NameIndexTable() {
    for (int32_t i = 0; i < slotCount; ++i) freeMemory(slots[i].name);
    freeMemory(slots);
}

void NameIndexTable::grow() {
    int32_t newCount = 2 * slotCount + 1;
    Slot* grown = static_cast<Slot*>(allocArray(newCount, sizeof(Slot)));
    for (int32_t i = 0; i < newCount; ++i) grown[i] = Slot{nullptr, 0};
    for (int32_t i = 0; i < slotCount; ++i) {
        // Stored names are distinct, so finding a free slot needs no comparison. The name pointers
        // move over uncopied, which is why only the old array is freed.
        if (!slots[i].name) continue;
        uint32_t h = stringHash(slots[i].name) % uint32_t(newCount);
        while (grown[h].name) h = (h + 1) % uint32_t(newCount);
        grown[h] = slots[i];
    }
    freeMemory(slots);
    slots = grown;
    slotCount = newCount;
}

void NameIndexTable::add(const char* name, int32_t value) {
    // Must precede the hash reduction, because growth changes slotCount. With 31 slots, the
    // sixteenth add grows the table to 63.
    if (addCount >= slotCount / 2) grow();
    uint32_t h = stringHash(name) % uint32_t(slotCount);
    while (slots[h].name && std::strcmp(slots[h].name, name) != 0) h = (h + 1) % uint32_t(slotCount);
    if (!slots[h].name) slots[h].name = copyCString(name);
    slots[h].value = value;
    ++addCount;
}

int32_t NameIndexTable::lookup(const char* name) const {
    uint32_t h = stringHash(name) % uint32_t(slotCount);
    while (slots[h].name) {
        if (std::strcmp(slots[h].name, name) == 0) return slots[h].value;
        h = (h + 1) % uint32_t(slotCount);
    }
    return 0;
}
