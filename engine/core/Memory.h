#pragma once

#include <cstdint>
#include <exception>

// Thrown when a memory request cannot be met or asks for an impossible size.
class GMemException : public std::exception {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

// A size of 0 gives null; a negative size or exhausted memory throws GMemException.
void* allocMemory(int32_t size);
// Size 0 frees the block and gives null; a null block is a fresh allocation. On failure the old block stays.
void* reallocMemory(void* block, int32_t size);
// count * elementSize must stay below 2^31 - 1, otherwise GMemException.
void* allocArray(int32_t count, int32_t elementSize);
void* reallocArray(void* block, int32_t count, int32_t elementSize);
// Null is accepted.
void freeMemory(void* block);
// A copy from allocMemory, NUL included.
char* copyCString(const char* text);
