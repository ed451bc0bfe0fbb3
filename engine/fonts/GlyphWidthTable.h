#pragma once

#include <cstdint>

// One glyph of a static width list: the glyph name and its advance width in glyph units.
struct GlyphWidthEntry {
    const char* name;
    uint16_t width;
};

// Fixed hash table from glyph names to widths over a caller's static entry array (not copied, not
// owned). One bucket per entry; a name listed twice finds its later entry.
class GlyphWidthTable {
  public:
    GlyphWidthTable(const GlyphWidthEntry* entries, int count);
    ~GlyphWidthTable();
    GlyphWidthTable(const GlyphWidthTable&) = delete;
    GlyphWidthTable& operator=(const GlyphWidthTable&) = delete;

    // True and the width of the name (byte-for-byte equal); false leaves `value` untouched.
    bool lookup(const char* name, uint16_t* value) const;

    int bucketCount() const { return size; }

  private:
    const GlyphWidthEntry* entries;
    int* buckets; // index of the first entry of each bucket, -1 when empty
    int* links;   // index of the next entry in the same bucket, -1 at the end
    int size;
};
