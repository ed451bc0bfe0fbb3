#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/ByteString.h"

// One range of a Unicode output map: Unicode values first..last give the codes firstCode onward, each
// byteCount bytes long (big-endian).
struct UnicodeOutputRange {
    uint32_t first;
    uint32_t last;
    uint32_t firstCode;
    uint32_t byteCount;
};

// Writes the bytes of a Unicode value into out (size bytes of room); the count written, 0 when the value
// cannot be encoded or does not fit.
using UnicodeEncoder = int (*)(uint32_t u, unsigned char* out, int size);

int encodeUtf8(uint32_t u, unsigned char* out, int size);
int encodeUcs2(uint32_t u, unsigned char* out, int size);

// Turns Unicode values into the bytes of an output encoding, through a range table or an encoder.
// Shared by reference count (starts at 1).
class UnicodeOutputMap {
  public:
    enum Kind : int32_t { loadedRanges = 0, residentRanges = 1, encoderFunction = 2 };

    // Over a static range table in ascending order of Unicode value (not copied).
    UnicodeOutputMap(const char* name, int32_t flag, const UnicodeOutputRange* ranges, int32_t rangeCount);
    UnicodeOutputMap(const char* name, int32_t flag, UnicodeEncoder encoder);
    ~UnicodeOutputMap();
    UnicodeOutputMap(const UnicodeOutputMap&) = delete;
    UnicodeOutputMap& operator=(const UnicodeOutputMap&) = delete;

    void addRef() { refCount.fetch_add(1); }
    // Deletes the map when the last reference goes.
    void release();

    // The bytes of u in out; 0 when the map has no output for it or out is too small.
    int map(uint32_t u, unsigned char* out, int size) const;

    const ByteString& getName() const { return name; }
    Kind getKind() const { return kind; }
    int32_t getFlag() const { return flag; }
    int32_t getRangeCount() const { return rangeCount; }

  private:
    ByteString name;
    Kind kind;
    int32_t flag;
    const UnicodeOutputRange* ranges = nullptr;
    UnicodeEncoder encoder = nullptr;
    int32_t rangeCount = 0;
    std::atomic<int32_t> refCount{1};
};

// Four slots, each holding one reference; nothing in the engine fills them yet.
class UnicodeOutputMapCache {
  public:
    static constexpr int slotCount = 4;

    UnicodeOutputMapCache() = default;
    ~UnicodeOutputMapCache() { releaseAll(); }
    UnicodeOutputMapCache(const UnicodeOutputMapCache&) = delete;
    UnicodeOutputMapCache& operator=(const UnicodeOutputMapCache&) = delete;

    void releaseAll();

    UnicodeOutputMap* slots[slotCount] = {};
};
