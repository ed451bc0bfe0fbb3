#include "engine/fonts/EngineFont.h"

#include <unistd.h>

#include <cstring>

#include "engine/core/Memory.h"

FontSource FontSource::memory(char* data, int32_t length) {
    return FontSource{nullptr, false, std::shared_ptr<const char>(data, [](const char* p) { freeMemory(const_cast<char*>(p)); }),
                      length};
}

void FontSource::discard() const {
    if (deleteFile && fileName) unlink(fileName);
}

EngineFontFile::EngineFontFile(FontFileKeyBase* fileKey, const char* name, bool deleteOnDestroy)
    : key(fileKey), fileName(name ? name : ""), deleteFile(deleteOnDestroy) {}

EngineFontFile::~EngineFontFile() {
    if (deleteFile && fileName.length() > 0) unlink(fileName.cString());
    delete key;
}

EngineFont::EngineFont(EngineFontFile* program, const double* d, const double* m, bool aa)
    : file(program), antialias(aa) {
    file->addRef();
    for (int i = 0; i < 4; ++i) {
        deviceMatrix[i] = d[i];
        textMatrix[i] = m[i];
    }
}

EngineFont::~EngineFont() {
    freeMemory(cacheData);
    freeMemory(cacheTags);
    file->release();
}

bool EngineFont::matches(const EngineFontFile* program, const double* d, const double* m) const {
    if (program != file) return false;
    for (int i = 0; i < 4; ++i)
        if (deviceMatrix[i] != d[i] || textMatrix[i] != m[i]) return false;
    return true;
}

void EngineFont::initCache() {
    // Box extents in 64-bit: a wild box must not wrap into a small slot.
    int64_t w = int64_t(xMax) - xMin + 3, h = int64_t(yMax) - yMin + 3;
    if (w <= 0 || h <= 0) return;
    int64_t size = antialias ? w * h : ((w + 7) >> 3) * h;
    if (size > maxSlotSize) return;
    slotWidth = int32_t(w);
    slotHeight = int32_t(h);
    slotSize = size;
    setCount = size <= 256 ? 8 : size <= 512 ? 4 : size <= 1024 ? 2 : 1;
    // Body text at print resolutions shows a few hundred glyph images per font (each code at up to four
    // positions), far more than 64 slots: grow the sets while the slots stay within the budget. The slots
    // are touched only when filled.
    while (setCount < maxSets && int64_t(setCount) * 2 * cacheWays * size <= cacheBudget) setCount *= 2;
    int32_t slots = setCount * cacheWays;
    cacheData = static_cast<uint8_t*>(allocArray(slots, int32_t(slotSize)));
    cacheTags = static_cast<CacheTag*>(allocArray(slots, int32_t(sizeof(CacheTag))));
    for (int32_t i = 0; i < slots; ++i) {
        cacheTags[i] = CacheTag{0, 0, 0, uint32_t(i & 7), 0, 0, 0, 0, -1};
    }
}

int32_t EngineFont::setOf(int32_t code, int32_t fx, int32_t fy) const {
    // The sixteen positions of a code go to sixteen sets (when there are as many): in one set they would
    // evict each other from its eight ways.
    const uint32_t key =
        subpixelPositions() ? (uint32_t(code) << 4) + uint32_t(fy << 2) + uint32_t(fx) : uint32_t(code);
    return int32_t(key & uint32_t(setCount - 1));
}

bool EngineFont::getGlyph(int32_t code, int32_t fx, int32_t fy, GlyphBitmap* out) {
    if (!subpixelPositions()) fx = fy = 0;
    if (cacheData) {
        const int32_t set = setOf(code, fx, fy);
        CacheTag* tags = cacheTags + set * cacheWays;
        for (int32_t i = 0; i < cacheWays; ++i) {
            CacheTag& t = tags[i];
            if ((t.age & validBit) && t.code == code && t.fx == fx && t.fy == fy) {
                uint32_t hitAge = t.age & ~validBit;
                for (int32_t k = 0; k < cacheWays; ++k)
                    if (k != i && (tags[k].age & ~validBit) < hitAge) ++tags[k].age;
                t.age = validBit;
                out->x = t.x;
                out->y = t.y;
                out->width = t.width;
                out->height = t.height;
                out->antialiased = antialias;
                out->data = cacheData + int64_t(t.slot) * slotSize;
                out->ownsData = false;
                return true;
            }
        }
    }
    GlyphBitmap made;
    if (!makeGlyph(code, fx, fy, &made)) {
        out->outlineOnly = made.outlineOnly;
        return false;
    }
    if (cacheData && made.width <= slotWidth && made.height <= slotHeight) {
        const int32_t set = setOf(code, fx, fy);
        CacheTag* tags = cacheTags + set * cacheWays;
        int32_t victim = 0;
        for (int32_t i = 0; i < cacheWays; ++i)
            if ((tags[i].age & ~validBit) == cacheWays - 1) victim = i;
        for (int32_t i = 0; i < cacheWays; ++i)
            if (i != victim) tags[i].age = (tags[i].age & validBit) | ((tags[i].age & ~validBit) + 1);
        CacheTag& t = tags[victim];
        // Every tag owns at most one slot, so there are enough.
        const int32_t slotIndex = t.slot >= 0 ? t.slot : slotsUsed++;
        t = CacheTag{code, int16_t(fx), int16_t(fy), validBit, made.x, made.y, made.width, made.height, slotIndex};
        uint8_t* slot = cacheData + int64_t(slotIndex) * slotSize;
        int64_t bytes = made.antialiased ? int64_t(made.width) * made.height
                                         : int64_t((made.width + 7) >> 3) * made.height;
        if (bytes > 0) std::memcpy(slot, made.data, size_t(bytes));
        if (made.ownsData) freeMemory(made.data);
        *out = made;
        out->data = slot;
        out->ownsData = false;
        return true;
    }
    *out = made;
    return true;
}
