#pragma once

#include "engine/stream/Stream.h"

// Undoes the TIFF (2) and PNG (10 and above) predictors on the raw output of a LZW or Flate filter, read
// through the owner's readRawChar. The previous row carries on from row to row.
class PredictorDecoder {
public:
    // The owner is not owned. Check usable() before use: parameters out of range build nothing.
    PredictorDecoder(Stream* owner, int predictor, int width, int components, int bits);
    ~PredictorDecoder();
    PredictorDecoder(const PredictorDecoder&) = delete;
    PredictorDecoder& operator=(const PredictorDecoder&) = delete;

    bool usable() const { return row != nullptr; }
    // Forgets the previous row, for a stream that starts again.
    void reset();
    int readChar() { return readPosition < rowBytes || decodeRow() ? row[readPosition++] : -1; }
    int peekChar() { return readPosition < rowBytes || decodeRow() ? row[readPosition] : -1; }

private:
    bool decodeRow();
    void undoTiffPredictor();

    Stream* owner;
    int predictor;
    int width;
    int components;
    int bits;
    int valuesPerRow = 0;
    int pixelBytes = 0;
    int rowBytes = 0;
    // row[0 .. pixelBytes) stays 0 (the left neighbour of the first pixel); the rest is the last row.
    unsigned char* row = nullptr;
    int readPosition = 0;
    int written = 0;  // bytes of row ever written, cleared again by reset
};
