#include "engine/stream/ArithmeticDecoder.h"

#include <cstring>

#include "engine/core/Memory.h"
#include "engine/stream/Stream.h"

namespace {

struct QeEntry {
    uint16_t qe;
    uint8_t nextMps, nextLps, switchMps;
};

// Probability estimation of the MQ coder (T.88 Table E.1).
constexpr QeEntry qeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

ArithmeticContextTable::ArithmeticContextTable(int size) : count(size < 1 ? 1 : size) {
    states = static_cast<uint8_t*>(allocMemory(count));
    std::memset(states, 0, size_t(count));
}

ArithmeticContextTable::~ArithmeticContextTable() { freeMemory(states); }

ArithmeticContextTable* ArithmeticContextTable::copy() const {
    auto* table = new ArithmeticContextTable(count);
    std::memcpy(table->states, states, size_t(count));
    return table;
}

void ArithmeticContextTable::reset() { std::memset(states, 0, size_t(count)); }

void ArithmeticContextTable::copyFrom(const ArithmeticContextTable& other) {
    if (other.count == count) std::memcpy(states, other.states, size_t(count));
}

void ArithmeticContextTable::setEntry(uint32_t context, int state, int mps) {
    if (context < uint32_t(count) && state >= 0 && state < 47) states[context] = uint8_t((state << 1) | (mps & 1));
}

void ArithmeticContextTable::resize(int newSize) {
    if (newSize < 1) newSize = 1;
    if (newSize != count) {
        uint8_t* fresh = static_cast<uint8_t*>(allocMemory(newSize));
        freeMemory(states);
        states = fresh;
        count = newSize;
    }
    reset();
}

ArithmeticDecoder::~ArithmeticDecoder() { finish(); }

void ArithmeticDecoder::setStream(Stream* input) {
    stream = input;
    memory = nullptr;
    limited = false;
    remaining = 0;
}

void ArithmeticDecoder::setStream(Stream* input, int length) {
    stream = input;
    memory = nullptr;
    limited = true;
    remaining = length;
}

void ArithmeticDecoder::setData(const uint8_t* data, size_t length) {
    stream = nullptr;
    memory = data;
    memoryLength = length;
    position = 0;
    limited = false;
    remaining = 0;
}

int ArithmeticDecoder::readByte() {
    if (memory) return position < memoryLength ? memory[position++] : 0xFF;
    if (!stream) return 0xFF;
    if (limited) {
        if (--remaining < 0) return 0xFF;
    }
    int byte = stream->readChar();
    return byte < 0 ? 0xFF : byte;
}

void ArithmeticDecoder::start() {
    current = uint32_t(readByte());
    next = uint32_t(readByte());
    c = (current ^ 0xFF) << 16;
    byteIn();
    c <<= 7;
    ct -= 7;
    a = 0x8000;
}

void ArithmeticDecoder::restart(int length) {
    int previous = remaining;
    remaining = length;
    if (previous == -1) {
        next = uint32_t(readByte());
    } else if (previous <= -2) {
        current = uint32_t(readByte());
        next = uint32_t(readByte());
    }
}

void ArithmeticDecoder::finish() {
    if (limited && stream) {
        while (remaining > 0) {
            --remaining;
            if (stream->readChar() < 0) break;
        }
    }
}

void ArithmeticDecoder::byteIn() {
    if (current == 0xFF) {
        if (next > 0x8F) {
            // A marker: feed 1 bits without consuming it.
            ct = 8;
        } else {
            current = next;
            next = uint32_t(readByte());
            c = c + 0xFE00 - (current << 9);
            ct = 7;
        }
    } else {
        current = next;
        next = uint32_t(readByte());
        c = c + 0xFF00 - (current << 8);
        ct = 8;
    }
}

int ArithmeticDecoder::decodeBit(uint32_t context, ArithmeticContextTable& table) {
    ++decisionCount;
    uint8_t& entry = table.data()[context];
    int index = entry >> 1;
    int mps = entry & 1;
    const QeEntry& q = qeTable[index];
    uint32_t qe = q.qe;
    int bit;
    a -= qe;
    if ((c >> 16) < a) {
        if (a & 0x8000) return mps;
        // MPS exchange
        if (a < qe) {
            bit = 1 - mps;
            entry = uint8_t((q.nextLps << 1) | (q.switchMps ? 1 - mps : mps));
        } else {
            bit = mps;
            entry = uint8_t((q.nextMps << 1) | mps);
        }
    } else {
        c -= a << 16;
        // LPS exchange
        if (a < qe) {
            bit = mps;
            entry = uint8_t((q.nextMps << 1) | mps);
        } else {
            bit = 1 - mps;
            entry = uint8_t((q.nextLps << 1) | (q.switchMps ? 1 - mps : mps));
        }
        a = qe;
    }
    do {
        if (ct == 0) byteIn();
        a <<= 1;
        c <<= 1;
        --ct;
    } while ((a & 0x8000) == 0);
    return bit;
}

int ArithmeticDecoder::decodeIntegerBit(ArithmeticContextTable& table) {
    int bit = decodeBit(prev, table);
    prev = prev < 256 ? (prev << 1) | uint32_t(bit) : (((prev << 1) | uint32_t(bit)) & 0x1FF) | 0x100;
    return bit;
}

bool ArithmeticDecoder::decodeInteger(ArithmeticContextTable& table, int32_t* value) {
    prev = 1;
    int sign = decodeIntegerBit(table);
    int bits;
    uint32_t offset;
    if (!decodeIntegerBit(table)) {
        bits = 2, offset = 0;
    } else if (!decodeIntegerBit(table)) {
        bits = 4, offset = 4;
    } else if (!decodeIntegerBit(table)) {
        bits = 6, offset = 20;
    } else if (!decodeIntegerBit(table)) {
        bits = 8, offset = 84;
    } else if (!decodeIntegerBit(table)) {
        bits = 12, offset = 340;
    } else {
        bits = 32, offset = 4436;
    }
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | uint32_t(decodeIntegerBit(table));
    // Values past the 32-bit range wrap as the standard's 32-bit arithmetic does.
    v += offset;
    if (sign && v == 0) return false;
    *value = sign ? int32_t(0u - v) : int32_t(v);
    return true;
}

uint32_t ArithmeticDecoder::decodeSymbolId(int codeLength, ArithmeticContextTable& table) {
    uint32_t p = 1;
    for (int i = 0; i < codeLength; ++i) p = (p << 1) | uint32_t(decodeBit(p, table));
    return p - (1u << codeLength);
}
