/*
 * Turns the raw output of a filter back into the bytes that were there before prediction, one row
 * at a time. Reads are served from the current row; when it is used up, decodeRow() fetches the
 * next through readRaw() and adds the predicted values back in place. Two row buffers swap roles,
 * because the PNG predictors need the row above. Both have pixelBytes zero bytes in front, so the
 * first pixel needs no special case.
 */
#include "engine/stream/PredictorDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/Memory.h"

PredictorDecoder::PredictorDecoder(Stream* owner, int predictor, int width, int components, int bits,
                                   RawBlockReader rawBlock)
    : owner(owner), rawBlock(rawBlock), predictor(predictor), width(width), components(components), bits(bits) {
    if (width <= 0 || components < 1 || components > 32 || bits < 1 || bits > 16) return;
    // These two checks keep width * components and the row's bit count, with its rounding, inside
    // an int. Returning here leaves row null, which is what usable() tests.
    if (width >= 0x7fffffff / components) return;
    valuesPerRow = width * components;
    if (valuesPerRow >= (0x7fffffff - 8) / bits) return;
    // The distance in bytes to the left neighbour, rounded up so that it is at least 1. Ten pixels
    // of 3 components at 8 bits give pixelBytes 3 and rowBytes 30 + 3 = 33.
    pixelBytes = (components * bits + 7) >> 3;
    rowBytes = ((valuesPerRow * bits + 7) >> 3) + pixelBytes;
    // Columns come from the file and may ask for a huge row: zeroed pages from calloc are only
    // touched as far as rows actually decode, so memory follows the data present.
    row = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(rowBytes), 1));
    previous = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(rowBytes), 1));
    if (!row || !previous) {
        std::free(row);
        std::free(previous);
        throw GMemException();
    }
    // Marks the row as used up, so the first read decodes one.
    readPosition = rowBytes;
}

PredictorDecoder::~PredictorDecoder() {
    std::free(row);
    std::free(previous);
}

void PredictorDecoder::reset() {
    if (!row) return;
    // Bytes past written are still zero from calloc, so clearing only this much avoids touching
    // the rest of a huge row.
    std::memset(row, 0, static_cast<size_t>(written));
    std::memset(previous, 0, static_cast<size_t>(written));
    readPosition = rowBytes;
}

int PredictorDecoder::readBlock(unsigned char* buffer, int size) {
    int copied = 0;
    while (copied < size) {
        if (readPosition >= rowBytes && !decodeRow()) break;
        int count = std::min(size - copied, rowBytes - readPosition);
        std::memcpy(buffer + copied, row + readPosition, static_cast<size_t>(count));
        readPosition += count;
        copied += count;
    }
    return copied;
}

int PredictorDecoder::readRaw(unsigned char* buffer, int size) {
    if (rawBlock) {
        int got = 0;
        // The block reader may return less than asked before the end of the data, so only a result
        // of 0 or less ends the loop.
        while (got < size) {
            int n = rawBlock(owner, buffer + got, size - got);
            if (n <= 0) break;
            got += n;
        }
        return got;
    }
    for (int i = 0; i < size; ++i) {
        int c = owner->readRawChar();
        if (c == -1) return i;
        buffer[i] = static_cast<unsigned char>(c);
    }
    return size;
}

bool PredictorDecoder::decodeRow() {
    int current = predictor;
    if (predictor >= 10) {
        // For every predictor from 10 up, the row's own leading byte selects the method, whatever
        // the exact predictor value: type 2 gives 12, the row above. Type 0 and types over 4 leave
        // the bytes as they are.
        int type = owner->readRawChar();
        if (type == -1) return false;
        current = 10 + type;
    }
    // The new row goes where the one before the last was; the last becomes the upper neighbours.
    std::swap(row, previous);
    const int dataBytes = rowBytes - pixelBytes;
    const int got = readRaw(row + pixelBytes, dataBytes);
    // No data came, so the buffers are swapped back and the last decoded row stays the current
    // one. readPosition is still at the end, so later reads try again and get the same answer at
    // the end of the data.
    if (got == 0 && dataBytes > 0) {
        std::swap(row, previous);
        return false;
    }
    const int end = pixelBytes + got;
    if (end > written) written = end;
    // A short last row keeps the previous row's bytes after what arrived.
    if (end < written) std::memcpy(row + end, previous + end, static_cast<size_t>(written - end));

    unsigned char* out = row;
    const unsigned char* up = previous;
    const int bpp = pixelBytes;
    switch (current) {
    case 11:
        // Runs left to right because out[i - bpp] must already be decoded. Sums wrap modulo 256,
        // as in the other cases.
        for (int i = bpp; i < end; ++i) out[i] = static_cast<unsigned char>(out[i] + out[i - bpp]);
        break;
    case 12:
        for (int i = bpp; i < end; ++i) out[i] = static_cast<unsigned char>(out[i] + up[i]);
        break;
    case 13:
        // The sum is taken as an int, so it keeps its ninth bit before halving: 200 and 100 give
        // 150.
        for (int i = bpp; i < end; ++i) out[i] = static_cast<unsigned char>(out[i] + ((out[i - bpp] + up[i]) >> 1));
        break;
    case 14:
        for (int i = bpp; i < end; ++i) {
            const int left = out[i - bpp], above = up[i], upperLeft = up[i - bpp];
            // Paeth: the neighbour closest to p is the guess, with ties going to left, then above.
            // Left 50, above 60 and upperLeft 55 give p = 55 and distances 5, 5 and 0, so the
            // guess is 55.
            const int p = left + above - upperLeft;
            const int pa = std::abs(p - left);
            const int pb = std::abs(p - above);
            const int pc = std::abs(p - upperLeft);
            const int guess = pa <= pb && pa <= pc ? left : pb <= pc ? above : upperLeft;
            out[i] = static_cast<unsigned char>(out[i] + guess);
        }
        break;
    default:
        break;
    }

    // This runs over the whole row even when the data was short, so bytes up to rowBytes may have
    // changed and reset() has to clear them all.
    if (predictor == 2) {
        undoTiffPredictor();
        written = rowBytes;
    }
    readPosition = pixelBytes;
    return true;
}

void PredictorDecoder::undoTiffPredictor() {
    unsigned char* samples = row + pixelBytes;
    if (bits == 8) {
        for (int i = components; i < valuesPerRow; ++i) samples[i] = static_cast<unsigned char>(samples[i] + samples[i - components]);
        return;
    }
    if (bits == 16) {
        for (int i = components; i < valuesPerRow; ++i) {
            unsigned char* sample = samples + 2 * i;
            const unsigned char* left = sample - 2 * components;
            // Added as one big-endian number so that a carry reaches the high byte: 0x00FF plus
            // 0x0001 gives 0x0100.
            unsigned value = ((sample[0] << 8) | sample[1]) + ((left[0] << 8) | left[1]);
            sample[0] = static_cast<unsigned char>(value >> 8);
            sample[1] = static_cast<unsigned char>(value);
        }
        return;
    }
    // Samples of any other width, packed most significant bit first.
    const unsigned mask = (1u << bits) - 1;
    auto get = [&](int64_t bitPosition) {
        unsigned value = 0;
        for (int b = 0; b < bits; ++b, ++bitPosition) {
            value = (value << 1) | ((samples[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1);
        }
        return value;
    };
    auto put = [&](int64_t bitPosition, unsigned value) {
        for (int b = bits - 1; b >= 0; --b, ++bitPosition) {
            unsigned char bit = static_cast<unsigned char>(0x80 >> (bitPosition & 7));
            if ((value >> b) & 1) {
                samples[bitPosition >> 3] |= bit;
            } else {
                samples[bitPosition >> 3] &= static_cast<unsigned char>(~bit);
            }
        }
    };
    // The first pixel is stored as is, so the loop starts at the second. The mask makes sums wrap
    // at the sample width: with 4 bits, 9 + 12 = 21 is stored as 5.
    for (int i = components; i < valuesPerRow; ++i) {
        int64_t position = static_cast<int64_t>(i) * bits;
        put(position, (get(position) + get(position - static_cast<int64_t>(components) * bits)) & mask);
    }
}
