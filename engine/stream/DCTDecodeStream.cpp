#include "engine/stream/DCTDecodeStream.h"

#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"

namespace {

struct Tables {
    uint8_t zigzag[64];       // zig-zag index to natural (row-major) index
    uint8_t clip[768 + 256];  // clip[value + 384] for value in -384..639
    Tables() {
        int k = 0;
        for (int sum = 0; sum < 15; ++sum) {
            for (int i = 0; i <= sum; ++i) {
                int row = (sum % 2 == 0) ? sum - i : i;
                int col = sum - row;
                if (row < 8 && col < 8) zigzag[k++] = uint8_t(row * 8 + col);
            }
        }
        for (int v = -384; v < 640; ++v) clip[v + 384] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline int clip255(int v) {
    if (v < -384 || v >= 640) return v < 0 ? 0 : 255;
    return tables().clip[v + 384];
}

inline int extend(int value, int size) {
    if (size == 0) return 0;
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// One pass of the integer inverse DCT over eight values with the given stride. The row pass and the
// column pass differ only in their rounding shifts.
template <bool ColumnPass>
inline void idctPass(int* p, int stride) {
    int e0 = p[0], e1 = p[stride], e2 = p[2 * stride], e3 = p[3 * stride];
    int e4 = p[4 * stride], e5 = p[5 * stride], e6 = p[6 * stride], e7 = p[7 * stride];
    if ((e1 | e2 | e3 | e4 | e5 | e6 | e7) == 0) {
        int dc = ColumnPass ? (5793 * e0 + 8192) >> 14 : (5793 * e0 + 512) >> 10;
        for (int i = 0; i < 8; ++i) p[i * stride] = dc;
        return;
    }
    int s0, s1, s4, s7, s5, s6;
    if (ColumnPass) {
        s0 = (5793 * e0 + 2048) >> 12;
        s1 = (5793 * e4 + 2048) >> 12;
        s4 = (2896 * (e1 - e7) + 2048) >> 12;
        s7 = (2896 * (e1 + e7) + 2048) >> 12;
        s5 = e3;
        s6 = e5;
    } else {
        s0 = (5793 * e0 + 128) >> 8;
        s1 = (5793 * e4 + 128) >> 8;
        s4 = (2896 * (e1 - e7) + 128) >> 8;
        s7 = (2896 * (e1 + e7) + 128) >> 8;
        s5 = 16 * e3;
        s6 = 16 * e5;
    }
    int s2 = e2, s3 = e6;
    int t0 = (s0 + s1 + 1) >> 1;
    int t1 = (s0 - s1 + 1) >> 1;
    int t2, t3;
    if (ColumnPass) {
        t2 = (1567 * s2 - 3784 * s3 + 2048) >> 12;
        t3 = (3784 * s2 + 1567 * s3 + 2048) >> 12;
    } else {
        t2 = (1567 * s2 - 3784 * s3 + 128) >> 8;
        t3 = (3784 * s2 + 1567 * s3 + 128) >> 8;
    }
    int t4 = (s4 + s6 + 1) >> 1;
    int t6 = (s4 - s6 + 1) >> 1;
    int t7 = (s7 + s5 + 1) >> 1;
    int t5 = (s7 - s5 + 1) >> 1;
    int u0 = (t0 + t3 + 1) >> 1;
    int u3 = (t0 - t3 + 1) >> 1;
    int u1 = (t1 + t2 + 1) >> 1;
    int u2 = (t1 - t2 + 1) >> 1;
    int w4 = (2276 * t4 + 3406 * t7 + 2048) >> 12;
    int w7 = (3406 * t4 - 2276 * t7 + 2048) >> 12;
    int w5 = (4017 * t6 + 799 * t5 + 2048) >> 12;
    int w6 = (4017 * t5 - 799 * t6 + 2048) >> 12;
    p[0] = u0 + w4;
    p[7 * stride] = u0 - w4;
    p[stride] = u1 + w5;
    p[6 * stride] = u1 - w5;
    p[2 * stride] = u2 + w6;
    p[5 * stride] = u2 - w6;
    p[3 * stride] = u3 + w7;
    p[4 * stride] = u3 - w7;
}

}  // namespace

DCTDecodeStream::DCTDecodeStream(Stream* input, int colorTransform)
    : DecodeFilter(input), colorTransform(colorTransform) {
    tables();
}

DCTDecodeStream::~DCTDecodeStream() { freeBuffers(); }

void DCTDecodeStream::freeBuffers() {
    for (int i = 0; i < 4; ++i) {
        freeMemory(rows[i]);
        rows[i] = nullptr;
        freeMemory(frames[i]);
        frames[i] = nullptr;
    }
}

void DCTDecodeStream::close() {
    freeBuffers();
    DecodeFilter::close();
}

ByteString* DCTDecodeStream::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    ByteString* text = input->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /DCTDecode filter\n");
    return text;
}

bool DCTDecodeStream::isBinary(bool) { return input->isBinary(true); }

void DCTDecodeStream::reset() {
    input->reset();
    freeBuffers();
    progressive = interleaved = false;
    width = height = 0;
    componentCount = 0;
    frameSeen = false;
    dcTableCount = acTableCount = quantTableCount = 0;
    jfifSeen = adobeSeen = false;
    restartInterval = 0;
    framePath = false;
    readComponent = readX = readY = 0;
    readRow = 0;
    bitCount = 0;
    dataEnded = false;

    if (!readHeaders()) {
        readY = height;
        return;
    }
    if (componentCount == 1) components[0].h = components[0].v = 1;
    int hMax = 1, vMax = 1;
    for (int i = 0; i < componentCount; ++i) {
        if (components[i].h > hMax) hMax = components[i].h;
        if (components[i].v > vMax) vMax = components[i].v;
    }
    for (int i = 0; i < componentCount; ++i) {
        // Replication needs whole factors; other sampling ratios are refused.
        if (hMax % components[i].h != 0 || vMax % components[i].v != 0) {
            reportError(getPosition(), "Unsupported sampling factors in DCT stream");
            readY = height;
            return;
        }
    }
    mcuWidth = 8 * hMax;
    mcuHeight = 8 * vMax;
    bufferWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
    bufferHeight = (height + mcuHeight - 1) / mcuHeight * mcuHeight;

    if (colorTransform == -1) {
        bool rgbIds = componentCount == 3 && components[0].id == 'R' && components[1].id == 'G' &&
                      components[2].id == 'B';
        colorTransform = (componentCount == 3 && (jfifSeen || !rgbIds)) ? 1 : 0;
    }

    if (!progressive && interleaved) {
        for (int i = 0; i < componentCount; ++i) {
            rows[i] = static_cast<uint8_t*>(allocArray(mcuHeight, bufferWidth));
            std::memset(rows[i], 0, size_t(mcuHeight) * size_t(bufferWidth));
        }
        readRow = mcuHeight;  // the MCU row is used up: the first read decodes one
        nextRestartMarker = 0xD0;
        clearRestart();
        return;
    }
    if (!setUpFramePath()) {
        readY = height;
        return;
    }
    framePath = true;
    for (;;) {
        nextRestartMarker = 0xD0;
        clearRestart();
        decodeScanIntoFrame();
        if (!readHeaders()) break;
    }
    transformFrame();
    readComponent = readX = readY = 0;
}

bool DCTDecodeStream::setUpFramePath() {
    int64_t bytes = int64_t(bufferWidth) * bufferHeight * int64_t(sizeof(int32_t));
    if (bufferWidth <= 0 || bufferHeight <= 0 || bytes > INT32_MAX) {
        reportError(getPosition(), "Invalid image size in DCT stream");
        return false;
    }
    for (int i = 0; i < componentCount; ++i) {
        frames[i] = static_cast<int32_t*>(allocMemory(int32_t(bytes)));
        std::memset(frames[i], 0, size_t(bytes));
    }
    return true;
}

int DCTDecodeStream::readMarker() {
    int c;
    do {
        do {
            c = input->readChar();
        } while (c != 0xFF && c != -1);
        if (c == -1) return -1;
        do {
            c = input->readChar();
        } while (c == 0xFF);
    } while (c == 0x00);
    return c;
}

int DCTDecodeStream::read16() {
    int high = input->readChar();
    int low = input->readChar();
    if (high == -1 || low == -1) return -1;
    return (high << 8) | low;
}

bool DCTDecodeStream::skipSegment() {
    int length = read16();
    if (length < 2) return length != -1;
    for (int i = 0; i < length - 2; ++i)
        if (input->readChar() == -1) return false;
    return true;
}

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
    int precision = input->readChar();
    height = read16();
    width = read16();
    int count = input->readChar();
    if (count < 1 || count > 4) {
        reportError(getPosition(), "Bad number of components in DCT stream");
        return false;
    }
    if (precision != 8) {
        reportError(getPosition(), "Bad DCT precision {0:d}", precision);
        return false;
    }
    if (width <= 0 || height <= 0) {
        reportError(getPosition(), "Invalid image size in DCT stream");
        width = height = 0;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int id = input->readChar();
        int factors = input->readChar();
        int quant = input->readChar();
        if (quant == -1) {
            reportError(getPosition(), "Bad DCT header");
            return false;
        }
        components[i].id = id;
        components[i].h = factors >> 4;
        components[i].v = factors & 0x0F;
        components[i].quantTable = quant;
        if (components[i].h < 1 || components[i].h > 4 || components[i].v < 1 || components[i].v > 4 ||
            quant > 3) {
            reportError(getPosition(), "Bad DCT component parameters");
            return false;
        }
    }
    componentCount = count;
    progressive = isProgressive;
    frameSeen = true;
    return true;
}

bool DCTDecodeStream::readHuffmanTables() {
    int length = read16() - 2;
    while (length > 0) {
        int classIndex = input->readChar();
        if (classIndex == -1 || (classIndex & 0x0F) > 3) {
            reportError(getPosition(), "Bad DCT Huffman table");
            return false;
        }
        HuffmanTable& table = (classIndex & 0x10) ? acTables[classIndex & 0x0F] : dcTables[classIndex & 0x0F];
        ((classIndex & 0x10) ? acTableCount : dcTableCount)++;
        int counts[17] = {};
        int total = 0;
        for (int n = 1; n <= 16; ++n) {
            counts[n] = input->readChar();
            if (counts[n] == -1) {
                reportError(getPosition(), "Bad DCT Huffman table");
                return false;
            }
            total += counts[n];
        }
        length -= 17;
        if (total > 256 || total > length) {
            reportError(getPosition(), "Bad DCT Huffman table");
            return false;
        }
        uint16_t code = 0;
        int symbol = 0;
        for (int n = 1; n <= 16; ++n) {
            table.firstSymbol[n] = uint8_t(symbol);
            table.firstCode[n] = code;
            table.count[n] = uint16_t(counts[n]);
            symbol += counts[n];
            code = uint16_t((code + counts[n]) << 1);
        }
        for (int i = 0; i < total; ++i) {
            int c = input->readChar();
            if (c == -1) {
                reportError(getPosition(), "Bad DCT Huffman table");
                return false;
            }
            table.symbols[i] = uint8_t(c);
        }
        length -= total;
    }
    return true;
}

bool DCTDecodeStream::readQuantTables() {
    int length = read16() - 2;
    const Tables& t = tables();
    while (length > 0) {
        int precisionIndex = input->readChar();
        int precision = precisionIndex >> 4;
        int index = precisionIndex & 0x0F;
        if (precisionIndex == -1 || precision > 1 || index > 3) {
            reportError(getPosition(), "Bad DCT quantization table");
            return false;
        }
        for (int k = 0; k < 64; ++k) {
            int value = precision ? read16() : input->readChar();
            if (value == -1) {
                reportError(getPosition(), "Bad DCT quantization table");
                return false;
            }
            quantTables[index][t.zigzag[k]] = uint16_t(value);
        }
        length -= precision ? 129 : 65;
        ++quantTableCount;
    }
    return true;
}

bool DCTDecodeStream::readRestartInterval() {
    int length = read16();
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
            int b = input->readChar();
            if (b == -1) {
                reportError(getPosition(), "Bad DCT APP0 segment");
                return false;
            }
            c = char(b);
        }
        if (std::memcmp(id, "JFIF\0", 5) == 0) jfifSeen = true;
        length -= 5;
    }
    for (int i = 0; i < length; ++i) {
        if (input->readChar() == -1) {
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
    for (; got < 12 && got < length; ++got) {
        int b = input->readChar();
        if (b == -1) {
            reportError(getPosition(), "Bad DCT APP14 segment");
            return false;
        }
        bytes[got] = uint8_t(b);
    }
    // Other writers use APP14 too; a segment that is not Adobe's is skipped.
    bool adobe = got == 12 && std::memcmp(bytes, "Adobe", 5) == 0;
    if (adobe) {
        colorTransform = int8_t(bytes[11]);
        adobeSeen = true;
    }
    for (int i = got; i < length; ++i) {
        if (input->readChar() == -1) {
            reportError(getPosition(), "Bad DCT APP14 segment");
            return false;
        }
    }
    return true;
}

bool DCTDecodeStream::readScanHeader() {
    int length = read16();
    int count = input->readChar();
    if (count < 1 || count > 4) {
        reportError(getPosition(), "Bad number of components in DCT stream");
        return false;
    }
    if (length != 6 + 2 * count) {
        reportError(getPosition(), "Bad DCT scan header");
        return false;
    }
    scanComponentCount = count;
    interleaved = count == componentCount;
    for (int i = 0; i < componentCount; ++i) components[i].inScan = false;
    for (int i = 0; i < count; ++i) {
        int id = input->readChar();
        int selectors = input->readChar();
        int j = -1;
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
    firstCoefficient = input->readChar();
    lastCoefficient = input->readChar();
    int approximation = input->readChar();
    if (firstCoefficient < 0 || lastCoefficient > 63 || firstCoefficient > lastCoefficient ||
        approximation == -1) {
        reportError(getPosition(), "Bad DCT coefficient numbers in scan");
        return false;
    }
    ah = approximation >> 4;
    al = approximation & 0x0F;
    return frameSeen;
}

void DCTDecodeStream::clearRestart() {
    bitCount = 0;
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

int DCTDecodeStream::readBit() {
    if (bitCount == 0) {
        int c = input->readChar();
        if (c == -1) return -1;
        if (c == 0xFF) {
            int next;
            do {
                next = input->readChar();
            } while (next == 0xFF);
            if (next != 0x00) {
                reportError(getPosition(), "Bad DCT data: missing 00 after ff");
                return -1;
            }
        }
        bitBuffer = c;
        bitCount = 8;
    }
    --bitCount;
    return (bitBuffer >> bitCount) & 1;
}

int DCTDecodeStream::readBits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        int bit = readBit();
        if (bit < 0) return -1;
        value = (value << 1) | bit;
    }
    return value;
}

int DCTDecodeStream::decodeHuffman(const HuffmanTable& table) {
    int code = 0;
    for (int n = 1; n <= 16; ++n) {
        int bit = readBit();
        if (bit < 0) return -1;
        code = (code << 1) | bit;
        int offset = code - table.firstCode[n];
        if (offset >= 0 && offset < table.count[n]) return table.symbols[(table.firstSymbol[n] + offset) & 0xFF];
    }
    reportError(getPosition(), "Bad DCT Huffman code");
    return -1;
}

bool DCTDecodeStream::decodeSequentialUnit(Component& component, int block[64]) {
    const uint8_t* zigzag = tables().zigzag;
    std::memset(block, 0, 64 * sizeof(int));
    int size = decodeHuffman(dcTables[component.dcTable]);
    if (size < 0 || size > 16) return false;
    int bits = readBits(size);
    if (bits < 0) return false;
    component.previousDC += extend(bits, size);
    block[0] = component.previousDC;
    int k = 1;
    while (k < 64) {
        int symbol = decodeHuffman(acTables[component.acTable]);
        if (symbol < 0) return false;
        if (symbol == 0x00) break;
        if (symbol == 0xF0) {
            k += 16;
            continue;
        }
        int run = symbol >> 4;
        int amplitudeSize = symbol & 0x0F;
        k += run;
        int amplitude = readBits(amplitudeSize);
        if (amplitude < 0) return false;
        if (k < 64) block[zigzag[k]] = extend(amplitude, amplitudeSize);
        ++k;
    }
    return true;
}

// Correction bits for the already non-zero coefficients of the band from k on.
void DCTDecodeStream::refineBand(int block[64], int k) {
    const uint8_t* zigzag = tables().zigzag;
    for (; k <= lastCoefficient; ++k) {
        int& coefficient = block[zigzag[k]];
        if (coefficient != 0) {
            int bit = readBit();
            if (bit > 0) coefficient += coefficient > 0 ? (1 << al) : -(1 << al);
        }
    }
}

bool DCTDecodeStream::decodeProgressiveUnit(Component& component, int block[64]) {
    const uint8_t* zigzag = tables().zigzag;
    if (firstCoefficient == 0) {
        if (ah == 0) {
            int size = decodeHuffman(dcTables[component.dcTable]);
            if (size < 0 || size > 16) return false;
            int bits = readBits(size);
            if (bits < 0) return false;
            component.previousDC += extend(bits, size);
            block[0] += int(unsigned(component.previousDC) << al);
        } else {
            int bit = readBit();
            if (bit < 0) return false;
            block[0] += bit << al;
        }
        if (lastCoefficient == 0) return true;
    }
    int k = firstCoefficient == 0 ? 1 : firstCoefficient;
    if (eobRun > 0) {
        refineBand(block, k);
        --eobRun;
        return true;
    }
    while (k <= lastCoefficient) {
        int symbol = decodeHuffman(acTables[component.acTable]);
        if (symbol < 0) return false;
        int run = symbol >> 4;
        int size = symbol & 0x0F;
        if (size == 0 && run < 15) {
            eobRun = 1 << run;
            if (run > 0) {
                int bits = readBits(run);
                if (bits < 0) return false;
                eobRun += bits;
            }
            refineBand(block, k);
            --eobRun;
            return true;
        }
        int amplitude = 0;
        if (size != 0) {
            int bits = readBits(size);
            if (bits < 0) return false;
            amplitude = extend(bits, size);
        }
        // Skip run zero coefficients (16 for ZRL), refining the non-zero ones met on the way.
        int zeros = size == 0 ? 16 : run;
        while (k <= lastCoefficient) {
            int& coefficient = block[zigzag[k]];
            if (coefficient != 0) {
                int bit = readBit();
                if (bit > 0) coefficient += coefficient > 0 ? (1 << al) : -(1 << al);
                ++k;
                continue;
            }
            if (zeros == 0) break;
            --zeros;
            ++k;
        }
        if (size != 0 && k <= lastCoefficient) {
            block[zigzag[k]] = int(unsigned(amplitude) << al);
            ++k;
        }
    }
    return true;
}

void DCTDecodeStream::transformUnit(const Component& component, int block[64], int samples[64]) {
    const uint16_t* quant = quantTables[component.quantTable];
    for (int i = 0; i < 64; ++i) samples[i] = int(unsigned(block[i]) * quant[i]);
    for (int row = 0; row < 8; ++row) idctPass<false>(samples + row * 8, 1);
    for (int col = 0; col < 8; ++col) idctPass<true>(samples + col, 8);
    for (int i = 0; i < 64; ++i) samples[i] = clip255(128 + ((samples[i] + 8) >> 4));
}

// Coefficient (r, c) of a data unit at pixel (x, y) lives at frame position (y + r*vs, x + c*hs): the
// unit's samples later replicate over exactly that area, so the transform can work in place.
void DCTDecodeStream::decodeScanIntoFrame() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    int block[64];
    auto unit = [&](Component& component, int x, int y) -> bool {
        const int hs = hMax / component.h, vs = vMax / component.v;
        int32_t* frame = frames[&component - components];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) block[r * 8 + c] = frame[int64_t(y + r * vs) * bufferWidth + x + c * hs];
        bool ok = progressive ? decodeProgressiveUnit(component, block) : decodeSequentialUnit(component, block);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) frame[int64_t(y + r * vs) * bufferWidth + x + c * hs] = block[r * 8 + c];
        return ok;
    };
    if (scanComponentCount == 1) {
        Component* component = nullptr;
        for (int i = 0; i < componentCount; ++i)
            if (components[i].inScan) component = &components[i];
        if (!component) return;
        const int hs = hMax / component->h, vs = vMax / component->v;
        // The component's own size in samples decides how many data units the scan holds.
        const int samplesWide = (width * component->h + hMax - 1) / hMax;
        const int samplesHigh = (height * component->v + vMax - 1) / vMax;
        const int unitsWide = (samplesWide + 7) / 8, unitsHigh = (samplesHigh + 7) / 8;
        for (int by = 0; by < unitsHigh; ++by) {
            for (int bx = 0; bx < unitsWide; ++bx) {
                if (!checkRestart()) return;
                if (!unit(*component, bx * 8 * hs, by * 8 * vs)) return;
                --restartCounter;
            }
        }
        return;
    }
    for (int my = 0; my < bufferHeight; my += mcuHeight) {
        for (int mx = 0; mx < bufferWidth; mx += mcuWidth) {
            if (!checkRestart()) return;
            for (int i = 0; i < componentCount; ++i) {
                Component& component = components[i];
                if (!component.inScan) continue;
                const int hs = hMax / component.h, vs = vMax / component.v;
                for (int dy = 0; dy < component.v; ++dy)
                    for (int dx = 0; dx < component.h; ++dx)
                        if (!unit(component, mx + dx * 8 * hs, my + dy * 8 * vs)) return;
            }
            --restartCounter;
        }
    }
}

void DCTDecodeStream::transformFrame() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    int block[64], samples[64];
    for (int i = 0; i < componentCount; ++i) {
        const Component& component = components[i];
        const int hs = hMax / component.h, vs = vMax / component.v;
        int32_t* frame = frames[i];
        for (int y = 0; y < bufferHeight; y += 8 * vs) {
            for (int x = 0; x < bufferWidth; x += 8 * hs) {
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c) block[r * 8 + c] = frame[int64_t(y + r * vs) * bufferWidth + x + c * hs];
                transformUnit(component, block, samples);
                for (int r = 0; r < 8 * vs; ++r) {
                    int32_t* out = frame + int64_t(y + r) * bufferWidth + x;
                    const int* in = samples + (r / vs) * 8;
                    for (int c = 0; c < 8 * hs; ++c) out[c] = in[c / hs];
                }
            }
        }
    }
    convertColours(0, 0, bufferWidth, bufferHeight, true);
}

void DCTDecodeStream::convertColours(int x0, int y0, int x1, int y1, bool onFrame) {
    if (colorTransform == 0 || componentCount < 3) return;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            int64_t at = int64_t(onFrame ? y : y - y0) * bufferWidth + x;
            int yy, cb, cr;
            if (onFrame) {
                yy = frames[0][at];
                cb = frames[1][at] - 128;
                cr = frames[2][at] - 128;
            } else {
                yy = rows[0][at];
                cb = rows[1][at] - 128;
                cr = rows[2][at] - 128;
            }
            int r = clip255((65536 * yy + 91881 * cr + 32768) >> 16);
            int g = clip255((65536 * yy - 22553 * cb - 46802 * cr + 32768) >> 16);
            int b = clip255((65536 * yy + 116130 * cb + 32768) >> 16);
            if (componentCount == 4) {
                r = 255 - r;
                g = 255 - g;
                b = 255 - b;
            }
            if (onFrame) {
                frames[0][at] = r;
                frames[1][at] = g;
                frames[2][at] = b;
            } else {
                rows[0][at] = uint8_t(r);
                rows[1][at] = uint8_t(g);
                rows[2][at] = uint8_t(b);
            }
        }
    }
}

bool DCTDecodeStream::decodeMcuRow() {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    int block[64], samples[64];
    for (int mx = 0; mx < bufferWidth; mx += mcuWidth) {
        if (!checkRestart()) return false;
        for (int i = 0; i < componentCount; ++i) {
            Component& component = components[i];
            const int hs = hMax / component.h, vs = vMax / component.v;
            for (int dy = 0; dy < component.v; ++dy) {
                for (int dx = 0; dx < component.h; ++dx) {
                    if (!decodeSequentialUnit(component, block)) return false;
                    transformUnit(component, block, samples);
                    const int x = mx + dx * 8 * hs, y = dy * 8 * vs;
                    for (int r = 0; r < 8 * vs; ++r) {
                        uint8_t* out = rows[i] + int64_t(y + r) * bufferWidth + x;
                        const int* in = samples + (r / vs) * 8;
                        for (int c = 0; c < 8 * hs; ++c) out[c] = uint8_t(in[c / hs]);
                    }
                }
            }
        }
        convertColours(mx, 0, mx + mcuWidth, mcuHeight, false);
        --restartCounter;
    }
    return true;
}

int DCTDecodeStream::currentByte() {
    if (readY >= height) return -1;
    if (framePath) return frames[readComponent][int64_t(readY) * bufferWidth + readX] & 0xFF;
    if (readRow >= mcuHeight) {
        if (!decodeMcuRow()) {
            readY = height;
            return -1;
        }
        readRow = 0;
    }
    return rows[readComponent][int64_t(readRow) * bufferWidth + readX];
}

void DCTDecodeStream::advance() {
    if (++readComponent < componentCount) return;
    readComponent = 0;
    if (++readX < width) return;
    readX = 0;
    ++readY;
    ++readRow;
    if (readY == height && !framePath) {
        if (readMarker() != 0xD9) reportError(getPosition(), "Missing end of image in DCT stream");
    }
}

int DCTDecodeStream::readChar() {
    int c = currentByte();
    if (c != -1) advance();
    return c;
}

int DCTDecodeStream::peekChar() { return currentByte(); }
