#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream/Stream.h"

namespace jpx {
class Codestream;
}

// The JPXDecode filter: reads a JP2/JPX file (or a bare JPEG 2000 code stream), decodes the whole image
// at reset and gives its samples row by row, components interleaved, each at its precision in bits with
// every row padded to a byte. A palette (pclr with cmap) is applied, so palette images come out as their
// palette columns, unless the image dictionary names an Indexed colour space of its own.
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
    // Bits per component and colour mode (0 none, 1 gray, 2 RGB, 3 CMYK) without decoding.
    void imageParameters(int* bitsPerComponent, int* colorSpaceMode) override;

    // After reset: the delivered image's size and channels (for tests and tools).
    int outputWidth() const { return width; }
    int outputHeight() const { return height; }
    int outputChannels() const { return int(channels.size()); }
    int channelBits(int channel) const { return channels[size_t(channel)].bits; }

private:
    struct Channel {
        int component = 0;
        int paletteColumn = -1;
        int bits = 8;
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
    bool decodeCodestream(size_t start, size_t end);
    bool buildOutput();
    void freeDecoded();
    void scanParameters(int* bits, int* mode);
    bool paletteWanted();

    std::vector<uint8_t> bytes;  // the whole input
    std::unique_ptr<jpx::Codestream> codestream;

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

    // Output.
    int width = 0, height = 0;
    std::vector<Channel> channels;
    std::vector<uint8_t> output;
    size_t outputPosition = 0;
};
