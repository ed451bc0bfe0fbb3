#pragma once

#include <cstdint>
#include <unordered_map>

class CrossReferenceTable;
class Dictionary;
class Font;

// The font objects of one document, keyed by the reference of their font dictionary, so that every page
// and form naming the same font shares one object instead of reading the descriptor, widths and
// embedded program again. Fonts are reference counted: a resource table holds its fonts, so dropping a
// cache entry never frees a font still in use.
class FontObjectCache {
public:
    // Fonts of dictionaries in this table only; other tables are not served (see serves).
    explicit FontObjectCache(CrossReferenceTable* xref);
    ~FontObjectCache();
    FontObjectCache(const FontObjectCache&) = delete;
    FontObjectCache& operator=(const FontObjectCache&) = delete;

    bool serves(const CrossReferenceTable* table) const { return table == xref; }

    // The font of the dictionary reached through reference (num, gen), with one reference for the
    // caller: the cached one, else Font::make over dict with that identity. Null when the font is not
    // usable (that too is kept, so a broken font is reported once).
    Font* get(const char* tag, int32_t num, int32_t gen, Dictionary* dict);

    int32_t size() const { return int32_t(entries.size()); }

    // Cached fonts beyond this drop the least recently used: a document with a font set on every page
    // would otherwise keep them all.
    static constexpr int32_t maxEntries = 512;

private:
    struct Entry {
        Font* font; // one reference; null for a font that is not usable
        uint64_t lastUse;
    };
    void evictOldest();

    CrossReferenceTable* xref;
    std::unordered_map<uint64_t, Entry> entries;
    uint64_t useClock = 0;
};
