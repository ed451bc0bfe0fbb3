/*
 * Wraps the C heap with signed 32-bit sizes and turns each refusal into GMemException, so a caller
 * asking for a nonzero size needs no null check. The array forms check the product first, then
 * hand it to the plain forms.
 */
#include "engine/core/Memory.h"

#include <cstdlib>
#include <cstring>

void* allocMemory(int32_t size) {
    if (size < 0) throw GMemException();
    if (size == 0) return nullptr;
    void* block = std::malloc(static_cast<size_t>(size));
    if (!block) throw GMemException();
    return block;
}

void* reallocMemory(void* block, int32_t size) {
    if (size < 0) throw GMemException();
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* grown = std::realloc(block, static_cast<size_t>(size));
    if (!grown) throw GMemException();
    return grown;
}

// Dividing tests the product without computing it, since signed overflow would be undefined. With
// 16-byte elements the quotient is 134217727, so 134217726 is the largest count accepted.
static void checkArraySize(int32_t count, int32_t elementSize) {
    if (elementSize <= 0 || count < 0 || count >= INT32_MAX / elementSize) throw GMemException();
}

void* allocArray(int32_t count, int32_t elementSize) {
    if (count == 0) return nullptr;
    checkArraySize(count, elementSize);
    return allocMemory(count * elementSize);
}

void* reallocArray(void* block, int32_t count, int32_t elementSize) {
    if (count == 0) {
        std::free(block);
        return nullptr;
    }
    checkArraySize(count, elementSize);
    return reallocMemory(block, count * elementSize);
}

void freeMemory(void* block) { std::free(block); }

char* copyCString(const char* text) {
    size_t length = std::strlen(text);
    // Keeps length + 1 within int32_t for the cast below.
    if (length >= static_cast<size_t>(INT32_MAX)) throw GMemException();
    char* copy = static_cast<char*>(allocMemory(static_cast<int32_t>(length + 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}
