/*
 * Reads a CFF font program from memory and builds its glyph tables: charset, encoding, font DICT
 * selection and a CID to glyph map. The order in parse is fixed, because each leading index starts
 * where the one before it ends, the char string count sizes the glyph tables, and the encoding
 * names glyphs through the charset. The readers share the ok flag, which a failed read clears and
 * parse checks between steps. DICT operands pass through one shared array that readDict fills and
 * its callback reads. When parsing fails, the factories delete the object and return null.
 */
#include "engine/fonts/CffFontFile.h"

#include <charconv>
#include <cstring>

#include "engine/core/Memory.h"
#include "engine/fonts/CffStandardData.h"
#include "engine/fonts/StandardFontData.h"

namespace {

// Operators use the numbering of readDict: one-byte operators as they stand, and the escape 12 n
// as 12 * 256 + n, so 12 36 becomes 3108.
constexpr int32_t opCharset = 15;
constexpr int32_t opEncoding = 16;
constexpr int32_t opCharStrings = 17;
constexpr int32_t opPrivate = 18;
constexpr int32_t opFDArray = 3072 + 36;
constexpr int32_t opFDSelect = 3072 + 37;
// Longer names are cut to this many bytes, not rejected.
constexpr int32_t maxStringLength = 255;
// Longest text of a real number in characters; a longer one fails the parse.
constexpr int maxRealLength = 64;

// DICT numbers used as offsets and sizes: reals may be anything, so saturate (NaN gives 0).
int64_t toOffset(double v) {
    // Only NaN differs from itself. It would pass both range checks below, and converting it to an
    // integer is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int64_t>(v);
}

// Built once, on the first call. The names point into the standard string table, so they are never
// freed, and a zero entry becomes null.
const char* const* expertEncodingNames() {
    static const char* const* table = [] {
        static const char* names[256];
        for (int c = 0; c < 256; ++c)
            names[c] = cffExpertEncoding[c] ? cffStandardStrings[cffExpertEncoding[c]] : nullptr;
        return names;
    }();
    return table;
}

} // namespace

CffFontFile* CffFontFile::fromBuffer(const char* data, int32_t length) {
    auto* file = new CffFontFile(data, length, false);
    if (!file->parse()) {
        delete file;
        return nullptr;
    }
    return file;
}

// Null covers both an unreadable file and one that does not parse.
CffFontFile* CffFontFile::fromFile(const char* path) {
    int32_t length = 0;
    char* block = readFontFile(path, &length);
    if (!block) return nullptr;
    auto* file = new CffFontFile(block, length, true);
    if (!file->parse()) {
        delete file;
        return nullptr;
    }
    return file;
}

CffFontFile::~CffFontFile() {
    delete fontName;
    // Set only for an encoding read from the font. The predefined tables are shared and must not
    // be freed.
    if (ownedEncoding) {
        for (int i = 0; i < 256; ++i) freeMemory(const_cast<char*>(ownedEncoding[i]));
        freeMemory(ownedEncoding);
    }
}

bool CffFontFile::parse() {
    ok = true;
    // The header check below reads data[0], so empty input has to leave first.
    if (length <= 0) return false;
    // Some producers put one byte in front of the header.
    if (data[0] != 1) {
        // Offsets in the font count from the header, so moving the start once corrects them for
        // all later reads.
        ++data;
        --length;
    }
    // Byte 2 of the header is its size, and the name index follows directly.
    int32_t headerSize = readU8(2, &ok);
    if (!ok) return false;
    readIndex(headerSize, &nameIndex);
    if (!ok) return false;
    readIndex(nameIndex.end, &topDictIndex);
    if (!ok) return false;
    readIndex(topDictIndex.end, &stringIndex);
    if (!ok) return false;
    readIndex(stringIndex.end, &globalSubrIndex);
    if (!ok) return false;

    int64_t start = 0, size = 0;
    // Only entry 0 of the name and top DICT indexes is used, so a set of several fonts gives its
    // first.
    indexEntry(nameIndex, 0, &start, &size);
    if (!ok) return false;
    fontName = new ByteString(reinterpret_cast<const char*>(data + start), static_cast<int32_t>(size));

    indexEntry(topDictIndex, 0, &start, &size);
    if (!ok) return false;
    readDict(start, start + size, [this](int32_t op) {
        // Kept because the first operator decides at the end of parse whether an encoding is read.
        if (topDict.firstOperator < 0) topDict.firstOperator = op;
        // A missing or non-numeric operand reads as 0.
        auto arg = [this](int i) { return operandCount > i && operands[i].isNumber ? operands[i].value : 0.0; };
        switch (op) {
        case opCharset: topDict.charsetOffset = toOffset(arg(0)); break;
        case opEncoding: topDict.encodingOffset = toOffset(arg(0)); break;
        case opCharStrings: topDict.charStringsOffset = toOffset(arg(0)); break;
        case opPrivate:
            // The size comes before the offset in this operator.
            topDict.privateSize = toOffset(arg(0));
            topDict.privateOffset = toOffset(arg(1));
            break;
        case opFDArray: topDict.fdArrayOffset = toOffset(arg(0)); break;
        case opFDSelect: topDict.fdSelectOffset = toOffset(arg(0)); break;
        default: break;
        }
    });
    if (!ok) return false;

    if (isCIDKeyed()) {
        if (topDict.fdArrayOffset > 0) {
            Index fdArray;
            readIndex(topDict.fdArrayOffset, &fdArray);
            if (!ok) return false;
            for (int32_t i = 0; i < fdArray.count; ++i) {
                indexEntry(fdArray, i, &start, &size);
                if (!ok) return false;
                // Reset for each font DICT, so one without a private DICT does not reuse the
                // values of the one before; zeros make readPrivateDict return at once.
                int64_t privateSize = 0, privateOffset = 0;
                readDict(start, start + size, [&](int32_t op) {
                    if (op != opPrivate) return;
                    if (operandCount < 2) {
                        ok = false;
                        return;
                    }
                    privateSize = toOffset(operands[0].value);
                    privateOffset = toOffset(operands[1].value);
                });
                if (!ok) return false;
                // Called after readDict has returned, not from the callback, because both use the
                // same operand array.
                readPrivateDict(privateOffset, privateSize);
                if (!ok) return false;
            }
        }
    } else {
        readPrivateDict(topDict.privateOffset, topDict.privateSize);
        if (!ok) return false;
    }

    if (topDict.charStringsOffset <= 0) return false;
    readIndex(topDict.charStringsOffset, &charStrings);
    // Glyph 0 (.notdef) is in every font: a program without glyphs has nothing to give, and the tables
    // sized by the glyph count would be empty.
    if (!ok || charStrings.count <= 0) return false;

    // The glyph count is known from here on; the selection, charset and encoding readers depend on
    // it.
    if (isCIDKeyed()) {
        readFDSelect();
        if (!ok) return false;
    }
    readCharset();
    if (!ok) return false;
    // Fonts that begin with either of these operators skip the encoding, and encodingTable is not
    // set here.
    if (topDict.firstOperator != opROS && topDict.firstOperator != opSyntheticBase) {
        readEncoding();
        if (!ok) return false;
    }
    return true;
}

// Records where an index lies and checks its total extent. With count 2 and 1-byte offsets at
// position 100, the offsets are at 103 to 105 and base is 105, so offset 1 means the first data
// byte at 106.
void CffFontFile::readIndex(int64_t position, Index* index) {
    *index = Index();
    index->position = position;
    index->count = readU16(position, &ok);
    if (!ok) return;
    if (index->count == 0) {
        // An empty index is only its count field, so the next structure starts two bytes on.
        index->base = index->end = position + 2;
        return;
    }
    index->offsetSize = readU8(position + 2, &ok);
    if (!ok) return;
    if (index->offsetSize < 1 || index->offsetSize > 4) {
        ok = false;
        return;
    }
    // Offsets count from the byte before the data.
    index->base = position + 2 + int64_t(index->count + 1) * index->offsetSize;
    if (index->base >= length) {
        ok = false;
        return;
    }
    // The offset array has count + 1 entries; the last one marks the end of the data.
    uint32_t last = readUVar(position + 3 + int64_t(index->count) * index->offsetSize, index->offsetSize, &ok);
    if (!ok) return;
    index->end = index->base + last;
    if (index->end > length) ok = false;
}

// Finds entry i between its own offset and the next. The index must have been read successfully:
// readIndex keeps its end within the data, and the check here keeps the entry within that end. An
// empty entry is valid, while a bad one clears ok and leaves both results 0.
void CffFontFile::indexEntry(const Index& index, int32_t i, int64_t* start, int64_t* entryLength) {
    *start = 0;
    *entryLength = 0;
    if (i < 0 || i >= index.count) {
        ok = false;
        return;
    }
    int64_t offsetPos = index.position + 3 + int64_t(i) * index.offsetSize;
    uint32_t first = readUVar(offsetPos, index.offsetSize, &ok);
    uint32_t next = readUVar(offsetPos + index.offsetSize, index.offsetSize, &ok);
    if (!ok) return;
    int64_t begin = index.base + first, end = index.base + next;
    if (begin > index.end || end < begin || end > index.end) {
        ok = false;
        return;
    }
    *start = begin;
    *entryLength = end - begin;
}

// Collects operands until an operator byte arrives, hands the operator to the callback, then
// empties the array. Operands are valid only during that callback. A callback can stop the loop by
// clearing ok.
template <class OnOperator>
void CffFontFile::readDict(int64_t start, int64_t end, OnOperator onOperator) {
    operandCount = 0;
    int64_t pos = start;
    while (pos < end && ok) {
        int32_t b = readU8(pos++, &ok);
        if (!ok) return;
        Operand operand{true, false, 0.0};
        if (b == 28) {
            operand.value = readS16(pos, &ok);
            pos += 2;
        } else if (b == 29) {
            operand.value = static_cast<int32_t>(readU32(pos, &ok));
            pos += 4;
        } else if (b == 30) {
            operand.isReal = true;
            operand.value = readReal(&pos);
        } else if (b >= 32 && b <= 246) {
            // One byte covers -107 to 107; byte 139 is 0.
            operand.value = b - 139;
        } else if (b >= 247 && b <= 250) {
            // Two bytes cover 108 to 1131: 247 0 gives 108, and 250 255 gives 768 + 255 + 108. The
            // next branch mirrors this for -108 to -1131.
            operand.value = (b - 247) * 256 + readU8(pos++, &ok) + 108;
        } else if (b >= 251 && b <= 254) {
            operand.value = -(b - 251) * 256 - readU8(pos++, &ok) - 108;
        } else {
            // Bytes outside the number ranges count as operators, reserved ones such as 31 and 255
            // too, so they also clear the operands.
            int32_t op = b;
            if (b == 12) op = 3072 + readU8(pos++, &ok);
            if (!ok) return;
            onOperator(op);
            operandCount = 0;
            continue;
        }
        if (!ok) return;
        // Operands beyond the array are dropped, but their bytes are still consumed so that
        // reading stays in step.
        if (operandCount < maxOperands) operands[operandCount++] = operand;
    }
}

// Turns each half byte into text, high half first, until the half byte F. Bytes 1A 5F give "1.5".
// Leaves pos behind the byte that holds the end mark.
double CffFontFile::readReal(int64_t* pos) {
    static const char nibbleText[16][3] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                           "8", "9", ".", "E", "E-", "", "-", ""};
    char text[maxRealLength + 3];
    int n = 0;
    for (;;) {
        int32_t b = readU8((*pos)++, &ok);
        if (!ok) return 0;
        for (int shift = 4; shift >= 0; shift -= 4) {
            int nibble = (b >> shift) & 0x0F;
            if (nibble == 0x0F) {
                // Decimal text, read without the locale's decimal point.
                double value = 0;
                // Text that is not a number leaves value at 0 and does not fail the parse.
                std::from_chars(text, text + n, value, std::chars_format::general);
                return value;
            }
            for (const char* c = nibbleText[nibble]; *c; ++c) {
                if (n >= maxRealLength) {
                    ok = false;
                    return 0;
                }
                text[n++] = *c;
            }
        }
    }
}

// Zero size or offset means there is no private DICT, which is no error. Its operators are
// ignored, so reading it only tests that it lies in the data and decodes.
void CffFontFile::readPrivateDict(int64_t offset, int64_t size) {
    if (size == 0 || offset == 0) return;
    if (!checkRegion(offset, size)) {
        ok = false;
        return;
    }
    readDict(offset, offset + size, [](int32_t) {});
}

// Gives each glyph its font DICT number. Glyphs start at 0, and that stays when there is no table
// or its format is neither 0 nor 3.
void CffFontFile::readFDSelect() {
    int32_t count = charStrings.count;
    fdSelect.assign(static_cast<size_t>(count), 0);
    if (topDict.fdSelectOffset <= 0) return;
    int64_t pos = topDict.fdSelectOffset;
    int32_t format = readU8(pos, &ok);
    if (!ok) return;
    if (format == 0) {
        // The copy below takes one byte per glyph in one go, so the whole region is checked first.
        if (!checkRegion(pos + 1, count)) {
            ok = false;
            return;
        }
        std::memcpy(fdSelect.data(), data + pos + 1, static_cast<size_t>(count));
    } else if (format == 3) {
        int32_t ranges = readU16(pos + 1, &ok);
        int32_t first = readU16(pos + 3, &ok);
        // Skips the format, the range count and the first glyph number, which are already read.
        pos += 5;
        for (int32_t r = 0; r < ranges && ok; ++r) {
            int32_t fd = readU8(pos, &ok);
            int32_t next = readU16(pos + 1, &ok);
            pos += 3;
            if (!ok) return;
            // Keeps the ranges ascending and the writes inside fdSelect.
            if (next < first || next > count) {
                ok = false;
                return;
            }
            for (int32_t g = first; g < next; ++g) fdSelect[static_cast<size_t>(g)] = static_cast<uint8_t>(fd);
            // The end of a range is the start of the next. With first 0, font DICT 2 and next 5,
            // glyphs 0 to 4 get 2 and the next range begins at 5.
            first = next;
        }
    }
}

// Gives each glyph its SID, or its CID in a CID-keyed font. Offsets 0 to 2 are not positions but
// choose a predefined charset.
void CffFontFile::readCharset() {
    int32_t count = charStrings.count;
    charset.assign(static_cast<size_t>(count), 0);
    int64_t offset = topDict.charsetOffset;
    if (offset >= 0 && offset <= 2) {
        // The predefined charsets are shorter than many fonts: glyphs past their end keep SID 0.
        const uint16_t* table = offset == 1 ? cffExpertCharset : offset == 2 ? cffExpertSubsetCharset : nullptr;
        int32_t tableCount = offset == 1   ? cffExpertCharsetCount
                             : offset == 2 ? cffExpertSubsetCharsetCount
                                           : cffIsoAdobeCharsetCount;
        // The charset for offset 0 has no table, because there the SID equals the glyph number.
        for (int32_t g = 0; g < count && g < tableCount; ++g)
            charset[static_cast<size_t>(g)] = table ? table[g] : static_cast<uint16_t>(g);
        return;
    }
    int32_t format = readU8(offset, &ok);
    int64_t pos = offset + 1;
    // Glyph 0 has no entry in the data and keeps 0.
    int32_t g = 1;
    if (format == 0) {
        for (; g < count && ok; ++g, pos += 2) charset[static_cast<size_t>(g)] = static_cast<uint16_t>(readU16(pos, &ok));
    } else if (format == 1 || format == 2) {
        while (g < count && ok) {
            int32_t sid = readU16(pos, &ok);
            int32_t more = format == 1 ? readU8(pos + 2, &ok) : readU16(pos + 2, &ok);
            pos += format == 1 ? 3 : 4;
            // A range holds its first value and more further ones: 34 with more 2 gives 34, 35 and
            // 36 to three glyphs. The test on g stops a range that runs past the last glyph.
            for (int32_t k = 0; k <= more && g < count && ok; ++k, ++g)
                charset[static_cast<size_t>(g)] = static_cast<uint16_t>(sid + k);
        }
    }
    if (!ok) charset.clear();
}

// SIDs below the standard count name built-in strings, and the rest index the font's own strings
// from 0. An unknown SID gives an empty string without an error; only broken offsets clear readOk.
ByteString CffFontFile::stringForSID(int32_t sid, bool* readOk) const {
    if (sid >= 0 && sid < cffStandardStringCount) return ByteString(cffStandardStrings[sid]);
    int32_t i = sid - cffStandardStringCount;
    if (i < 0 || i >= stringIndex.count) return ByteString();
    int64_t offsetPos = stringIndex.position + 3 + int64_t(i) * stringIndex.offsetSize;
    bool good = true;
    uint32_t first = readUVar(offsetPos, stringIndex.offsetSize, &good);
    uint32_t next = readUVar(offsetPos + stringIndex.offsetSize, stringIndex.offsetSize, &good);
    int64_t begin = stringIndex.base + first, end = stringIndex.base + next;
    if (!good || begin > stringIndex.end || end < begin || end > stringIndex.end) {
        *readOk = false;
        return ByteString();
    }
    int64_t n = end - begin;
    if (n > maxStringLength) n = maxStringLength;
    return ByteString(reinterpret_cast<const char*>(data + begin), static_cast<int32_t>(n));
}

void CffFontFile::readEncoding() {
    int64_t offset = topDict.encodingOffset;
    if (offset == 0) {
        encodingTable = standardEncoding;
        return;
    }
    if (offset == 1) {
        encodingTable = expertEncodingNames();
        return;
    }
    ownedEncoding = static_cast<const char**>(allocArray(256, sizeof(char*)));
    // Cleared first because assign frees whatever a slot holds.
    for (int i = 0; i < 256; ++i) ownedEncoding[i] = nullptr;
    encodingTable = ownedEncoding;
    int32_t count = charStrings.count;
    auto assign = [&](int32_t code, int32_t sid) {
        if (code < 0 || code > 255) return;
        ByteString glyphName = stringForSID(sid, &ok);
        // A code can be assigned more than once, for instance by a supplement; the later name
        // replaces the earlier one.
        freeMemory(const_cast<char*>(ownedEncoding[code]));
        ownedEncoding[code] = copyCString(glyphName.cString());
    };
    int32_t formatByte = readU8(offset, &ok);
    if (!ok) return;
    int64_t pos = offset + 1;
    // The low seven bits are the format and the top bit announces supplements, so 0x81 is format 1
    // with supplements.
    int32_t format = formatByte & 0x7F;
    if (format == 0) {
        int32_t n = readU8(pos++, &ok);
        for (int32_t g = 1; g <= n && ok; ++g) {
            int32_t code = readU8(pos++, &ok);
            // Codes for glyphs the font does not have are still read, so that pos ends up at the
            // supplements.
            if (ok && g < count) assign(code, charsetEntry(g));
        }
    } else if (format == 1) {
        int32_t ranges = readU8(pos++, &ok);
        int32_t g = 1;
        for (int32_t r = 0; r < ranges && ok; ++r) {
            int32_t first = readU8(pos, &ok);
            int32_t more = readU8(pos + 1, &ok);
            pos += 2;
            // With first 65 and more 2, codes 65, 66 and 67 go to the next three glyphs. Codes
            // above 255 end the range.
            for (int32_t k = 0; k <= more && ok && g < count && first + k < 256; ++k, ++g)
                assign(first + k, charsetEntry(g));
        }
    }
    if (ok && (formatByte & 0x80)) {
        int32_t supplements = readU8(pos++, &ok);
        for (int32_t s = 0; s < supplements && ok; ++s, pos += 3) {
            // A supplement is one code byte and a two-byte SID. It names the glyph directly, not
            // through the charset.
            int32_t code = readU8(pos, &ok);
            int32_t sid = readU16(pos + 1, &ok);
            if (ok) assign(code, sid);
        }
    }
}

// Inverts the charset: glyphs with CIDs 0, 5 and 9 give a table of length 10 with 1 at index 5 and
// 2 at index 9. Unused CIDs map to glyph 0, and of several glyphs with one CID the last wins. The
// table is not kept here, so it belongs to the caller. A font that is not CID-keyed gives null and
// length 0.
uint16_t* CffFontFile::getCIDToGIDMap(int32_t* outLength) const {
    *outLength = 0;
    if (!isCIDKeyed()) return nullptr;
    int32_t maxCid = 0;
    for (uint16_t cid : charset)
        if (cid > maxCid) maxCid = cid;
    int32_t n = maxCid + 1;
    auto* table = static_cast<uint16_t*>(allocArray(n, sizeof(uint16_t)));
    std::memset(table, 0, sizeof(uint16_t) * static_cast<size_t>(n));
    for (size_t g = 0; g < charset.size(); ++g) table[charset[g]] = static_cast<uint16_t>(g);
    *outLength = n;
    return table;
}
