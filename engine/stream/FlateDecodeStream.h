#pragma once

#include <cstdint>
#include <memory>

#include "engine/stream/PredictorDecoder.h"
#include "engine/stream/Stream.h"

// FlateDecode: a zlib stream inflated by our own decoder, with an optional predictor after it. The 32 KB
// window is both the history and the output buffer: bytes are decoded into it and delivered from it.
class FlateDecodeStream final : public DecodeFilter {
public:
    FlateDecodeStream(Stream* input, int predictor, int columns, int colors, int bitsPerComponent);
    ~FlateDecodeStream() override;

    StreamKind kind() override { return streamFlate; }
    void reset() override;
    int readChar() override { return predictor ? predictor->readChar() : readRawChar(); }
    int peekChar() override;
    int readRawChar() override {
        if (remaining == 0 && !decodeMore()) return -1;
        int c = window[index];
        index = (index + 1) & windowMask;
        --remaining;
        return c;
    }
    int readBlock(unsigned char* destination, int size) override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool = true) override { return input->isBinary(true); }

    // One decoding table: 2^maxLength entries indexed by the next maxLength bits (least significant
    // first); an entry of length 0 is no code.
    struct Code {
        uint16_t length;
        uint16_t value;
    };
    struct Table {
        const Code* entries = nullptr;
        int maxLength = 0;
    };

private:
    static constexpr int windowSize = 32768;
    static constexpr int windowMask = windowSize - 1;

    // Decodes at least one byte into the window; false once the stream has ended.
    bool decodeMore();
    bool startBlock();
    bool readDynamicTables();
    void decodeCompressed();
    void decodeStored();
    void fail(const char* message);

    // The next input byte, or -1.
    int nextByte() { return inputNext < inputEnd ? *inputNext++ : refillInput(); }
    int refillInput();

    // Fills the bit buffer to at least count bits (count <= 32); false when the data ends first.
    bool need(int count) {
        while (bitCount < count) {
            int c = nextByte();
            if (c == -1) return false;
            bitBuffer |= static_cast<uint64_t>(c) << bitCount;
            bitCount += 8;
        }
        return true;
    }
    // count bits, or -1 at end of data.
    int readBits(int count) {
        if (!need(count)) return -1;
        int value = static_cast<int>(bitBuffer & ((1u << count) - 1));
        bitBuffer >>= count;
        bitCount -= count;
        return value;
    }
    // The next symbol of table, or -1 when the data ends or holds no code.
    int readSymbol(const Table& table);

    std::unique_ptr<PredictorDecoder> predictor;
    // Input is read ahead in blocks only from a plain file or memory range, which nothing else reads
    // after us; any other input (an inline image's run of a content stream) is read byte by byte, so
    // that not one byte past the compressed data is taken from it.
    bool readAhead;
    unsigned char inputBuffer[4096];
    const unsigned char* inputNext = inputBuffer;
    const unsigned char* inputEnd = inputBuffer;
    unsigned char window[windowSize] = {};
    int index = 0;
    int remaining = 0;
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    int codeLengths[288 + 30] = {};
    Table literalTable;
    Table distanceTable;
    // Room for the dynamic tables, kept from block to block.
    std::unique_ptr<Code[]> literalStorage;
    std::unique_ptr<Code[]> distanceStorage;
    int literalCapacity = 0;
    int distanceCapacity = 0;
    bool compressedBlock = false;
    int storedRemaining = 0;
    bool endOfBlock = true;
    // Set by the final block's header or by an error: the stream ends with the current block.
    bool ended = true;
};
