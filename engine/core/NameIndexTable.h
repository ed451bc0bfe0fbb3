#pragma once

#include <cstdint>

// An open-addressing table from names (copied) to integers, kept at most half full. There is no removal.
class NameIndexTable {
public:
    NameIndexTable();
    ~NameIndexTable();
    NameIndexTable(const NameIndexTable&) = delete;
    NameIndexTable& operator=(const NameIndexTable&) = delete;

    // A name already present gets the new value (and still counts toward growth).
    void add(const char* name, int32_t value);
    // 0 when the name is absent.
    int32_t lookup(const char* name) const;

    int32_t getSlotCount() const { return slotCount; }

private:
    struct Slot {
        char* name;
        int32_t value;
    };
    void grow();

    Slot* slots;
    int32_t slotCount;
    int32_t addCount;
};
