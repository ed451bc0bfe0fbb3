#include "engine/stream/PredictorDecoder.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/Memory.h"

PredictorDecoder::PredictorDecoder(Stream* owner, int predictor, int width, int components, int bits)
    : owner(owner), predictor(predictor), width(width), components(components), bits(bits) {
    if (width <= 0 || components < 1 || components > 32 || bits < 1 || bits > 16) return;
    if (width >= 0x7fffffff / components) return;
    valuesPerRow = width * components;
    if (valuesPerRow >= (0x7fffffff - 8) / bits) return;
    pixelBytes = (components * bits + 7) >> 3;
    rowBytes = ((valuesPerRow * bits + 7) >> 3) + pixelBytes;
    // Columns come from the file and may ask for a huge row: zeroed pages from calloc are only
    // touched as far as rows actually decode, so memory follows the data present.
    row = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(rowBytes), 1));
    if (!row) throw GMemException();
    readPosition = rowBytes;
}

PredictorDecoder::~PredictorDecoder() { std::free(row); }

void PredictorDecoder::reset() {
    if (!row) return;
    std::memset(row, 0, static_cast<size_t>(written));
    readPosition = rowBytes;
}

bool PredictorDecoder::decodeRow() {
    int current = predictor;
    if (predictor >= 10) {
        int type = owner->readRawChar();
        if (type == -1) return false;
        current = 10 + type;
    }

    // saved[i % pixelBytes] holds the previous row's byte at i - pixelBytes (the upper-left neighbour of
    // i) once row[i - pixelBytes] has been overwritten; the leading bytes are always 0.
    unsigned char saved[64] = {};  // pixelBytes is at most 32 * 16 / 8
    bool anyRead = false;
    for (int i = pixelBytes; i < rowBytes; ++i) {
        int c = owner->readRawChar();
        if (c == -1) {
            if (!anyRead) return false;
            break;
        }
        anyRead = true;
        int slot = i % pixelBytes;
        int upperLeft = saved[slot];
        int up = row[i];
        int left = row[i - pixelBytes];
        saved[slot] = static_cast<unsigned char>(up);
        int value;
        switch (current) {
        case 11:
            value = left + c;
            break;
        case 12:
            value = up + c;
            break;
        case 13:
            value = ((left + up) >> 1) + c;
            break;
        case 14: {
            int p = left + up - upperLeft;
            int pa = std::abs(p - left);
            int pb = std::abs(p - up);
            int pc = std::abs(p - upperLeft);
            int guess = pa <= pb && pa <= pc ? left : pb <= pc ? up : upperLeft;
            value = guess + c;
            break;
        }
        default:
            value = c;
            break;
        }
        row[i] = static_cast<unsigned char>(value);
        if (i >= written) written = i + 1;
    }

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
    for (int i = components; i < valuesPerRow; ++i) {
        int64_t position = static_cast<int64_t>(i) * bits;
        put(position, (get(position) + get(position - static_cast<int64_t>(components) * bits)) & mask);
    }
}
