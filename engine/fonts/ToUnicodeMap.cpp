/*
 * Builds maps from character codes to Unicode values out of hexadecimal text files, CMap text or a
 * 256-entry array, and keeps recently used ones in a small cache. CMap text goes through
 * parseText, which hands entries to add and follows usecmap through useCMap, one level deeper per
 * file. A code with one value lives in table; a code with several lives in multi, found through
 * multiIndex, with its table entry held at 0. The lookup in map depends on that split, so add and
 * set go through setMulti and clearMulti. Lifetime is by reference count, which the cache shares
 * with its callers.
 */
#include "engine/fonts/ToUnicodeMap.h"

#include <algorithm>
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/core/FileHelpers.h"
#include "engine/fonts/CMapTokens.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontPaths.h"
#include "engine/fonts/TokenReader.h"
#include "engine/stream/FileSourceStream.h"

using namespace cmaptokens;

namespace {

// Compares characters directly, so bytes above 127, which may be negative as char, need no cast as
// they would with isspace.
bool isFieldSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The line without the white space around it (and without the line end that readTextLine keeps).
char* trimmed(char* line) {
    while (isFieldSeparator(*line))
        ++line;
    size_t n = std::strlen(line);
    while (n > 0 && isFieldSeparator(line[n - 1]))
        line[--n] = '\0';
    return line;
}

// Splits line at white space into at most maxFields fields (the line is changed).
int splitFields(char* line, char** fields, int maxFields) {
    // Fields point into line itself, so they last only as long as that buffer. Text after the last
    // wanted field is ignored.
    int count = 0;
    char* p = line;
    while (*p && count < maxFields) {
        while (*p && isFieldSeparator(*p))
            ++p;
        if (!*p) break;
        fields[count++] = p;
        while (*p && !isFieldSeparator(*p))
            ++p;
        // Ends the field in place and steps past the separator. At the end of the line p stays on
        // the NUL, which stops the outer loop.
        if (*p) *p++ = '\0';
    }
    return count;
}

bool parseHexField(const char* field, uint32_t* value) {
    return parseHex(field, static_cast<int>(std::strlen(field)), value);
}

} // namespace

// The map owns tag, which may be null, and deletes it in the destructor.
ToUnicodeMap::ToUnicodeMap(ByteString* tag, uint32_t length) : tag(tag), table(length, 0) {}

ToUnicodeMap::~ToUnicodeMap() {
    delete tag;
}

void ToUnicodeMap::release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Testing the counter in a separate step could let two threads both see zero.
    if (refCount.fetch_sub(1) == 1) delete this;
}

bool ToUnicodeMap::matches(const ByteString& otherTag) const {
    // A map without a tag matches nothing, so maps made by fromTable or fromCMapText cannot be
    // found through the cache.
    return tag && tag->compare(otherTag) == 0;
}

ToUnicodeMap* ToUnicodeMap::fromTable(const uint32_t values[256]) {
    ToUnicodeMap* map = new ToUnicodeMap(nullptr, 256);
    std::copy(values, values + 256, map->table.begin());
    return map;
}

// The tag is a copy of collection, so the caller keeps its string. In the plain format the line
// index is the CID: the third line gives the value of CID 2.
ToUnicodeMap* ToUnicodeMap::fromCidFile(const char* path, const ByteString& collection) {
    FILE* file = openRegularFile(path);
    if (!file) {
        reportError(-1, "Couldn't open CID-to-Unicode file '{0:s}'", path);
        return nullptr;
    }
    // Adobe's CID-to-Unicode resources (Adobe-Japan1-UCS2 and the like) are CMaps from CIDs as 2-byte
    // codes to UTF-16: a file that starts as PostScript is read as one.
    int first = std::fgetc(file);
    while (first == ' ' || first == '\t' || first == '\r' || first == '\n') first = std::fgetc(file);
    // The peek consumed at least one byte, so both readers start again from the beginning of the
    // file.
    std::rewind(file);
    if (first == '%' || first == '/') {
        // Starts with no codes, since add enlarges the table as entries arrive. The 16 passed to
        // parseText means source codes of exactly four hex digits.
        ToUnicodeMap* map = new ToUnicodeMap(new ByteString(collection), 0);
        FileSourceStream stream(file, 0, false, 0, nullptr);
        try {
            map->parseText(&stream, 16, 0);
        } catch (...) {
            std::fclose(file);
            // The count is still 1 here, so this deletes the half-filled map before the exception
            // goes on.
            map->release();
            throw;
        }
        std::fclose(file);
        return map;
    }
    std::vector<uint32_t> values;
    values.reserve(32768);
    char line[64];
    while (readTextLine(line, sizeof line, file)) {
        uint32_t u;
        if (!parseHexField(trimmed(line), &u) || u > maxCode) {
            reportError(-1, "Bad line ({0:d}) in CID-to-Unicode file '{1:s}'",
                        static_cast<int>(values.size()), path);
            // A bad line still takes up its CID as "no value"; skipping it would shift every later
            // CID down by one.
            u = 0;
        }
        values.push_back(u);
    }
    std::fclose(file);
    ToUnicodeMap* map = new ToUnicodeMap(new ByteString(collection), 0);
    map->table = std::move(values);
    return map;
}

// Codes may come in any order here, because each line names its own code. The path becomes the
// tag, so a cache lookup for this map must use the same path.
ToUnicodeMap* ToUnicodeMap::fromUnicodeFile(const char* path) {
    FILE* file = openRegularFile(path);
    if (!file) {
        reportError(-1, "Couldn't open Unicode-to-Unicode file '{0:s}'", path);
        return nullptr;
    }
    ToUnicodeMap* map = new ToUnicodeMap(new ByteString(path), 4096);
    uint32_t highest = 0;
    bool any = false;
    char line[256];
    int lineNumber = 0;
    while (readTextLine(line, sizeof line, file)) {
        ++lineNumber;
        char* fields[1 + maxValues];
        int fieldCount = splitFields(line, fields, 1 + maxValues);
        uint32_t code;
        if (fieldCount < 1 || !parseHexField(fields[0], &code) || code > maxCode) {
            reportError(-1, "Bad line ({0:d}) in Unicode-to-Unicode file '{1:s}'", lineNumber, path);
            continue;
        }
        uint32_t values[maxValues];
        int count = 0;
        for (int i = 1; i < fieldCount; ++i) {
            if (!parseHexField(fields[i], &values[count]) || values[count] > maxCode) {
                reportError(-1, "Bad value ({0:d}) in Unicode-to-Unicode file '{1:s}'", lineNumber, path);
                // Values read before the bad one are kept, so "0041 0061 zz" still maps 0x41 to
                // 0x61. With none before it, the count test below rejects the line.
                break;
            }
            ++count;
        }
        if (count == 0) {
            reportError(-1, "Bad line ({0:d}) in Unicode-to-Unicode file '{1:s}'", lineNumber, path);
            continue;
        }
        if (code >= map->table.size()) {
            size_t size = map->table.size();
            // Doubles until code is a valid index: 0x5000 takes 4096 through 8192 and 16384 to
            // 32768. The size starts above zero, without which the loop would not end.
            while (size <= code)
                size *= 2;
            map->table.resize(size, 0);
        }
        map->set(code, values, count);
        highest = std::max(highest, code);
        any = true;
    }
    std::fclose(file);
    // Cuts the spare room away, so length() is the highest mapped code plus one, or 0 when no line
    // was good.
    map->table.resize(any ? highest + 1 : 0);
    return map;
}

ToUnicodeMap* ToUnicodeMap::fromCMapText(Stream* text, int codeBits) {
    ToUnicodeMap* map = new ToUnicodeMap(nullptr, 256);
    try {
        map->parseCMapText(text, codeBits);
    } catch (...) {
        // Nobody else has seen the map yet, so it can be deleted directly whatever its reference
        // count.
        delete map;
        throw;
    }
    return map;
}

void ToUnicodeMap::parseCMapText(Stream* text, int codeBits) {
    parseText(text, codeBits, 0);
}

// Slides a window of two tokens over the text, because operators follow their operands: in "/Name
// usecmap" the name is in previous when the operator is in current. The count before beginbfchar
// or beginbfrange is not used; blocks run to their end keyword or the end of the input. Later
// entries replace earlier ones for the same code.
void ToUnicodeMap::parseText(Stream* text, int codeBits, int depth) {
    // Codes of 1 to 4 bytes only.
    if (codeBits < 8 || codeBits > 32 || codeBits % 8 != 0) {
        reportError(-1, "Unsupported ToUnicode code size {0:d}", codeBits);
        return;
    }
    const int digits = codeBits / 4;
    // A source code must have the full width: with codeBits 16, <0041> is taken and <41> is
    // refused.
    auto sourceCode = [digits](const char* token, int length, uint32_t* code) {
        const char* d;
        int n;
        return hexString(token, length, &d, &n) && n == digits && parseHex(d, n, code);
    };

    TokenReader reader(readStreamChar, text);
    char previous[tokenSize], current[tokenSize], third[tokenSize];
    int previousLength, currentLength, thirdLength;
    bool havePrevious = reader.getToken(previous, tokenSize, &previousLength);
    while (havePrevious && reader.getToken(current, tokenSize, &currentLength)) {
        if (std::strcmp(current, "usecmap") == 0) {
            if (previous[0] == '/') useCMap(previous + 1, codeBits, depth);
            // The operator used up both tokens of the window, so it is refilled before the loop
            // reads the next current. The two block branches do the same, as they reuse these
            // buffers.
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else if (std::strcmp(current, "beginbfchar") == 0) {
            while (reader.getToken(previous, tokenSize, &previousLength)) {
                if (std::strcmp(previous, "endbfchar") == 0) break;
                // An end keyword in place of the destination also closes the block; reading on
                // would take the operators after it for entries.
                if (!reader.getToken(current, tokenSize, &currentLength) ||
                    std::strcmp(current, "endbfchar") == 0) {
                    reportError(-1, "Illegal entry in bfchar block in ToUnicode CMap");
                    break;
                }
                uint32_t code;
                const char* d;
                int n;
                if (!sourceCode(previous, previousLength, &code) ||
                    !hexString(current, currentLength, &d, &n)) {
                    reportError(-1, "Illegal entry in bfchar block in ToUnicode CMap");
                    continue;
                }
                add(code, d, n, 0);
            }
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else if (std::strcmp(current, "beginbfrange") == 0) {
            while (reader.getToken(previous, tokenSize, &previousLength)) {
                if (std::strcmp(previous, "endbfrange") == 0) break;
                if (!reader.getToken(current, tokenSize, &currentLength) ||
                    std::strcmp(current, "endbfrange") == 0 ||
                    !reader.getToken(third, tokenSize, &thirdLength) ||
                    std::strcmp(third, "endbfrange") == 0) {
                    reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
                    break;
                }
                uint32_t first, last;
                const char* d;
                int n;
                bool codesOk =
                    sourceCode(previous, previousLength, &first) && sourceCode(current, currentLength, &last);
                // The array form lists a destination per code: <0010> <0012> [<0041> <0058>
                // <0061>] maps 0x10, 0x11 and 0x12 to 0x41, 0x58 and 0x61.
                if (codesOk && std::strcmp(third, "[") == 0) {
                    // One destination per code; entries past the last code are read and dropped.
                    uint64_t code = first;
                    while (reader.getToken(third, tokenSize, &thirdLength) && std::strcmp(third, "]") != 0) {
                        if (code <= last) {
                            if (hexString(third, thirdLength, &d, &n))
                                add(static_cast<uint32_t>(code), d, n, 0);
                            else
                                reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
                        }
                        // Advances for an unreadable entry too, so the destinations after it keep
                        // their codes.
                        ++code;
                    }
                } else if (codesOk && hexString(third, thirdLength, &d, &n)) {
                    if (last > maxCode) last = maxCode + 1; // the codes past the bound are refused once
                    // The distance from first is the offset: <0041> <0043> <0061> gives 0x41 to
                    // 0x61, 0x42 to 0x62 and 0x43 to 0x63. A range whose last code is below its
                    // first adds nothing.
                    for (uint64_t code = first; code <= last; ++code)
                        add(static_cast<uint32_t>(code), d, n, static_cast<uint32_t>(code - first));
                } else {
                    reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
                }
            }
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else {
            // The extra byte carries the terminating NUL along.
            std::memcpy(previous, current, static_cast<size_t>(currentLength) + 1);
            previousLength = currentLength;
        }
    }
}

// Parses the named CMap into this same map, so entries that follow usecmap in the calling text
// override the inherited ones. The caller's codeBits still applies, and codes of another width in
// the file are refused.
void ToUnicodeMap::useCMap(const char* name, int codeBits, int depth) {
    // Text given by the caller has depth 0, so up to eight files can nest. Without the bound a
    // CMap that names itself would recurse until the stack ran out.
    if (depth >= maxUseCMapDepth) {
        reportError(-1, "usecmap chain too deep at ToUnicode CMap '{0:s}'", name);
        return;
    }
    FILE* file = engineSettings ? engineSettings->findToUnicodeFile(ByteString(name)) : nullptr;
    if (!file) {
        reportError(-1, "Couldn't find ToUnicode CMap file for '{0:s}'", name);
        return;
    }
    FileSourceStream stream(file, 0, false, 0, nullptr);
    try {
        parseText(&stream, codeBits, depth + 1);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

void ToUnicodeMap::add(uint32_t code, const char* digits, int digitCount, uint32_t offset) {
    if (code > maxCode) {
        reportError(-1, "ToUnicode code {0:ux} out of range", code);
        return;
    }
    // Grows to the next multiple of 256 above code: 0x1234 gives 0x1300. The range check above
    // keeps the sum from overflowing.
    if (code >= table.size()) table.resize((code + 256) & ~0xFFu, 0);

    if (digitCount <= 4) {
        uint32_t value;
        // The sum is taken in 64 bits, so a large offset cannot wrap round to a small,
        // valid-looking value. A refused entry leaves the code's earlier mapping in place.
        if (!parseHex(digits, digitCount, &value) || value + static_cast<uint64_t>(offset) > maxCode) {
            reportError(-1, "Illegal entry in ToUnicode CMap");
            return;
        }
        // Needed above all when the new value is 0: map would then fall through to the old multi
        // entry.
        clearMulti(code);
        table[code] = value + offset;
        return;
    }
    uint32_t values[maxValues];
    // Each group of four digits is one value, and digits left over after the last whole group are
    // dropped. <00660069> gives 0x66 and 0x69.
    int count = std::min(digitCount / 4, maxValues);
    for (int i = 0; i < count; ++i) {
        if (!parseHex(digits + 4 * i, 4, &values[i])) {
            reportError(-1, "Illegal entry in ToUnicode CMap");
            // Holds the place of the bad group, so the other values keep their positions.
            values[i] = 0;
        }
    }
    if (values[count - 1] + static_cast<uint64_t>(offset) > maxCode) {
        reportError(-1, "Illegal entry in ToUnicode CMap");
        return;
    }
    // Ranges count up in the last value alone: with offset 1, 0x66 0x69 becomes 0x66 0x6A.
    values[count - 1] += offset;
    setMulti(code, values, count);
}

void ToUnicodeMap::set(uint32_t code, const uint32_t* values, int count) {
    // Unlike add, this does not enlarge the table: codes beyond it are ignored, and an empty value
    // list leaves the old mapping.
    if (code >= table.size() || count < 1) return;
    if (count == 1) {
        clearMulti(code);
        table[code] = values[0];
    } else {
        setMulti(code, values, count);
    }
}

// Requires code to be below the table size, which both callers ensure. Values past maxValues are
// cut off.
void ToUnicodeMap::setMulti(uint32_t code, const uint32_t* values, int count) {
    MultiEntry entry{code, {}, std::min(count, maxValues)};
    std::copy(values, values + entry.count, entry.values);
    auto found = multiIndex.find(code);
    if (found != multiIndex.end()) {
        multi[found->second] = entry;
    } else {
        // The size before push_back is the index the new entry will get.
        multiIndex.emplace(code, multi.size());
        multi.push_back(entry);
    }
    // map looks at the table first, so a value left here would hide the entry just stored.
    table[code] = 0;
}

void ToUnicodeMap::clearMulti(uint32_t code) {
    auto found = multiIndex.find(code);
    if (found == multiIndex.end()) return;
    // The entry stays in the vector with no values; erasing it would shift the ones behind it and
    // make their positions in multiIndex wrong.
    multi[found->second].count = 0;
    multiIndex.erase(found);
}

// A nonzero table entry answers at once; a zero means either no value or several, and multiIndex
// tells which. Results longer than maxCount are cut, not refused.
int ToUnicodeMap::map(uint32_t code, uint32_t* values, int maxCount) const {
    if (code >= table.size() || maxCount < 1) return 0;
    if (table[code]) {
        values[0] = table[code];
        return 1;
    }
    auto found = multiIndex.find(code);
    if (found == multiIndex.end()) return 0;
    const MultiEntry& entry = multi[found->second];
    int count = std::min(entry.count, maxCount);
    std::copy(entry.values, entry.values + count, values);
    return count;
}

ToUnicodeMap* ToUnicodeMapCache::get(const ByteString& tag) {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] && slots[i]->matches(tag)) {
            ToUnicodeMap* found = slots[i];
            // Moves the hit to the front by shifting the slots before it back by one: A B C with a
            // hit on C becomes C A B. The cache's own reference moves with the pointer.
            for (size_t j = i; j > 0; --j)
                slots[j] = slots[j - 1];
            slots[0] = found;
            // This reference is the caller's, who must release it; the map then survives being
            // pushed out of the cache.
            found->addRef();
            return found;
        }
    }
    return nullptr;
}

// Does not look for a map with the same tag, so a caller should try get first. A cache without
// slots takes no reference.
void ToUnicodeMapCache::add(ToUnicodeMap* map) {
    if (slots.empty()) return;
    // Must come before the shift, which overwrites the last pointer.
    if (slots.back()) slots.back()->release();
    for (size_t j = slots.size() - 1; j > 0; --j)
        slots[j] = slots[j - 1];
    slots[0] = map;
    map->addRef();
}

void ToUnicodeMapCache::destroy() {
    for (auto& slot : slots) {
        if (slot) slot->release();
        // Cleared slots make a second call harmless, such as the destructor's after an explicit
        // destroy.
        slot = nullptr;
    }
}
