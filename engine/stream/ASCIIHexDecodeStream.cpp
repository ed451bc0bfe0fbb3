/*
 * Decodes hexadecimal text a digit pair at a time, holding one finished byte in buffered until
 * readChar takes it. The marker or the end of input sets ended, which stops further reading until
 * reset.
 */
#include "engine/stream/ASCIIHexDecodeStream.h"

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"

namespace {

bool isHexSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void ASCIIHexDecodeStream::reset() {
    input->reset();
    // Decoded bytes are 0 to 255, so -1 can stand for an empty buffer.
    buffered = -1;
    ended = false;
}

int ASCIIHexDecodeStream::peekChar() {
    if (buffered != -1) return buffered;
    if (ended) return -1;
    int first;
    do {
        first = input->readChar();
    } while (isHexSpace(first));
    // Data that stops before a digit, with or without the marker, adds no byte.
    if (first == '>' || first == -1) {
        ended = true;
        return -1;
    }
    int second;
    do {
        second = input->readChar();
    } while (isHexSpace(second));
    // A lone final digit stands for digit << 4, whether the marker follows or the data simply ends.
    if (second == '>' || second == -1) {
        // The last byte is still to be delivered when ended is set: "4>" gives 0x40 now and -1
        // once that is taken.
        ended = true;
        second = '0';
    }
    int high = hexValue(first);
    if (high < 0) {
        reportError(getPosition(), "Illegal character <{0:02x}> in ASCIIHex stream", first);
        // A bad digit counts as 0 but keeps its place, so "G4" gives 0x04 and the following pairs
        // stay aligned.
        high = 0;
    }
    int low = hexValue(second);
    if (low < 0) {
        reportError(getPosition(), "Illegal character <{0:02x}> in ASCIIHex stream", second);
        low = 0;
    }
    buffered = (high << 4 | low) & 0xff;
    return buffered;
}

ByteString* ASCIIHexDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("/ASCIIHexDecode filter\n");
    return text;
}
