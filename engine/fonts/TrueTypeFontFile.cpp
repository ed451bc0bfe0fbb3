/*
 * Reads the table directory of a TrueType or OpenType font, checks that the tables it needs are
 * there, and answers glyph lookups from the font's bytes. The factories run parse once and hand
 * out an object only if it succeeded; parse fills the table and cmap lists that later queries
 * index. Character codes go through a chosen cmap subtable, glyph names through a hash table built
 * from post on first use, and CIDs through the embedded CFF font. Lookups that find nothing give
 * glyph 0 or null.
 */
#include "engine/fonts/TrueTypeFontFile.h"

#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/Memory.h"
#include "engine/fonts/CffFontFile.h"

namespace {

constexpr uint32_t makeTag(const char* t) {
    // The cast to uint8_t comes first so that a negative char cannot spread its sign bits over the
    // others. The first letter lands in the top byte: "glyf" gives 0x676C7966, comparable with a
    // tag read by readU32.
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

} // namespace

TrueTypeFontFile* TrueTypeFontFile::fromFile(const char* path) {
    int32_t length = 0;
    char* block = readFontFile(path, &length);
    if (!block) return nullptr;
    auto* file = new TrueTypeFontFile(block, length, true);
    file->parse();
    if (!file->ok) {
        delete file;
        return nullptr;
    }
    return file;
}

TrueTypeFontFile* TrueTypeFontFile::fromBuffer(const char* data, int32_t length) {
    auto* file = new TrueTypeFontFile(data, length, false);
    file->parse();
    if (!file->ok) {
        delete file;
        return nullptr;
    }
    return file;
}

TrueTypeFontFile::~TrueTypeFontFile() { delete glyphNames; }

// Gives an index into tables, or -1, which callers must test before using it. Tags have four
// characters, so short ones need their padding, as in "CFF ".
int32_t TrueTypeFontFile::findTable(const char* tag) const {
    uint32_t t = makeTag(tag);
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i].tag == t) return static_cast<int32_t>(i);
    return -1;
}

void TrueTypeFontFile::parse() {
    ok = true;
    int64_t start = 0;
    // A collection starts with its own header, and the offset of its first font is at byte 12; the
    // other faces are not reached. Table offsets count from the start of the file in either case.
    if (readU32(0, &ok) == makeTag("ttcf")) start = readU32(12, &ok);
    if (!ok) return;
    openTypeCff = readU32(start, &ok) == makeTag("OTTO");
    int32_t tableCount = readU16(start + 4, &ok);
    if (!ok) return;
    // Each record needs 16 bytes of the file: a larger count is damage.
    if (!checkRegion(start + 12, int64_t(tableCount) * 16)) {
        ok = false;
        return;
    }
    tables.resize(static_cast<size_t>(tableCount));
    for (int32_t i = 0; i < tableCount; ++i) {
        int64_t pos = start + 12 + int64_t(i) * 16;
        Table& t = tables[static_cast<size_t>(i)];
        t.tag = readU32(pos, &ok);
        t.checksum = readU32(pos + 4, &ok);
        t.offset = readU32(pos + 8, &ok);
        t.spare = 0;
        t.length = readU32(pos + 12, &ok);
        // A single table that reaches outside the file rejects the whole font, so later code can
        // rely on the directory's offsets and lengths.
        if (!checkRegion(t.offset, t.length)) ok = false;
    }
    if (!ok) return;
    int32_t head = findTable("head"), hhea = findTable("hhea"), hmtx = findTable("hmtx"), maxp = findTable("maxp");
    int32_t glyf = findTable("glyf"), loca = findTable("loca"), cff = findTable("CFF ");
    // Outlines come from CFF in an "OTTO" font and from glyf with loca otherwise, so just the set
    // that applies is required.
    if (head < 0 || hhea < 0 || hmtx < 0 || maxp < 0 || (openTypeCff ? cff < 0 : (glyf < 0 || loca < 0))) {
        ok = false;
        return;
    }
    int32_t cmap = findTable("cmap");
    // A font without a cmap is still accepted; it simply has no subtables to look codes up in.
    if (cmap >= 0) {
        uint32_t base = tables[cmap].offset;
        int32_t count = readU16(base + 2, &ok);
        if (!ok) return;
        if (!checkRegion(base + 4, int64_t(count) * 8)) {
            ok = false;
            return;
        }
        for (int32_t i = 0; i < count && ok; ++i) {
            Cmap c;
            c.platform = readU16(base + 4 + 8 * i, &ok);
            c.encoding = readU16(base + 4 + 8 * i + 2, &ok);
            // Subtable offsets count from the start of the cmap table; the base is added here so
            // that c.offset is a position in the file.
            c.offset = base + readU32(base + 4 + 8 * i + 4, &ok);
            c.format = readU16(c.offset, &ok);
            // These formats have a reserved 16-bit field after the format number and then a 32-bit
            // length; the rest are read with a 16-bit length right after the format.
            c.length = (c.format == 12 || c.format == 13 || c.format == 10 || c.format == 8)
                           ? readU32(c.offset + 4, &ok)
                           : static_cast<uint32_t>(readU16(c.offset + 2, &ok));
            cmaps.push_back(c);
        }
        if (!ok) return;
    }
    numGlyphs = readU16(tables[maxp].offset + 4, &ok);
    uint32_t h = tables[head].offset;
    bbox[0] = readS16(h + 36, &ok);
    bbox[1] = readS16(h + 38, &ok);
    bbox[2] = readS16(h + 40, &ok);
    bbox[3] = readS16(h + 42, &ok);
    locaLong = readS16(h + 50, &ok) != 0;
    if (!ok) return;

    if (!openTypeCff) {
        int64_t entry = locaLong ? 4 : 2;
        const Table& l = tables[loca];
        // loca holds one entry more than there are glyphs, the extra one marking the end of the
        // last glyph. A short table lowers the glyph count: 20 bytes of 2-byte entries are 10
        // entries, so 9 glyphs. An empty one gives -1, which the next test rejects.
        if (int64_t(l.length) < (int64_t(numGlyphs) + 1) * entry) numGlyphs = static_cast<int32_t>(l.length / entry - 1);
        // A font needs at least .notdef.
        if (numGlyphs < 1) {
            ok = false;
            return;
        }
        // Glyph offsets count from glyf, so glyf (not the file) bounds them; glyphs that lie beyond it
        // are taken as empty by the rewrite.
        int64_t glyfLength = tables[glyf].length;
        for (int32_t i = 0; i <= numGlyphs && ok; ++i) {
            // Short entries store half the byte offset, so 0x0100 means byte 512. The loop
            // includes the end entry at numGlyphs.
            int64_t v = locaLong ? int64_t(readU32(l.offset + 4 * int64_t(i), &ok))
                                 : int64_t(readU16(l.offset + 2 * int64_t(i), &ok)) * 2;
            if (v > glyfLength) locaBeyondGlyf = true;
        }
        if (!ok) return;
    } else if (numGlyphs < 1) {
        ok = false;
        return;
    }
}

void TrueTypeFontFile::readPostNames() const {
    if (postNamesRead) return;
    // Set before any work, so a damaged post table is not read again on each lookup; glyphNames
    // then stays null.
    postNamesRead = true;
    int32_t post = findTable("post");
    if (post < 0) return;
    uint32_t base = tables[post].offset;
    bool readOk = true;
    uint32_t version = readU32(base, &readOk);
    if (!readOk) return;
    auto* names = new StringHashTable(true);
    auto addName = [names](ByteString* name, int32_t glyph) {
        // Removing first lets a later glyph with the same name replace the earlier one.
        names->remove(*name);
        // Stores the glyph plus one, because glyph 0 as a pointer would look like a name that is
        // not there. glyphIndexByName takes the one off again.
        names->add(name, reinterpret_cast<void*>(static_cast<intptr_t>(glyph) + 1));
    };
    if (version == 0x00010000) {
        for (int32_t i = 0; i < numGlyphs && i < 258; ++i) addName(new ByteString(macGlyphNames[i]), i);
    } else if (version == 0x00020000) {
        int32_t n = readU16(base + 32, &readOk);
        if (n > numGlyphs) n = numGlyphs;
        // The Pascal strings are indexed once, in file order.
        std::vector<int64_t> strings;
        int64_t pos = base + 34 + 2 * int64_t(n);
        int32_t maxIndex = -1;
        for (int32_t i = 0; i < n && readOk; ++i) {
            int32_t index = readU16(base + 34 + 2 * int64_t(i), &readOk);
            if (index > maxIndex) maxIndex = index;
        }
        // Indices below 258 mean the standard Macintosh names; 258 is the first string in the
        // table. Reading up to the highest index used keeps the lookup below in range: a maximum
        // of 260 reads three strings, at positions 0 to 2.
        for (int32_t k = 258; k <= maxIndex && readOk; ++k) {
            int32_t len = readU8(pos, &readOk);
            if (!readOk || !checkRegion(pos + 1, len)) {
                readOk = false;
                break;
            }
            strings.push_back(pos);
            pos += 1 + len;
        }
        if (!readOk) {
            // A string area that runs past the end discards all names.
            delete names;
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t index = readU16(base + 34 + 2 * int64_t(i), &readOk);
            if (index < 258) {
                addName(new ByteString(macGlyphNames[index]), i);
            } else {
                int64_t p = strings[static_cast<size_t>(index - 258)];
                // The byte at p is the string's length and its characters follow, without a NUL.
                addName(new ByteString(reinterpret_cast<const char*>(data + p + 1), data[p]), i);
            }
        }
    } else if (version == 0x00028000) {
        for (int32_t i = 0; i < numGlyphs; ++i) {
            int32_t offset = readU8(base + 34 + int64_t(i), &readOk);
            if (!readOk) break;
            // The byte is a signed distance from the glyph's own number: 0xFF is -1, so glyph 5
            // gets standard name 4. A failed read here keeps the names gathered so far.
            int32_t index = i + static_cast<int8_t>(offset);
            if (index >= 0 && index <= 257) addName(new ByteString(macGlyphNames[index]), i);
        }
    }
    glyphNames = names;
}

// Lists the formats mapCodeToGlyph has a case for; the two must be changed together.
bool TrueTypeFontFile::cmapReadable(int32_t i) const {
    int32_t f = cmapFormat(i);
    return f == 0 || f == 4 || f == 6 || f == 12;
}

int32_t TrueTypeFontFile::mapCodeToGlyph(int32_t i, uint32_t code) const {
    if (i < 0 || i >= cmapCount()) return 0;
    const Cmap& c = cmaps[static_cast<size_t>(i)];
    int64_t s = c.offset;
    bool readOk = true;
    int32_t glyph = 0;
    switch (c.format) {
    case 0:
        // The glyph bytes follow a 6-byte header, so a length of 262 covers codes 0 to 255.
        if (int64_t(code) < int64_t(c.length) - 6) glyph = readU8(s + 6 + code, &readOk);
        break;
    case 4: {
        int64_t segCount = readU16(s + 6, &readOk) / 2;
        if (!readOk || segCount == 0) return 0;
        // This is the end code of the last segment. A code beyond it has no segment, and the
        // search below relies on that being ruled out.
        if (uint32_t(readU16(s + 12 + 2 * segCount, &readOk)) < code) return 0;
        // Finds the first segment whose end code is not below code. Segment lo always ends before
        // code and segment hi does not; lo starts at -1, before the first segment, and hi is the
        // answer once they are neighbours.
        int64_t lo = -1, hi = segCount - 1;
        while (hi - lo > 1 && readOk) {
            int64_t mid = (lo + hi) / 2;
            if (uint32_t(readU16(s + 14 + 2 * mid, &readOk)) < code)
                lo = mid;
            else
                hi = mid;
        }
        uint32_t startCode = readU16(s + 16 + 2 * segCount + 2 * hi, &readOk);
        int32_t idDelta = readU16(s + 16 + 4 * segCount + 2 * hi, &readOk);
        int32_t idRangeOffset = readU16(s + 16 + 6 * segCount + 2 * hi, &readOk);
        // The code can still fall in the gap before the segment found.
        if (!readOk || code < startCode) return 0;
        if (idRangeOffset == 0) {
            // The delta works modulo 65536, so it can also lower the number: code 0x41 with delta
            // 0xFFE2 gives 0x10023, kept as 0x23.
            glyph = static_cast<int32_t>((code + idDelta) & 0xFFFF);
        } else {
            // idRangeOffset counts bytes from its own place in the file, which is why the position
            // of entry hi is part of the sum.
            int32_t g = readU16(s + 16 + 2 * (3 * segCount + hi + int64_t(code - startCode)) + idRangeOffset, &readOk);
            // Zero means a missing glyph and must stay zero, so the delta is not added to it.
            if (g != 0) g = (g + idDelta) & 0xFFFF;
            glyph = g;
        }
        break;
    }
    case 6: {
        uint32_t first = readU16(s + 6, &readOk);
        uint32_t count = readU16(s + 8, &readOk);
        // The subtraction is unsigned, so it has to come after the test that code is not below
        // first.
        if (readOk && code >= first && code - first < count) glyph = readU16(s + 10 + 2 * int64_t(code - first), &readOk);
        break;
    }
    case 12: {
        uint32_t groups = readU32(s + 12, &readOk);
        // Checks the whole group array once, before the search reads from it.
        if (!readOk || !checkRegion(s + 16, int64_t(groups) * 12)) return 0;
        int64_t lo = 0, hi = int64_t(groups) - 1;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            int64_t p = s + 16 + 12 * mid;
            uint32_t startChar = readU32(p, &readOk), endChar = readU32(p + 4, &readOk);
            if (code < startChar) {
                hi = mid - 1;
            } else if (code > endChar) {
                lo = mid + 1;
            } else {
                // Glyphs run in step with codes inside a group: for a group from 0x1F600 with
                // first glyph 500, code 0x1F602 gives 502.
                glyph = static_cast<int32_t>((readU32(p + 8, &readOk) + (code - startChar)) & 0xFFFF);
                break;
            }
        }
        break;
    }
    default: return 0;
    }
    return readOk ? glyph : 0;
}

int32_t TrueTypeFontFile::glyphIndexByName(const char* name) const {
    readPostNames();
    if (!glyphNames || !name) return 0;
    void* value = glyphNames->lookupCString(name);
    // An unknown name and a name of glyph 0 both give 0, so callers cannot tell them apart.
    return value ? static_cast<int32_t>(reinterpret_cast<intptr_t>(value) - 1) : 0;
}

uint16_t* TrueTypeFontFile::getCIDToGIDMap(int32_t* outLength) const {
    *outLength = 0;
    // Other fonts have no CFF table to take CIDs from; the length is already 0 for this and the
    // other early returns.
    if (!openTypeCff) return nullptr;
    int32_t cff = findTable("CFF ");
    if (cff < 0 || !checkRegion(tables[cff].offset, tables[cff].length)) return nullptr;
    CffFontFile* parser = CffFontFile::fromBuffer(reinterpret_cast<const char*>(data) + tables[cff].offset,
                                                  static_cast<int32_t>(tables[cff].length));
    if (!parser) return nullptr;
    uint16_t* table = parser->getCIDToGIDMap(outLength);
    // The parser is needed just for this one call; the table is fetched before it goes and is
    // handed to the caller.
    delete parser;
    return table;
}
