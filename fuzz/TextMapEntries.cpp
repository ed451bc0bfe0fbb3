// The CMap and ToUnicode parsers over fuzz text, then lookups of codes taken from the text itself.
#include <algorithm>
#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfObject.h"
#include "engine/fonts/CMap.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/stream/MemorySourceStream.h"
#include "fuzz/FuzzEntry.h"

namespace fuzzentry {

// An embedded Encoding CMap, parsed as a Type 0 font parses it (no usecmap lookups); then the whole
// text read as a string of codes.
void cmap(const uint8_t* data, size_t size) {
    PdfObject none;
    none.initNull();
    MemorySourceStream text(reinterpret_cast<const char*>(data), 0, int64_t(size), &none);
    contained([&] {
        text.reset();
        CMap* map = CMap::parseStream(nullptr, ByteString("Adobe-Identity"), ByteString("Fuzz"), &text);
        if (!map) return;
        for (size_t at = 0; at < size;) {
            int consumed = 0;
            map->lookup(data + at, int(std::min<size_t>(size - at, 64)), &consumed);
            at += size_t(consumed > 0 ? consumed : 1);
        }
        map->release();
    });
}

// First byte: bit 0 set for a composite font's map (16-bit codes, a new map), clear for a simple font's
// (8-bit codes parsed into its base map). Then every code below 2^16, and the codes of the text.
void toUnicode(const uint8_t* data, size_t size) {
    if (size < 1) return;
    PdfObject none;
    none.initNull();
    MemorySourceStream text(reinterpret_cast<const char*>(data + 1), 0, int64_t(size - 1), &none);
    contained([&] {
        ToUnicodeMap* map;
        if (data[0] & 1) {
            map = ToUnicodeMap::fromCMapText(&text, 16);
        } else {
            uint32_t base[256];
            for (uint32_t i = 0; i < 256; ++i) base[i] = i;
            map = ToUnicodeMap::fromTable(base);
            map->parseCMapText(&text, 8);
        }
        uint32_t values[ToUnicodeMap::maxValues];
        for (uint32_t code = 0; code < 0x10000; code += code < 0x300 ? 1 : 97) map->map(code, values, ToUnicodeMap::maxValues);
        for (size_t i = 0; i + 4 <= size; i += 4) {
            uint32_t code;
            std::memcpy(&code, data + i, 4);
            map->map(code, values, ToUnicodeMap::maxValues);
        }
        map->release();
    });
}

}  // namespace fuzzentry
