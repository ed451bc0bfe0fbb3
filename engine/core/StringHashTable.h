#pragma once

#include <cstdint>

class ByteString;

// The hash both engine tables use: h = h * 17 + byte (unsigned 32-bit); callers take it modulo their size.
uint32_t stringHash(const ByteString& key);
uint32_t stringHash(const char* name);

// A chained hash table from ByteString keys to pointers it never frees. With ownsKeys set it deletes the
// key of every entry that goes. Adding an existing key shadows the older entry until it is removed.
class StringHashTable {
public:
    struct Entry;
    struct Iterator;

    explicit StringHashTable(bool ownsKeys);
    ~StringHashTable();
    StringHashTable(const StringHashTable&) = delete;
    StringHashTable& operator=(const StringHashTable&) = delete;

    void add(ByteString* key, void* value);
    void* lookup(const ByteString& key) const;
    void* lookupCString(const char* name) const;
    // The removed value, or null when the key is absent.
    void* remove(const ByteString& key);
    void* removeCString(const char* name);

    // Iteration in bucket order. nextEntry frees the iterator and clears the pointer at the end; a
    // cleared iterator gives false at once. endIteration frees an iterator that was not run to the end.
    Iterator* beginIteration() const;
    bool nextEntry(Iterator*& iterator, ByteString*& key, void*& value) const;
    void endIteration(Iterator*& iterator) const;

    int32_t size() const { return entryCount; }
    int32_t getBucketCount() const { return bucketCount; }

private:
    void grow();
    Entry* find(const ByteString* key, const char* name) const;

    bool ownsKeys;
    int32_t bucketCount;
    int32_t entryCount;
    Entry** buckets;
};
