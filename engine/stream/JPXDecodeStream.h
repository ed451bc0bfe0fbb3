#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream/JPXCodestream.h"
#include "engine/stream/Stream.h"

// The JPXDecode filter: reads a JP2/JPX file (or a bare JPEG 2000 code stream), decodes the whole image
// at reset and gives its colour samples row by row (made a band at a time as reading reaches them), channels interleaved, every sample at one depth (the
// deepest colour channel's, at most 16 bits) with every row padded to a byte. A palette (pclr with cmap)
// is applied, so palette images come out as their palette columns, unless the image dictionary names an
// Indexed colour space of its own. A channel definition (cdef) orders the colour channels and sets an
// opacity channel apart: it is not part of the image, but can be read as a stream of its own.
//
// The decoded image stays until close, so a reset after the first only rewinds.
class JPXDecodeStream final : public DecodeFilter {
public:
    explicit JPXDecodeStream(Stream* input);
    ~JPXDecodeStream() override;

    StreamKind kind() override { return streamJPX; }
    void reset() override;
    void close() override;
    int readChar() override;
    int peekChar() override;
    int readBlock(unsigned char* buffer, int size) override;
    bool isBinary(bool lastIsBinary = true) override;
    // Bits per component and colour mode (0 none, 1 gray, 2 RGB, 3 CMYK) of the colour samples,
    // without decoding.
    void imageParameters(int* bitsPerComponent, int* colorSpaceMode) override;

    // Delivers only the first count colour channels (those the image's colour space has); 0 all.
    void setColourComponents(int count);
    // The opacity channel, without decoding: false when the image has none.
    bool opacityParameters(int* bits, int* width, int* height);
    // A stream of the opacity samples (one channel, rows padded to a byte); the caller deletes it,
    // before this stream. Reading it decodes this stream, which then keeps the decoded image.
    Stream* makeOpacityStream();
    // The colour samples were blended with this colour (one value per colour channel, in samples of
    // the delivered depth) by the opacity: they are given back unblended.
    void setMatte(const std::vector<double>& samples);

    // After reset: the delivered image's size and channels (for tests and tools).
    int outputWidth() const { return width; }
    int outputHeight() const { return height; }
    int outputChannels() const { return int(layout.colour.size()); }
    int channelBits(int) const { return layout.depth; }

private:
    friend class JPXOpacityStream;
    // A channel of the image: a code-stream component, or a palette column looked up by one.
    struct Channel {
        int component = -1;
        int paletteColumn = -1;
        int bits = 0;
    };
    // Which channels are delivered and how.
    struct Layout {
        std::vector<Channel> colour;
        Channel opacity;  // component -1: none
        int depth = 0;    // of every colour sample delivered
        int mode = 0;     // colour-mode number
    };
    struct Palette {
        int entries = 0, columns = 0;
        std::vector<int> bits;      // stored depth value: sign in bit 7, depth - 1 below
        std::vector<int32_t> values;  // entries x columns
        bool seen = false;
    };

    bool readInput();
    bool readBoxes(size_t start, size_t end, int depth);
    bool readColourBox(size_t start, size_t end);
    bool report(size_t position, const char* message, int value = 0);
    bool decodeCodestream(size_t start, size_t end);
    bool planLayout(const std::vector<jpx::ComponentInfo>& components, bool loud, Layout* plan);
    bool scanHeaders(Layout* plan, int64_t* imageWidth, int64_t* imageHeight);
    void decode();
    bool planOutput();
    // A run of output bytes, as far as the reader has come: whole rows, or a run of pixels within a row
    // longer than a band.
    struct Band {
        uint64_t start = 0;
        std::vector<uint8_t> bytes;
    };
    // Makes the band of the colour (or opacity) output that holds position; false past the end.
    bool fillBand(bool ofOpacity, uint64_t position);
    // Up to size bytes of the colour (or opacity) output from *position on, which moves past them.
    int readBand(bool ofOpacity, uint64_t* position, unsigned char* buffer, int size);
    void makeRows(bool ofOpacity, int64_t row, int64_t rows, int64_t from, int64_t to, uint8_t* out);
    void copyRows(bool ofOpacity, int64_t row, int64_t rows, int64_t from, int64_t to, uint8_t* out);
    void freeDecoded();
    void clearHeaders();
    bool paletteWanted();

    std::vector<uint8_t> bytes;  // the whole input
    std::unique_ptr<jpx::Codestream> codestream;
    bool quiet = false;  // reading headers without decoding: no reports, damaged boxes are skipped
    size_t codeStart = 0, codeEnd = 0;
    bool codeFound = false;

    // The ihdr, colr, pclr, cmap and cdef boxes.
    int headerComponents = 0;
    std::vector<int> headerBits;
    uint32_t headerWidth = 0, headerHeight = 0;
    bool headerSeen = false;
    int colourMethod = 0, colourPrecedence = 0, colourApproximation = 0;
    uint32_t enumeratedSpace = 0;
    uint32_t labParameters[7] = {};
    bool colourSeen = false;
    Palette palette;
    struct Mapping {
        int component, type, column;
    };
    std::vector<Mapping> mapping;
    bool mappingSeen = false;
    struct ChannelDefinition {
        int channel, type, association;
    };
    std::vector<ChannelDefinition> channelDefinitions;
    bool definitionSeen = false;

    // Delivery settings.
    int colourWanted = 0;
    std::vector<double> matte;
    bool opacityWanted = false;

    // Output.
    int width = 0, height = 0;
    Layout layout;
    bool decoded = false;
    bool ready = false;  // the tiles are decoded and the output planned
    struct Scale {
        int64_t multiply = 1, divide = 1;
        int shift = 0;
        int32_t maximum = 0;
    };
    // The colour channels, then the opacity channel when it is delivered or unblends the colours.
    std::vector<Channel> planes;
    std::vector<Scale> scales;
    size_t colourCount = 0;
    bool withOpacity = false, unblend = false, rescale = false;
    bool direct = false;  // 8-bit samples copied straight from the tiles
    uint64_t rowBytes = 0, opacityRowBytes = 0;
    Band colourBand, opacityBand;
    uint64_t outputPosition = 0;
};
