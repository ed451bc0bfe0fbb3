// The font-program parsers over fuzz bytes, with every query the font objects make of them.
#include <climits>
#include <memory>

#include "engine/core/ByteString.h"
#include "engine/core/Memory.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/TrueTypeFontFile.h"
#include "engine/fonts/Type1FontFile.h"
#include "fuzz/FuzzEntry.h"

namespace fuzzentry {
namespace {

// The parsers take a 32-bit signed length; capping keeps a huge size from turning negative.
int32_t lengthOf(size_t size) { return size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size); }

const char* const someGlyphNames[] = {".notdef", "space", "A", "a", "zero", "uni0041", "g3", "Euro", ""};

// A sink for rewrite: the font is written out in full, but no output is stored.
void discard(void*, const char*, int32_t) {}

}  // namespace

void type1Font(const uint8_t* data, size_t size) {
    contained([&] {
        // Owned inside the lambda, so the font is deleted on the early return as well as at the
        // end.
        std::unique_ptr<Type1FontFile> font(Type1FontFile::fromBuffer(reinterpret_cast<const char*>(data), lengthOf(size)));
        if (!font) return;
        font->name();
        font->encoding();
        font->ranOutOfData();
    });
}

void cffFont(const uint8_t* data, size_t size) {
    contained([&] {
        std::unique_ptr<CffFontFile> font(CffFontFile::fromBuffer(reinterpret_cast<const char*>(data), lengthOf(size)));
        if (!font) return;
        font->name();
        font->encoding();
        font->isCIDKeyed();
        // Runs from -1 to glyphCount inclusive, so one index on either side of the valid range is
        // asked for: 10 glyphs give -1 to 10. The 4096 limit bounds the time a huge declared count
        // can cost.
        for (int32_t glyph = -1; glyph <= font->glyphCount() && glyph < 4096; ++glyph) {
            font->charsetEntry(glyph);
            font->fdSelectEntry(glyph);
        }
        int32_t length = 0;
        freeMemory(font->getCIDToGIDMap(&length));
        bool ok = true;
        // CFF predefines strings 0 to 390; higher numbers refer to the font's own string index,
        // and -1 is below both.
        for (int32_t sid = -1; sid < 1000; ++sid) font->stringForSID(sid, &ok);
    });
}

void trueTypeFont(const uint8_t* data, size_t size) {
    contained([&] {
        std::unique_ptr<TrueTypeFontFile> font(
            TrueTypeFontFile::fromBuffer(reinterpret_cast<const char*>(data), lengthOf(size)));
        if (!font) return;
        // With 1024 + 256 + 2 = 1282 lookups per table, the limit of 16 tables keeps a run to
        // about 20,500.
        for (int32_t i = 0; i < font->cmapCount() && i < 16; ++i) {
            font->cmapPlatform(i);
            font->cmapEncoding(i);
            font->cmapFormat(i);
            if (!font->cmapReadable(i)) continue;
            for (uint32_t code = 0; code < 0x400; ++code) font->mapCodeToGlyph(i, code);
            // Symbol fonts commonly place their characters at 0xF000 to 0xF0FF.
            for (uint32_t code = 0xF000; code < 0xF100; ++code) font->mapCodeToGlyph(i, code);
            // The last Unicode code point, then the largest value the parameter can hold.
            font->mapCodeToGlyph(i, 0x10FFFF);
            font->mapCodeToGlyph(i, UINT32_MAX);
        }
        for (const char* name : someGlyphNames) font->glyphIndexByName(name);
        font->hasGlyphNames();
        font->glyphCount();
        font->isOpenTypeCff();
        font->boundingBox();
        int32_t length = 0;
        freeMemory(font->getCIDToGIDMap(&length));
        font->rewrite(discard, nullptr);
    });
}

}  // namespace fuzzentry
