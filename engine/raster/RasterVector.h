#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/Memory.h"

// Vectors whose storage comes from the engine's memory requests, so exhaustion and impossible sizes
// raise GMemException like every other allocation of the engine.
template <class T>
struct EngineAllocator {
    using value_type = T;
    EngineAllocator() = default;
    template <class U>
    EngineAllocator(const EngineAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > size_t(0x7FFFFFFF) / sizeof(T)) throw GMemException();
        return static_cast<T*>(allocArray(int32_t(n), int32_t(sizeof(T))));
    }
    void deallocate(T* p, size_t) { freeMemory(p); }
    // Growing leaves new elements default-initialised (not zeroed): buffers are written before use.
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const EngineAllocator<U>&) const { return true; }
};

template <class T>
using RasterVector = std::vector<T, EngineAllocator<T>>;
