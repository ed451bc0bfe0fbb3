#pragma once

#include "engine/stream/Stream.h"

// Undoes the TIFF (2) and PNG (10 and above) predictors on the raw output of a LZW or Flate filter, read
// through the owner's readRawChar (or a block reader the owner gives). The previous row carries on from
// row to row.
class PredictorDecoder {
public:
    // Reads up to size raw bytes of the owner; fewer only at the end of its data.
    using RawBlockReader = int (*)(Stream* owner, unsigned char* buffer, int size);

    // The owner is not owned. Check usable() before use: parameters out of range build nothing.
    PredictorDecoder(Stream* owner, int predictor, int width, int components, int bits,
                     RawBlockReader rawBlock = nullptr);
    ~PredictorDecoder();
    PredictorDecoder(const PredictorDecoder&) = delete;
    PredictorDecoder& operator=(const PredictorDecoder&) = delete;

    bool usable() const { return row != nullptr; }
    // Forgets the previous row, for a stream that starts again.
    void reset();
    int readChar() { return readPosition < rowBytes || decodeRow() ? row[readPosition++] : -1; }
    int peekChar() { return readPosition < rowBytes || decodeRow() ? row[readPosition] : -1; }
    // Decoded bytes in bulk, as Stream::readBlock.
    int readBlock(unsigned char* buffer, int size);

private:
    bool decodeRow();
    // Raw bytes into buffer; fewer than size only at the end of the data.
    int readRaw(unsigned char* buffer, int size);
    void undoTiffPredictor();

    Stream* owner;
    RawBlockReader rawBlock;
    int predictor;
    int width;
    int components;
    int bits;
    int valuesPerRow = 0;
    int pixelBytes = 0;
    int rowBytes = 0;
    // The current and the previous row; bytes [0, pixelBytes) of each stay 0 (the left neighbour of
    // the first pixel).
    unsigned char* row = nullptr;
    unsigned char* previous = nullptr;
    int readPosition = 0;
    int written = 0;  // bytes of the rows ever written, cleared again by reset
};
