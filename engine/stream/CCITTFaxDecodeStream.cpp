#include "engine/stream/CCITTFaxDecodeStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"

namespace {

using namespace fax;  // the run and mode codes

constexpr int endOfDataRun = -3;

constexpr int modeEndOfData = -1;
constexpr int modeBad = -2;

}  // namespace

CCITTFaxDecodeStream::CCITTFaxDecodeStream(Stream* input, int k, bool endOfLine, bool encodedByteAlign,
                                           int columns, int rows, bool endOfBlock, bool blackIs1)
    : DecodeFilter(input), k(k), endOfLine(endOfLine), encodedByteAlign(encodedByteAlign),
      endOfBlock(endOfBlock), blackIs1(blackIs1), columns(columns), rows(rows), codes(&tables()) {
    if (this->columns < 1) this->columns = 1;
    if (this->columns > INT_MAX - 2) this->columns = INT_MAX - 2;
    // The two change arrays take 8 bytes a column; refuse widths they cannot hold.
    if (int64_t(this->columns) + 3 > INT32_MAX / int64_t(sizeof(int32_t))) {
        reportError(-1, "CCITTFax row of {0:d} columns is too wide", this->columns);
        usable = false;
        this->columns = 1;
    }
    codingLine = static_cast<int32_t*>(allocArray(this->columns + 1, sizeof(int32_t)));
    referenceLine = static_cast<int32_t*>(allocArray(this->columns + 3, sizeof(int32_t)));
    // Only the entries up to the current change (and the reference line's sentinels, written with each
    // row) are ever read; the rest of a wide row is left untouched.
    codingLine[0] = this->columns;
    std::fill_n(referenceLine, 3, this->columns);
    rowByteCount = (this->columns + 7) / 8;
    rowBytes = static_cast<uint8_t*>(allocMemory(rowByteCount + 8));  // packRow writes whole words
    rowWords = static_cast<uint64_t*>(allocArray((this->columns + 63) / 64, 8));
    changeIndex = 0;
    nextTwoDimensional = k < 0;
}

CCITTFaxDecodeStream::~CCITTFaxDecodeStream() {
    freeMemory(codingLine);
    freeMemory(referenceLine);
    freeMemory(rowBytes);
    freeMemory(rowWords);
}

bool CCITTFaxDecodeStream::isBinary(bool) { return input->isBinary(true); }

ByteString* CCITTFaxDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< ");
    if (k != 0) text->appendFormatted("/K {0:d} ", k);
    if (endOfLine) text->appendCString("/EndOfLine true ");
    if (encodedByteAlign) text->appendCString("/EncodedByteAlign true ");
    text->appendFormatted("/Columns {0:d} ", columns);
    if (rows != 0) text->appendFormatted("/Rows {0:d} ", rows);
    if (!endOfBlock) text->appendCString("/EndOfBlock false ");
    if (blackIs1) text->appendCString("/BlackIs1 true ");
    text->appendCString(">> /CCITTFaxDecode filter\n");
    return text;
}

CCITTFaxDecodeStream::Bits CCITTFaxDecodeStream::refill(Bits b) {
    while (b.count <= 56) {
        if (inputPosition == inputLength) {
            inputLength = input->readBlock(inputBytes, int(sizeof inputBytes));
            inputPosition = 0;
            if (inputLength <= 0) {
                inputLength = 0;
                break;
            }
        }
        b.buffer = (b.buffer << 8) | inputBytes[inputPosition++];
        b.count += 8;
    }
    return b;
}

void CCITTFaxDecodeStream::reset() {
    input->reset();
    ended = !usable;
    rowCount = 0;
    nextTwoDimensional = k < 0;
    bits = Bits();
    inputPosition = inputLength = 0;
    codingLine[0] = columns;
    changeIndex = 0;
    rowBytePosition = rowBytesReady = 0;
    while (lookBits(12) == 0) consumeBits(1);
    bool sawEndOfLine = lookBits(12) == 1;
    if (sawEndOfLine) consumeBits(12);
    // A tag bit only follows an end-of-line code; without one the first row is one-dimensional.
    if (k > 0) {
        nextTwoDimensional = false;
        if (sawEndOfLine) {
            nextTwoDimensional = lookBits(1) == 0;
            consumeBits(1);
        }
    }
}

inline int CCITTFaxDecodeStream::readRun(Bits& b, bool black) {
    const fax::Tables& t = *codes;
    int64_t total = 0;
    for (;;) {
        int code = look(b, black ? 13 : 12);
        if (code == -1) return endOfDataRun;
        const Entry& entry = black ? t.black[code] : t.white[code];
        // The fill bits of the last byte are no code: the data has ended.
        if (b.padded >= 0 && (entry.length == 0 || entry.length > b.padded)) return endOfDataRun;
        if (entry.length == 0) {
            reportError(getPosition(), black ? "Bad black code ({0:04x}) in CCITTFax stream"
                                             : "Bad white code ({0:04x}) in CCITTFax stream",
                        code);
            consume(b, 1);
            return int(total + 1);
        }
        consume(b, entry.length);
        if (entry.run == endOfLineRun) return endOfLineRun;
        total += entry.run;
        // A long chain of make-up codes cannot run past the row anyway.
        if (total > INT_MAX / 2) total = INT_MAX / 2;
        if (entry.run < 64) return int(total);
    }
}

inline int CCITTFaxDecodeStream::readMode(Bits& b) {
    const int code = look(b, 7);
    if (code == -1) return modeEndOfData;
    const Entry& entry = codes->modes[code];
    if (b.padded >= 0 && (entry.length == 0 || entry.length > b.padded)) return modeEndOfData;
    if (entry.length == 0) {
        reportError(getPosition(), "Bad two dim code ({0:02x}) in CCITTFax stream", code);
        consume(b, 1);  // without this a bad code would be met again on every following row
        return modeBad;
    }
    consume(b, entry.length);
    return entry.run;
}

namespace {

// The changes of the row being decoded, held by the row loops in locals. The row starts white at 0;
// entries at even indexes end white runs, odd ones black runs; it is complete at width.
struct CodingRow {
    int32_t* line;
    int index;
    int32_t width;
    Stream* stream;  // for the position of a report
    bool damaged = false;

    int32_t current() const { return line[index]; }
    bool complete() const { return line[index] >= width; }

    // The only way the row changes: a change at a1 ending a run of colour c.
    void set(int64_t a1, int colour) {
        const int32_t at = line[index];
        if (a1 > at) {
            if (a1 > width) {
                reportError(stream->getPosition(), "CCITTFax row is wrong length ({0:d})",
                            int32_t(a1 > INT_MAX ? INT_MAX : a1));
                damaged = true;
                a1 = width;
            }
            if ((index & 1) != colour && index < width) ++index;
            line[index] = int32_t(a1);
        } else if (a1 < at) {
            if (a1 < 0) {
                reportError(stream->getPosition(), "Invalid CCITTFax code");
                damaged = true;
                a1 = 0;
            }
            while (index > 0 && a1 <= line[index - 1]) --index;
            line[index] = int32_t(a1);
        }
    }
};

}  // namespace

void CCITTFaxDecodeStream::decodeTwoDimensionalRow() {
    const int32_t width = columns;
    int32_t* const reference = referenceLine;
    int n = 0;
    for (int i = 0; i <= changeIndex && codingLine[i] < width; ++i) reference[n++] = codingLine[i];
    // b1 never passes the second sentinel (n + 1), so b2 never passes the third: entries past them hold
    // an earlier row's changes.
    reference[n] = width;
    reference[n + 1] = width;
    reference[n + 2] = width;
    CodingRow row{codingLine, 0, width, this};
    row.line[0] = 0;
    Bits b = bits;
    int colour = 0;
    int b1 = 0;
    // Only for a row not yet complete: its current change is then below width, and the sentinels
    // (width) stop the search.
    auto advanceB1 = [&] {
        const int32_t current = row.current();
        while (reference[b1] <= current) b1 += 2;
    };
    while (!row.complete()) {
        const int mode = readMode(b);
        switch (mode) {
        case modePass:
            row.set(reference[b1 + 1], colour);
            if (reference[b1 + 1] < width) b1 += 2;
            break;
        case modeHorizontal: {
            const int run1 = readRun(b, colour == 1);
            const int run2 = run1 == endOfDataRun ? endOfDataRun : readRun(b, colour == 0);
            if (run2 == endOfDataRun) {
                // Cut off inside the row: the rest is white.
                if (run1 >= 0) row.set(int64_t(row.current()) + run1, colour);
                row.set(width, 0);
                ended = true;
                break;
            }
            if (run1 >= 0) row.set(int64_t(row.current()) + run1, colour);
            if (!row.complete() && run2 >= 0) row.set(int64_t(row.current()) + run2, colour ^ 1);
            if (!row.complete()) advanceB1();
            break;
        }
        case modeV0:
        case modeVR1:
        case modeVR2:
        case modeVR3:
            row.set(int64_t(reference[b1]) + (mode - modeV0), colour);
            colour ^= 1;
            if (!row.complete()) {
                ++b1;
                advanceB1();
            }
            break;
        case modeVL1:
        case modeVL2:
        case modeVL3:
            row.set(int64_t(reference[b1]) - (mode - modeVL1 + 1), colour);
            colour ^= 1;
            if (!row.complete()) {
                b1 = b1 > 0 ? b1 - 1 : b1 + 1;
                advanceB1();
            }
            break;
        default:
            row.set(width, 0);
            if (mode == modeEndOfData) ended = true;
            else row.damaged = true;
            break;
        }
    }
    bits = b;
    changeIndex = row.index;
    damaged = damaged || row.damaged;
}

void CCITTFaxDecodeStream::decodeOneDimensionalRow() {
    CodingRow row{codingLine, 0, columns, this};
    row.line[0] = 0;
    Bits b = bits;
    int colour = 0;
    while (!row.complete()) {
        const int run = readRun(b, colour == 1);
        if (run == endOfDataRun) {
            row.set(row.width, 0);  // cut off inside the row: the rest is white
            ended = true;
            break;
        }
        if (run >= 0) row.set(int64_t(row.current()) + run, colour);
        colour ^= 1;
    }
    bits = b;
    changeIndex = row.index;
    damaged = damaged || row.damaged;
}

void CCITTFaxDecodeStream::decodeRow() {
    damaged = false;
    if (nextTwoDimensional) {
        decodeTwoDimensionalRow();
    } else {
        decodeOneDimensionalRow();
    }
    // With end-of-line codes the encoder aligns the code instead (fill bits before it), and the search
    // below skips the fill; dropping the byte's rest here would cut into the code.
    if (encodedByteAlign && !endOfLine) bits.count -= bits.count % 8;

    bool sawEndOfLine = false;
    if (!endOfBlock && rowCount == rows - 1) {
        ended = true;
    } else if (!ended) {
        while (lookBits(12) == 0) consumeBits(1);
        int look = lookBits(12);
        if (look == 1) {
            consumeBits(12);
            sawEndOfLine = true;
        } else if (look == -1) {
            ended = true;
        }
    }
    if (k > 0 && !ended) {
        if (sawEndOfLine) {
            nextTwoDimensional = lookBits(1) == 0;
            consumeBits(1);
        } else {
            // Without end-of-line codes there are no tags: every K-th row is one-dimensional.
            nextTwoDimensional = (rowCount + 1) % k != 0;
        }
    }
    if (endOfBlock && sawEndOfLine && !ended && lookBits(12) == 1) {
        consumeBits(12);
        if (k > 0) consumeBits(1);
        if (k >= 0) {
            for (int i = 0; i < 4; ++i) {
                if (lookBits(12) != 1) reportError(getPosition(), "Bad RTC code in CCITTFax stream");
                consumeBits(12);
                if (k > 0) consumeBits(1);
            }
        }
        ended = true;
    } else if (damaged && endOfLine && !ended) {
        for (;;) {
            int look = lookBits(13);
            if (look == -1) {
                ended = true;
                break;
            }
            if ((look >> 1) == 1) {
                consumeBits(12);
                if (k > 0) {
                    nextTwoDimensional = (look & 1) == 0;
                    consumeBits(1);
                }
                break;
            }
            consumeBits(1);
        }
    }
    ++rowCount;

    packRow();
}

// White runs are 1 bits, black runs 0 bits, padding 0 (all inverted with BlackIs1). Every change of
// the row toggles one bit of a word-aligned scratch row; a running XOR of those bits is then the colour,
// so the row is packed without a branch per run. The changes strictly increase (CodingRow keeps them so).
void CCITTFaxDecodeStream::packRow() {
    const int32_t width = columns;
    const int32_t* const line = codingLine;
    uint64_t* const toggles = rowWords;
    const int words = (width + 63) >> 6;
    std::memset(toggles, 0, size_t(words) * 8);
    for (int i = 0, last = changeIndex; i <= last; ++i) {
        const uint32_t x = uint32_t(line[i]);
        if (x < uint32_t(width)) toggles[x >> 6] ^= uint64_t(1) << (63 - (x & 63));
    }
    uint64_t parity = 0;  // all ones when the colour coming into the word is black
    uint8_t* out = rowBytes;
    for (int w = 0; w < words; ++w) {
        uint64_t t = toggles[w];
        t ^= t >> 1;
        t ^= t >> 2;
        t ^= t >> 4;
        t ^= t >> 8;
        t ^= t >> 16;
        t ^= t >> 32;
        t ^= parity;
        parity = uint64_t(0) - (t & 1);
        const uint64_t bigEndian = __builtin_bswap64(~t);
        std::memcpy(out + 8 * w, &bigEndian, 8);
    }
    if (width & 7) rowBytes[rowByteCount - 1] &= uint8_t(0xFF00 >> (width & 7));
    if (blackIs1)
        for (int i = 0; i < rowByteCount; ++i) rowBytes[i] = uint8_t(~rowBytes[i]);
    rowBytePosition = 0;
    rowBytesReady = rowByteCount;
}

int CCITTFaxDecodeStream::peekChar() {
    if (rowBytePosition >= rowBytesReady) {
        if (ended) return -1;
        decodeRow();
    }
    return rowBytes[rowBytePosition];
}

int CCITTFaxDecodeStream::readChar() {
    int c = peekChar();
    if (c != -1) ++rowBytePosition;
    return c;
}

int CCITTFaxDecodeStream::readBlock(unsigned char* buffer, int size) {
    int count = 0;
    while (count < size) {
        if (rowBytePosition >= rowBytesReady) {
            if (ended) break;
            decodeRow();
        }
        const int n = std::min(size - count, rowBytesReady - rowBytePosition);
        std::memcpy(buffer + count, rowBytes + rowBytePosition, size_t(n));
        rowBytePosition += n;
        count += n;
    }
    return count;
}
