/*
 * Decodes base-85 text a group at a time into a four-value buffer, which peekChar refills once
 * index has reached count. White space is skipped before each character, and '~' or the end of
 * input sets ended, after which no input is read until reset.
 */
#include "engine/stream/ASCII85DecodeStream.h"

#include <cstdint>

#include "engine/core/ByteString.h"

namespace {

// The PDF white-space characters; a vertical tab is not one.
bool isPdfSpace(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

void ASCII85DecodeStream::reset() {
    input->reset();
    index = 0;
    count = 0;
    ended = false;
}

int ASCII85DecodeStream::peekChar() {
    if (index < count) return output[index];
    if (ended) return -1;
    index = 0;
    count = 0;
    int characters[5];
    int c;
    do {
        c = input->readChar();
    } while (isPdfSpace(c));
    if (c == '~' || c == -1) {
        ended = true;
        return -1;
    }
    if (c == 'z') {
        output[0] = output[1] = output[2] = output[3] = 0;
        count = 4;
        return output[0];
    }
    characters[0] = c;
    int k = 1;
    for (; k < 5; ++k) {
        do {
            c = input->readChar();
        } while (isPdfSpace(c));
        if (c == '~' || c == -1) break;
        characters[k] = c;
    }
    // A short last group of k characters gives k - 1 bytes, so a single leftover character gives
    // none and the call returns -1.
    count = k - 1;
    if (k < 5) {
        // Padding with the highest digit, 84, makes up for the digits cut off: "5l" becomes
        // 1090685999, whose top byte is 0x41, where zeros would give 0x40.
        for (int i = k; i < 5; ++i) characters[i] = 'u';
        ended = true;
    }
    // Characters outside '!'..'u' are not refused: the arithmetic wraps as it will.
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) value = value * 85 + static_cast<uint32_t>(characters[i] - 33);
    for (int i = 3; i >= 0; --i) {
        output[i] = static_cast<int>(value & 0xff);
        value >>= 8;
    }
    return index < count ? output[index] : -1;
}

ByteString* ASCII85DecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("/ASCII85Decode filter\n");
    return text;
}
