#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/ByteString.h"

class Stream;

// The Unicode value or values of a character code (or CID). Shared by reference count (starts at 1).
class ToUnicodeMap {
  public:
    static constexpr int maxValues = 8;
    // Highest code and value taken from any source: the Unicode range.
    static constexpr uint32_t maxCode = 0x10FFFF;
    static constexpr int maxUseCMapDepth = 8;

    // Loaded from a CID-to-Unicode file (one hexadecimal value per line, from CID 0, or a CMap from
    // 2-byte CIDs to UTF-16) or a Unicode-to-Unicode file ("code value..." per line). Null (reported)
    // when the file does not open.
    static ToUnicodeMap* fromCidFile(const char* path, const ByteString& collection);
    static ToUnicodeMap* fromUnicodeFile(const char* path);
    // 256 codes with a copy of values.
    static ToUnicodeMap* fromTable(const uint32_t values[256]);
    // An empty 256-code map with text (a ToUnicode CMap) parsed into it.
    static ToUnicodeMap* fromCMapText(Stream* text, int codeBits);

    // Parses ToUnicode CMap text into this map; source codes have exactly codeBits / 4 hex digits.
    void parseCMapText(Stream* text, int codeBits);

    // Writes up to maxValues values of code; the count written (0 when there are none).
    int map(uint32_t code, uint32_t* values, int maxValues) const;
    // Sets the values of a code below length(); a later call replaces an earlier one.
    void set(uint32_t code, const uint32_t* values, int count);

    void addRef() { refCount.fetch_add(1); }
    void release();
    bool matches(const ByteString& otherTag) const;

    uint32_t length() const { return static_cast<uint32_t>(table.size()); }
    const ByteString* getTag() const { return tag; }

    ToUnicodeMap(const ToUnicodeMap&) = delete;
    ToUnicodeMap& operator=(const ToUnicodeMap&) = delete;

  private:
    struct MultiEntry {
        uint32_t code;
        uint32_t values[maxValues];
        int32_t count;
    };

    explicit ToUnicodeMap(ByteString* tag, uint32_t length);
    ~ToUnicodeMap();

    void parseText(Stream* text, int codeBits, int depth);
    void useCMap(const char* name, int codeBits, int depth);
    // Maps code to the destination hex digits plus offset (added to the last value).
    void add(uint32_t code, const char* digits, int digitCount, uint32_t offset);
    void setMulti(uint32_t code, const uint32_t* values, int count);
    void clearMulti(uint32_t code);

    ByteString* tag;             // collection or file name of a loaded map; null for fonts' maps
    std::vector<uint32_t> table; // one value per code; 0 for none or for a code with several values
    std::vector<MultiEntry> multi;
    std::unordered_map<uint32_t, size_t> multiIndex; // code to its entry of multi
    std::atomic<int32_t> refCount{1};
};

// A few most recently used loaded maps, most recent first; each held map carries one reference.
class ToUnicodeMapCache {
  public:
    explicit ToUnicodeMapCache(int slotCount) : slots(static_cast<size_t>(slotCount), nullptr) {}
    ~ToUnicodeMapCache() { destroy(); }
    ToUnicodeMapCache(const ToUnicodeMapCache&) = delete;
    ToUnicodeMapCache& operator=(const ToUnicodeMapCache&) = delete;

    // A map with a new reference, or null.
    ToUnicodeMap* get(const ByteString& tag);
    // Takes a reference of its own; the last slot's map is released.
    void add(ToUnicodeMap* map);
    void destroy();

  private:
    std::vector<ToUnicodeMap*> slots;
};
