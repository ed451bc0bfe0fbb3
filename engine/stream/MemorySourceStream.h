#pragma once

#include "engine/stream/Stream.h"

// A stream over a block of memory: data[start .. start + length). Positions count from data.
class MemorySourceStream final : public SourceStream {
public:
    // Takes over *dictionaryObject; data is not copied.
    MemorySourceStream(const char* data, int64_t start, int64_t length, PdfObject* dictionaryObject);
    ~MemorySourceStream() override;

    StreamKind kind() override { return streamOther; }
    void reset() override { next = begin; }
    int readChar() override { return next < end ? *next++ : -1; }
    int peekChar() override { return next < end ? *next : -1; }
    int64_t getPosition() override { return next - data; }
    // Clamped to start .. start + length.
    void setPosition(int64_t position, int direction = 0) override;
    int readBlock(unsigned char* destination, int size) override;

    // Shares the data (without owning it); the range is cut at the end of this stream's data.
    SourceStream* makeSubStream(int64_t start, bool limited, int64_t length, PdfObject* dictionaryObject) override;
    int64_t startOffset() override { return begin - data; }
    void moveStart(int64_t delta) override;

    // When set the stream frees data with freeMemory on destruction.
    bool ownsBuffer = false;

private:
    const unsigned char* data;
    const unsigned char* begin; // data + start
    const unsigned char* end;   // data + start + length
    const unsigned char* next;
};
