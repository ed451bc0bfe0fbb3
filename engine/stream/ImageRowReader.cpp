#include "engine/stream/ImageRowReader.h"

#include "engine/core/Memory.h"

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
    if (bits == 1) {
        for (int i = 0; i < valuesPerRow; i += 8) {
            int c = stream->readChar();
            if (c == -1) c = 0xff;
            for (int b = 0; b < 8; ++b) row[i + b] = static_cast<unsigned char>((c >> (7 - b)) & 1);
        }
    } else if (bits == 8) {
        int count = stream->readBlock(row, valuesPerRow);
        for (int i = count < 0 ? 0 : count; i < valuesPerRow; ++i) row[i] = 0xff;
    } else if (bits > 0) {
        const uint32_t mask = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
        const int shift = bits > 8 ? bits - 8 : 0;
        uint64_t buffer = 0;
        int count = 0;
        for (int i = 0; i < valuesPerRow; ++i) {
            while (count < bits) {
                int c = stream->readChar();
                buffer = (buffer << 8) | static_cast<unsigned>(c == -1 ? 0xff : c);
                count += 8;
            }
            count -= bits;
            row[i] = static_cast<unsigned char>(((buffer >> count) & mask) >> shift);
        }
    }
    return row;
}
