#include "engine/stream/ImageRowReader.h"

#include "engine/core/Memory.h"

#include <cstring>

ImageRowReader::ImageRowReader(Stream* stream, int width, int components, int bits)
    : stream(stream), width(width), components(components), bits(bits) {
    int64_t values = static_cast<int64_t>(width) * components;
    if (bits == 1) values = (values + 7) & ~static_cast<int64_t>(7);
    // An impossible size becomes a negative request, which throws.
    int32_t size = values < 0 || values > 0x7fffffff ? -1 : static_cast<int32_t>(values);
    valuesPerRow = size;
    row = static_cast<unsigned char*>(allocMemory(size));
    if (bits == 1) valuesPerRow = width * components;
}

ImageRowReader::~ImageRowReader() { freeMemory(row); }

unsigned char* ImageRowReader::getRow() {
    if (rowIsFill) return row;
    const bool wasEnded = ended;
    if (bits == 1) {
        // The packed bytes go into the row's last eighth and are spread out front to back: byte i
        // is read before its eight values are written, and those never reach a byte after it.
        static const auto spread = [] {
            struct Table {
                unsigned char values[256][8];
            } t;
            for (int c = 0; c < 256; ++c)
                for (int b = 0; b < 8; ++b) t.values[c][b] = static_cast<unsigned char>((c >> (7 - b)) & 1);
            return t;
        }();
        const int bytes = (valuesPerRow + 7) / 8;
        if (bytes > 0) {
            unsigned char* packed = row + 7 * bytes;
            int count = wasEnded ? 0 : stream->readBlock(packed, bytes);
            if (count < bytes) ended = true;
            for (int i = count < 0 ? 0 : count; i < bytes; ++i) packed[i] = 0xff;
            for (int i = 0; i < bytes; ++i) std::memcpy(row + 8 * i, spread.values[packed[i]], 8);
        }
    } else if (bits == 8) {
        int count = wasEnded ? 0 : stream->readBlock(row, valuesPerRow);
        if (count < valuesPerRow) ended = true;
        for (int i = count < 0 ? 0 : count; i < valuesPerRow; ++i) row[i] = 0xff;
    } else if (bits > 0) {
        const uint32_t mask = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
        const int shift = bits > 8 ? bits - 8 : 0;
        uint64_t buffer = 0;
        int count = 0;
        for (int i = 0; i < valuesPerRow; ++i) {
            while (count < bits) {
                int c = ended ? -1 : stream->readChar();
                if (c == -1) ended = true;
                buffer = (buffer << 8) | static_cast<unsigned>(c == -1 ? 0xff : c);
                count += 8;
            }
            count -= bits;
            row[i] = static_cast<unsigned char>(((buffer >> count) & mask) >> shift);
        }
    }
    // A row begun after the end holds missing samples only, as will every later one.
    rowIsFill = wasEnded;
    return row;
}
