// The marker segments of a JPEG file: frame and scan headers, Huffman and quantisation tables,
// restart interval, JFIF and Adobe segments.
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/DCTDecodeStreamCommon.h"

using namespace dct;

// Scans forward to the next marker code, discarding whatever lies before it. After an 0xFF it
// swallows repeated 0xFF fill bytes, and a following 0x00 is a stuffed data byte, so the search
// starts again. Thus FF 00 12 FF FF DB returns 0xDB. At the end of data it returns -1, even right
// after an 0xFF.
int DCTDecodeStream::readMarker() {
    int c;
    do {
        do {
            c = nextByte();
        } while (c != 0xFF && c != -1);
        if (c == -1) return -1;
        do {
            c = nextByte();
        } while (c == 0xFF);
    } while (c == 0x00);
    return c;
}

// Big-endian. Valid results span 0 to 65535, so -1 unambiguously means that either byte was
// missing.
int DCTDecodeStream::read16() {
    int high = nextByte();
    int low = nextByte();
    if (high == -1 || low == -1) return -1;
    return (high << 8) | low;
}

// A segment length counts its own two bytes, so a length of 16 skips 14 more. Lengths 0 and 1 skip
// nothing and still succeed; only running out of data gives false.
bool DCTDecodeStream::skipSegment() {
    int length = read16();
    if (length < 2) return length != -1;
    for (int i = 0; i < length - 2; ++i)
        if (nextByte() == -1) return false;
    return true;
}

// Dispatches segments until a scan header arrives, which is the only way to return true; the input
// then stands just behind that header. Table segments may come in any number and order, and a
// later one overwrites the slots it names.
bool DCTDecodeStream::readHeaders() {
    for (;;) {
        int marker = readMarker();
        switch (marker) {
        case 0xC0:
        case 0xC1:
            if (!readFrameHeader(false)) return false;
            break;
        case 0xC2:
            if (!readFrameHeader(true)) return false;
            break;
        case 0xC4:
            if (!readHuffmanTables()) return false;
            break;
        case 0xD8:
            break;
        case 0xD9:
            return false;
        case 0xDA:
            return readScanHeader();
        case 0xDB:
            if (!readQuantTables()) return false;
            break;
        case 0xDD:
            if (!readRestartInterval()) return false;
            break;
        case 0xE0:
            if (!readJfifSegment()) return false;
            break;
        case 0xEE:
            if (!readAdobeSegment()) return false;
            break;
        case -1:
            reportError(getPosition(), "Bad DCT header");
            return false;
        default:
            // 0xE0 and 0xEE have their own cases, so this takes the other application segments and
            // comments, which can be passed over by length. Codes below 0xE0 that have no case end
            // the parse.
            if (marker >= 0xE0) {
                skipSegment();
                break;
            }
            reportError(getPosition(), "Unknown DCT marker <{0:02x}>", marker);
            return false;
        }
    }
}

bool DCTDecodeStream::readFrameHeader(bool isProgressive) {
    if (frameSeen) {
        // The buffers are sized from the first frame; a second one would not fit them.
        reportError(getPosition(), "Bad DCT frame header (second frame)");
        return false;
    }
    read16();
    int precision = nextByte();
    // Height precedes width in the segment.
    height = read16();
    width = read16();
    int count = nextByte();
    if (count < 1 || count > 4) {
        reportError(getPosition(), "Bad number of components in DCT stream");
        return false;
    }
    if (precision != 8) {
        reportError(getPosition(), "Bad DCT precision {0:d}", precision);
        return false;
    }
    // Catches zero as well as the -1 that read16() gives at the end of data.
    if (width <= 0 || height <= 0) {
        reportError(getPosition(), "Invalid image size in DCT stream");
        width = height = 0;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int id = nextByte();
        int factors = nextByte();
        int quant = nextByte();
        if (quant == -1) {
            reportError(getPosition(), "Bad DCT header");
            return false;
        }
        components[i].id = id;
        // Two nibbles in one byte: 0x21 gives h = 2 and v = 1. Both must lie in 1 to 4, which is
        // checked below once they are stored.
        components[i].h = factors >> 4;
        components[i].v = factors & 0x0F;
        components[i].quantTable = quant;
        if (components[i].h < 1 || components[i].h > 4 || components[i].v < 1 || components[i].v > 4 ||
            quant > 3) {
            reportError(getPosition(), "Bad DCT component parameters");
            return false;
        }
    }
    // Set only after every component has passed, so a rejected header leaves frameSeen false and
    // readScanHeader() still refuses the scan.
    componentCount = count;
    progressive = isProgressive;
    frameSeen = true;
    return true;
}

// One segment may hold several tables. Each takes 17 bytes (selector and 16 counts) plus one byte
// per symbol, and length tracks what is left.
bool DCTDecodeStream::readHuffmanTables() {
    int length = read16() - 2;
    while (length > 0) {
        int classIndex = nextByte();
        if (classIndex == -1 || (classIndex & 0x0F) > 3) {
            reportError(getPosition(), "Bad DCT Huffman table");
            return false;
        }
        // Bit 4 of the selector chooses AC over DC and the low nibble the slot: 0x11 is AC table
        // 1.
        HuffmanTable& table = (classIndex & 0x10) ? acTables[classIndex & 0x0F] : dcTables[classIndex & 0x0F];
        ((classIndex & 0x10) ? acTableCount : dcTableCount)++;
        int counts[17] = {};
        int total = 0;
        for (int n = 1; n <= 16; ++n) {
            counts[n] = nextByte();
            if (counts[n] == -1) {
                reportError(getPosition(), "Bad DCT Huffman table");
                return false;
            }
            total += counts[n];
        }
        length -= 17;
        // length now covers only the bytes after the counts, so the symbols must fit in it as well
        // as in 256 entries.
        if (total > 256 || total > length) {
            reportError(getPosition(), "Bad DCT Huffman table");
            return false;
        }
        // Codes are canonical: consecutive within a length, then doubled for the next. With one
        // code of 2 bits and five of 3 bits, firstCode[2] is 0, firstCode[3] is (0 + 1) << 1 = 2,
        // and firstCode[4] is (2 + 5) << 1 = 14.
        uint16_t code = 0;
        int symbol = 0;
        for (int n = 1; n <= 16; ++n) {
            // symbol can reach 256 and wrap to 0 here, but only once all symbols are assigned and
            // the remaining counts are 0.
            table.firstSymbol[n] = uint8_t(symbol);
            table.firstCode[n] = code;
            table.count[n] = uint16_t(counts[n]);
            symbol += counts[n];
            code = uint16_t((code + counts[n]) << 1);
        }
        for (int i = 0; i < total; ++i) {
            int c = nextByte();
            if (c == -1) {
                reportError(getPosition(), "Bad DCT Huffman table");
                return false;
            }
            table.symbols[i] = uint8_t(c);
        }
        length -= total;
        // Codes up to the lookup width decode in one step.
        std::memset(table.lookup, 0, sizeof table.lookup);
        // Zero marks a prefix with no entry. Real entries can't be zero, since both tables keep a
        // bit count of at least 1.
        std::memset(table.amplitudeLookup, 0, sizeof table.amplitudeLookup);
        for (int n = 1; n <= huffmanLookupBits; ++n) {
            for (int i = 0; i < counts[n]; ++i) {
                int code = table.firstCode[n] + i;
                int shift = huffmanLookupBits - n;
                if ((code >> n) != 0) continue;  // an over-full table: no such code
                const int symbol = table.symbols[(table.firstSymbol[n] + i) & 0xFF];
                uint16_t entry = uint16_t((n << 8) | symbol);
                const int run = symbol >> 4, size = symbol & 0x0F;
                // A code shorter than the lookup width owns every index that starts with it: with
                // shift 3, eight consecutive entries.
                for (int rest = 0; rest < (1 << shift); ++rest) {
                    table.lookup[(code << shift) | rest] = entry;
                    // When the amplitude bits also fit in the index, code and value decode
                    // together. They are the top size bits of rest. The entry packs value from bit
                    // 16, run from bit 8 and total bits consumed in the low byte: a 4-bit code for
                    // symbol 0x12 with value 3 gives 0x00030106. Symbols of size 0 carry no
                    // amplitude and stay zero here.
                    if (size != 0 && n + size <= huffmanLookupBits) {
                        int value = extend(rest >> (shift - size), size);
                        table.amplitudeLookup[(code << shift) | rest] = int32_t(unsigned(value) << 16) | run << 8 | (n + size);
                    }
                }
            }
        }
    }
    return true;
}

bool DCTDecodeStream::readQuantTables() {
    int length = read16() - 2;
    const Tables& t = tables();
    while (length > 0) {
        int precisionIndex = nextByte();
        int precision = precisionIndex >> 4;
        int index = precisionIndex & 0x0F;
        if (precisionIndex == -1 || precision > 1 || index > 3) {
            reportError(getPosition(), "Bad DCT quantization table");
            return false;
        }
        for (int k = 0; k < 64; ++k) {
            int value = precision ? read16() : nextByte();
            if (value == -1) {
                reportError(getPosition(), "Bad DCT quantization table");
                return false;
            }
            // The same value goes into three layouts, which must stay in step: transformUnit()
            // takes the DC factor from quantTables, and the rest from columnQuantTables on the
            // AVX2 path or zigzagQuantTables otherwise.
            quantTables[index][t.zigzag[k]] = uint16_t(value);
            zigzagQuantTables[index][k] = uint16_t(value);
            columnQuantTables[index][t.zigzagColumns[k]] = uint16_t(value);
        }
        // The selector byte plus 64 values of two bytes or one.
        length -= precision ? 129 : 65;
        ++quantTableCount;
    }
    return true;
}

bool DCTDecodeStream::readRestartInterval() {
    int length = read16();
    // Two length bytes and a two-byte interval; an interval of 0 is accepted and means no
    // restarts.
    if (length != 4) {
        reportError(getPosition(), "Bad DCT restart interval");
        return false;
    }
    int interval = read16();
    if (interval == -1) {
        reportError(getPosition(), "Bad DCT restart interval");
        return false;
    }
    restartInterval = interval;
    return true;
}

bool DCTDecodeStream::readJfifSegment() {
    int length = read16();
    if (length == -1) {
        reportError(getPosition(), "Bad DCT APP0 segment");
        return false;
    }
    length -= 2;
    if (length >= 5) {
        char id[5];
        for (char& c : id) {
            int b = nextByte();
            if (b == -1) {
                reportError(getPosition(), "Bad DCT APP0 segment");
                return false;
            }
            c = char(b);
        }
        // The comparison includes the terminating zero. APP0 segments with another identifier are
        // consumed without setting the flag.
        if (std::memcmp(id, "JFIF\0", 5) == 0) jfifSeen = true;
        length -= 5;
    }
    // The remainder must be consumed, or readMarker() could take an 0xFF inside it for a marker.
    for (int i = 0; i < length; ++i) {
        if (nextByte() == -1) {
            reportError(getPosition(), "Bad DCT APP0 segment");
            return false;
        }
    }
    return true;
}

bool DCTDecodeStream::readAdobeSegment() {
    int length = read16();
    if (length == -1) {
        reportError(getPosition(), "Bad DCT APP14 segment");
        return false;
    }
    length -= 2;
    uint8_t bytes[12];
    int got = 0;
    // Stops at the segment's end if that comes first; got then stays below 12, and the identifier
    // test never looks at unfilled bytes.
    for (; got < 12 && got < length; ++got) {
        int b = nextByte();
        if (b == -1) {
            reportError(getPosition(), "Bad DCT APP14 segment");
            return false;
        }
        bytes[got] = uint8_t(b);
    }
    // Other writers use APP14 too; a segment that is not Adobe's is skipped.
    bool adobe = got == 12 && std::memcmp(bytes, "Adobe", 5) == 0;
    if (adobe) {
        // The transform code is the twelfth byte; the signed cast turns values from 128 up
        // negative.
        colorTransform = int8_t(bytes[11]);
        adobeSeen = true;
    }
    for (int i = got; i < length; ++i) {
        if (nextByte() == -1) {
            reportError(getPosition(), "Bad DCT APP14 segment");
            return false;
        }
    }
    return true;
}

bool DCTDecodeStream::readScanHeader() {
    int length = read16();
    int count = nextByte();
    if (count < 1 || count > 4) {
        reportError(getPosition(), "Bad number of components in DCT stream");
        return false;
    }
    // Length and count take 3 bytes, each component 2, and the closing parameters 3, so three
    // components need exactly 12.
    if (length != 6 + 2 * count) {
        reportError(getPosition(), "Bad DCT scan header");
        return false;
    }
    scanComponentCount = count;
    interleaved = count == componentCount;
    // Clears membership left by an earlier scan, since only the components named below take part.
    for (int i = 0; i < componentCount; ++i) components[i].inScan = false;
    for (int i = 0; i < count; ++i) {
        int id = nextByte();
        int selectors = nextByte();
        int j = -1;
        // The component at the same position is tried first, so files that repeat an id still
        // resolve: three components all with id 1 map to 0, 1 and 2. Otherwise the last component
        // with a matching id is used.
        if (i < componentCount && components[i].id == id) {
            j = i;
        } else {
            for (int k = 0; k < componentCount; ++k)
                if (components[k].id == id) j = k;
        }
        if (j < 0 || selectors == -1) {
            reportError(getPosition(), "Bad DCT component id in scan");
            return false;
        }
        components[j].inScan = true;
        components[j].dcTable = selectors >> 4;
        components[j].acTable = selectors & 0x0F;
        if (components[j].dcTable > 3 || components[j].acTable > 3) {
            reportError(getPosition(), "Bad DCT Huffman table selector");
            return false;
        }
    }
    firstCoefficient = nextByte();
    lastCoefficient = nextByte();
    int approximation = nextByte();
    // Missing bytes are caught too: a first of -1 is negative, and a last of -1 is below any valid
    // first.
    if (firstCoefficient < 0 || lastCoefficient > 63 || firstCoefficient > lastCoefficient ||
        approximation == -1) {
        reportError(getPosition(), "Bad DCT coefficient numbers in scan");
        return false;
    }
    ah = approximation >> 4;
    al = approximation & 0x0F;
    // A scan that comes before any frame header is refused without a report of its own.
    return frameSeen;
}
