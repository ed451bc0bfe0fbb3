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

StringHashTable::~StringHashTable() {
    for (int32_t i = 0; i < bucketCount; ++i) {
        Entry* entry = buckets[i];
        while (entry) {
            Entry* next = entry->next;
            if (ownsKeys) delete entry->key;
            delete entry;
            entry = next;
        }
    }
    freeMemory(buckets);
}

void StringHashTable::grow() {
    int32_t newCount = 2 * bucketCount + 1;
    Entry** grown = static_cast<Entry**>(allocArray(newCount, sizeof(Entry*)));
    for (int32_t i = 0; i < newCount; ++i) grown[i] = nullptr;
    for (int32_t i = 0; i < bucketCount; ++i) {
        Entry* entry = buckets[i];
        while (entry) {
            Entry* next = entry->next;
            uint32_t h = stringHash(*entry->key) % uint32_t(newCount);
            entry->next = grown[h];
            grown[h] = entry;
            entry = next;
        }
    }
    freeMemory(buckets);
    buckets = grown;
    bucketCount = newCount;
}

void StringHashTable::add(ByteString* key, void* value) {
    if (entryCount >= bucketCount) grow();
    uint32_t h = stringHash(*key) % uint32_t(bucketCount);
    buckets[h] = new Entry{key, value, buckets[h]};
    ++entryCount;
}

StringHashTable::Entry* StringHashTable::find(const ByteString* key, const char* name) const {
    uint32_t h = (key ? stringHash(*key) : stringHash(name)) % uint32_t(bucketCount);
    for (Entry* entry = buckets[h]; entry; entry = entry->next) {
        if (key ? entry->key->compare(*key) == 0 : entry->key->compareCString(name) == 0) return entry;
    }
    return nullptr;
}

void* StringHashTable::lookup(const ByteString& key) const {
    Entry* entry = find(&key, nullptr);
    return entry ? entry->value : nullptr;
}

void* StringHashTable::lookupCString(const char* name) const {
    Entry* entry = find(nullptr, name);
    return entry ? entry->value : nullptr;
}

static void* unlinkEntry(StringHashTable::Entry** head, StringHashTable::Entry* target, bool ownsKeys);

void* StringHashTable::remove(const ByteString& key) {
    Entry* entry = find(&key, nullptr);
    if (!entry) return nullptr;
    --entryCount;
    return unlinkEntry(&buckets[stringHash(key) % uint32_t(bucketCount)], entry, ownsKeys);
}

void* StringHashTable::removeCString(const char* name) {
    Entry* entry = find(nullptr, name);
    if (!entry) return nullptr;
    --entryCount;
    return unlinkEntry(&buckets[stringHash(name) % uint32_t(bucketCount)], entry, ownsKeys);
}

static void* unlinkEntry(StringHashTable::Entry** head, StringHashTable::Entry* target, bool ownsKeys) {
    while (*head != target) head = &(*head)->next;
    *head = target->next;
    void* value = target->value;
    if (ownsKeys) delete target->key;
    delete target;
    return value;
}

StringHashTable::Iterator* StringHashTable::beginIteration() const { return new Iterator{-1, nullptr}; }

bool StringHashTable::nextEntry(Iterator*& iterator, ByteString*& key, void*& value) const {
    if (!iterator) return false;
    if (iterator->entry) iterator->entry = iterator->entry->next;
    while (!iterator->entry) {
        if (++iterator->bucket >= bucketCount) {
            delete iterator;
            iterator = nullptr;
            return false;
        }
        iterator->entry = buckets[iterator->bucket];
    }
    key = iterator->entry->key;
    value = iterator->entry->value;
    return true;
}

void StringHashTable::endIteration(Iterator*& iterator) const {
    delete iterator;
    iterator = nullptr;
}
