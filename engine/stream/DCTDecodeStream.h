#pragma once

#include <cstdint>

#include "engine/stream/Stream.h"

// Our own JPEG decoder for the Huffman-coded 8-bit processes: baseline, extended sequential and
// progressive, 1 to 4 components. Delivers the samples component-interleaved, row by row, after the
// colour transform chosen by ColorTransform and the JFIF/Adobe segments.
//
// Sequential interleaved images decode one MCU row at a time; progressive and non-interleaved images
// keep one frame of coefficients per component.
class DCTDecodeStream final : public DecodeFilter {
public:
    // colorTransform: -1 unspecified, 0 none, anything else on.
    DCTDecodeStream(Stream* input, int colorTransform);
    ~DCTDecodeStream() override;

    StreamKind kind() override { return streamDCT; }
    void reset() override;
    void close() override;
    int readChar() override;
    int peekChar() override;
    int readBlock(unsigned char* buffer, int size) override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool lastIsBinary = true) override;

private:
    struct Component {
        int id = 0;
        int h = 1, v = 1;
        int quantTable = 0;
        int previousDC = 0;
        bool inScan = false;
        int dcTable = 0, acTable = 0;
    };
    static constexpr int huffmanLookupBits = 11;
    struct HuffmanTable {
        uint16_t lookup[1 << huffmanLookupBits] = {};  // length << 8 | symbol, 0 for longer codes
        // AC symbols whose code and amplitude bits together fit the lookup width:
        // value << 16 | run << 8 | total length; 0 for the others.
        int32_t amplitudeLookup[1 << huffmanLookupBits] = {};
        uint8_t firstSymbol[17] = {};
        uint16_t firstCode[17] = {};
        uint16_t count[17] = {};
        uint8_t symbols[256] = {};
    };

    bool readHeaders();
    bool readFrameHeader(bool isProgressive);
    bool readHuffmanTables();
    bool readQuantTables();
    bool readRestartInterval();
    bool readAdobeSegment();
    bool readJfifSegment();
    bool readScanHeader();
    bool skipSegment();
    int readMarker();
    int nextByte() { return inputPosition < inputLength ? inputBuffer[inputPosition++] : refillByte(); }
    int refillByte();
    void keepTwoAhead();
    void fillBits();
    void fillBitsSlowly();
    bool bitsRunOut();
    int read16();

    void clearRestart();
    bool checkRestart();
    int readBit();
    int readBits(int count);
    int decodeHuffman(const HuffmanTable& table);
    int decodeSymbol(const HuffmanTable& table);
    int takeBits(int count);
    // ForTransform: the values dequantised (the DC clamped, the AC values left for the transform to
    // clamp) and in column-major order, as the transform takes them;
    // otherwise the quantised values in zig-zag order. written marks the positions set.
    template <bool ForTransform>
    bool decodeSequentialUnit(Component& component, int block[64]);
    // A unit of the frame: its DC, its AC coefficients in column-major order and the mask of those
    // non-zero by zig-zag position.
    bool decodeProgressiveUnit(Component& component, int16_t coefficients[64], int32_t& dc, uint64_t& nonzero);
    void refineBand(int16_t coefficients[64], uint64_t nonzero, int k);
    bool decodeFirstBand(const HuffmanTable& table, int16_t coefficients[64], uint64_t& nonzero, int k);

    bool setUpFramePath();
    void decodeScanIntoFrame();
    bool decodeMcuRow();
    // Frame path: the units of MCU row my into the row buffers.
    void transformMcuRow(int my);
    // One unit of the frame into samples, each over hs x vs pixels, rows stride bytes apart.
    void transformUnit(const Component& component, int32_t dc, const int16_t coefficients[64], uint64_t nonzero,
                       uint8_t* out, int stride, int hs, int vs);
    void convertColours();  // of the MCU row in the row buffers
    // A new MCU row in the row buffers: three components are converted on their way out (convertColours
    // does it in place when bytes are read one at a time), others at once.
    void rowsMade();
    bool nextRows();
    int currentByte();
    void advance();
    void freeBuffers();
    void allocateRows();

    int colorTransform;
    bool progressive = false;
    bool interleaved = false;
    int width = 0, height = 0;
    int mcuWidth = 8, mcuHeight = 8;
    int bufferWidth = 0, bufferHeight = 0;
    Component components[4];
    int componentCount = 0;
    bool frameSeen = false;
    int scanComponentCount = 0;
    int firstCoefficient = 0, lastCoefficient = 63;
    int ah = 0, al = 0;
    bool jfifSeen = false, adobeSeen = false;
    int restartInterval = 0;
    uint16_t quantTables[4][64] = {};
    uint16_t zigzagQuantTables[4][64] = {};  // the same in zig-zag order
    uint16_t columnQuantTables[4][64] = {};  // and in column-major order
    HuffmanTable dcTables[4];
    HuffmanTable acTables[4];
    int dcTableCount = 0, acTableCount = 0, quantTableCount = 0;

    bool framePath = false;
    // What the last sequential unit set: for the frame, its positions, a bit each (in zig-zag order);
    // for the transform, only how many AC values (the values themselves say where).
    uint64_t written = 0;
    int acWritten = 0;
    int sequentialBlock[64] = {};  // frame path: a sequential unit before it goes into the frame
    uint8_t* rows[4] = {};     // one MCU row of samples: mcuHeight rows of bufferWidth bytes
    // Frame path, per data unit in unit order: the AC coefficients (64 a unit, in column-major order as
    // the transform takes them; 16
    // bits hold every value valid data has, larger ones are saturated), the DC value, and the mask of
    // the non-zero AC coefficients by zig-zag bit.
    int16_t* frames[4] = {};
    int32_t* dcValues[4] = {};
    uint64_t* nonzeroMasks[4] = {};

    int readComponent = 0, readX = 0, readY = 0, readRow = 0;
    bool coloursPending = false;  // the MCU row in the row buffers is still YCbCr
    int restartCounter = 0;
    int nextRestartMarker = 0xD0;
    int eobRun = 0;
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    bool markerAhead = false, markerReported = false;
    unsigned char inputBuffer[4096];
    int inputPosition = 0, inputLength = 0;
    bool inputEnded = false;
    bool dataEnded = false;
};
