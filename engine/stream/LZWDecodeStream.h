#pragma once

#include <memory>

#include "engine/stream/PredictorDecoder.h"
#include "engine/stream/Stream.h"

// LZWDecode: variable-width codes (9 to 12 bits, most significant bit first), 256 clears the table,
// 257 ends the data; an optional predictor follows.
class LZWDecodeStream final : public DecodeFilter {
public:
    LZWDecodeStream(Stream* input, int predictor, int columns, int colors, int bitsPerComponent, int earlyChange);
    ~LZWDecodeStream() override;

    StreamKind kind() override { return streamLZW; }
    void reset() override;
    int readChar() override { return predictor ? predictor->readChar() : readRawChar(); }
    int peekChar() override {
        if (predictor) return predictor->peekChar();
        return sequenceIndex < sequenceLength || processNextCode() ? sequence[sequenceIndex] : -1;
    }
    int readRawChar() override {
        return sequenceIndex < sequenceLength || processNextCode() ? sequence[sequenceIndex++] : -1;
    }
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool = true) override { return input->isBinary(true); }

private:
    static constexpr int tableSize = 4097;

    // Decodes the next code into the sequence buffer; false at the end of the data.
    bool processNextCode();
    void clearTable();
    // The next code, or -1 at end of data.
    int readCode();

    struct Entry {
        int length;
        int head;
        unsigned char tail;
    };

    std::unique_ptr<PredictorDecoder> predictor;
    int earlyChange;
    bool ended = false;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    Entry table[tableSize];
    int nextCode = 258;
    int codeWidth = 9;
    int previousCode = 0;
    int newByte = 0;
    unsigned char sequence[tableSize];
    int sequenceLength = 0;
    int sequenceIndex = 0;
    bool first = true;
};
