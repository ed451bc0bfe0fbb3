/*
 * Declares a run-length decoding filter that holds one expanded run and serves single characters
 * from it, refilling when the run is used up.
 */
#pragma once

#include "engine/stream/Stream.h"

// RunLengthDecode: a length byte 0-127 copies length + 1 bytes, 129-255 repeats the next byte
// 257 - length times, 128 ends.
class RunLengthDecodeStream final : public DecodeFilter {
public:
    explicit RunLengthDecodeStream(Stream* input) : DecodeFilter(input) {}

    StreamKind kind() override { return streamRunLength; }
    void reset() override;
    // A successful fillBuffer() leaves at least one byte with next at 0, so the index is valid.
    int readChar() override { return next < end || fillBuffer() ? buffer[next++] : -1; }
    int peekChar() override { return next < end || fillBuffer() ? buffer[next] : -1; }
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool = true) override { return input->isBinary(true); }

private:
    bool fillBuffer();

    unsigned char buffer[128] = {};
    int next = 0;
    int end = 0;
    bool ended = false;
};
