/*
 * Feeds coded bytes to the arithmetic decoder and builds integers and symbol IDs from single
 * decisions. A setter picks the source and start loads the first bytes; the decode methods then
 * load the registers, run decide on adaptive context states and save the registers again.
 */
#include "engine/stream/ArithmeticDecoder.h"

#include <cstring>

#include "engine/core/Memory.h"
#include "engine/stream/Stream.h"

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

// finish may still read here, so a stream set with a length has to be alive when the decoder is
// destroyed.
ArithmeticDecoder::~ArithmeticDecoder() { finish(); }

void ArithmeticDecoder::setStream(Stream* input) {
    stream = input;
    memory = nullptr;
    limited = false;
    remaining = 0;
    ranOut = false;
}

void ArithmeticDecoder::setStream(Stream* input, int length) {
    stream = input;
    memory = nullptr;
    limited = true;
    remaining = length;
    ranOut = false;
}

void ArithmeticDecoder::setData(const uint8_t* data, size_t length) {
    stream = nullptr;
    memory = data;
    memoryLength = length;
    position = 0;
    limited = false;
    remaining = 0;
    ranOut = false;
}

// Under a limit, each refused read takes remaining one further below 0, and restart tells from
// that which lookahead bytes are fill.
int ArithmeticDecoder::readByte() {
    int byte = -1;
    if (memory) {
        if (position < memoryLength) return memory[position++];
    } else if (stream && (!limited || --remaining >= 0)) {
        byte = stream->readChar();
    }
    if (byte >= 0) return byte;
    ranOut = true;
    return 0xFF;
}

void ArithmeticDecoder::start() {
    current = uint32_t(readByte());
    next = uint32_t(readByte());
    c = (current ^ 0xFF) << 16;
    const uint64_t v = byteIn(c);
    c = uint32_t(v);
    ct = int(v >> 32);
    c <<= 7;
    ct -= 7;
    a = 0x8000;
}

void ArithmeticDecoder::restart(int length) {
    int previous = remaining;
    remaining = length;
    // At -1 only next is a 0xFF fill; from -2 down current is too, so both are read from the new
    // stretch.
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

// c takes in complemented bytes: 0x12 adds 0xED00. After 0xFF a byte brings only seven new bits,
// hence the shift by 9 and the count of 7. The byte after 0xFF decides this, which is why next is
// read ahead.
uint64_t ArithmeticDecoder::byteIn(uint32_t c) {
    if (current == 0xFF) {
        // A marker: feed 1 bits without consuming it.
        if (next > 0x8F) {
            ranOut = true;
            return uint64_t(c) | (uint64_t(8) << 32);
        }
        current = next;
        next = uint32_t(readByte());
        return uint64_t(c + 0xFE00 - (current << 9)) | (uint64_t(7) << 32);
    }
    current = next;
    next = uint32_t(readByte());
    return uint64_t(c + 0xFF00 - (current << 8)) | (uint64_t(8) << 32);
}

int ArithmeticDecoder::decodeIntegerBit(Registers& r, ArithmeticContextTable& table) {
    ++r.decisions;
    int bit = decide(r, table.data()[prev]);
    // prev starts at 1 and collects the bits so far; from 256 on it keeps the last eight below a
    // fixed bit 8, so the table needs 512 entries.
    prev = prev < 256 ? (prev << 1) | uint32_t(bit) : (((prev << 1) | uint32_t(bit)) & 0x1FF) | 0x100;
    return bit;
}

bool ArithmeticDecoder::decodeInteger(ArithmeticContextTable& table, int32_t* value) {
    Registers r = load();
    prev = 1;
    int sign = decodeIntegerBit(r, table);
    int bits;
    uint32_t offset;
    // Each further 1 in the prefix selects a longer field whose offset continues the range before:
    // prefix 10 and bits 0101 give 5 + 4 = 9.
    if (!decodeIntegerBit(r, table)) {
        bits = 2, offset = 0;
    } else if (!decodeIntegerBit(r, table)) {
        bits = 4, offset = 4;
    } else if (!decodeIntegerBit(r, table)) {
        bits = 6, offset = 20;
    } else if (!decodeIntegerBit(r, table)) {
        bits = 8, offset = 84;
    } else if (!decodeIntegerBit(r, table)) {
        bits = 12, offset = 340;
    } else {
        bits = 32, offset = 4436;
    }
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | uint32_t(decodeIntegerBit(r, table));
    save(r);
    // Values past the 32-bit range wrap as the standard's 32-bit arithmetic does.
    v += offset;
    // Minus zero is the out-of-band signal; *value is left as it was, though the registers have
    // already moved on.
    if (sign && v == 0) return false;
    *value = sign ? int32_t(0u - v) : int32_t(v);
    return true;
}

uint32_t ArithmeticDecoder::decodeSymbolId(int codeLength, ArithmeticContextTable& table) {
    // The contexts reach 2^(codeLength + 1) - 1: a smaller table gives no ID.
    if (codeLength < 0 || codeLength > 31 || (int64_t(2) << codeLength) > table.size()) return UINT32_MAX;
    Registers r = load();
    uint8_t* states = table.data();
    uint32_t p = 1;
    // The leading 1 in p gives each bit prefix its own context: bits 1, 0, 1 lead from 1 through 3
    // and 6 to 13, and 13 - 8 gives ID 5.
    for (int i = 0; i < codeLength; ++i) p = (p << 1) | uint32_t(decide(r, states[p]));
    r.decisions += uint64_t(codeLength > 0 ? codeLength : 0);
    save(r);
    return p - (1u << codeLength);
}
