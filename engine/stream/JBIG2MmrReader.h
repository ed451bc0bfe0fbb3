#pragma once

#include <cstdint>

#include "engine/stream/JBIG2ByteReader.h"

// Reads T.6 mode codes and T.4 run codes for MMR-coded JBIG2 bitmaps. Past the end of the input it reads
// 0 bits and tells so through pastEnd().
class JBIG2MmrReader {
public:
    // A new input starts clean; the same one continues after the bytes consumed (see reset).
    void setInput(JBIG2ByteReader* reader) {
        if (reader != input) {
            input = reader;
            buffer = 0;
            bitCount = 0;
            loaded = consumed = 0;
        }
        reset();
    }
    // Drops the buffered bits; byte counting starts again here.
    void reset();
    // A fax::Mode, or -1 for a code in no table.
    int modeCode();
    // One terminating or make-up code; a bad code is reported, one bit dropped, and the run is 1.
    int whiteRun();
    int blackRun();
    uint32_t peek24();
    void consume(int bits);
    // Moves the input to length bytes after the reset point (at most its end).
    void skipTo(uint32_t length);
    bool pastEnd() const { return consumed > loaded; }

private:
    uint32_t look(int bits);
    int run(bool black);

    JBIG2ByteReader* input = nullptr;
    uint64_t buffer = 0;
    int bitCount = 0;
    size_t start = 0;
    int64_t loaded = 0;    // real bits taken from the input
    int64_t consumed = 0;  // bits consumed
    bool reported = false;
};

class JBIG2BitmapSegment;

// Decodes an MMR-coded bitmap of width x height into bitmap (which must be cleared); gives the rows
// decoded. The end of the data or a bad code ends its row and the bitmap: the rest stays white.
int jbig2DecodeMmrBitmap(JBIG2MmrReader& reader, JBIG2BitmapSegment& bitmap);
