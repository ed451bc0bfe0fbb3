/*
 * Expands LZW codes of 9 to 12 bits into bytes, one code at a time. Each code yields a whole
 * sequence in a buffer, and each one after the first since a clear also adds a table entry made of
 * the previous sequence plus one byte. The width grows with the table, so reading a code depends
 * on all codes since the last clear. An optional predictor is built on top of this stream.
 */
#include "engine/stream/LZWDecodeStream.h"

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"

LZWDecodeStream::LZWDecodeStream(Stream* input, int predictorKind, int columns, int colors, int bitsPerComponent,
                                 int early)
    : DecodeFilter(input), earlyChange(early != 0 ? 1 : 0) {
    if (predictorKind != 1) {
        predictor = std::make_unique<PredictorDecoder>(this, predictorKind, columns, colors, bitsPerComponent);
        if (!predictor->usable()) predictor.reset();
    }
    // The single-byte entries are set once and survive each clear, as new entries start at 258.
    for (int i = 0; i < 256; ++i) table[i] = Entry{1, 0, static_cast<unsigned char>(i)};
    clearTable();
}

LZWDecodeStream::~LZWDecodeStream() = default;

void LZWDecodeStream::reset() {
    input->reset();
    if (predictor) predictor->reset();
    ended = false;
    bitBuffer = 0;
    bitCount = 0;
    clearTable();
}

void LZWDecodeStream::clearTable() {
    // Old entries need no wiping: a code at or above nextCode is never looked up.
    nextCode = 258;
    codeWidth = 9;
    sequenceLength = 0;
    sequenceIndex = 0;
    first = true;
}

int LZWDecodeStream::readCode() {
    // At most 19 bits are pending, so the 32-bit buffer can shift old bits out unharmed.
    while (bitCount < codeWidth) {
        int c = input->readChar();
        if (c == -1) return -1;
        bitBuffer = (bitBuffer << 8) | static_cast<uint32_t>(c);
        bitCount += 8;
    }
    bitCount -= codeWidth;
    return static_cast<int>((bitBuffer >> bitCount) & ((1u << codeWidth) - 1));
}

bool LZWDecodeStream::processNextCode() {
    if (ended) return false;
    int code;
    for (;;) {
        code = readCode();
        if (code == -1 || code == 257) {
            ended = true;
            return false;
        }
        if (code != 256) break;
        clearTable();
    }
    if (nextCode >= tableSize) {
        reportError(getPosition(), "Bad LZW stream - expected clear-table code");
        clearTable();
    }

    const int previousLength = sequenceLength;
    if (code < 256) {
        sequence[0] = static_cast<unsigned char>(code);
        sequenceLength = 1;
    } else if (code < nextCode) {
        sequenceLength = table[code].length;
        int j = code;
        // Entries link backwards, so the sequence is filled from its end; the last link is the
        // first byte itself.
        for (int i = sequenceLength - 1; i > 0; --i) {
            sequence[i] = table[j].tail;
            j = table[j].head;
        }
        sequence[0] = static_cast<unsigned char>(j);
    } else if (code == nextCode && !first) {
        // Extends the previous sequence, still in the buffer (right after a clear there is none).
        sequence[previousLength] = static_cast<unsigned char>(newByte);
        sequenceLength = previousLength + 1;
    } else {
        reportError(getPosition(), "Bad LZW stream - unexpected code");
        ended = true;
        return false;
    }
    newByte = sequence[0];
    if (first) {
        first = false;
    } else {
        table[nextCode] = Entry{previousLength + 1, previousCode, static_cast<unsigned char>(newByte)};
        ++nextCode;
        // With early change the width becomes 10 when nextCode reaches 511, otherwise at 512.
        if (nextCode + earlyChange == 512) {
            codeWidth = 10;
        } else if (nextCode + earlyChange == 1024) {
            codeWidth = 11;
        } else if (nextCode + earlyChange == 2048) {
            codeWidth = 12;
        }
    }
    previousCode = code;
    sequenceIndex = 0;
    return true;
}

ByteString* LZWDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    // The text written below carries no predictor parameters, so a stream with a predictor gets no
    // filter.
    if (psLevel < 2 || predictor) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent);
    if (!earlyChange) text->appendCString("<< /EarlyChange 0 >> ");
    text->appendCString("/LZWDecode filter\n");
    return text;
}
