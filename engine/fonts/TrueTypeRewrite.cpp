// The repaired copy of a TrueType program that the font engine hands to FreeType.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/fonts/TrueTypeFontFile.h"

namespace {

// The first character lands in the top byte, so comparing two tags as numbers orders them as text;
// the sort of the output tables relies on this.
constexpr uint32_t makeTag(const char* t) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

const uint8_t defaultCmap[36] = {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 12, 0, 4, 0, 24, 0, 0, 0, 2,
                                 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t defaultName[8] = {0, 0, 0, 0, 0, 6, 0, 0};
// The bytes not listed are zero, as the language fills the rest of the array.
const uint8_t defaultPost[32] = {0, 1, 0, 0};
const uint8_t defaultOS2[86] = {0, 1, 0, 1};

// Sum of big-endian 32-bit words, wrapping on overflow. A short last word is filled with zeros, so
// the padding written after a table does not change its sum: 01 02 03 04 05 gives 0x01020304 +
// 0x05000000 = 0x06020304.
uint32_t checksum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    size_t n = bytes.size();
    for (size_t i = 0; i < n; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < n ? bytes[i + k] : 0);
        sum += word;
    }
    return sum;
}

// Big-endian; bits above the low 16 are dropped, and the vector must already reach past pos + 1.
void put16(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    out[pos] = uint8_t(v >> 8);
    out[pos + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    out[pos] = uint8_t(v >> 24);
    out[pos + 1] = uint8_t(v >> 16);
    out[pos + 2] = uint8_t(v >> 8);
    out[pos + 3] = uint8_t(v);
}

struct OutTable {
    uint32_t tag;
    std::vector<uint8_t> bytes;
    uint32_t checksum;
};

// One loca entry, the closing one included. Offsets are in bytes from the start of glyf, before
// and after the new layout.
struct GlyphRecord {
    int32_t glyph;
    int64_t oldOffset;
    int64_t newOffset;
    int64_t length;
};

} // namespace

// Works in three stages: find out what needs repair, build the new tables in memory, then compute
// the directory and checksums and write. Nothing may be output before the last stage, because the
// header comes first and depends on the final size and content of the tables.
void TrueTypeFontFile::rewrite(OutputFunction output, void* context) const {
    // CFF outlines need none of these repairs: the program goes through as it is.
    if (openTypeCff) {
        output(context, reinterpret_cast<const char*>(data), length);
        return;
    }
    bool readOk = true;
    // hhea, loca and glyf are used as indices below without a test, so a program that gets here
    // must have them.
    int32_t cmap = findTable("cmap"), hhea = findTable("hhea"), hmtx = findTable("hmtx"), loca = findTable("loca"),
            glyf = findTable("glyf"), head = findTable("head");
    bool missingCmap = cmap < 0, missingName = findTable("name") < 0, missingPost = findTable("post") < 0,
         missingOS2 = findTable("OS/2") < 0;
    bool zeroLength = false;
    for (const Table& t : tables)
        if (t.length == 0) zeroLength = true;

    // cmap shorter than its subtables reach; never beyond the file.
    int64_t cmapLength = cmap >= 0 ? tables[cmap].length : 0;
    bool cmapTooShort = false;
    if (cmap >= 0) {
        int64_t needed = 0;
        // Subtable offsets count from the start of the file, hence the subtraction. With cmap at
        // 1000 and length 100, a subtable at 1080 of length 60 needs 140 bytes; a file of 1120
        // bytes limits that to 120.
        for (const Cmap& c : cmaps) needed = std::max(needed, int64_t(c.offset) + int64_t(c.length) - tables[cmap].offset);
        needed = std::min(needed, int64_t(length) - tables[cmap].offset);
        if (needed > cmapLength) {
            cmapLength = needed;
            cmapTooShort = true;
        }
    }
    int32_t hMetrics = readU16(tables[hhea].offset + 34, &readOk);
    bool extendMetrics = hMetrics < numGlyphs;

    // One entry more than there are glyphs: glyph i runs from entry i to entry i + 1.
    std::vector<int64_t> offsets(static_cast<size_t>(numGlyphs) + 1);
    // Clamping below mends only this array; starting from locaBeyondGlyf makes sure that the
    // corrected offsets also reach the output.
    bool relay = locaBeyondGlyf;
    const int64_t glyfLength = tables[glyf].length;
    for (int32_t i = 0; i <= numGlyphs; ++i) {
        bool good = true;
        offsets[i] = locaLong ? int64_t(readU32(tables[loca].offset + 4 * int64_t(i), &good))
                              : int64_t(readU16(tables[loca].offset + 2 * int64_t(i), &good)) * 2;
        // Past the end of glyf: an empty glyph there.
        if (offsets[i] > glyfLength) offsets[i] = glyfLength;
        if (i > 0) {
            if (offsets[i] < offsets[i - 1]) {
                relay = true;
            } else if (offsets[i] - offsets[i - 1] >= 1 && offsets[i] - offsets[i - 1] <= 11) {
                // Too short to be a glyph: make it empty.
                offsets[i - 1] = offsets[i];
                relay = true;
            }
        }
    }

    if (!missingCmap && !missingName && !missingPost && !missingOS2 && !zeroLength && !cmapTooShort &&
        !extendMetrics && !relay) {
        output(context, reinterpret_cast<const char*>(data), length);
        return;
    }

    auto copyRegion = [this](int64_t offset, int64_t size) {
        // The result has the requested size even when checkRegion refuses the region; it is then
        // all zeros.
        std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
        if (checkRegion(offset, size)) std::memcpy(bytes.data(), data + offset, static_cast<size_t>(size));
        return bytes;
    };

    std::vector<OutTable> out;
    std::vector<GlyphRecord> glyphs;
    bool newLocaLong = locaLong;
    if (relay) {
        glyphs.resize(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) glyphs[i] = {int32_t(i), offsets[i], 0, 0};
        // Offsets may be out of order, so a glyph's length is the distance to the next higher
        // offset. Offsets 0, 200, 100, 300 give glyphs 0, 1 and 2 a length of 100 each. Among
        // equal offsets the highest index comes last and gets the data, while the others become
        // empty.
        std::sort(glyphs.begin(), glyphs.end(), [](const GlyphRecord& a, const GlyphRecord& b) {
            return a.oldOffset != b.oldOffset ? a.oldOffset < b.oldOffset : a.glyph < b.glyph;
        });
        for (size_t i = 0; i + 1 < glyphs.size(); ++i) glyphs[i].length = glyphs[i + 1].oldOffset - glyphs[i].oldOffset;
        glyphs.back().length = 0;
        // Back to glyph order, so that record i is loca entry i again and the new offsets never
        // decrease.
        std::sort(glyphs.begin(), glyphs.end(), [](const GlyphRecord& a, const GlyphRecord& b) { return a.glyph < b.glyph; });
        int64_t pos = 0;
        for (GlyphRecord& g : glyphs) {
            g.newOffset = pos;
            // Rounded up to a multiple of four, 13 to 16 for example; short loca entries store
            // half the offset, so it must at least be even.
            pos += (g.length + 3) & ~int64_t(3);
        }
        // Short offsets reach 128 KB; a larger re-laid glyf needs long ones.
        if (!newLocaLong && pos > 0x1FFFE) newLocaLong = true;
    }

    for (size_t ti = 0; ti < tables.size(); ++ti) {
        const Table& t = tables[ti];
        if (t.length == 0) continue;
        OutTable o{t.tag, {}, 0};
        // Tables are matched by index, not by tag: a later record with a repeated tag is copied
        // unchanged.
        if (int32_t(ti) == cmap) {
            o.bytes = copyRegion(t.offset, cmapLength);
        } else if (int32_t(ti) == hhea && extendMetrics) {
            // The metrics count occupies bytes 34 and 35, so 36 bytes are taken whatever length
            // the directory gives.
            o.bytes = copyRegion(t.offset, 36);
            put16(o.bytes, 34, uint32_t(numGlyphs));
        } else if (int32_t(ti) == hmtx && extendMetrics) {
            // Each glyph gets a full four-byte record, in line with the new count in hhea. With 2
            // full records and 5 glyphs, glyph 4 repeats the advance of glyph 1 and reads its
            // bearing at 4 * 2 + 2 * 2 = 12.
            o.bytes.assign(size_t(numGlyphs) * 4, 0);
            int32_t lastAdvance = 0;
            for (int32_t g = 0; g < numGlyphs; ++g) {
                bool good = true;
                int32_t advance, lsb;
                if (g < hMetrics) {
                    advance = readU16(t.offset + 4 * int64_t(g), &good);
                    lsb = readU16(t.offset + 4 * int64_t(g) + 2, &good);
                    lastAdvance = advance;
                } else {
                    // With numberOfHMetrics 0 there is no advance to repeat: 0.
                    advance = lastAdvance;
                    lsb = readU16(t.offset + 4 * int64_t(hMetrics) + 2 * int64_t(g - hMetrics), &good);
                }
                if (int64_t(4) * g + 4 > t.length && g < hMetrics) advance = lsb = 0;
                put16(o.bytes, size_t(g) * 4, uint32_t(advance));
                put16(o.bytes, size_t(g) * 4 + 2, uint32_t(lsb));
            }
        } else if (int32_t(ti) == loca && relay) {
            o.bytes.assign(glyphs.size() * (newLocaLong ? 4 : 2), 0);
            for (size_t i = 0; i < glyphs.size(); ++i) {
                if (newLocaLong)
                    put32(o.bytes, i * 4, uint32_t(glyphs[i].newOffset));
                else
                    put16(o.bytes, i * 2, uint32_t(glyphs[i].newOffset / 2));
            }
        } else if (int32_t(ti) == glyf && relay) {
            int64_t total = 0;
            // Must use the same rounding as the layout above, or the last glyph would not fit.
            for (const GlyphRecord& g : glyphs) total = std::max(total, g.newOffset + ((g.length + 3) & ~int64_t(3)));
            o.bytes.assign(static_cast<size_t>(total), 0);
            for (const GlyphRecord& g : glyphs) {
                int64_t from = int64_t(t.offset) + g.oldOffset;
                if (g.length > 0 && checkRegion(from, g.length))
                    std::memcpy(o.bytes.data() + g.newOffset, data + from, static_cast<size_t>(g.length));
            }
        } else {
            o.bytes = copyRegion(t.offset, t.length);
            if (int32_t(ti) == head && o.bytes.size() >= 12) {
                // The adjustment field has to be zero while checksums are taken; its value is
                // filled in at the end.
                put32(o.bytes, 8, 0);
                // The loca format can only change from short to long, so 1 is the one value to
                // write.
                if (newLocaLong != locaLong && o.bytes.size() >= 52) put16(o.bytes, 50, 1);
            }
        }
        out.push_back(std::move(o));
    }
    auto addDefault = [&out](const char* tag, const uint8_t* bytes, size_t n) {
        out.push_back(OutTable{makeTag(tag), std::vector<uint8_t>(bytes, bytes + n), 0});
    };
    if (missingCmap) addDefault("cmap", defaultCmap, sizeof defaultCmap);
    if (missingName) addDefault("name", defaultName, sizeof defaultName);
    if (missingPost) addDefault("post", defaultPost, sizeof defaultPost);
    if (missingOS2) addDefault("OS/2", defaultOS2, sizeof defaultOS2);
    // The directory must be in ascending tag order for lookup by binary search, and the defaults
    // were appended at the end.
    std::stable_sort(out.begin(), out.end(), [](const OutTable& a, const OutTable& b) { return a.tag < b.tag; });

    uint32_t count = static_cast<uint32_t>(out.size());
    // Ends as the base-2 logarithm of count, rounded down. For 12 tables e is 3, searchRange 128
    // and the remainder 192 - 128 = 64.
    uint32_t e = 0;
    while ((2u << e) <= count) ++e;
    uint32_t searchRange = 16u << e;
    std::vector<uint8_t> header(12 + 16 * size_t(count), 0);
    put32(header, 0, 0x00010000);
    put16(header, 4, count);
    put16(header, 6, searchRange);
    put16(header, 8, e);
    put16(header, 10, 16 * count - searchRange);
    uint32_t offset = 12 + 16 * count;
    uint32_t total = 0;
    size_t headIndex = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
        OutTable& t = out[i];
        t.checksum = checksum(t.bytes);
        total += t.checksum;
        if (t.tag == makeTag("head")) headIndex = i;
        size_t r = 12 + 16 * i;
        put32(header, r, t.tag);
        put32(header, r + 4, t.checksum);
        put32(header, r + 8, offset);
        put32(header, r + 12, uint32_t(t.bytes.size()));
        // The directory records the unpadded length, but the next table starts on a multiple of
        // four; the output loop below must pad in the same way.
        offset += (uint32_t(t.bytes.size()) + 3) & ~3u;
    }
    total += checksum(header);
    // Makes the sum of the whole file come to 0xB1B0AFBA. The header must be complete before it is
    // summed, and the directory keeps the checksum of head taken with this field zero.
    if (headIndex < out.size() && out[headIndex].bytes.size() >= 12) put32(out[headIndex].bytes, 8, 0xB1B0AFBAu - total);

    output(context, reinterpret_cast<const char*>(header.data()), static_cast<int32_t>(header.size()));
    static const char zeros[4] = {0, 0, 0, 0};
    for (const OutTable& t : out) {
        if (!t.bytes.empty())
            output(context, reinterpret_cast<const char*>(t.bytes.data()), static_cast<int32_t>(t.bytes.size()));
        // The outer remainder turns 4 into 0 for a table that already ends on a boundary; 5 bytes
        // get 3 zeros.
        size_t pad = (4 - t.bytes.size() % 4) % 4;
        if (pad) output(context, zeros, static_cast<int32_t>(pad));
    }
}
