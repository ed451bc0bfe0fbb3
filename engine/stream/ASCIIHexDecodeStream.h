/*
 * Declares a filter with one byte of lookahead: peekChar decodes into buffered and readChar
 * empties it.
 */
#pragma once

#include "engine/stream/Stream.h"

// ASCIIHexDecode: pairs of hexadecimal digits up to '>', white space skipped.
class ASCIIHexDecodeStream final : public DecodeFilter {
public:
    explicit ASCIIHexDecodeStream(Stream* input) : DecodeFilter(input) {}

    StreamKind kind() override { return streamASCIIHex; }
    void reset() override;
    int readChar() override {
        int c = peekChar();
        // Emptying the buffer makes the next peekChar decode another pair, or return -1 once ended
        // is set.
        buffered = -1;
        return c;
    }
    int peekChar() override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool = true) override { return input->isBinary(false); }

private:
    int buffered = -1;
    bool ended = false;
};
