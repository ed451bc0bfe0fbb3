#pragma once

#include <cstdint>

// A growable array of pointers it does not own. Indexes are not checked: callers keep them below size().
class PointerList {
public:
    PointerList();
    ~PointerList();
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    void append(void* pointer);
    // Removes and returns the pointer at index; the list shrinks when enough slots are free.
    void* removeAt(int32_t index);
    void* get(int32_t index) const { return items[index]; }
    int32_t size() const { return length; }

    // Growth and shrink step; 0 or less doubles when full and halves when half empty.
    void setIncrement(int32_t step) { increment = step; }
    int32_t getIncrement() const { return increment; }
    int32_t getCapacity() const { return capacity; }

private:
    void** items;
    int32_t capacity;
    int32_t length;
    int32_t increment;
};
