// Zeroed storage for the coefficient and output buffers: large blocks are mapped with their pages set
// up at once, smaller ones come from calloc.
#include <cstdint>
#include <cstdlib>

#include "engine/stream/JPXCodestream.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace jpx {

namespace {

#if defined(__linux__) && defined(MAP_POPULATE)
constexpr size_t largeBlock = size_t(1) << 20;
#endif

}  // namespace

void* allocateZeroed(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
#if defined(__linux__) && defined(MAP_POPULATE)
    const size_t bytes = count * size;
    if (bytes >= largeBlock) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
#endif
    return std::calloc(count, size);
}

void freeZeroed(void* block, size_t count, size_t size) {
    if (!block) return;
#if defined(__linux__) && defined(MAP_POPULATE)
    if (count * size >= largeBlock) {
        munmap(block, count * size);
        return;
    }
#endif
    std::free(block);
}

}  // namespace jpx
