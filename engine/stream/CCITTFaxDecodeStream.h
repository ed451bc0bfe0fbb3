#pragma once

#include <cstdint>

#include "engine/stream/FaxCodes.h"
#include "engine/stream/Stream.h"

// Decodes CCITT Group 3 (one- and two-dimensional) and Group 4 fax data into packed rows, eight pixels
// a byte, most significant bit first; white is 1 unless BlackIs1.
class CCITTFaxDecodeStream final : public DecodeFilter {
public:
    CCITTFaxDecodeStream(Stream* input, int k, bool endOfLine, bool encodedByteAlign, int columns, int rows,
                         bool endOfBlock, bool blackIs1);
    ~CCITTFaxDecodeStream() override;

    StreamKind kind() override { return streamCCITTFax; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    int readBlock(unsigned char* buffer, int size) override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool lastIsBinary = true) override;

private:
    // The bit input. The row loops work on a copy of it (and the row's changes in locals), so that their
    // stores into the change arrays do not make the compiler reload it.
    struct Bits {
        uint64_t buffer = 0;  // the low `count` bits are unread; whole bytes come in
        int count = 0;
        int padded = -1;  // after a look that ran past the data: the real bits in it
    };
    // b with up to 56 more bits from the input (fewer at its end).
    Bits refill(Bits b);
    // The next n bits (at most 13) without consuming them; past the end of the data the bits in hand
    // padded with 0 (b.padded telling how many are real), -1 when none is left.
    int look(Bits& b, int n) {
        if (b.count < n) b = refill(b);
        if (b.count >= n) {
            b.padded = -1;
            return int((b.buffer >> (b.count - n)) & ((1u << n) - 1));
        }
        b.padded = b.count > 0 ? b.count : -1;
        return b.count > 0 ? int((b.buffer << (n - b.count)) & ((1u << n) - 1)) : -1;
    }
    void consume(Bits& b, int n) {
        if (b.count < n) look(b, n);  // a tag bit may not have been looked at yet
        b.count = n > b.count ? 0 : b.count - n;
    }
    int lookBits(int n) { return look(bits, n); }
    void consumeBits(int n) { consume(bits, n); }
    int readRun(Bits& b, bool black);
    int readMode(Bits& b);
    void decodeTwoDimensionalRow();
    void decodeOneDimensionalRow();
    void decodeRow();
    void packRow();

    int k;
    bool endOfLine, encodedByteAlign, endOfBlock, blackIs1;
    int columns;
    int rows;
    bool usable = true;  // false when the row arrays could not be sized

    bool ended = false;
    bool nextTwoDimensional = false;
    int rowCount = 0;
    Bits bits;
    unsigned char inputBytes[4096];  // read from the input in blocks
    int inputPosition = 0, inputLength = 0;
    const fax::Tables* codes;
    int32_t* codingLine = nullptr;     // columns + 1 entries
    int32_t* referenceLine = nullptr;  // columns + 3 entries: the changes and three sentinels
    int changeIndex = 0;
    bool damaged = false;

    uint8_t* rowBytes = nullptr;  // the decoded row, packed
    uint64_t* rowWords = nullptr;  // scratch of packRow
    int rowByteCount = 0;
    int rowBytePosition = 0;
    int rowBytesReady = 0;
};
