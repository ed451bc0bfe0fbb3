/*
 * Finds glyph widths by name through a chained hash table that stores only indices into the
 * caller's entry array, which must therefore outlive the table.
 */
#include "engine/fonts/GlyphWidthTable.h"

#include <cstring>

#include "engine/core/Memory.h"
#include "engine/core/StringHashTable.h"

GlyphWidthTable::GlyphWidthTable(const GlyphWidthEntry* entries, int count) : entries(entries), size(count) {
    buckets = static_cast<int*>(allocArray(size, sizeof(int)));
    links = static_cast<int*>(allocArray(size, sizeof(int)));
    for (int i = 0; i < size; ++i)
        buckets[i] = -1;
    // Inserted at the bucket heads in array order, so a later entry of the same name is met first.
    for (int i = 0; i < size; ++i) {
        // lookup must compute the same remainder. If entries 2 and 7 share a bucket, it ends up
        // holding 7, links[7] is 2 and links[2] is -1.
        uint32_t bucket = stringHash(entries[i].name) % static_cast<uint32_t>(size);
        links[i] = buckets[bucket];
        buckets[bucket] = i;
    }
}

GlyphWidthTable::~GlyphWidthTable() {
    freeMemory(buckets);
    freeMemory(links);
}

bool GlyphWidthTable::lookup(const char* name, uint16_t* value) const {
    uint32_t bucket = stringHash(name) % static_cast<uint32_t>(size);
    for (int i = buckets[bucket]; i >= 0; i = links[i]) {
        // Different names can share a bucket, so the hash alone does not prove a match.
        if (std::strcmp(entries[i].name, name) == 0) {
            *value = entries[i].width;
            return true;
        }
    }
    return false;
}
