/*
 * Inflates zlib-wrapped deflate data into a circular window that serves both as match history and
 * as the queue of undelivered bytes: index is the next byte to deliver and remaining counts those
 * waiting. reset() must come first, as it checks the header and opens the stream. When the queue
 * is empty, decodeMore() starts a block if needed and lets the stored or compressed decoder append
 * to the window. The flag ended is set as soon as the last block's header is read, so the stream
 * is over only when endOfBlock holds too. A predictor, if present, sits on top and pulls its bytes
 * through readRawBlock().
 */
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
// How many extra bits follow each length symbol, to be added to its base: symbol 266 has base 13
// and one extra bit, so it means 13 or 14.
constexpr uint8_t lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
constexpr uint16_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The same for distances: symbol 10 has base 33 and four extra bits, covering 33 to 48.
constexpr uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the lengths of the code length code are sent. Symbols late in the order may
// be left unsent and then keep length 0.
constexpr int codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int maxCodeLength = 15;
// A root of 10 bits takes 1024 entries and resolves codes of up to 10 bits in one lookup; longer
// codes need a second one.
constexpr int literalRootBits = 10;
constexpr int distanceRootBits = 8;
enum TableKind { plainKind, literalKind, distanceKind };

// n must stay below 64, as a shift by the full width is undefined.
constexpr uint64_t lowBits(int n) { return (uint64_t{1} << n) - 1; }

// Filled at compile time; 6 (00000110) maps to 96 (01100000).
struct ReversedBytes {
    uint8_t bytes[256];
    constexpr ReversedBytes() : bytes() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
            bytes[i] = static_cast<uint8_t>(r);
        }
    }
};
constexpr ReversedBytes reversedBytes{};

// The low length bits of code, reversed (deflate sends Huffman codes most significant bit first).
inline uint32_t reverseCode(uint32_t code, int length) {
    // Reverses all 16 bits, then shifts out those above length: code 110 of length 3 becomes
    // 0x6000 and, shifted by 13, 011. The result is below 1 << length even if code has run past
    // its length, which keeps the over-subscribed fill inside its table.
    uint32_t r = (uint32_t(reversedBytes.bytes[code & 0xFF]) << 8) | reversedBytes.bytes[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

// bits is what the reader consumes at this table level, so second-level entries are given the code
// length less the root. For lengths and distances the low four bits of op hold the extra-bit
// count.
Code entryFor(int symbol, int kind, int bits) {
    Code c{static_cast<uint8_t>(bits), FlateDecodeStream::opValue, static_cast<uint16_t>(symbol)};
    if (kind == literalKind && symbol >= 256) {
        if (symbol == 256) {
            c.op = FlateDecodeStream::opEndOfBlock;
            c.value = 0;
        } else {
            c.op = static_cast<uint8_t>(FlateDecodeStream::opBase | lengthExtra[symbol - 257]);
            c.value = lengthBase[symbol - 257];
        }
    } else if (kind == distanceKind) {
        // The fixed distance code has 32 symbols but only 30 have a distance. The other two get a
        // marked entry, so that an error arises only if the data uses them.
        if (symbol >= 30) {
            c.op = FlateDecodeStream::opBadDistance;
            c.value = 0;
        } else {
            c.op = static_cast<uint8_t>(FlateDecodeStream::opBase | distanceExtra[symbol]);
            c.value = distanceBase[symbol];
        }
    }
    return c;
}

// The decoding table of the canonical code with these lengths (0: unused symbol). A code set that is
// complete or incomplete gets a root table of at most rootLimit bits and second-level tables for longer
// codes; unused entries stay empty. An over-subscribed set is not refused: it gets one level as wide as
// its longest code, filled length by length so that later codes overwrite earlier ones. Returns the
// entries needed and builds only when capacity holds them.
int buildTable(const int* lengths, int count, int kind, int rootLimit, Code* entries, int capacity, int* rootBits) {
    int counts[maxCodeLength + 1] = {};
    int longest = 0;
    for (int i = 0; i < count; ++i) {
        ++counts[lengths[i]];
        longest = std::max(longest, lengths[i]);
    }
    // Length 0 means an unused symbol, which must not take part in the code assignment.
    counts[0] = 0;
    // Codes still free at the current length; each further bit doubles them. Lengths 1, 2, 2 give
    // 1, then 0: complete. Three codes of length 1 give 2 - 3 = -1: over-subscribed.
    int left = 1;
    bool overSubscribed = false;
    for (int length = 1; length <= maxCodeLength; ++length) {
        left = (left << 1) - counts[length];
        if (left < 0) {
            overSubscribed = true;
            break;
        }
    }

    if (overSubscribed) {
        const int size = 1 << longest;
        *rootBits = longest;
        if (size > capacity) return size;
        std::memset(entries, 0, sizeof(Code) * static_cast<size_t>(size));
        uint32_t code = 0;
        for (int length = 1; length <= longest; ++length, code <<= 1) {
            for (int symbol = 0; symbol < count; ++symbol) {
                if (lengths[symbol] != length) continue;
                const Code entry = entryFor(symbol, kind, length);
                // The bits above a code belong to whatever follows it, so each index whose low
                // bits match gets the entry. A 3-bit code in a 5-bit table fills four slots, 8
                // apart.
                for (uint32_t j = reverseCode(code, length); j < static_cast<uint32_t>(size); j += 1u << length)
                    entries[j] = entry;
                ++code;
            }
        }
        return size;
    }

    // With no codes at all the root is 0 and the table is a single empty entry, which readers
    // treat as an unused code.
    const int root = std::min(rootLimit, longest);
    *rootBits = root;
    // Symbols in canonical order (by length, then symbol) with their reversed codes.
    int offsets[maxCodeLength + 2] = {};
    for (int length = 1; length <= maxCodeLength; ++length) offsets[length + 1] = offsets[length] + counts[length];
    // 320 is enough for the largest alphabet passed in, the 288 literal and length symbols.
    uint16_t sorted[320];
    for (int symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol]) sorted[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    const int used = offsets[maxCodeLength];  // after the loop each offset is the next length's start
    uint32_t reversed[320];
    uint32_t code = 0;
    for (int length = 1, i = 0; length <= maxCodeLength; ++length) {
        // Codes of one length are consecutive, and the next length goes on from the doubled value:
        // lengths 1, 2, 2 give 0, 10 and 11.
        for (int k = 0; k < counts[length]; ++k, ++i) reversed[i] = reverseCode(code++, length);
        code <<= 1;
    }
    // Codes longer than the root come last; those sharing their first root bits are neighbours, and the
    // last of each run is its longest.
    const uint32_t rootMask = static_cast<uint32_t>(lowBits(root));
    // Placing the symbols has moved each offset to the end of its length, so this is the index of
    // the first code longer than the root.
    int firstLong = offsets[root];
    int size = 1 << root;
    for (int i = firstLong; i < used; ++i) {
        // The last code of a run sets the width of its second-level table: with a 10-bit root, a
        // run ending in a 13-bit code adds 8 entries.
        if (i + 1 == used || (reversed[i + 1] & rootMask) != (reversed[i] & rootMask))
            size += 1 << (lengths[sorted[i]] - root);
    }
    // Nothing has been written to entries yet, so a caller may use the call to learn the size and
    // then repeat it with more room.
    if (size > capacity) return size;

    std::memset(entries, 0, sizeof(Code) * static_cast<size_t>(1 << root));
    for (int i = 0; i < firstLong; ++i) {
        const int length = lengths[sorted[i]];
        const Code entry = entryFor(sorted[i], kind, length);
        for (uint32_t j = reversed[i]; j < (1u << root); j += 1u << length) entries[j] = entry;
    }
    int next = 1 << root;
    for (int start = firstLong; start < used;) {
        int end = start + 1;
        while (end < used && (reversed[end] & rootMask) == (reversed[start] & rootMask)) ++end;
        const int subBits = lengths[sorted[end - 1]] - root;
        Code* sub = entries + next;
        std::memset(sub, 0, sizeof(Code) * static_cast<size_t>(1 << subBits));
        // A link is consumed as root bits. Its value is the second-level table's index from the
        // start of entries, and its op carries that table's width.
        entries[reversed[start] & rootMask] =
            Code{static_cast<uint8_t>(root), static_cast<uint8_t>(FlateDecodeStream::opLink | subBits),
                 static_cast<uint16_t>(next)};
        for (int i = start; i < end; ++i) {
            const int length = lengths[sorted[i]] - root;
            const Code entry = entryFor(sorted[i], kind, length);
            // The root bits have already selected this table, so only the rest of the code indexes
            // it.
            for (uint32_t j = reversed[i] >> root; j < (1u << subBits); j += 1u << length) sub[j] = entry;
        }
        next += 1 << subBits;
        start = end;
    }
    return size;
}

// The longest fixed literal code has 9 bits and all distance codes have 5, so the roots shrink to
// 9 and 5 and the 512 and 32 entries fit exactly, without second-level tables.
struct FixedTables {
    Code literal[512];
    Code distance[32];
    int literalRoot = 0, distanceRoot = 0;
    FixedTables() {
        int lengths[288];
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        buildTable(lengths, 288, literalKind, literalRootBits, literal, 512, &literalRoot);
        for (int i = 0; i < 32; ++i) lengths[i] = 5;
        buildTable(lengths, 32, distanceKind, distanceRootBits, distance, 32, &distanceRoot);
    }
};

const FixedTables& fixedTables() {
    // Built on first use and shared by all streams; the language makes this initialisation happen
    // once even with several threads.
    static const FixedTables tables;
    return tables;
}

}  // namespace

// Only a plain file or memory source is read ahead in large pieces, because that can take bytes
// beyond the compressed data. Other inputs are asked for single bytes as the decoder wants bits,
// or for no more than what a stored block still holds.
FlateDecodeStream::FlateDecodeStream(Stream* input, int predictorKind, int columns, int colors, int bitsPerComponent)
    : DecodeFilter(input),
      readAhead(dynamic_cast<FileSourceStream*>(input) != nullptr || dynamic_cast<MemorySourceStream*>(input) != nullptr) {
    // Predictor 1 means no prediction.
    if (predictorKind != 1) {
        // The predictor must fetch through readRawBlock(): readBlock() would lead straight back
        // into the predictor.
        auto raw = [](Stream* owner, unsigned char* buffer, int size) {
            return static_cast<FlateDecodeStream*>(owner)->readRawBlock(buffer, size);
        };
        predictor = std::make_unique<PredictorDecoder>(this, predictorKind, columns, colors, bitsPerComponent, raw);
        // With unusable parameters the data is delivered as inflated, without prediction.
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
    // Both flags start set, so each early return below leaves a stream that reads as ended; only a
    // good header clears ended.
    endOfBlock = true;
    ended = true;
    literalTable = Table();
    distanceTable = Table();
    inputNext = inputEnd = inputBuffer;
    inputEnded = false;
    totalOut = 0;
    input->reset();
    if (predictor) predictor->reset();

    int cmf = nextByte();
    int flg = nextByte();
    if (cmf == -1 || flg == -1) return;
    if ((cmf & 0x0f) != 8) {
        reportError(getPosition(), "Unknown compression method in flate stream");
        return;
    }
    // The two bytes, read as one big-endian number, must be a multiple of 31: 78 9C is 30876, or
    // 996 times 31.
    if (((cmf << 8) + flg) % 31 != 0) {
        reportError(getPosition(), "Bad FCHECK in flate stream");
        return;
    }
    // The bit announces a preset dictionary, which is not supported here.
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
    return predictor ? predictor->readBlock(destination, size) : readRawBlock(destination, size);
}

int FlateDecodeStream::readRawBlock(unsigned char* destination, int size) {
    int copied = 0;
    while (copied < size) {
        if (remaining == 0 && !decodeMore()) break;
        // Limited by what is decoded, by what is asked for and by the window's end; a run that
        // wraps is finished in the next round.
        int count = std::min({remaining, size - copied, windowSize - index});
        std::memcpy(destination + copied, window + index, static_cast<size_t>(count));
        index = (index + count) & windowMask;
        remaining -= count;
        copied += count;
    }
    return copied;
}

ByteString* FlateDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    // Gives null when the PostScript interpreter could not undo this filter: FlateDecode came with
    // level 3, and the predictor is not passed on.
    if (psLevel < 3 || predictor) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /FlateDecode filter\n");
    return text;
}

// Returns the first byte of the new data, already consumed. Without read-ahead the buffer stays
// empty and each byte comes directly from the input.
int FlateDecodeStream::refillInput() {
    if (!readAhead) return input->readChar();
    if (inputEnded) return -1;
    int count = input->readBlock(inputBuffer, static_cast<int>(sizeof inputBuffer));
    if (count <= 0) {
        // Remembered so that an exhausted input is not asked again.
        inputEnded = true;
        return -1;
    }
    inputNext = inputBuffer;
    inputEnd = inputBuffer + count;
    return *inputNext++;
}

// Unlike refillInput(), keeps the unread tail by moving it to the front, so that eight-byte loads
// can run across the seam between two reads. The caller has fewer than 8 bytes left, so there is
// room behind them.
void FlateDecodeStream::topUpInput() {
    const size_t left = static_cast<size_t>(inputEnd - inputNext);
    std::memmove(inputBuffer, inputNext, left);
    inputNext = inputBuffer;
    inputEnd = inputBuffer + left;
    int count = input->readBlock(inputBuffer + left, static_cast<int>(sizeof inputBuffer - left));
    if (count <= 0) {
        inputEnded = true;
        return;
    }
    inputEnd += count;
}

// Ends the stream, but bytes already in the window stay deliverable: decodeMore() returns false
// only once none remain.
void FlateDecodeStream::fail(const char* message) {
    reportError(getPosition(), message);
    endOfBlock = true;
    ended = true;
}

// Null means an unused code or too few bits. Near the end of the data fewer bits than the table
// width may be at hand, and a short code is still accepted if its own length fits in bitCount.
// Nothing is consumed until that is known.
const Code* FlateDecodeStream::readCode(const Table& table) {
    need(table.rootBits);
    if (bitCount == 0) return nullptr;
    const Code* code = &table.entries[bitBuffer & lowBits(table.rootBits)];
    int used = 0;
    if (code->op & opLink) {
        const int subBits = code->op & 15;
        need(table.rootBits + subBits);
        used = code->bits;
        code = &table.entries[code->value + ((bitBuffer >> used) & lowBits(subBits))];
    }
    if (code->bits == 0 || used + code->bits > bitCount) return nullptr;
    bitBuffer >>= used + code->bits;
    bitCount -= used + code->bits;
    return code;
}

// The storage is kept from block to block and replaced only when a table outgrows it. The returned
// table merely points into it, so it holds only until the next build with the same storage.
void FlateDecodeStream::buildDynamic(const int* lengths, int count, int kind, std::unique_ptr<Code[]>& storage,
                                     int& capacity, Table& table) {
    const int rootLimit = kind == literalKind ? literalRootBits : distanceRootBits;
    int root = 0;
    int size = buildTable(lengths, count, kind, rootLimit, storage.get(), capacity, &root);
    if (size > capacity) {
        // At least 2048 entries, so that slightly larger tables in later blocks need no new
        // allocation.
        capacity = std::max(size, 2048);
        storage = std::make_unique<Code[]>(static_cast<size_t>(capacity));
        buildTable(lengths, count, kind, rootLimit, storage.get(), capacity, &root);
    }
    table = Table{storage.get(), root};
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
        // The last block finished, or failed, without producing a byte.
        if (remaining == 0 && endOfBlock && ended) return false;
    }
    return true;
}

bool FlateDecodeStream::startBlock() {
    literalTable = Table();
    distanceTable = Table();
    // The low bit marks the last block and the other two give the type: 5 (101) is a last block
    // with dynamic codes.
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
        // With 13 bits at hand, 5 are dropped and one whole byte stays.
        bitCount &= ~7;
        int bytes[4];
        for (int& byte : bytes) {
            // Bytes loaded into the bit buffer precede those still in the input, so they must be
            // used up first.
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
        // The second field is the complement of the first, FFFA for length 5. A mismatch is
        // reported, but the length is used as it stands.
        if (check != (~length & 0xffff)) reportError(getPosition(), "Bad uncompressed block length in flate stream");
        storedRemaining = length;
        compressedBlock = false;
        break;
    }
    case 1:
        literalTable = Table{fixedTables().literal, fixedTables().literalRoot};
        distanceTable = Table{fixedTables().distance, fixedTables().distanceRoot};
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
    // Lets decodeMore() work on this block even when ended is already set because it is the last
    // one.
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
    // The five-bit field can give up to 32 distance codes; 31 and 32 are refused.
    if (literalCount > 288 || distanceCount > 30) return false;

    int lengthLengths[19] = {};
    for (int i = 0; i < lengthCount; ++i) {
        int length = readBits(3);
        if (length == -1) return false;
        lengthLengths[codeLengthOrder[i]] = length;
    }
    // These lengths are three bits, so at most 7, and 128 entries hold the table whatever lengths
    // are sent, over-subscribed sets included. It lives on the stack and is used only within this
    // call.
    Code lengthEntries[1 << 7];
    Table lengthTable{lengthEntries, 0};
    buildTable(lengthLengths, 19, plainKind, 7, lengthEntries, 1 << 7, &lengthTable.rootBits);

    // Both alphabets are sent as one sequence, so a repeat may run from the literal lengths into
    // the distance lengths.
    const int total = literalCount + distanceCount;
    int previous = 0;
    for (int i = 0; i < total;) {
        const Code* code = readCode(lengthTable);
        if (!code) return false;
        int symbol = code->value;
        if (symbol < 16) {
            codeLengths[i++] = previous = symbol;
            continue;
        }
        int repeat;
        int value = 0;
        // Symbol 16 repeats the previous length 3 to 6 times; 17 gives 3 to 10 zeros and 18 gives
        // 11 to 138. A 16 at the very start, or after a run of zeros, repeats 0.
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
        // Refused before the fill, which would otherwise write past the announced lengths.
        if (i + repeat > total) return false;
        std::fill(codeLengths + i, codeLengths + i + repeat, value);
        i += repeat;
        previous = value;
    }

    buildDynamic(codeLengths, literalCount, literalKind, literalStorage, literalCapacity, literalTable);
    buildDynamic(codeLengths + literalCount, distanceCount, distanceKind, distanceStorage, distanceCapacity,
                 distanceTable);
    return true;
}

void FlateDecodeStream::decodeStored() {
    // Reached at once for an empty stored block, which is valid and yields no bytes.
    if (storedRemaining == 0) {
        endOfBlock = true;
        return;
    }
    // A block may be larger than the window; the rest stays in storedRemaining for the next call.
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
        // Each copy also stops at the window's end, and the masked position then carries on at 0.
        int count = static_cast<int>(std::min<int64_t>({wanted - got, windowSize - position, inputEnd - inputNext}));
        std::memcpy(window + position, inputNext, static_cast<size_t>(count));
        inputNext += count;
        got += count;
        position = (position + count) & windowMask;
    }
    // What the buffers lacked goes straight from the input into the window, never asking beyond
    // the block's own bytes.
    while (got < wanted) {
        int piece = std::min(wanted - got, windowSize - position);
        int count = input->readBlock(window + position, piece);
        if (count <= 0) break;
        got += count;
        position = (position + count) & windowMask;
    }
    remaining += got;
    totalOut += got;
    storedRemaining -= wanted;
    // The input ran dry inside the block: what arrived is still delivered, and the stream ends
    // without a report.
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
    // New bytes go behind those not yet delivered.
    int position = (index + remaining) & windowMask;
    int produced = remaining;
    unsigned char* const out = window;
    const unsigned char* next = inputNext;
    const unsigned char* end = inputEnd;
    const Code* const literals = literalTable.entries;
    const int literalRoot = literalTable.rootBits;
    const uint64_t literalMask = lowBits(literalRoot);
    const Code* const distances = distanceTable.entries;
    const int distanceRoot = distanceTable.rootBits;
    const uint64_t distanceMask = lowBits(distanceRoot);
    const char* error = nullptr;
    constexpr const char* endOfData = "Unexpected end of file in flate stream";
    // Room for a longest match and the 8-byte pieces' overrun after it.
    constexpr int limit = windowSize - 258 - 16;
    // Bytes decoded since the reset, less those of this call: the total is base + produced.
    const int64_t base = totalOut - produced;

    // Byte-wise filling, near the end of the input or from input that must not be read ahead. Bits
    // above count may hold the next bytes from an earlier wide load; ORing them in again is harmless.
    auto fill = [&](int wanted) {
        while (count < wanted) {
            int c;
            if (next < end) {
                c = *next++;
            } else {
                // refillInput() works on the members, so the local pointers are written back
                // before the call and reloaded after it.
                inputNext = next;
                c = refillInput();
                next = inputNext;
                end = inputEnd;
                // May leave fewer bits than wanted; the callers compare count themselves.
                if (c == -1) return;
            }
            bits |= static_cast<uint64_t>(c) << count;
            count += 8;
        }
    };
    auto consume = [&](int n) {
        bits >>= n;
        count -= n;
    };
    // A symbol through its two-level table, with at least 56 bits at hand: null for an unused code.
    auto quickSymbol = [&](const Code* table, int root, uint64_t mask) -> const Code* {
        const Code* code = &table[bits & mask];
        if (code->op & opLink) {
            consume(root);
            // The root bits are gone by now, so the next bits index the second-level table
            // directly.
            code = &table[code->value + (bits & lowBits(code->op & 15))];
        }
        if (code->bits == 0) return nullptr;
        consume(code->bits);
        return code;
    };
    // The same, filling for and checking against the bits there are: null when they run out.
    auto checkedSymbol = [&](const Code* table, int root, uint64_t mask) -> const Code* {
        fill(root);
        if (count == 0) return nullptr;
        const Code* code = &table[bits & mask];
        int used = 0;
        if (code->op & opLink) {
            fill(root + (code->op & 15));
            // The root bits are only noted, not consumed, since the second part may still turn out
            // to be incomplete.
            used = root;
            code = &table[code->value + ((bits >> used) & lowBits(code->op & 15))];
        }
        if (code->bits == 0 || used + code->bits > count) return nullptr;
        consume(used + code->bits);
        return code;
    };

    auto copyMatch = [&](int length, int distance) {
        int from = (position - distance) & windowMask;
        if (distance > base + produced) {
            // Reaching before the first byte (damaged data): those bytes read as 0. The window has not
            // wrapped yet, so byte n sits at position n.
            for (int k = 0; k < length; ++k) {
                // The absolute number of the source byte. With 3 bytes decoded and distance 5, the
                // copy starts at -2: two zeros, then byte 0.
                const int64_t source = base + produced + k - distance;
                out[position] = source >= 0 ? out[source] : 0;
                position = (position + 1) & windowMask;
            }
        } else if (position + length + 8 <= windowSize && from + length + 8 <= windowSize) {
            // The 8 bytes of slack tested above keep the overrun of the last piece inside the
            // window, for reading as well as for writing.
            unsigned char* to = out + position;
            const unsigned char* back = out + from;
            if (distance >= 8) {
                // Every piece reads only bytes final before it; the last may write up to 7 bytes past
                // the match, into room that is neither history in reach nor undelivered output.
                for (int k = 0; k < length; k += 8) {
                    uint64_t piece;
                    std::memcpy(&piece, back + k, 8);
                    std::memcpy(to + k, &piece, 8);
                }
            } else if (distance == 1) {
                std::memset(to, *back, static_cast<size_t>(length));
            } else {
                // A short period: each 8-byte piece moves on by one period, of which it got right.
                for (int k = 0; k < length; k += distance) {
                    // With distance 3, each piece writes 8 bytes of which the first 3 are final;
                    // the next piece starts 3 further on and overwrites the others.
                    uint64_t piece;
                    std::memcpy(&piece, to + k - distance, 8);
                    std::memcpy(to + k, &piece, 8);
                }
            }
            position += length;
        } else {
            // One byte at a time and in order, because source and target may overlap and either
            // may wrap.
            for (int k = 0; k < length; ++k) {
                out[position] = out[from];
                position = (position + 1) & windowMask;
                from = (from + 1) & windowMask;
            }
        }
        produced += length;
    };

    // Stops while a longest match still fits, so a match never has to be split between calls. The
    // block then resumes at the next call with the same tables.
    while (produced <= limit) {
        // Tops up early to stay on the fast path; once the input has ended, the last few bytes go
        // through the careful path below.
        if (end - next < 8 && readAhead && !inputEnded) {
            inputNext = next;
            topUpInput();
            next = inputNext;
            end = inputEnd;
        }
        // The wide load needs the first byte in the lowest bits, as a little-endian machine puts
        // it.
        if (std::endian::native == std::endian::little && end - next >= 8) {
            // Eight bytes in one load (the whole bytes that fit are taken): at least 56 bits, enough
            // for a length code, a distance code and their extra bits.
            uint64_t word;
            std::memcpy(&word, next, 8);
            bits |= word << count;
            // With 20 bits at hand, (63 - 20) >> 3 takes 5 bytes, and 20 | 56 gives 60, which is
            // 20 + 40.
            next += (63 - count) >> 3;
            count |= 56;

            const Code* code = quickSymbol(literals, literalRoot, literalMask);
            if (!code) {
                error = endOfData;
                break;
            }
            if (code->op == opValue) {
                out[position] = static_cast<unsigned char>(code->value);
                position = (position + 1) & windowMask;
                ++produced;
                continue;
            }
            if (code->op == opEndOfBlock) {
                // Whether another block follows is left to decodeMore(), which looks at ended.
                endOfBlock = true;
                break;
            }
            const int lengthBits = code->op & 15;
            const int length = code->value + static_cast<int>(bits & lowBits(lengthBits));
            // No refill is needed before the distance: a length takes at most 15 + 5 bits and a
            // distance 15 + 13, together 48 of the 56.
            consume(lengthBits);

            code = quickSymbol(distances, distanceRoot, distanceMask);
            if (!code) {
                error = endOfData;
                break;
            }
            if (code->op == opBadDistance) {
                error = "Bad distance code in flate stream";
                break;
            }
            const int distanceBits = code->op & 15;
            const int distance = code->value + static_cast<int>(bits & lowBits(distanceBits));
            consume(distanceBits);
            copyMatch(length, distance);
            continue;
        }

        // Careful: every field is filled for and checked against the bits there are.
        const Code* code = checkedSymbol(literals, literalRoot, literalMask);
        if (!code) {
            error = endOfData;
            break;
        }
        if (code->op == opValue) {
            out[position] = static_cast<unsigned char>(code->value);
            position = (position + 1) & windowMask;
            ++produced;
            continue;
        }
        if (code->op == opEndOfBlock) {
            endOfBlock = true;
            break;
        }
        int length = code->value;
        if (int extra = code->op & 15) {
            fill(extra);
            // Checked before use, because fill() returns quietly at the end of the input.
            if (count < extra) {
                error = endOfData;
                break;
            }
            length += static_cast<int>(bits & lowBits(extra));
            consume(extra);
        }

        code = checkedSymbol(distances, distanceRoot, distanceMask);
        if (!code) {
            error = endOfData;
            break;
        }
        if (code->op == opBadDistance) {
            error = "Bad distance code in flate stream";
            break;
        }
        int distance = code->value;
        if (int extra = code->op & 15) {
            fill(extra);
            if (count < extra) {
                error = endOfData;
                break;
            }
            distance += static_cast<int>(bits & lowBits(extra));
            consume(extra);
        }
        copyMatch(length, distance);
    }

    inputNext = next;
    // The wide loads leave bits of the next input byte above count; the byte-wise readers outside
    // this loop expect them clear.
    bitBuffer = bits & lowBits(count);
    bitCount = count;
    remaining = produced;
    totalOut = base + produced;
    // Comes last, once the members are up to date, so that the bytes decoded before the error are
    // counted and still delivered.
    if (error) fail(error);
}
