#pragma once

#include <cstddef>
#include <cstdint>

class Stream;

// Context states of the MQ decoder: each entry is (state index << 1) | MPS, state index 0..46.
class ArithmeticContextTable {
public:
    explicit ArithmeticContextTable(int size);
    ~ArithmeticContextTable();
    ArithmeticContextTable(const ArithmeticContextTable&) = delete;
    ArithmeticContextTable& operator=(const ArithmeticContextTable&) = delete;

    ArithmeticContextTable* copy() const;
    void reset();
    // other must have the same size; otherwise nothing changes.
    void copyFrom(const ArithmeticContextTable& other);
    void setEntry(uint32_t context, int state, int mps);
    // Reallocates (cleared) when the size differs, else only clears.
    void resize(int newSize);

    int size() const { return count; }
    uint8_t* data() { return states; }
    const uint8_t* data() const { return states; }

private:
    int count;
    uint8_t* states;
};

// The adaptive binary arithmetic (MQ) decoder of JBIG2 and JPEG 2000. At the end of its data it goes
// on decoding as though 0xFF bytes followed; callers decide from their own structure when to stop.
class ArithmeticDecoder {
public:
    ArithmeticDecoder() = default;
    ~ArithmeticDecoder();
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // Reads from a stream (not owned), without or with a byte limit.
    void setStream(Stream* stream);
    void setStream(Stream* stream, int length);
    // Reads from memory (not copied; must outlive the decoding).
    void setData(const uint8_t* data, size_t length);

    void start();
    // Continues on the next stretch of limited data (length bytes) without starting afresh.
    void restart(int length);
    // Consumes what is left of a limited length.
    void finish();

    int decodeBit(uint32_t context, ArithmeticContextTable& table);
    // The IAx integer procedure; false for out-of-band.
    bool decodeInteger(ArithmeticContextTable& table, int32_t* value);
    // The IAID procedure: codeLength bits, table of 2^(codeLength + 1) contexts.
    uint32_t decodeSymbolId(int codeLength, ArithmeticContextTable& table);

    // Bytes taken from memory so far (setData form).
    size_t dataPosition() const { return position; }
    // Bits decoded since construction; callers bound their work by it.
    uint64_t decisions() const { return decisionCount; }

private:
    int readByte();
    void byteIn();
    int decodeIntegerBit(ArithmeticContextTable& table);

    uint32_t current = 0, next = 0;
    uint32_t c = 0, a = 0;
    int ct = 0;
    uint32_t prev = 0;
    uint64_t decisionCount = 0;

    Stream* stream = nullptr;
    const uint8_t* memory = nullptr;
    size_t memoryLength = 0;
    size_t position = 0;
    int remaining = 0;
    bool limited = false;
};
