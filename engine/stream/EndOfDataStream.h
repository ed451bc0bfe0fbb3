#pragma once

#include "engine/stream/Stream.h"

// Stands in for a filter that cannot be decoded: it yields no data at all.
class EndOfDataStream final : public DecodeFilter {
public:
    explicit EndOfDataStream(Stream* input) : DecodeFilter(input) {}

    StreamKind kind() override { return streamOther; }
    void reset() override {}
    int readChar() override { return -1; }
    int peekChar() override { return -1; }
    int readBlock(unsigned char*, int) override { return 0; }
    ByteString* postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool = true) override { return false; }
};
