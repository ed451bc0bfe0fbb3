/*
 * Shares fonts by object id within one cross-reference table and evicts the least recently used at
 * the limit. Failed fonts are stored as null, so a broken dictionary is not built again while its
 * entry lasts.
 */
#include "engine/fonts/FontObjectCache.h"

#include "engine/fonts/Font.h"

FontObjectCache::FontObjectCache(CrossReferenceTable* table) : xref(table) {}

FontObjectCache::~FontObjectCache() {
    for (auto& [key, entry] : entries)
        if (entry.font) entry.font->release();
}

Font* FontObjectCache::get(const char* tag, int32_t num, int32_t gen, Dictionary* dict) {
    // The unsigned casts stop a negative generation from spreading into the number's half.
    const uint64_t key = uint64_t(uint32_t(num)) << 32 | uint32_t(gen);
    auto found = entries.find(key);
    if (found != entries.end()) {
        found->second.lastUse = ++useClock;
        if (found->second.font) found->second.font->addRef();
        return found->second.font;
    }
    Font* font = Font::make(xref, tag, num, gen, dict);
    if (!font->isOk()) {
        delete font;
        font = nullptr;
    }
    try {
        if (int32_t(entries.size()) >= maxEntries) evictOldest();
        entries.emplace(key, Entry{font, ++useClock});
    } catch (...) {
        delete font;
        throw;
    }
    // The initial reference belongs to the cache; this one is the caller's, so eviction cannot
    // destroy a font still in use.
    if (font) font->addRef();
    return font;
}

void FontObjectCache::evictOldest() {
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    if (oldest == entries.end()) return;
    if (oldest->second.font) oldest->second.font->release();
    entries.erase(oldest);
}
