/*
 * Serves reads from a window, begin to end, of a caller's memory block. Positions and sub-streams
 * count from the start of the block and not of the window, so a position means the same place in a
 * stream and in its sub-streams.
 */
#include "engine/stream/MemorySourceStream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Memory.h"

MemorySourceStream::MemorySourceStream(const char* bytes, int64_t start, int64_t length, PdfObject* dictionaryObject)
    : SourceStream(dictionaryObject), data(reinterpret_cast<const unsigned char*>(bytes)) {
    if (start < 0) start = 0;
    if (length < 0) length = 0;
    begin = data + start;
    end = begin + length;
    next = begin;
}

MemorySourceStream::~MemorySourceStream() {
    // Frees from data, the start of the block, since begin may lie further in. Sub-streams share
    // this block and must not be read afterwards.
    if (ownsBuffer) freeMemory(const_cast<unsigned char*>(data));
}

void MemorySourceStream::setPosition(int64_t position, int direction) {
    int64_t offset = direction >= 0 ? position : (end - data) - position;
    // With start 10 and length 20 the end is at 30, so position 5 with a negative direction gives
    // offset 25.
    offset = std::clamp<int64_t>(offset, begin - data, end - data);
    next = data + offset;
}

int MemorySourceStream::readBlock(unsigned char* destination, int size) {
    if (size <= 0) return 0;
    int count = static_cast<int>(std::min<int64_t>(end - next, size));
    if (count <= 0) return 0;  // an empty stream may have no data pointer at all
    std::memcpy(destination, next, static_cast<size_t>(count));
    next += count;
    return count;
}

SourceStream* MemorySourceStream::makeSubStream(int64_t subStart, bool limited, int64_t subLength,
                                                PdfObject* dictionaryObject) {
    int64_t limit = end - data;
    subStart = std::clamp<int64_t>(subStart, begin - data, limit);
    if (!limited || subLength < 0 || subLength > limit - subStart) subLength = limit - subStart;
    return new MemorySourceStream(reinterpret_cast<const char*>(data), subStart, subLength, dictionaryObject);
}

void MemorySourceStream::moveStart(int64_t delta) {
    // The inner clamp keeps the pointer sum inside the block for any delta; a negative delta can
    // move begin back as far as data.
    begin = std::clamp(begin + std::clamp<int64_t>(delta, data - begin, end - begin), data, end);
    next = begin;
}
