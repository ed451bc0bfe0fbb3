#pragma once

#include <cstdint>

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
    int lookBits(int count);
    void consumeBits(int count);
    int readRun(bool black);
    int readMode();
    void setChange(int64_t a1, int colour);
    bool rowComplete() const { return codingLine[changeIndex] >= columns; }
    void decodeTwoDimensionalRow();
    void decodeOneDimensionalRow();
    bool decodeRow();
    void skipToEndOfLine();

    int k;
    bool endOfLine, encodedByteAlign, endOfBlock, blackIs1;
    int columns;
    int rows;
    bool usable = true;  // false when the row arrays could not be sized

    bool ended = false;
    bool nextTwoDimensional = false;
    int rowCount = 0;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    int paddedBits = -1;  // after a look that ran past the data: the real bits in it
    int32_t* codingLine = nullptr;     // columns + 1 entries
    int32_t* referenceLine = nullptr;  // columns + 3 entries: the changes and three sentinels
    int changeIndex = 0;
    bool damaged = false;

    uint8_t* rowBytes = nullptr;  // the decoded row, packed
    int rowByteCount = 0;
    int rowBytePosition = 0;
    int rowBytesReady = 0;
};
