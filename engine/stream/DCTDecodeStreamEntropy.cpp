// The entropy-coded data: bytes into bits past the stuffing and up to markers, restarts, Huffman
// symbols, and the coefficients of sequential and progressive data units.
#include <bit>
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/DCTDecodeStreamCommon.h"
#include "engine/stream/DCTDecodeStreamTransform.h"

using namespace dct;

namespace {

// A correction bit of a refinement scan: one more bit of magnitude. Without a branch on the bit, which
// is as likely set as not; a coefficient of the frame is never -32768, so an unset bit changes nothing.
inline void correct(int16_t& coefficient, int bit, int al) {
    const int step = int(bit > 0) << al;
    coefficient = saturated16(coefficient + (coefficient > 0 ? step : -step));
}

// The number of bits set (without a library call on processors the build does not assume popcnt of).
inline int bitsSet(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((bits * 0x0101010101010101ull) >> 56);
}

// Zig-zag positions first to last as bits.
inline uint64_t bandBits(int first, int last) {
    uint64_t upTo = last >= 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
    return first > 63 ? 0 : upTo & (~uint64_t(0) << first);
}

}  // namespace

void DCTDecodeStream::clearRestart() {
    bitBuffer = 0;
    bitCount = 0;
    markerAhead = false;
    markerReported = false;
    restartCounter = restartInterval;
    for (Component& component : components) component.previousDC = 0;
    eobRun = 0;
}

bool DCTDecodeStream::checkRestart() {
    if (restartInterval > 0 && restartCounter == 0) {
        int marker = readMarker();
        if (marker != nextRestartMarker) {
            reportError(getPosition(), "Bad DCT data: incorrect restart marker");
            return false;
        }
        nextRestartMarker = nextRestartMarker == 0xD7 ? 0xD0 : nextRestartMarker + 1;
        clearRestart();
    }
    return true;
}

int DCTDecodeStream::refillByte() {
    if (inputEnded) return -1;
    inputLength = input->readBlock(inputBuffer, int(sizeof inputBuffer));
    inputPosition = 0;
    if (inputLength <= 0) {
        inputLength = 0;
        inputEnded = true;
        return -1;
    }
    return inputBuffer[inputPosition++];
}

// Keeps at least two bytes ahead when the data has them, so a marker can be seen without taking it.
void DCTDecodeStream::keepTwoAhead() {
    if (inputLength - inputPosition >= 2 || inputEnded) return;
    int left = inputLength - inputPosition;
    if (left > 0) std::memmove(inputBuffer, inputBuffer + inputPosition, size_t(left));
    inputPosition = 0;
    inputLength = left;
    int got = input->readBlock(inputBuffer + left, int(sizeof inputBuffer) - left);
    if (got <= 0) {
        inputEnded = true;
        return;
    }
    inputLength += got;
}

// The bit buffer holds its bitCount bits at the top: a peek is one shift by a constant and taking
// bits one shift left, which keeps a symbol's decoding short. Below them it may hold the data's next
// bits, which a refill then puts in again unchanged; nothing reads past bitCount. It holds at most
// 63 bits, so that a refill never has to ask whether there is room.

// Entropy-coded bytes into the bit buffer, with the 0xFF 0x00 stuffing removed, leaving at least 56
// bits when the data has them. Stops before a marker (which stays in the input for the restart and
// header readers).
__attribute__((always_inline)) inline void DCTDecodeStream::fillBits() {
    if (!markerAhead && inputLength - inputPosition >= 8) {
        uint64_t word;
        std::memcpy(&word, inputBuffer + inputPosition, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        // The common case: no byte of the eight is 0xFF (a byte's low seven bits plus one carry into
        // its top bit only when they are all set), so the whole bytes that fit go in at once.
        if ((((word & 0x7F7F7F7F7F7F7F7Full) + 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0) {
            bitBuffer |= word >> bitCount;
            inputPosition += (63 - bitCount) >> 3;
            bitCount |= 56;
            return;
        }
    }
    fillBitsSlowly();
}

// Byte by byte, for 0xFF bytes, markers and the end of the input buffer.
void DCTDecodeStream::fillBitsSlowly() {
    while (bitCount <= 55 && !markerAhead) {
        keepTwoAhead();
        if (inputPosition >= inputLength) return;
        int c = inputBuffer[inputPosition];
        if (c == 0xFF) {
            if (inputPosition + 1 >= inputLength) {
                markerAhead = true;  // 0xFF at the very end: no 00 will follow
                return;
            }
            int next = inputBuffer[inputPosition + 1];
            if (next == 0xFF) {
                ++inputPosition;  // fill byte
                continue;
            }
            if (next != 0x00) {
                markerAhead = true;
                return;
            }
            inputPosition += 2;
        } else {
            ++inputPosition;
        }
        bitBuffer |= uint64_t(c) << (56 - bitCount);
        bitCount += 8;
    }
}

bool DCTDecodeStream::bitsRunOut() {
    if (markerAhead && !markerReported) {
        reportError(getPosition(), "Bad DCT data: missing 00 after ff");
        markerReported = true;
    }
    return false;
}

int DCTDecodeStream::readBits(int count) {
    if (bitCount < count) {
        fillBits();
        if (bitCount < count) {
            bitsRunOut();
            return -1;
        }
    }
    if (count == 0) return 0;
    const int value = int(bitBuffer >> (64 - count));
    bitBuffer <<= count;
    bitCount -= count;
    return value;
}

int DCTDecodeStream::readBit() { return readBits(1); }

// readBits with the common case inline.
__attribute__((always_inline)) inline int DCTDecodeStream::takeBits(int count) {
    if (count == 0 || bitCount < count) return readBits(count);
    const int value = int(bitBuffer >> (64 - count));
    bitBuffer <<= count;
    bitCount -= count;
    return value;
}

int DCTDecodeStream::decodeHuffman(const HuffmanTable& table) {
    if (bitCount < 16) fillBits();
    if (bitCount >= huffmanLookupBits) {
        uint16_t entry = table.lookup[bitBuffer >> (64 - huffmanLookupBits)];
        if (entry) {
            bitBuffer <<= entry >> 8;
            bitCount -= entry >> 8;
            return entry & 0xFF;
        }
    }
    // A failed lookup with its bits all there: no code up to the lookup width matches.
    for (int n = bitCount >= huffmanLookupBits ? huffmanLookupBits + 1 : 1; n <= 16; ++n) {
        if (n > bitCount) {
            bitsRunOut();
            return -1;
        }
        int code = int(bitBuffer >> (64 - n));
        int offset = code - table.firstCode[n];
        if (offset >= 0 && offset < table.count[n]) {
            bitBuffer <<= n;
            bitCount -= n;
            return table.symbols[(table.firstSymbol[n] + offset) & 0xFF];
        }
    }
    reportError(getPosition(), "Bad DCT Huffman code");
    return -1;
}

// decodeHuffman with a short code inline.
__attribute__((always_inline)) inline int DCTDecodeStream::decodeSymbol(const HuffmanTable& table) {
    if (bitCount < 16) return decodeHuffman(table);
    const uint16_t entry = table.lookup[bitBuffer >> (64 - huffmanLookupBits)];
    if (!entry) return decodeHuffman(table);
    bitBuffer <<= entry >> 8;
    bitCount -= entry >> 8;
    return entry & 0xFF;
}

template <bool ForTransform>
__attribute__((always_inline)) inline bool DCTDecodeStream::decodeSequentialUnit(Component& component, int block[64]) {
    const uint8_t* order = ForTransform ? tables().zigzagColumns : tables().identity;
    written = 0;
    acWritten = 0;
    const uint16_t* quant = zigzagQuantTables[component.quantTable];
    constexpr int peekShift = 64 - huffmanLookupBits;
    const HuffmanTable& dcTable = dcTables[component.dcTable];
    fillBits();
    int size, bits;
    uint16_t dcCode = 0;
    if (bitCount >= 32) dcCode = dcTable.lookup[bitBuffer >> peekShift];
    if (dcCode) {
        // A short code and up to 16 amplitude bits, all in the buffer.
        const int length = dcCode >> 8;
        size = dcCode & 0xFF;
        if (size > 16) return false;
        const uint64_t rest = bitBuffer << length;
        bits = size ? int(rest >> (64 - size)) : 0;
        bitBuffer = rest << size;
        bitCount -= length + size;
    } else {
        size = decodeHuffman(dcTable);
        if (size < 0 || size > 16) return false;
        bits = readBits(size);
        if (bits < 0) return false;
    }
    component.previousDC = wrappingAdd(component.previousDC, extend(bits, size));
    block[0] = ForTransform ? dequantise(component.previousDC, zigzagQuantTables[component.quantTable][0])
                            : component.previousDC;
    uint64_t set = 1;
    int acSet = 0;
    // An AC value has at most 15 bits, so its product with a 16-bit quantiser fits an int; the
    // transform clamps it.
    auto store = [&](int k, int value) {
        const int at = order[k];
        block[at] = ForTransform ? value * quant[k] : value;
        if constexpr (ForTransform)
            ++acSet;
        else
            set |= uint64_t(1) << at;
    };
    const HuffmanTable& acTable = acTables[component.acTable];
    int k = 1;
    while (k < 64) {
        fillBits();
        if (bitCount >= 5 * huffmanLookupBits) {
            // Five symbols whose code and amplitude bits fit the lookup width, with the bit state in
            // registers: a group of a fixed size, so that no branch hangs on how many bits are left,
            // the refill above is taken every time and the loop below is unrolled.
            uint64_t buffer = bitBuffer;
            int count = bitCount;
            int32_t entry = 0;
            for (int i = 0; i < 5 && k < 64; ++i) {
                entry = acTable.amplitudeLookup[buffer >> peekShift];
                if (!entry) break;
                buffer <<= entry & 0xFF;
                count -= entry & 0xFF;
                k += (entry >> 8) & 0xFF;
                if (k < 64) store(k, entry >> 16);
                ++k;
            }
            bitBuffer = buffer;
            bitCount = count;
            if (entry) continue;
        }
        // Any other symbol: the end of the block, sixteen zeros, a long code or a long amplitude.
        const uint16_t code = bitCount >= huffmanLookupBits ? acTable.lookup[bitBuffer >> peekShift] : 0;
        int symbol;
        if (code) {
            bitBuffer <<= code >> 8;
            bitCount -= code >> 8;
            symbol = code & 0xFF;
        } else {
            symbol = decodeHuffman(acTable);
            if (symbol < 0) {
                written = set;
                acWritten = acSet;
                return false;
            }
        }
        if (symbol == 0x00) break;
        if (symbol == 0xF0) {
            k += 16;
            continue;
        }
        const int amplitudeSize = symbol & 0x0F;
        k += symbol >> 4;
        const int amplitude = takeBits(amplitudeSize);
        if (amplitude < 0) {
            written = set;
            acWritten = acSet;
            return false;
        }
        if (k < 64) store(k, extend(amplitude, amplitudeSize));
        ++k;
    }
    written = set;
    acWritten = acSet;
    return true;
}

// The row path: one MCU row of a sequential interleaved image, each unit decoded, transformed and
// placed at once (here, so that the unit decoding is inlined into the loop).
bool DCTDecodeStream::decodeMcuRow() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    alignas(32) int block[64] = {};  // dequantised, column-major
    alignas(16) uint8_t samples[64];
#if defined(__GNUC__) && defined(__x86_64__)
    const bool avx2 = haveAvx2();
#endif
    for (int mx = 0; mx < bufferWidth; mx += mcuWidth) {
        if (!checkRestart()) return false;
        for (int i = 0; i < componentCount; ++i) {
            Component& component = components[i];
            const int hs = hMax / component.h, vs = vMax / component.v;
            for (int dy = 0; dy < component.v; ++dy) {
                for (int dx = 0; dx < component.h; ++dx) {
                    if (!decodeSequentialUnit<true>(component, block)) return false;
                    const int x = mx + dx * 8 * hs, y = dy * 8 * vs;
                    uint8_t* const out = rows[i] + int64_t(y) * bufferWidth + x;
                    if (acWritten == 0 && hs == 1 && vs == 1) {
                        const uint64_t eight = flatSample(block[0]) * 0x0101010101010101ull;
                        for (int r = 0; r < 8; ++r) std::memcpy(out + int64_t(r) * bufferWidth, &eight, 8);
                        block[0] = 0;
                        continue;
                    } else if (acWritten == 0) {
                        std::memset(samples, flatSample(block[0]), 64);
#if defined(__GNUC__) && defined(__x86_64__)
                    } else if (avx2 && hs == vs && hs <= 2) {
                        // Straight into the row buffer, replicated on the way when subsampled.
                        inverseTransformAvx2(block, out, bufferWidth, hs == 2);
                        continue;
                    } else if (avx2) {
                        inverseTransformAvx2(block, samples, 8);
                        replicate(samples, hs, vs, out, bufferWidth);
                        continue;
#endif
                    } else {
                        int mask = 0;
                        for (int at = 0; at < 64; ++at)
                            if (block[at]) mask |= 1 << (at & 7) | 0x100 << (at >> 3) | valueBits(block[at]);
                        inverseTransform(block, mask, samples);
                    }
                    std::memset(block, 0, sizeof block);  // for the next unit
                    replicate(samples, hs, vs, out, bufferWidth);
                }
            }
        }
        --restartCounter;
    }
    rowsMade();
    return true;
}

template bool DCTDecodeStream::decodeSequentialUnit<false>(Component& component, int block[64]);

// Correction bits for the already non-zero coefficients of the band from k on, in zig-zag order.
void DCTDecodeStream::refineBand(int16_t coefficients[64], uint64_t nonzero, int k) {
    const uint8_t* columns = tables().zigzagColumns;
    uint64_t pending = nonzero & bandBits(k, lastCoefficient);
    const int needed = bitsSet(pending);
    if (needed == 0) return;
    if (bitCount < needed) fillBits();
    if (bitCount >= needed) {
        // All the band's bits at once, the first at the top.
        uint64_t bits = bitBuffer;
        bitBuffer <<= needed;
        bitCount -= needed;
        for (; pending; pending &= pending - 1, bits <<= 1) correct(coefficients[columns[std::countr_zero(pending)]], int(bits >> 63), al);
        return;
    }
    for (; pending; pending &= pending - 1) correct(coefficients[columns[std::countr_zero(pending)]], readBit(), al);
}

// The AC band of a first scan (Ah 0) while no coefficient of it is non-zero yet, which is what a
// first scan meets in valid data: symbols as in a sequential unit, each value shifted by Al.
bool DCTDecodeStream::decodeFirstBand(const HuffmanTable& table, int16_t coefficients[64], uint64_t& nonzero, int k) {
    constexpr int peekShift = 64 - huffmanLookupBits;
    const uint8_t* columns = tables().zigzagColumns;
    const int last = lastCoefficient;
    auto place = [&](int value) {
        coefficients[columns[k]] = saturated16(value * (1 << al));
        nonzero |= uint64_t(1) << k;
    };
    while (k <= last) {
        if (bitCount < 32) fillBits();
        if (bitCount >= 32) {
            // Any code with its amplitude or end-of-band bits fits 30 bits.
            const unsigned peek = unsigned(bitBuffer >> peekShift);
            const int32_t entry = table.amplitudeLookup[peek];
            if (entry) {
                bitBuffer <<= entry & 0xFF;
                bitCount -= entry & 0xFF;
                k += (entry >> 8) & 0xFF;
                if (k <= last) place(entry >> 16);
                ++k;
                continue;
            }
        }
        const int symbol = decodeHuffman(table);
        if (symbol < 0) return false;
        const int run = symbol >> 4, size = symbol & 0x0F;
        if (size == 0 && run < 15) {
            eobRun = 1 << run;
            if (run > 0) {
                const int bits = readBits(run);
                if (bits < 0) return false;
                eobRun += bits;
            }
            --eobRun;
            return true;
        }
        if (size == 0) {
            k += 16;
            continue;
        }
        const int bits = readBits(size);
        if (bits < 0) return false;
        k += run;
        if (k <= last) place(extend(bits, size));
        ++k;
    }
    return true;
}

// nonzero: which AC coefficients of the unit (bits by zig-zag position) are already non-zero; kept up to
// date here, so that refinement visits only those instead of the whole band.
bool DCTDecodeStream::decodeProgressiveUnit(Component& component, int16_t coefficients[64], int32_t& dc,
                                            uint64_t& nonzero) {
    if (firstCoefficient == 0) {
        if (ah == 0) {
            int size = decodeSymbol(dcTables[component.dcTable]);
            if (size < 0 || size > 16) return false;
            int bits = takeBits(size);
            if (bits < 0) return false;
            component.previousDC = wrappingAdd(component.previousDC, extend(bits, size));
            dc = wrappingAdd(dc, int(unsigned(component.previousDC) << al));
        } else {
            int bit = takeBits(1);
            if (bit < 0) return false;
            dc = wrappingAdd(dc, bit << al);
        }
        if (lastCoefficient == 0) return true;
    }
    int k = firstCoefficient == 0 ? 1 : firstCoefficient;
    if (eobRun > 0) {
        refineBand(coefficients, nonzero, k);
        --eobRun;
        return true;
    }
    if (ah == 0 && (nonzero & bandBits(k, lastCoefficient)) == 0)
        return decodeFirstBand(acTables[component.acTable], coefficients, nonzero, k);
    // A refinement scan (or damaged data): symbols and their bits taken inline while the buffer has them.
    const HuffmanTable& table = acTables[component.acTable];
    const uint8_t* columns = tables().zigzagColumns;
    const uint64_t band = bandBits(0, lastCoefficient);
    constexpr int peekShift = 64 - huffmanLookupBits;
    while (k <= lastCoefficient) {
        // A symbol with a value and the value's bits in one lookup when they fit it; the others (ends
        // of bands, runs of sixteen zeros, long codes) symbol first.
        if (bitCount < 16) fillBits();
        const int32_t entry = bitCount >= huffmanLookupBits ? table.amplitudeLookup[bitBuffer >> peekShift] : 0;
        int run, size, amplitude = 0;
        if (entry) {
            bitBuffer <<= entry & 0xFF;
            bitCount -= entry & 0xFF;
            run = (entry >> 8) & 0xFF;
            size = 1;  // only that it has a value
            amplitude = entry >> 16;
        } else {
            const int symbol = decodeSymbol(table);
            if (symbol < 0) return false;
            run = symbol >> 4;
            size = symbol & 0x0F;
            if (size == 0 && run < 15) {
                eobRun = 1 << run;
                if (run > 0) {
                    int bits = takeBits(run);
                    if (bits < 0) return false;
                    eobRun += bits;
                }
                refineBand(coefficients, nonzero, k);
                --eobRun;
                return true;
            }
            if (size != 0) {
                int bits = takeBits(size);
                if (bits < 0) return false;
                amplitude = extend(bits, size);
            }
        }
        // Skip run zero coefficients, refining the non-zero ones met on the way, up to the zero
        // coefficient the symbol aims at: the new value's place, or for ZRL the sixteenth zero, which
        // stays zero. Non-zero ones past that target belong to the next symbol. Whole stretches of
        // zeros go at a time, up to the next non-zero coefficient.
        int zeros = run;
        while (k <= lastCoefficient) {
            uint64_t ahead = nonzero & band & (~uint64_t(0) << k);
            int next = ahead ? std::countr_zero(ahead) : lastCoefficient + 1;
            if (zeros < next - k) {
                k += zeros;
                break;
            }
            zeros -= next - k;
            k = next;
            if (k > lastCoefficient) break;
            correct(coefficients[columns[k]], takeBits(1), al);
            ++k;
        }
        if (k <= lastCoefficient) {
            if (size != 0) {
                coefficients[columns[k]] = saturated16(amplitude * (1 << al));
                nonzero |= uint64_t(1) << k;
            }
            ++k;
        }
    }
    return true;
}
