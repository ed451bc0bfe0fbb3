#include "engine/core/StringHashTable.h"

#include "engine/core/ByteString.h"
#include "engine/core/Memory.h"

struct StringHashTable::Entry {
    ByteString* key;
    void* value;
    Entry* next;
};

struct StringHashTable::Iterator {
    int32_t bucket;
    Entry* entry;
};

uint32_t stringHash(const ByteString& key) {
    uint32_t h = 0;
    for (int32_t i = 0; i < key.length(); ++i) h = h * 17 + static_cast<unsigned char>(key.charAt(i));
    return h;
}

uint32_t stringHash(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 17 + *p;
    return h;
}

StringHashTable::StringHashTable(bool ownsKeys) : ownsKeys(ownsKeys), bucketCount(7), entryCount(0) {
    buckets = static_cast<Entry**>(allocArray(bucketCount, sizeof(Entry*)));
    for (int32_t i = 0; i < bucketCount; ++i) buckets[i] = nullptr;
}

StringHashTable::~StringHashTable() { freeMemory(buckets); }

void StringHashTable::add(ByteString* key, void* value) {
    (void)key;
    (void)value;
}
void* StringHashTable::lookup(const ByteString& key) const {
    (void)key;
    return nullptr;
}
void* StringHashTable::lookupCString(const char* name) const {
    (void)name;
    return nullptr;
}
void* StringHashTable::remove(const ByteString& key) {
    (void)key;
    return nullptr;
}
void* StringHashTable::removeCString(const char* name) {
    (void)name;
    return nullptr;
}
StringHashTable::Iterator* StringHashTable::beginIteration() const { return new Iterator{-1, nullptr}; }
bool StringHashTable::nextEntry(Iterator*& iterator, ByteString*& key, void*& value) const {
    (void)key;
    (void)value;
    delete iterator;
    iterator = nullptr;
    return false;
}
void StringHashTable::endIteration(Iterator*& iterator) const {
    delete iterator;
    iterator = nullptr;
}
