/*
 * Builds a page image as one memory block, a BMP header followed by the rows, plus a separate
 * alpha plane on request. The constructor checks the size caps first, then draws its blocks from a
 * small per-thread cache, and the destructor hands them back for the next bitmap. Blocks are not
 * cleared here, so a new bitmap's pixels are undefined until painted. Once painting is over,
 * asBmpImage() spreads the rows to the 4-byte stride the header was written for.
 */
#include "engine/raster/PageBitmap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "engine/core/Memory.h"

namespace {

// Fresh page-sized blocks cost a page fault per 4 KiB on first touch; the blocks of the last bitmaps
// are kept so the next page of a document reuses them. Small blocks go straight back to the heap.
constexpr int64_t kReuseMinBytes = 1 << 20;
// Two slots can hold both the rows block and the alpha plane of one bitmap.
constexpr int kReuseSlots = 2;
constexpr int64_t kHugeMinBytes = int64_t(1) << 21;

struct SpareBlock {
    void* block = nullptr;
    // The size its last owner asked for, which may be less than the block really has.
    int64_t bytes = 0;
};

struct BlockCache {
    SpareBlock slots[kReuseSlots];
    ~BlockCache() {
        for (SpareBlock& s : slots) freeMemory(s.block);
    }
};

// One cache per thread, so no locking; a block goes to the cache of the thread that destroys its
// bitmap.
thread_local BlockCache blockCache;

void* takeBlock(int64_t bytes) {
    if (bytes >= kReuseMinBytes) {
        for (SpareBlock& s : blockCache.slots) {
            // Reuse a spare of at least this size but not wastefully larger.
            if (s.block && s.bytes >= bytes && s.bytes <= bytes * 2) {
                void* b = s.block;
                s.block = nullptr;
                s.bytes = 0;
                return b;
            }
        }
    }
    if (bytes >= kHugeMinBytes) {
        // Page rows lie a row apart in memory, so painting one glyph touches a dozen pages: large pages
        // keep those within the address translation caches. The block is freed like any other.
        const size_t huge = size_t(2) << 20;
        // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
        const size_t rounded = (size_t(bytes) + huge - 1) & ~(huge - 1);
        void* block = std::aligned_alloc(huge, rounded);
        if (!block) throw GMemException();
        // Only a hint: if the kernel declines, the block still works with ordinary pages.
        madvise(block, rounded, MADV_HUGEPAGE);
        return block;
    }
    return allocMemory(int32_t(bytes));
}

void giveBackBlock(void* block, int64_t bytes) {
    if (!block) return;
    if (bytes < kReuseMinBytes) {
        freeMemory(block);
        return;
    }
    // An empty slot is taken first; with both full the smaller spare is freed, even when the
    // incoming block is smaller still.
    SpareBlock* victim = &blockCache.slots[0];
    for (SpareBlock& s : blockCache.slots) {
        if (!s.block) {
            victim = &s;
            break;
        }
        if (s.bytes < victim->bytes) victim = &s;
    }
    freeMemory(victim->block);
    victim->block = block;
    victim->bytes = bytes;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Bytes of a row before padding, -1 without columns. 715827882 is the widest colour row whose byte
// count, 2147483646, fits an int32_t.
int64_t rowBytesFor(int64_t width, ColorMode mode) {
    if (width <= 0) return -1;
    switch (mode) {
    case ColorMode::Bilevel: return (width + 7) / 8;
    case ColorMode::Gray8: return width;
    default: return width > 715827882 ? -1 : 3 * width;
    }
}

} // namespace

bool PageBitmap::fitsCap(int64_t width, int64_t height, ColorMode mode, bool withAlpha) {
    if (width < 0 || height < 0) return false;
    if (width * height > maxPixels) return false;
    int64_t row = rowBytesFor(width, mode);
    int64_t aligned = row < 0 ? 4 : (row + 3) / 4 * 4;
    if (height * aligned + bmpHeaderSize + spareBytes > maxBlockBytes) return false;
    return !withAlpha || width * height <= maxBlockBytes;
}

PageBitmap::PageBitmap(int32_t w, int32_t h, int32_t rowPadding, ColorMode mode, bool withAlpha,
                       bool topDown)
    : width(w), height(h), colorMode(mode) {
    // A negative width counts as zero columns, a negative height is refused.
    if (h < 0 || !fitsCap(w < 0 ? 0 : w, h, mode, withAlpha)) throw GMemException();
    int64_t row = rowBytesFor(w, mode);
    if (row > 0 && rowPadding > 1) row = (row + rowPadding - 1) / rowPadding * rowPadding;
    int64_t aligned = ((row < 0 ? 1 : row) + 3) / 4 * 4;
    // fitsCap() knows nothing of rowPadding, which may have widened the rows past the cap.
    if (int64_t(h) * aligned + bmpHeaderSize + spareBytes > maxBlockBytes) throw GMemException();
    rowSize = int32_t(row);
    blockBytes = int64_t(h) * aligned + bmpHeaderSize + spareBytes;
    block = static_cast<uint8_t*>(takeBlock(blockBytes));
    rows = block + bmpHeaderSize;
    int32_t bits = mode == ColorMode::Bilevel ? 1 : mode == ColorMode::Gray8 ? 8 : 24;
    // Written while rowSize is still positive: a negative row would give an image size of 0.
    writeBmpHeader(block, bits, w, h, rowSize);
    // A bitmap without columns keeps its -1 row size and its rows pointer at the block.
    if (!topDown && rowSize > 0) {
        // Row 0 is the last in memory: three rows of 16 bytes put it at offset 32, and the
        // negative step leads to 16 and 0.
        rows += int64_t(rowSize) * (h - 1);
        rowSize = -rowSize;
    }
    if (withAlpha && w > 0 && h > 0) {
        try {
            alphaPlane = static_cast<uint8_t*>(takeBlock(int64_t(w) * h));
        } catch (...) {
            // The destructor does not run when a constructor throws, so the first block is
            // returned here.
            giveBackBlock(block, blockBytes);
            throw;
        }
    }
}

PageBitmap::~PageBitmap() {
    giveBackBlock(block, blockBytes);
    // The plane's size is worked out again, so width and height must keep their constructed
    // values.
    if (alphaPlane) giveBackBlock(alphaPlane, int64_t(width) * height);
}

void PageBitmap::writeBmpHeader(uint8_t* out, int32_t bitsPerPixel, int32_t w, int32_t h, int32_t row) {
    uint32_t aligned = uint32_t(((row < 0 ? -row : row) + 3) / 4 * 4);
    uint32_t imageSize = row <= 0 ? 0 : uint32_t(h) * aligned;
    std::memset(out, 0, bmpHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, bmpHeaderSize + imageSize);
    put32(out + 10, bmpHeaderSize);
    put32(out + 14, 40);
    put32(out + 18, uint32_t(w));
    put32(out + 22, uint32_t(h));
    put16(out + 26, 1);
    put16(out + 28, uint32_t(bitsPerPixel));
    put32(out + 34, imageSize);
}

int32_t PageBitmap::bmpImageSize() const {
    return bmpHeaderSize + height * alignedRowSize();
}

void PageBitmap::getPixel(int32_t x, int32_t y, uint8_t* out) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    rowPixel(colorMode, rowPointer(y), x, out);
}

// Call this only when painting is over: rowSize and rows keep the old stride, which rowPointer()
// goes on using. The mark stops a second call from moving the rows again.
uint8_t* PageBitmap::asBmpImage() {
    if (doneMark == bmpDoneMark) return block;
    int32_t length = rowSize < 0 ? -rowSize : rowSize;
    int32_t aligned = alignedRowSize();
    if (length > 0 && length < aligned) {
        // The rows move: nothing is known about their bytes any more.
        written.valid = false;
        std::vector<uint8_t> scratch(static_cast<size_t>(aligned));
        uint8_t* base = block + bmpHeaderSize;
        // Last row first, since rows only move up: with 15-byte rows, row 2 goes from 30 to 32
        // before row 1 is written over 16..30. A row's old and new places overlap, hence the
        // scratch copy.
        for (int32_t k = height - 1; k >= 0; --k) {
            std::memcpy(scratch.data(), base + int64_t(length) * k, size_t(length));
            std::memcpy(base + int64_t(aligned) * k, scratch.data(), size_t(length));
        }
    }
    doneMark = bmpDoneMark;
    return block;
}
