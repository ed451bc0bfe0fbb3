#include "engine/stream/FlateDecodeStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

using Code = FlateDecodeStream::Code;
using Table = FlateDecodeStream::Table;

// Length symbols 257..287; 286 and 287 are not valid codes but are read as 258.
constexpr uint16_t lengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27, 31,
                                     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 258, 258};
constexpr uint8_t lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
constexpr uint16_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int maxCodeLength = 15;

int longestLength(const int* lengths, int count) {
    int longest = 0;
    for (int i = 0; i < count; ++i) longest = std::max(longest, lengths[i]);
    return longest;
}

// Fills entries (2^longestLength entries) with the canonical codes of lengths. Over-subscribed sets are
// not refused: later codes overwrite earlier ones, and unused entries stay empty.
void buildTable(const int* lengths, int count, Code* entries, int longest) {
    const int size = 1 << longest;
    std::memset(entries, 0, sizeof(Code) * static_cast<size_t>(size));
    uint32_t code = 0;
    for (int length = 1; length <= longest; ++length, code <<= 1) {
        for (int symbol = 0; symbol < count; ++symbol) {
            if (lengths[symbol] != length) continue;
            uint32_t reversed = 0;
            for (int b = 0; b < length; ++b) reversed |= ((code >> b) & 1) << (length - 1 - b);
            for (uint32_t j = reversed; j < static_cast<uint32_t>(size); j += 1u << length) {
                entries[j].length = static_cast<uint16_t>(length);
                entries[j].value = static_cast<uint16_t>(symbol);
            }
            ++code;
        }
    }
}

struct FixedTables {
    Code literal[512];
    Code distance[32];
    FixedTables() {
        int lengths[288];
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        buildTable(lengths, 288, literal, 9);
        for (int i = 0; i < 32; ++i) lengths[i] = 5;
        buildTable(lengths, 32, distance, 5);
    }
};

const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

}  // namespace

FlateDecodeStream::FlateDecodeStream(Stream* input, int predictorKind, int columns, int colors, int bitsPerComponent)
    : DecodeFilter(input),
      readAhead(dynamic_cast<FileSourceStream*>(input) != nullptr || dynamic_cast<MemorySourceStream*>(input) != nullptr) {
    if (predictorKind != 1) {
        predictor = std::make_unique<PredictorDecoder>(this, predictorKind, columns, colors, bitsPerComponent);
        if (!predictor->usable()) predictor.reset();
    }
}

FlateDecodeStream::~FlateDecodeStream() = default;

void FlateDecodeStream::reset() {
    index = 0;
    remaining = 0;
    bitBuffer = 0;
    bitCount = 0;
    compressedBlock = false;
    storedRemaining = 0;
    endOfBlock = true;
    ended = true;
    literalTable = Table();
    distanceTable = Table();
    inputNext = inputEnd = inputBuffer;
    input->reset();
    if (predictor) predictor->reset();

    int cmf = nextByte();
    int flg = nextByte();
    if (cmf == -1 || flg == -1) return;
    if ((cmf & 0x0f) != 8) {
        reportError(getPosition(), "Unknown compression method in flate stream");
        return;
    }
    if (((cmf << 8) + flg) % 31 != 0) {
        reportError(getPosition(), "Bad FCHECK in flate stream");
        return;
    }
    if (flg & 0x20) {
        reportError(getPosition(), "FDICT bit set in flate stream");
        return;
    }
    ended = false;
}

int FlateDecodeStream::peekChar() {
    if (predictor) return predictor->peekChar();
    if (remaining == 0 && !decodeMore()) return -1;
    return window[index];
}

int FlateDecodeStream::readBlock(unsigned char* destination, int size) {
    if (predictor) return Stream::readBlock(destination, size);
    int copied = 0;
    while (copied < size) {
        if (remaining == 0 && !decodeMore()) break;
        int count = std::min({remaining, size - copied, windowSize - index});
        std::memcpy(destination + copied, window + index, static_cast<size_t>(count));
        index = (index + count) & windowMask;
        remaining -= count;
        copied += count;
    }
    return copied;
}

ByteString* FlateDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 3 || predictor) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /FlateDecode filter\n");
    return text;
}

int FlateDecodeStream::refillInput() {
    if (!readAhead) return input->readChar();
    int count = input->readBlock(inputBuffer, static_cast<int>(sizeof inputBuffer));
    if (count <= 0) return -1;
    inputNext = inputBuffer;
    inputEnd = inputBuffer + count;
    return *inputNext++;
}

void FlateDecodeStream::fail(const char* message) {
    reportError(getPosition(), message);
    endOfBlock = true;
    ended = true;
}

int FlateDecodeStream::readSymbol(const Table& table) {
    need(table.maxLength);
    if (bitCount == 0) return -1;
    const Code code = table.entries[bitBuffer & ((1u << table.maxLength) - 1)];
    if (code.length == 0 || code.length > bitCount) return -1;
    bitBuffer >>= code.length;
    bitCount -= code.length;
    return code.value;
}

// Called with nothing left to deliver; loops over empty blocks until a byte comes or the stream ends.
bool FlateDecodeStream::decodeMore() {
    while (remaining == 0) {
        if (endOfBlock) {
            if (ended || !startBlock()) return false;
        }
        if (compressedBlock) {
            decodeCompressed();
        } else {
            decodeStored();
        }
        if (remaining == 0 && endOfBlock && ended) return false;
    }
    return true;
}

bool FlateDecodeStream::startBlock() {
    literalTable = Table();
    distanceTable = Table();
    int header = readBits(3);
    if (header == -1) {
        fail("Bad block header in flate stream");
        return false;
    }
    if (header & 1) ended = true;
    switch (header >> 1) {
    case 0: {
        // Only the bits up to the byte boundary are padding; whole bytes already buffered are data.
        bitBuffer >>= bitCount & 7;
        bitCount &= ~7;
        int bytes[4];
        for (int& byte : bytes) {
            if (bitCount >= 8) {
                byte = static_cast<int>(bitBuffer & 0xff);
                bitBuffer >>= 8;
                bitCount -= 8;
            } else {
                byte = nextByte();
            }
            if (byte == -1) {
                fail("Unexpected end of file in flate stream");
                return false;
            }
        }
        int length = bytes[0] | (bytes[1] << 8);
        int check = bytes[2] | (bytes[3] << 8);
        if (check != (~length & 0xffff)) reportError(getPosition(), "Bad uncompressed block length in flate stream");
        storedRemaining = length;
        compressedBlock = false;
        break;
    }
    case 1:
        literalTable = Table{fixedTables().literal, 9};
        distanceTable = Table{fixedTables().distance, 5};
        compressedBlock = true;
        break;
    case 2:
        if (!readDynamicTables()) {
            fail("Bad dynamic code table in flate stream");
            return false;
        }
        compressedBlock = true;
        break;
    default:
        fail("Bad block header in flate stream");
        return false;
    }
    endOfBlock = false;
    return true;
}

bool FlateDecodeStream::readDynamicTables() {
    int literalCount = readBits(5);
    int distanceCount = readBits(5);
    int lengthCount = readBits(4);
    if (literalCount == -1 || distanceCount == -1 || lengthCount == -1) return false;
    literalCount += 257;
    distanceCount += 1;
    lengthCount += 4;
    if (literalCount > 288 || distanceCount > 30) return false;

    int lengthLengths[19] = {};
    for (int i = 0; i < lengthCount; ++i) {
        int length = readBits(3);
        if (length == -1) return false;
        lengthLengths[codeLengthOrder[i]] = length;
    }
    Code lengthEntries[1 << 7];
    Table lengthTable{lengthEntries, longestLength(lengthLengths, 19)};
    buildTable(lengthLengths, 19, lengthEntries, lengthTable.maxLength);

    const int total = literalCount + distanceCount;
    int previous = 0;
    for (int i = 0; i < total;) {
        int symbol = readSymbol(lengthTable);
        if (symbol == -1) return false;
        if (symbol < 16) {
            codeLengths[i++] = previous = symbol;
            continue;
        }
        int repeat;
        int value = 0;
        if (symbol == 16) {
            repeat = readBits(2);
            if (repeat == -1) return false;
            repeat += 3;
            value = previous;
        } else if (symbol == 17) {
            repeat = readBits(3);
            if (repeat == -1) return false;
            repeat += 3;
        } else {
            repeat = readBits(7);
            if (repeat == -1) return false;
            repeat += 11;
        }
        if (i + repeat > total) return false;
        std::fill(codeLengths + i, codeLengths + i + repeat, value);
        i += repeat;
        previous = value;
    }

    auto build = [&](const int* lengths, int count, std::unique_ptr<Code[]>& storage, int& capacity, Table& table) {
        int longest = longestLength(lengths, count);
        if ((1 << longest) > capacity) {
            capacity = 1 << std::max(longest, 9);
            storage = std::make_unique<Code[]>(static_cast<size_t>(capacity));
        }
        buildTable(lengths, count, storage.get(), longest);
        table = Table{storage.get(), longest};
    };
    build(codeLengths, literalCount, literalStorage, literalCapacity, literalTable);
    build(codeLengths + literalCount, distanceCount, distanceStorage, distanceCapacity, distanceTable);
    return true;
}

void FlateDecodeStream::decodeStored() {
    if (storedRemaining == 0) {
        endOfBlock = true;
        return;
    }
    int wanted = std::min(storedRemaining, windowSize - remaining);
    int position = (index + remaining) & windowMask;
    int got = 0;
    // Whole bytes left in the bit buffer come first.
    while (got < wanted && bitCount >= 8) {
        window[position] = static_cast<unsigned char>(bitBuffer);
        bitBuffer >>= 8;
        bitCount -= 8;
        position = (position + 1) & windowMask;
        ++got;
    }
    while (got < wanted && inputNext < inputEnd) {
        int count = static_cast<int>(std::min<int64_t>({wanted - got, windowSize - position, inputEnd - inputNext}));
        std::memcpy(window + position, inputNext, static_cast<size_t>(count));
        inputNext += count;
        got += count;
        position = (position + count) & windowMask;
    }
    while (got < wanted) {
        int piece = std::min(wanted - got, windowSize - position);
        int count = input->readBlock(window + position, piece);
        if (count <= 0) break;
        got += count;
        position = (position + count) & windowMask;
    }
    remaining += got;
    storedRemaining -= wanted;
    if (got < wanted) {
        endOfBlock = true;
        ended = true;
    } else if (storedRemaining == 0) {
        endOfBlock = true;
    }
}

void FlateDecodeStream::decodeCompressed() {
    // The loop works on local copies; they go back to the members on every way out.
    uint64_t bits = bitBuffer;
    int count = bitCount;
    int position = (index + remaining) & windowMask;
    int produced = remaining;
    unsigned char* const out = window;
    const unsigned char* next = inputNext;
    const unsigned char* end = inputEnd;
    const Code* const literals = literalTable.entries;
    const int literalBits = literalTable.maxLength;
    const uint64_t literalMask = (1u << literalBits) - 1;
    const Code* const distances = distanceTable.entries;
    const int distanceBits = distanceTable.maxLength;
    const uint64_t distanceMask = (1u << distanceBits) - 1;
    const char* error = nullptr;

    auto fill = [&](int wanted) {
        if (count >= wanted) return;
        if constexpr (std::endian::native == std::endian::little) {
            if (end - next >= 8) {
                // Eight bytes in one load; only the whole bytes that fit are taken.
                uint64_t word;
                std::memcpy(&word, next, 8);
                bits |= word << count;
                next += (63 - count) >> 3;
                count |= 56;
                return;
            }
        }
        while (count < wanted) {
            int c;
            if (next < end) {
                c = *next++;
            } else {
                inputNext = next;
                c = refillInput();
                next = inputNext;
                end = inputEnd;
                if (c == -1) return;
            }
            bits |= static_cast<uint64_t>(c) << count;
            count += 8;
        }
    };

    while (produced <= windowSize - 258) {
        fill(literalBits);
        Code code = literals[bits & literalMask];
        if (count == 0 || code.length == 0 || code.length > count) {
            error = "Unexpected end of file in flate stream";
            break;
        }
        bits >>= code.length;
        count -= code.length;
        int symbol = code.value;
        if (symbol < 256) {
            out[position] = static_cast<unsigned char>(symbol);
            position = (position + 1) & windowMask;
            ++produced;
            continue;
        }
        if (symbol == 256) {
            endOfBlock = true;
            break;
        }

        symbol -= 257;
        int length = lengthBase[symbol];
        if (int extra = lengthExtra[symbol]) {
            fill(extra);
            if (count < extra) {
                error = "Unexpected end of file in flate stream";
                break;
            }
            length += static_cast<int>(bits & ((1u << extra) - 1));
            bits >>= extra;
            count -= extra;
        }

        fill(distanceBits);
        code = distances[bits & distanceMask];
        if (count == 0 || code.length == 0 || code.length > count) {
            error = "Unexpected end of file in flate stream";
            break;
        }
        bits >>= code.length;
        count -= code.length;
        symbol = code.value;
        if (symbol >= 30) {
            error = "Bad distance code in flate stream";
            break;
        }
        int distance = distanceBase[symbol];
        if (int extra = distanceExtra[symbol]) {
            fill(extra);
            if (count < extra) {
                error = "Unexpected end of file in flate stream";
                break;
            }
            distance += static_cast<int>(bits & ((1u << extra) - 1));
            bits >>= extra;
            count -= extra;
        }

        int from = (position - distance) & windowMask;
        if (position + length <= windowSize && from + length <= windowSize) {
            unsigned char* to = out + position;
            const unsigned char* back = out + from;
            int k = 0;
            // Eight at a time is exact when the copy reads only bytes written before each chunk.
            if (distance >= 8) {
                for (; k + 8 <= length; k += 8) std::memcpy(to + k, back + k, 8);
            }
            for (; k < length; ++k) to[k] = back[k];
            position = (position + length) & windowMask;
        } else {
            for (int k = 0; k < length; ++k) {
                out[position] = out[from];
                position = (position + 1) & windowMask;
                from = (from + 1) & windowMask;
            }
        }
        produced += length;
    }

    inputNext = next;
    // The wide loads leave bits of the next input byte above count; the byte-wise readers outside
    // this loop expect them clear.
    bitBuffer = bits & ((uint64_t{1} << count) - 1);
    bitCount = count;
    remaining = produced;
    if (error) fail(error);
}
