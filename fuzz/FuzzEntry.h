#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "engine/core/Memory.h"

// The entry points of the fuzz targets (fuzz_NAME runs entry NAME). Each takes any bytes and must return
// without a memory fault, an undefined operation, an uncaught exception or unbounded work. The regression
// test runs the inputs in tests/crashers/NAME through the same entries.
namespace fuzzentry {

using Function = void (*)(const uint8_t* data, size_t size);

struct Entry {
    const char* name;
    Function run;
};

// Null for a name that is no entry.
const Entry* find(const std::string& name);
const Entry* begin();
const Entry* end();

// Once a process, before the first entry: engine settings with the base fonts, and an error hook that
// formats every report (so that the formatting runs) and drops it.
void setUp();

// Runs work as the converter runs a document or a page: exhausted memory or an impossible size ends
// it quietly; any other exception is a finding.
template <class Work>
void contained(Work work) {
    try {
        work();
    } catch (const GMemException&) {
    } catch (const std::bad_alloc&) {
    }
}

// The entries, by area.
void document(const uint8_t* data, size_t size);
void asciiHex(const uint8_t* data, size_t size);
void ascii85(const uint8_t* data, size_t size);
void lzw(const uint8_t* data, size_t size);
void runLength(const uint8_t* data, size_t size);
void ccitt(const uint8_t* data, size_t size);
void dct(const uint8_t* data, size_t size);
void flate(const uint8_t* data, size_t size);
void jbig2(const uint8_t* data, size_t size);
void jpx(const uint8_t* data, size_t size);
void type1Font(const uint8_t* data, size_t size);
void cffFont(const uint8_t* data, size_t size);
void trueTypeFont(const uint8_t* data, size_t size);
void cmap(const uint8_t* data, size_t size);
void toUnicode(const uint8_t* data, size_t size);
void imageWriter(const uint8_t* data, size_t size);

}  // namespace fuzzentry
