/*
 * Declares a filter that serves decoded bytes from a four-entry buffer: peekChar fills it and
 * readChar steps past the value returned.
 */
#pragma once

#include "engine/stream/Stream.h"

// ASCII85Decode: groups of five characters '!'..'u' give four bytes, 'z' four zeros, '~' ends.
class ASCII85DecodeStream final : public DecodeFilter {
public:
    explicit ASCII85DecodeStream(Stream* input) : DecodeFilter(input) {}

    StreamKind kind() override { return streamASCII85; }
    void reset() override;
    int readChar() override {
        int c = peekChar();
        // At the end of data index still rises, but count stays below it, so -1 is returned again.
        ++index;
        return c;
    }
    int peekChar() override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool = true) override { return input->isBinary(false); }

private:
    int output[4] = {};
    int index = 0;
    int count = 0;
    bool ended = false;
};
