#pragma once

#include "engine/stream/Stream.h"

// Cuts an image's decoded data into rows of samples, one byte per sample. Rows start on byte
// boundaries; missing data reads as 1 bits. Samples wider than 8 bits keep their high 8 bits.
class ImageRowReader {
public:
    // The stream is not owned. A row too large for a 32-bit count throws GMemException.
    ImageRowReader(Stream* stream, int width, int components, int bits);
    ~ImageRowReader();
    ImageRowReader(const ImageRowReader&) = delete;
    ImageRowReader& operator=(const ImageRowReader&) = delete;

    void reset() {
        stream->reset();
        ended = rowIsFill = false;
    }
    // The next row, width * components samples; owned by the reader and overwritten by the next call.
    unsigned char* getRow();
    // True when the row just given began after the end of the data: it holds missing samples only,
    // as will every later row, which the stream is not read for.
    bool rowsRepeat() const { return rowIsFill; }

private:
    Stream* stream;
    int width;
    int components;
    int bits;
    int valuesPerRow;
    unsigned char* row;
    bool ended = false;
    // The row holds missing samples only.
    bool rowIsFill = false;
};
