#pragma once

#include <cstdint>
#include <memory>

#include "engine/stream/PredictorDecoder.h"
#include "engine/stream/Stream.h"

// FlateDecode: a zlib stream inflated by our own decoder, with an optional predictor after it. The window
// is both the history and the output buffer: bytes are decoded into it and delivered from it.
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

    // One decoding table entry. A root table is indexed by its rootBits next bits (least significant
    // first); a link entry there points to a second-level table for the longer codes sharing those bits.
    struct Code {
        uint8_t bits;   // bits this entry consumes at its level; 0: no code
        uint8_t op;     // one of the op values below
        uint16_t value;  // literal or plain value, length or distance base, or link offset
    };
    static constexpr uint8_t opValue = 0x00;         // a literal byte or a code-length symbol
    static constexpr uint8_t opBase = 0x10;          // | extra bits: a length or distance base
    static constexpr uint8_t opEndOfBlock = 0x20;
    static constexpr uint8_t opBadDistance = 0x30;   // distance symbols 30 and 31
    static constexpr uint8_t opLink = 0x40;          // | index bits of the second-level table
    struct Table {
        const Code* entries = nullptr;
        int rootBits = 0;
    };

private:
    // Twice the deflate history, so that matches may be copied in 8-byte pieces that run a few bytes past
    // their end without touching history still in reach or output not yet delivered.
    static constexpr int windowSize = 65536;
    static constexpr int windowMask = windowSize - 1;

    // Inflated bytes before any predictor.
    int readRawBlock(unsigned char* destination, int size);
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
    // Moves the unread input bytes to the front of the buffer and reads more behind them, so that
    // 8-byte loads are possible; only for read-ahead input.
    void topUpInput();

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
    // The next entry of table (a second-level one followed), or null when the data ends or holds no
    // code; its bits are consumed.
    const Code* readCode(const Table& table);
    // Builds the table of a dynamic block into storage (grown as needed).
    void buildDynamic(const int* lengths, int count, int kind, std::unique_ptr<Code[]>& storage, int& capacity,
                      Table& table);

    std::unique_ptr<PredictorDecoder> predictor;
    // Input is read ahead in blocks only from a plain file or memory range, which nothing else reads
    // after us; any other input (an inline image's run of a content stream) is read byte by byte, so
    // that not one byte past the compressed data is taken from it.
    bool readAhead;
    bool inputEnded = false;  // read-ahead input gave no more bytes
    unsigned char inputBuffer[4096];
    const unsigned char* inputNext = inputBuffer;
    const unsigned char* inputEnd = inputBuffer;
    // Not cleared: only bytes decoded since the reset are read (a distance reaching before the first
    // byte reads 0s, see totalOut).
    unsigned char window[windowSize];
    int64_t totalOut = 0;  // bytes decoded into the window since the reset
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
