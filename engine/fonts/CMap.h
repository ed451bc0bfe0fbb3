#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/ByteString.h"

class CMapCache;
class Stream;

// Turns the byte sequences of a composite font's strings into CIDs. Shared by reference count (starts at
// 1); not changed after parsing.
class CMap {
  public:
    // Longest code in bytes.
    static constexpr int maxCodeBytes = 4;
    // Bound on the 256-entry vectors of one CMap (2 KB each): real four-byte code spaces need a few
    // thousand, a hostile range over all four bytes would need millions.
    static constexpr int maxVectors = 16384;
    // Bound on nested usecmap statements.
    static constexpr int maxUseCMapDepth = 8;

    // The CMap of that collection and name from the CMap files the engine settings find; the identity
    // names without a file give an identity CMap. Null (reported) otherwise. usecmap targets come from
    // cache (may be null: then they are reported and ignored).
    static CMap* parse(CMapCache* cache, const ByteString& collection, const ByteString& name);
    // The same over CMap text already open.
    static CMap* parseStream(CMapCache* cache, const ByteString& collection, const ByteString& name,
                             Stream* text);
    // An identity CMap (two-byte codes are their own CIDs) of the writing mode.
    static CMap* makeIdentity(const ByteString& collection, const ByteString& name, int32_t writingMode);

    // The CID of the code at the start of bytes; consumed = the code's length in bytes (at most length).
    uint32_t lookup(const unsigned char* bytes, int length, int* consumed) const;

    void addRef() { refCount.fetch_add(1); }
    void release();
    bool matches(const ByteString& otherCollection, const ByteString& otherName) const;

    const ByteString& getCollection() const { return collection; }
    const ByteString& getName() const { return name; }
    int32_t getWritingMode() const { return writingMode; }
    bool isIdentity() const { return vectors.empty(); }
    int vectorCount() const { return static_cast<int>(vectors.size()); }

    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

  private:
    // value is a CID, or the index of the next-level vector when isVector is set.
    struct Entry {
        uint32_t isVector;
        uint32_t value;
    };
    using Vector = std::array<Entry, 256>;

    CMap(const ByteString& collection, const ByteString& name, bool identity);
    ~CMap() = default;

    void read(CMapCache* cache, Stream* text);
    void useCMap(CMapCache* cache, const char* usedName);
    // Index of a new zeroed vector, or -1 when the bound is reached (reported once).
    int32_t newVector();
    // The shared all-zero vector that code spaces put below their last byte until a mapping writes
    // there (most such vectors of a large code space never get one); -1 at the bound.
    int32_t zeroVectorIndex();
    // The vector below vector[b], made one (or copied out of the shared zero vector) so that it can be
    // written; -1 at the bound.
    int32_t writableChild(uint32_t vector, int b);
    bool addCodeSpaceRange(uint32_t vector, uint32_t low, uint32_t high, int bytes);
    void addMapping(uint32_t first, uint32_t last, int bytes, uint32_t firstCid);
    bool mergeVector(uint32_t destination, const CMap& source, uint32_t sourceVector);

    ByteString collection;
    ByteString name;
    int32_t writingMode = 0;
    std::vector<Vector> vectors; // vectors[0] is the root; empty for an identity CMap
    int32_t zeroVector = -1;     // index of the shared zero vector, never written
    bool vectorBoundReported = false;
    std::atomic<int32_t> refCount{1};
};

// The four most recently used CMaps, most recent first; each held entry carries one reference.
// Reached only under the settings' CMap-cache lock.
class CMapCache {
  public:
    static constexpr int slotCount = 4;

    CMapCache() = default;
    ~CMapCache() { destroy(); }
    CMapCache(const CMapCache&) = delete;
    CMapCache& operator=(const CMapCache&) = delete;

    // A CMap with one new reference for the caller, or null.
    CMap* get(const ByteString& collection, const ByteString& name);
    // Releases the entries.
    void destroy();

    CMap* slot(int i) const { return slots[i]; }

  private:
    friend class CMap;

    CMap* slots[slotCount] = {};
    // Names being parsed through this cache, outermost first: detects usecmap cycles.
    std::vector<ByteString> parsing;
};
