#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream/ArithmeticDecoder.h"
#include "engine/stream/JBIG2Bitmap.h"
#include "engine/stream/JBIG2ByteReader.h"
#include "engine/stream/JBIG2Huffman.h"
#include "engine/stream/JBIG2MmrReader.h"
#include "engine/stream/Stream.h"

class JBIG2SymbolDictionary;

// Symbols a dictionary or a text region may have. Real dictionaries hold thousands; every symbol costs
// memory, and the symbol-ID contexts 2 bytes a symbol.
constexpr uint64_t jbig2MaxSymbols = uint64_t(1) << 24;
constexpr int jbig2MaxSymbolCodeLength = 24;  // the ID length of jbig2MaxSymbols symbols

// The JBIG2Decode filter: decodes the embedded JBIG2 segments of the JBIG2Globals stream and then of its
// input into one page bitmap at reset, and gives that bitmap's rows with 0 for black.
class JBIG2DecodeStream final : public DecodeFilter {
public:
    JBIG2DecodeStream(Stream* input, PdfObject* globals);
    ~JBIG2DecodeStream() override;

    StreamKind kind() override { return streamJBIG2; }
    void reset() override;
    void close() override;
    int readChar() override;
    int peekChar() override;
    int readBlock(unsigned char* buffer, int size) override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool lastIsBinary = true) override;

    // The page after reset (null without page information); for tests and tools.
    const JBIG2BitmapSegment* pageBitmap() const { return page.get(); }
    // Arithmetic decisions made since the stream was made (each segment's data bounds its own).
    uint64_t arithmeticDecisions() const { return arithmetic.decisions(); }

    // Parameters of the generic region decoder.
    struct GenericParameters {
        bool mmr = false;
        int templateId = 0;
        bool typicalPrediction = false;
        const JBIG2BitmapSegment* skip = nullptr;
        int atX[4] = {0, 0, 0, 0};
        int atY[4] = {0, 0, 0, 0};
        int64_t mmrLength = 0;  // bytes of MMR data; below 0 for an end-of-block code after the rows
    };
    // The arithmetic decisions a segment may take: a bound from its data length, and a tighter one
    // from when its decoder is first seen at the end of its data. Past that, once the bits left in its
    // registers (4 bytes) and the bytes an encoder may leave off (8) are used, its decisions come from
    // fill alone; a byte holds at most 2^18 decisions.
    struct DecisionBudget {
        static constexpr uint64_t pastEnd = uint64_t(4 + 8) << 18;
        uint64_t limit = 0;
        uint64_t afterEnd = UINT64_MAX;
        // The limit at a point where the decoder has made `decisions`.
        uint64_t allowed(const ArithmeticDecoder& decoder, uint64_t decisions) {
            if (afterEnd == UINT64_MAX && decoder.pastEnd()) afterEnd = decisions + pastEnd;
            return limit < afterEnd ? limit : afterEnd;
        }
        bool over(const ArithmeticDecoder& decoder, uint64_t decisions) {
            return decisions > allowed(decoder, decisions);
        }
    };
    struct RefinementParameters {
        int templateId = 0;
        bool typicalPrediction = false;
        const JBIG2BitmapSegment* reference = nullptr;
        int64_t dx = 0, dy = 0;
        int atX[2] = {0, 0};
        int atY[2] = {0, 0};
    };
    struct TextParameters {
        bool huffman = false;
        bool refine = false;
        int64_t width = 0, height = 0;
        uint32_t instances = 0;
        int logStrips = 0;
        const std::vector<const JBIG2BitmapSegment*>* symbols = nullptr;
        const JBIG2HuffmanTableLine* symbolIdTable = nullptr;  // null: plain bits
        int symbolCodeLength = 0;
        int defaultPixel = 0;
        int op = 0;
        bool transposed = false;
        int corner = 0;
        int sOffset = 0;
        const JBIG2HuffmanTableLine* firstS = nullptr;
        const JBIG2HuffmanTableLine* deltaS = nullptr;
        const JBIG2HuffmanTableLine* deltaT = nullptr;
        const JBIG2HuffmanTableLine* refinementWidth = nullptr;
        const JBIG2HuffmanTableLine* refinementHeight = nullptr;
        const JBIG2HuffmanTableLine* refinementX = nullptr;
        const JBIG2HuffmanTableLine* refinementY = nullptr;
        const JBIG2HuffmanTableLine* refinementSize = nullptr;
        int refinementTemplate = 0;
        int refinementAtX[2] = {0, 0};
        int refinementAtY[2] = {0, 0};
    };

private:
    using SegmentList = std::vector<std::unique_ptr<JBIG2SegmentData>>;

    struct RegionInfo {
        uint32_t width = 0, height = 0;
        uint32_t x = 0, y = 0;
        int op = 0;
    };

    void readSegments(const std::vector<uint8_t>& bytes, SegmentList& list);
    bool readSymbolDictionary(JBIG2ByteReader& reader, uint32_t number, const std::vector<uint32_t>& refs);
    // singleAsText: decode one-instance aggregates as text regions; sawSingle tells whether there were any.
    bool decodeSymbolDictionary(JBIG2ByteReader& reader, uint32_t number, const std::vector<uint32_t>& refs,
                                bool singleAsText, bool* sawSingle);
    void readTextRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate, const std::vector<uint32_t>& refs);
    void readPatternDictionary(JBIG2ByteReader& reader, uint32_t number);
    void readHalftoneRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate, const std::vector<uint32_t>& refs);
    void readGenericRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate);
    void readRefinementRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate,
                              const std::vector<uint32_t>& refs);
    void readPageInformation(JBIG2ByteReader& reader);
    void readCodeTable(JBIG2ByteReader& reader, uint32_t number);
    bool readRegionInfo(JBIG2ByteReader& reader, RegionInfo* info);

    // Each gives null when the size is refused; data must be positioned on the bitmap's coded data.
    std::unique_ptr<JBIG2BitmapSegment> decodeGeneric(JBIG2ByteReader& reader, int64_t width, int64_t height,
                                                      const GenericParameters& parameters);
    std::unique_ptr<JBIG2BitmapSegment> decodeRefinement(int64_t width, int64_t height,
                                                         const RefinementParameters& parameters);
    template <int T>
    void decodeRefinementRows(JBIG2BitmapSegment& bitmap, const RefinementParameters& parameters);
    std::unique_ptr<JBIG2BitmapSegment> decodeText(JBIG2ByteReader& reader, const TextParameters& parameters);

    JBIG2SegmentData* findSegment(uint32_t number);
    void removeSegment(uint32_t number);
    void store(std::unique_ptr<JBIG2SegmentData> segment);
    // Grows a striped page to hold the region, then combines it.
    void placeRegion(const JBIG2BitmapSegment& region, const RegionInfo& info);

    void resetGenericContexts(int templateId, const ArithmeticContextTable* saved);
    void resetRefinementContexts(int templateId, const ArithmeticContextTable* saved);
    void resetIntegerContexts(int symbolCodeLength);
    void startArithmetic(JBIG2ByteReader& reader);
    void startArithmetic(const uint8_t* data, size_t length);
    // True once the arithmetic or Huffman decoding of the current segment has done more work than its
    // data can hold; decoding then stops.
    bool exhausted();
    // Decoding work allowed for a segment of that many bytes.
    void setBudget(size_t dataLength);
    // Counts pixels of work; true once past the segment's allowance.
    bool addPixelWork(uint64_t pixels) {
        pixelWork += pixels;
        return pixelWork > pixelWorkLimit;
    }

    PdfObject globals;

    uint32_t pageWidth = 0, pageHeight = 0;
    int pageDefaultPixel = 0;
    int pageDefaultOperator = 0;
    std::unique_ptr<JBIG2BitmapSegment> page;
    SegmentList globalSegments, pageSegments;
    SegmentList* currentList = nullptr;

    const uint8_t* readPointer = nullptr;
    const uint8_t* endPointer = nullptr;

    ArithmeticDecoder arithmetic;
    ArithmeticContextTable genericContexts{2};
    ArithmeticContextTable refinementContexts{2};
    ArithmeticContextTable iadh{512}, iadw{512}, iaex{512}, iaai{512}, iadt{512}, iait{512}, iafs{512}, iads{512},
        iardx{512}, iardy{512}, iardw{512}, iardh{512}, iari{512};
    ArithmeticContextTable iaid{2};
    JBIG2HuffmanReader huffman;
    JBIG2MmrReader mmr;
    std::vector<uint8_t> refinementRows;  // shifted reference rows of the refinement decoder

    int64_t unknownLengthRows = -1;  // rows of a generic region whose data length was left open
    DecisionBudget decisionBudget;
    uint32_t huffmanOverrunLimit = 0;
    // Pixels visited without decoding (typical refinement rows, placed symbols), bounded like the
    // decisions: a segment's data cannot describe more.
    uint64_t pixelWork = 0, pixelWorkLimit = 0;
};
