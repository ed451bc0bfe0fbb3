#pragma once

#include <cstdio>

#include "engine/stream/Stream.h"

// A stream over a range of an open file (not owned: the document closes it). Every refill reads at its
// own offset without moving the file's position, so streams over one file may be read interleaved.
class FileSourceStream final : public SourceStream {
public:
    // length counts only when limited. Takes over *dictionaryObject.
    FileSourceStream(FILE* file, int64_t start, bool limited, int64_t length, PdfObject* dictionaryObject);
    ~FileSourceStream() override;

    StreamKind kind() override { return streamFile; }
    void reset() override;
    void close() override;
    int readChar() override { return next < end || refill() ? *next++ : -1; }
    int peekChar() override { return next < end || refill() ? *next : -1; }
    int64_t getPosition() override { return bufferOffset + (next - buffer); }
    // Not bounded by start and length; a position before the end past the file's size gives offset 0.
    void setPosition(int64_t position, int direction = 0) override;
    int readBlock(unsigned char* destination, int size) override;

    SourceStream* makeSubStream(int64_t start, bool limited, int64_t length, PdfObject* dictionaryObject) override;
    int64_t startOffset() override { return start; }
    void moveStart(int64_t delta) override;

private:
    // Larger than a sector so that long reads cost few system calls.
    static constexpr int bufferSize = 4096;

    // Moves past the buffered bytes and reads the next ones; false at end of data.
    bool refill();

    FILE* file;
    int64_t start;
    bool limited;
    int64_t length;
    unsigned char buffer[bufferSize];
    unsigned char* next = buffer;
    unsigned char* end = buffer;
    int64_t bufferOffset; // file offset of buffer[0]
    // The file's size once asked (the file does not change while it is read); sub-streams start with
    // their parent's, since every stream object built asks for it.
    int64_t fileSize = -1;
};
