/*
 * Parses CMap text into a tree of 256-entry vectors and finds the CID of a code by walking that
 * tree one byte per level. Code space ranges build the levels and mappings then fill the last one,
 * so a range has to come before the mappings that rely on it. A usecmap statement fetches another
 * CMap through the cache, which may parse it in turn, and merges its tree into the current one. An
 * identity CMap has no vectors at all and is answered by arithmetic. The cache and its callers
 * each hold their own reference to a CMap.
 */
#include "engine/fonts/CMap.h"

#include <algorithm>
#include <memory>

#include "engine/core/ErrorReport.h"
#include "engine/fonts/CMapTokens.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/TokenReader.h"
#include "engine/stream/FileSourceStream.h"

using namespace cmaptokens;

namespace {

// A code of a CMap file: "<" 2..8 hex digits ">" with an even digit count (1 to 4 bytes).
bool parseCode(const char* token, int length, uint32_t* code, int* bytes) {
    const char* digits;
    int count;
    // "<8140>" has length 6 and 4 digits, so it gives code 0x8140 in 2 bytes. The byte count
    // matters as much as the value, since <20> and <0020> are different codes.
    if (!hexString(token, length, &digits, &count) || count < 2 || count % 2 != 0) return false;
    if (count / 2 > CMap::maxCodeBytes || !parseHex(digits, count, code)) return false;
    *bytes = count / 2;
    return true;
}

} // namespace

CMap::CMap(const ByteString& collection, const ByteString& name, bool identity)
    : collection(collection), name(name) {
    // The root has to exist before read runs, because ranges and mappings start at vectors[0]. An
    // empty list is what marks the identity case.
    if (!identity) vectors.emplace_back(Vector{});
}

CMap* CMap::makeIdentity(const ByteString& collection, const ByteString& name, int32_t writingMode) {
    CMap* cmap = new CMap(collection, name, true);
    cmap->writingMode = writingMode;
    return cmap;
}

// A file takes precedence over the built-in identity names, which are tried only when none is
// found. The caller owns the one reference of the result.
CMap* CMap::parse(CMapCache* cache, const ByteString& collection, const ByteString& name) {
    FILE* file = engineSettings ? engineSettings->findCMapFile(collection, name) : nullptr;
    if (!file) {
        if (name.compareCString("Identity") == 0 || name.compareCString("Identity-H") == 0)
            return makeIdentity(collection, name, 0);
        if (name.compareCString("Identity-V") == 0) return makeIdentity(collection, name, 1);
        reportError(-1, "Couldn't find '{0:t}' CMap file for '{1:t}' collection", &name, &collection);
        return nullptr;
    }
    // Declared before the stream, so the file is closed after the stream is gone, also when
    // parsing throws.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    FileSourceStream stream(file, 0, false, 0, nullptr);
    return parseStream(cache, collection, name, &stream);
}

// The name stays on the cache's parsing stack while read runs, which lets a nested useCMap see a
// loop. It is popped on both ways out, or later uses of that name would be taken for loops.
CMap* CMap::parseStream(CMapCache* cache, const ByteString& collection, const ByteString& name,
                        Stream* text) {
    CMap* cmap = new CMap(collection, name, false);
    if (cache) cache->parsing.push_back(name);
    try {
        cmap->read(cache, text);
    } catch (...) {
        if (cache) cache->parsing.pop_back();
        // Nobody else holds a reference yet, so it can be deleted directly.
        delete cmap;
        throw;
    }
    if (cache) cache->parsing.pop_back();
    return cmap;
}

// Slides a window of two tokens over the text. A handled statement reads a fresh previous token,
// so its operands are not looked at again.
void CMap::read(CMapCache* cache, Stream* text) {
    TokenReader reader(readStreamChar, text);
    char previous[tokenSize], current[tokenSize], third[tokenSize];
    int previousLength, currentLength, thirdLength;

    bool havePrevious = reader.getToken(previous, tokenSize, &previousLength);
    while (havePrevious && reader.getToken(current, tokenSize, &currentLength)) {
        if (std::strcmp(current, "usecmap") == 0) {
            // The name comes before its operator, as in "/Name usecmap", while /WMode comes before
            // its value. That is why one test looks at current and the other at previous.
            if (previous[0] == '/') useCMap(cache, previous + 1);
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else if (std::strcmp(previous, "/WMode") == 0) {
            uint32_t mode;
            writingMode = parseDecimal(current, &mode) && mode == 1 ? 1 : 0;
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else if (std::strcmp(current, "begincodespacerange") == 0) {
            while (reader.getToken(previous, tokenSize, &previousLength)) {
                if (std::strcmp(previous, "endcodespacerange") == 0) break;
                // An end keyword in the second place means an odd number of codes. It is already
                // consumed, so leaving the loop resumes right behind the block.
                if (!reader.getToken(current, tokenSize, &currentLength) ||
                    std::strcmp(current, "endcodespacerange") == 0) {
                    reportError(-1, "Illegal entry in codespacerange block in CMap");
                    break;
                }
                uint32_t low, high;
                int lowBytes, highBytes;
                if (parseCode(previous, previousLength, &low, &lowBytes) &&
                    parseCode(current, currentLength, &high, &highBytes) && lowBytes == highBytes)
                    addCodeSpaceRange(0, low, high, lowBytes);
            }
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else if (std::strcmp(current, "begincidchar") == 0) {
            while (reader.getToken(previous, tokenSize, &previousLength)) {
                if (std::strcmp(previous, "endcidchar") == 0) break;
                if (!reader.getToken(current, tokenSize, &currentLength) ||
                    std::strcmp(current, "endcidchar") == 0) {
                    reportError(-1, "Illegal entry in cidchar block in CMap");
                    break;
                }
                uint32_t code, cid;
                int bytes;
                if (!parseCode(previous, previousLength, &code, &bytes) || !parseDecimal(current, &cid)) {
                    reportError(-1, "Illegal entry in cidchar block in CMap");
                    // Both tokens of the bad entry are consumed, so the next pair still lines up.
                    continue;
                }
                addMapping(code, code, bytes, cid);
            }
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else if (std::strcmp(current, "begincidrange") == 0) {
            while (reader.getToken(previous, tokenSize, &previousLength)) {
                if (std::strcmp(previous, "endcidrange") == 0) break;
                if (!reader.getToken(current, tokenSize, &currentLength) ||
                    std::strcmp(current, "endcidrange") == 0 ||
                    !reader.getToken(third, tokenSize, &thirdLength) ||
                    std::strcmp(third, "endcidrange") == 0) {
                    reportError(-1, "Illegal entry in cidrange block in CMap");
                    break;
                }
                uint32_t first, last, cid;
                int firstBytes, lastBytes;
                if (parseCode(previous, previousLength, &first, &firstBytes) &&
                    parseCode(current, currentLength, &last, &lastBytes) && firstBytes == lastBytes &&
                    parseDecimal(third, &cid))
                    addMapping(first, last, firstBytes, cid);
            }
            havePrevious = reader.getToken(previous, tokenSize, &previousLength);
        } else {
            // The copied length includes the terminating zero, which the string comparisons need.
            std::memcpy(previous, current, static_cast<size_t>(currentLength) + 1);
            previousLength = currentLength;
        }
    }
}

// Looks for the target in this CMap's own collection. Each failure leaves this CMap as it is, and
// parsing goes on.
void CMap::useCMap(CMapCache* cache, const char* usedName) {
    ByteString used(usedName);
    if (!cache) {
        reportError(-1, "Can't resolve usecmap '{0:t}' in CMap '{1:t}'", &used, &name);
        return;
    }
    if (std::find_if(cache->parsing.begin(), cache->parsing.end(),
                     [&](const ByteString& n) { return n.compare(used) == 0; }) != cache->parsing.end()) {
        reportError(-1, "usecmap loop through CMap '{0:t}'", &used);
        return;
    }
    // The stack includes the CMap being read, so the outermost one counts as 1. Eight nested
    // levels below it are allowed, and a ninth is refused.
    if (static_cast<int>(cache->parsing.size()) > maxUseCMapDepth) {
        reportError(-1, "usecmap chain too deep at CMap '{0:t}'", &used);
        return;
    }
    CMap* other = cache->get(collection, used);
    if (!other) return;
    // An identity CMap has no root vector to merge from.
    if (!other->isIdentity()) mergeVector(0, *other, 0);
    // The merge copied the entries, so the reference from get is no longer needed.
    other->release();
}

// Growing the list can move its storage. Callers therefore keep indices or copies of entries
// across this call, not references.
int32_t CMap::newVector() {
    if (static_cast<int>(vectors.size()) >= maxVectors) {
        if (!vectorBoundReported) reportError(-1, "CMap '{0:t}' needs too many code vectors", &name);
        vectorBoundReported = true;
        return -1;
    }
    vectors.emplace_back(Vector{});
    return static_cast<int32_t>(vectors.size() - 1);
}

int32_t CMap::zeroVectorIndex() {
    if (zeroVector < 0) zeroVector = newVector();
    return zeroVector;
}

// An entry that holds a CID or points to the shared zero vector is redirected to a new vector, and
// such a CID is lost. A new vector is all zero, so it equals a copy of the shared one.
int32_t CMap::writableChild(uint32_t vector, int b) {
    Entry entry = vectors[vector][b];
    if (entry.isVector && static_cast<int32_t>(entry.value) != zeroVector)
        return static_cast<int32_t>(entry.value);
    int32_t created = newVector();
    if (created >= 0) vectors[vector][b] = {1, static_cast<uint32_t>(created)};
    return created;
}

// For <8140> to <9FFC>, root entries 0x81 to 0x9F become vectors; the bounds of the last byte are
// not recorded. Longer codes recurse with the same remaining bounds under each lead byte, so a
// range is a box per byte and not a numeric interval. False means that the vector bound was
// reached, with earlier entries left in place.
bool CMap::addCodeSpaceRange(uint32_t vector, uint32_t low, uint32_t high, int bytes) {
    // One-byte codes live directly in the current vector and need no level below it.
    if (bytes < 2) return true;
    int shift = 8 * (bytes - 1);
    uint32_t lowLead = low >> shift & 0xFF, highLead = high >> shift & 0xFF;
    uint32_t mask = (1u << shift) - 1;
    for (uint32_t b = lowLead; b <= highLead; ++b) {
        if (bytes == 2) {
            // The last level: the vector stays shared until a mapping writes into it.
            if (!vectors[vector][b].isVector) {
                int32_t zero = zeroVectorIndex();
                if (zero < 0) return false;
                vectors[vector][b] = {1, static_cast<uint32_t>(zero)};
            }
            continue;
        }
        int32_t child = writableChild(vector, static_cast<int>(b));
        if (child < 0) return false;
        if (!addCodeSpaceRange(static_cast<uint32_t>(child), low & mask, high & mask, bytes - 1))
            return false;
    }
    return true;
}

// Follows the leading bytes of first, then fills entries of the last vector. Only the low byte of
// last is used, so both codes must share their leading bytes. With <8140> <817E> 633, the vector
// under 0x81 gets 633 at 0x40 up to 695 at 0x7E.
void CMap::addMapping(uint32_t first, uint32_t last, int bytes, uint32_t firstCid) {
    uint32_t parent = 0, vector = 0;
    int viaByte = 0;
    for (int i = bytes - 1; i >= 1; --i) {
        int b = static_cast<int>(first >> (8 * i) & 0xFF);
        const Entry& entry = vectors[vector][b];
        if (!entry.isVector) {
            reportError(-1, "Invalid CID ({0:ux} [{1:d} bytes]) in CMap", first, bytes);
            return;
        }
        parent = vector;
        viaByte = b;
        vector = entry.value;
    }
    // Writing into the shared vector would map this code under every lead byte that points to it,
    // so this parent gets its own vector first. The root is never the shared one, so one-byte
    // codes skip this.
    if (static_cast<int32_t>(vector) == zeroVector) {
        int32_t copy = writableChild(parent, viaByte);
        if (copy < 0) return;
        vector = static_cast<uint32_t>(copy);
    }
    uint32_t lowByte = first & 0xFF, highByte = last & 0xFF;
    bool reported = false;
    for (uint32_t b = lowByte; b <= highByte; ++b) {
        Entry& entry = vectors[vector][b];
        // The code is also the start of longer codes; overwriting the entry would cut those off.
        if (entry.isVector) {
            if (!reported) reportError(-1, "Invalid CID ({0:ux} [{1:d} bytes]) in CMap", first, bytes);
            reported = true;
            continue;
        }
        // Summed in 64 bits so that a huge first CID saturates instead of wrapping to small ones.
        uint64_t cid = static_cast<uint64_t>(firstCid) + (b - lowByte);
        entry.value = static_cast<uint32_t>(std::min<uint64_t>(cid, UINT32_MAX));
    }
}

// Walks both trees in step. Vector indices mean something only within their own CMap, so the
// children are rebuilt here instead of having their indices copied.
bool CMap::mergeVector(uint32_t destination, const CMap& source, uint32_t sourceVector) {
    for (int i = 0; i < 256; ++i) {
        const Entry from = source.vectors[sourceVector][i];
        if (from.isVector) {
            if (static_cast<int32_t>(from.value) == source.zeroVector) {
                // An unmapped last level: a vector here too, with nothing to copy.
                if (!vectors[destination][i].isVector) {
                    int32_t zero = zeroVectorIndex();
                    if (zero < 0) return false;
                    vectors[destination][i] = {1, static_cast<uint32_t>(zero)};
                }
                continue;
            }
            // A CID held here gives way when the source has longer codes below the same byte. In
            // the opposite case, further down, the vector here stays and the collision is
            // reported.
            int32_t child = writableChild(destination, i);
            if (child < 0) return false;
            if (!mergeVector(static_cast<uint32_t>(child), source, from.value)) return false;
        } else if (from.value != 0) {
            // CID 0 is an unmapped entry of the used CMap: it leaves what this one already holds.
            if (vectors[destination][i].isVector)
                reportError(-1, "Collision in usecmap of '{0:t}'", &name);
            else
                vectors[destination][i].value = from.value;
        }
    }
    return true;
}

// Stops at the first entry that is not a vector, mapped or not, so an unmapped code gives CID 0
// but still tells the caller how far to advance. Input that ends inside a code gives 0 and
// consumes all of it.
uint32_t CMap::lookup(const unsigned char* bytes, int length, int* consumed) const {
    if (vectors.empty()) {
        if (length < 2) {
            *consumed = length > 0 ? length : 0;
            return 0;
        }
        *consumed = 2;
        // High byte first: bytes 0x12 0x34 give CID 0x1234.
        return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
    }
    uint32_t vector = 0;
    for (int i = 0; i < length; ++i) {
        const Entry& entry = vectors[vector][bytes[i]];
        if (!entry.isVector) {
            *consumed = i + 1;
            return entry.value;
        }
        vector = entry.value;
    }
    *consumed = length > 0 ? length : 0;
    return 0;
}

void CMap::release() {
    // fetch_sub returns the count before the decrement, so just one caller sees 1 and deletes.
    if (refCount.fetch_sub(1) == 1) delete this;
}

bool CMap::matches(const ByteString& otherCollection, const ByteString& otherName) const {
    return collection.compare(otherCollection) == 0 && name.compare(otherName) == 0;
}

CMap* CMapCache::get(const ByteString& collection, const ByteString& name) {
    if (slots[0] && slots[0]->matches(collection, name)) {
        slots[0]->addRef();
        return slots[0];
    }
    for (int i = 1; i < slotCount; ++i) {
        if (slots[i] && slots[i]->matches(collection, name)) {
            CMap* found = slots[i];
            // A hit in slot 2 turns a, b, c, d into c, a, b, d.
            for (int j = i; j > 0; --j)
                slots[j] = slots[j - 1];
            slots[0] = found;
            found->addRef();
            return found;
        }
    }
    // Parsing can re-enter this method through usecmap and reorder the slots, so they are not
    // touched until it returns. A failure is not cached and is tried again on the next call.
    CMap* cmap = CMap::parse(this, collection, name);
    if (!cmap) return nullptr;
    // Drops only the cache's reference; a CMap still in use elsewhere lives on.
    if (slots[slotCount - 1]) slots[slotCount - 1]->release();
    for (int j = slotCount - 1; j > 0; --j)
        slots[j] = slots[j - 1];
    slots[0] = cmap;
    // The reference from parse now belongs to the slot, and this one is the caller's.
    cmap->addRef();
    return cmap;
}

void CMapCache::destroy() {
    for (auto& slot : slots) {
        if (slot) slot->release();
        // Cleared so that the destructor can run destroy again without releasing twice.
        slot = nullptr;
    }
}
