/*
 * Expands run-length data one run at a time. fillBuffer() decodes a whole run into the buffer, and
 * the inline readers call it again once next reaches end.
 */
#include "engine/stream/RunLengthDecodeStream.h"

#include <cstring>

#include "engine/core/ByteString.h"

void RunLengthDecodeStream::reset() {
    input->reset();
    next = end = 0;
    ended = false;
}

bool RunLengthDecodeStream::fillBuffer() {
    if (ended) return false;
    int length = input->readChar();
    // Remembered in ended, so later calls read no more input until reset().
    if (length == 128 || length == -1) {
        ended = true;
        return false;
    }
    // A byte missing at the end of the data is stored as 0xff; the run keeps its length.
    if (length < 128) {
        end = length + 1;
        for (int i = 0; i < end; ++i) buffer[i] = static_cast<unsigned char>(input->readChar());
    } else {
        // A length byte of 254 gives 3 copies; 129 gives the largest run, 128, which just fills
        // the buffer.
        end = 257 - length;
        std::memset(buffer, static_cast<unsigned char>(input->readChar()), static_cast<size_t>(end));
    }
    next = 0;
    return true;
}

ByteString* RunLengthDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    // The input's text comes first, so the filters appear in decoding order.
    text->appendCString(indent).appendCString("/RunLengthDecode filter\n");
    return text;
}
