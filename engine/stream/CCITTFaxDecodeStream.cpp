#include "engine/stream/CCITTFaxDecodeStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/stream/FaxCodes.h"

namespace {

using namespace fax;  // the run and mode codes

constexpr int endOfDataRun = -3;

constexpr int modeEndOfData = -1;
constexpr int modeBad = -2;

}  // namespace

CCITTFaxDecodeStream::CCITTFaxDecodeStream(Stream* input, int k, bool endOfLine, bool encodedByteAlign,
                                           int columns, int rows, bool endOfBlock, bool blackIs1)
    : DecodeFilter(input), k(k), endOfLine(endOfLine), encodedByteAlign(encodedByteAlign),
      endOfBlock(endOfBlock), blackIs1(blackIs1), columns(columns), rows(rows) {
    tables();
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
    std::fill_n(codingLine, this->columns + 1, this->columns);
    std::fill_n(referenceLine, this->columns + 3, this->columns);
    rowByteCount = (this->columns + 7) / 8;
    rowBytes = static_cast<uint8_t*>(allocMemory(rowByteCount));
    changeIndex = 0;
    nextTwoDimensional = k < 0;
}

CCITTFaxDecodeStream::~CCITTFaxDecodeStream() {
    freeMemory(codingLine);
    freeMemory(referenceLine);
    freeMemory(rowBytes);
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

int CCITTFaxDecodeStream::lookBits(int count) {
    paddedBits = -1;
    while (bitCount < count) {
        int c = input->readChar();
        if (c == -1) {
            if (bitCount == 0) return -1;
            paddedBits = bitCount;
            return int((bitBuffer << (count - bitCount)) & ((1u << count) - 1));
        }
        bitBuffer = (bitBuffer << 8) | uint32_t(c);
        bitCount += 8;
    }
    return int((bitBuffer >> (bitCount - count)) & ((1u << count) - 1));
}

void CCITTFaxDecodeStream::consumeBits(int count) {
    if (bitCount < count) lookBits(count);  // a tag bit may not have been looked at yet
    bitCount = count > bitCount ? 0 : bitCount - count;
}

void CCITTFaxDecodeStream::reset() {
    input->reset();
    ended = !usable;
    rowCount = 0;
    nextTwoDimensional = k < 0;
    bitBuffer = 0;
    bitCount = 0;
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

int CCITTFaxDecodeStream::readRun(bool black) {
    const fax::Tables& t = tables();
    int64_t total = 0;
    for (;;) {
        int look = black ? lookBits(13) : lookBits(12);
        if (look == -1) return endOfDataRun;
        const Entry& entry = black ? t.black[look] : t.white[look];
        // The fill bits of the last byte are no code: the data has ended.
        if (paddedBits >= 0 && (entry.length == 0 || entry.length > paddedBits)) return endOfDataRun;
        if (entry.length == 0) {
            reportError(getPosition(), black ? "Bad black code ({0:04x}) in CCITTFax stream"
                                             : "Bad white code ({0:04x}) in CCITTFax stream",
                        look);
            consumeBits(1);
            return int(total + 1);
        }
        consumeBits(entry.length);
        if (entry.run == endOfLineRun) return endOfLineRun;
        total += entry.run;
        // A long chain of make-up codes cannot run past the row anyway.
        if (total > INT_MAX / 2) total = INT_MAX / 2;
        if (entry.run < 64) return int(total);
    }
}

int CCITTFaxDecodeStream::readMode() {
    int look = lookBits(7);
    if (look == -1) return modeEndOfData;
    const Entry& entry = tables().modes[look];
    if (paddedBits >= 0 && (entry.length == 0 || entry.length > paddedBits)) return modeEndOfData;
    if (entry.length == 0) {
        reportError(getPosition(), "Bad two dim code ({0:02x}) in CCITTFax stream", look);
        consumeBits(1);  // without this a bad code would be met again on every following row
        return modeBad;
    }
    consumeBits(entry.length);
    return entry.run;
}

void CCITTFaxDecodeStream::setChange(int64_t a1, int colour) {
    int32_t current = codingLine[changeIndex];
    if (a1 > current) {
        if (a1 > columns) {
            reportError(getPosition(), "CCITTFax row is wrong length ({0:d})", int32_t(a1 > INT_MAX ? INT_MAX : a1));
            damaged = true;
            a1 = columns;
        }
        if ((changeIndex & 1) != colour && changeIndex < columns) ++changeIndex;
        codingLine[changeIndex] = int32_t(a1);
    } else if (a1 < current) {
        if (a1 < 0) {
            reportError(getPosition(), "Invalid CCITTFax code");
            damaged = true;
            a1 = 0;
        }
        while (changeIndex > 0 && a1 <= codingLine[changeIndex - 1]) --changeIndex;
        codingLine[changeIndex] = int32_t(a1);
    }
}

void CCITTFaxDecodeStream::decodeTwoDimensionalRow() {
    int n = 0;
    for (int i = 0; i <= changeIndex && codingLine[i] < columns; ++i) referenceLine[n++] = codingLine[i];
    // b1 never passes the second sentinel (n + 1), so b2 never passes the third: entries past them hold
    // an earlier row's changes.
    referenceLine[n] = columns;
    referenceLine[n + 1] = columns;
    referenceLine[n + 2] = columns;
    codingLine[0] = 0;
    changeIndex = 0;
    int colour = 0;
    int b1 = 0;
    auto advanceB1 = [&] {
        while (referenceLine[b1] <= codingLine[changeIndex] && referenceLine[b1] < columns) b1 += 2;
    };
    while (!rowComplete()) {
        int mode = readMode();
        switch (mode) {
        case modePass:
            setChange(referenceLine[b1 + 1], colour);
            if (referenceLine[b1 + 1] < columns) b1 += 2;
            break;
        case modeHorizontal: {
            int run1 = readRun(colour == 1);
            int run2 = run1 == endOfDataRun ? endOfDataRun : readRun(colour == 0);
            if (run2 == endOfDataRun) {
                // Cut off inside the row: the rest is white.
                if (run1 >= 0) setChange(int64_t(codingLine[changeIndex]) + run1, colour);
                setChange(columns, 0);
                ended = true;
                break;
            }
            if (run1 >= 0) setChange(int64_t(codingLine[changeIndex]) + run1, colour);
            if (!rowComplete() && run2 >= 0) setChange(int64_t(codingLine[changeIndex]) + run2, colour ^ 1);
            advanceB1();
            break;
        }
        case modeV0:
        case modeVR1:
        case modeVR2:
        case modeVR3:
            setChange(int64_t(referenceLine[b1]) + (mode - modeV0), colour);
            colour ^= 1;
            if (!rowComplete()) {
                ++b1;
                advanceB1();
            }
            break;
        case modeVL1:
        case modeVL2:
        case modeVL3:
            setChange(int64_t(referenceLine[b1]) - (mode - modeVL1 + 1), colour);
            colour ^= 1;
            if (!rowComplete()) {
                b1 = b1 > 0 ? b1 - 1 : b1 + 1;
                advanceB1();
            }
            break;
        default:
            setChange(columns, 0);
            if (mode == modeEndOfData) ended = true;
            else damaged = true;
            break;
        }
    }
}

void CCITTFaxDecodeStream::decodeOneDimensionalRow() {
    codingLine[0] = 0;
    changeIndex = 0;
    int colour = 0;
    while (!rowComplete()) {
        int run = readRun(colour == 1);
        if (run == endOfDataRun) {
            setChange(columns, 0);  // cut off inside the row: the rest is white
            ended = true;
            break;
        }
        if (run >= 0) setChange(int64_t(codingLine[changeIndex]) + run, colour);
        colour ^= 1;
    }
}

bool CCITTFaxDecodeStream::decodeRow() {
    damaged = false;
    if (nextTwoDimensional) {
        decodeTwoDimensionalRow();
    } else {
        decodeOneDimensionalRow();
    }
    // With end-of-line codes the encoder aligns the code instead (fill bits before it), and the search
    // below skips the fill; dropping the byte's rest here would cut into the code.
    if (encodedByteAlign && !endOfLine) bitCount -= bitCount % 8;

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

    // Pack the row: white runs are 1 bits, black runs 0 bits, padding 0 (all inverted with BlackIs1).
    std::memset(rowBytes, 0, size_t(rowByteCount));
    int32_t start = 0;
    for (int i = 0; i <= changeIndex; ++i) {
        int32_t end = codingLine[i] < columns ? codingLine[i] : columns;
        if ((i & 1) == 0 && end > start) {
            int32_t x = start;
            while (x < end && (x & 7)) {
                rowBytes[x >> 3] |= uint8_t(0x80 >> (x & 7));
                ++x;
            }
            int32_t fullEnd = end & ~7;
            if (fullEnd > x) {
                std::memset(rowBytes + (x >> 3), 0xFF, size_t((fullEnd - x) >> 3));
                x = fullEnd;
            }
            for (; x < end; ++x) rowBytes[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        if (end > start) start = end;
    }
    if (blackIs1)
        for (int i = 0; i < rowByteCount; ++i) rowBytes[i] = uint8_t(~rowBytes[i]);
    rowBytePosition = 0;
    rowBytesReady = rowByteCount;
    return true;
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
