#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

// The JPEG 2000 code stream (ISO/IEC 15444-1): markers, tiles, packets, code-blocks, dequantisation,
// inverse wavelets and component transforms. Works on bytes held in memory; the filter feeds it.

namespace jpx {

// Limits that keep hostile headers from asking for more than can be had.
constexpr int64_t maxSamples = int64_t(1) << 28;   // all tile components together: 1 GB of coefficients
constexpr int64_t maxTiles = 65535;                // Isot is 16-bit and 65535 is reserved
constexpr int maxComponents = 16384;
constexpr int maxLevels = 32;
constexpr int maxLayers = 65535;

// Zeroed blocks of count * size bytes (null when there is no such memory). Large blocks are mapped
// with their pages in place: they are all written soon after, and pages that came one fault at a
// time (two where they are read first) cost more than setting them all up at once.
void* allocateZeroed(size_t count, size_t size);
void freeZeroed(void* block, size_t count, size_t size);

// Storage that comes zeroed from the allocator, so that a vector made with a size writes nothing
// more. Only for vectors sized once, when made.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        void* block = allocateZeroed(n, sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) { freeZeroed(block, n, sizeof(T)); }
    template <typename U>
    void construct(U*) {}
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const { return true; }
};
template <typename T>
using ZeroedBuffer = std::vector<T, ZeroedAllocator<T>>;

struct CodingStyle {
    int style = 0;          // Scod / Scoc: bit 0 user precincts, bit 1 SOP, bit 2 EPH
    int progression = 0;
    int layers = 1;
    int transformFlag = 0;  // multiple-component transform
    int levels = 0;
    int cbWidthExp = 6, cbHeightExp = 6;  // already + 2
    int cbStyle = 0;
    int transform = 0;      // 1 reversible 5-3, 0 irreversible 9-7
    uint8_t precinctWidthExp[maxLevels + 1];
    uint8_t precinctHeightExp[maxLevels + 1];
    CodingStyle() {
        for (int i = 0; i <= maxLevels; ++i) precinctWidthExp[i] = precinctHeightExp[i] = 15;
    }
};

struct Quantisation {
    int style = 0;     // Sqcd byte: style in bits 0..4, guard bits in bits 5..7
    std::vector<uint16_t> steps;
};

// Code-block style bits.
enum : int {
    cbBypass = 0x01,
    cbReset = 0x02,
    cbTerminateAll = 0x04,
    cbVerticalCausal = 0x08,
    cbPredictable = 0x10,
    cbSegmentation = 0x20,
};

struct Segment {
    int passes = 0;      // coding passes in this codeword segment so far
    int maxPasses = 0;   // how many it can hold
    uint32_t length = 0;
};

struct CodeBlock {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in subband coordinates
    bool included = false;
    int lblock = 3;
    int zeroBitPlanes = 0;
    int passes = 0;                      // coding passes received in all layers
    // The contributions of every layer, in order: in the packet data when there is one, else gathered.
    const uint8_t* first = nullptr;
    size_t length = 0;
    std::vector<uint8_t> gathered;
    std::vector<Segment> segments;
    const uint8_t* bytes() const { return gathered.empty() ? first : gathered.data(); }
    void addContribution(const uint8_t* from, size_t n) {
        if (n == 0) return;
        if (length == 0) {
            first = from;
            length = n;
            return;
        }
        if (gathered.empty()) gathered.assign(first, first + length);
        gathered.insert(gathered.end(), from, from + n);
        length = gathered.size();
    }
};

// A tag tree over a grid of code-blocks (B.10.2).
struct TagTree {
    struct Node {
        int value = 0;   // lowest value still possible, or the value once known
        bool known = false;
    };
    int width = 0, height = 0;
    std::vector<int> levelOffset, levelWidth, levelHeight;
    std::vector<Node> nodes;
    void init(int w, int h);
};

struct PrecinctBand {
    int64_t cbx0 = 0, cby0 = 0;
    int cbCountX = 0, cbCountY = 0;  // code-block grid within the subband
    TagTree inclusion, zeroPlanes;
    std::vector<int> blocks;  // indexes into Subband::blocks
};

struct Subband {
    int kind = 0;  // 0 LL, 1 HL, 2 LH, 3 HH
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cbWidthExp = 0, cbHeightExp = 0;
    int magnitudeBits = 0;  // Mb
    float stepSize = 1;     // irreversible only
    std::vector<CodeBlock> blocks;
};

struct Precinct {
    PrecinctBand bands[3];
};

struct Resolution {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int precinctWidthExp = 15, precinctHeightExp = 15;
    int64_t precinctCountX = 0, precinctCountY = 0;
    int bandCount = 0;
    Subband bands[3];
    // By index (row-major); a precinct is set up when its first packet is read, so only precincts
    // that have data cost memory.
    std::unordered_map<int64_t, Precinct> precincts;
};

struct TileComponent {
    CodingStyle coding;
    Quantisation quant;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<Resolution> resolutions;
    ZeroedBuffer<int32_t> samples;  // reversible coefficients, later the samples (empty: no data)
    ZeroedBuffer<float> real;       // irreversible coefficients, until they become samples
    // Whether samples are level-shifted yet. Decoding leaves reversible coefficients unshifted and
    // irreversible ones as reals: the output shifts, rounds and clips them on its way, or
    // settleSamples makes samples of them.
    bool shifted = false;
    int width() const { return int(x1 - x0); }
    int height() const { return int(y1 - y0); }
};

struct Tile {
    int index = 0;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    CodingStyle coding;  // the tile's COD (progression, layers, component transform)
    std::vector<TileComponent> components;
    // The packet data of every tile-part, in order: in the code stream itself when the tile has one
    // part, else gathered here.
    const uint8_t* firstPart = nullptr;
    size_t packetLength = 0;
    std::vector<uint8_t> gathered;
    const uint8_t* packets() const { return gathered.empty() ? firstPart : gathered.data(); }
    void addPart(const uint8_t* from, size_t length) {
        if (length == 0) return;
        if (packetLength == 0) {
            firstPart = from;
            packetLength = length;
            return;
        }
        if (gathered.empty()) gathered.assign(firstPart, firstPart + packetLength);
        gathered.insert(gathered.end(), from, from + length);
        packetLength = gathered.size();
    }
    bool seen = false;
    bool decoded = false;
};

struct ComponentInfo {
    bool isSigned = false;
    int precision = 8;
    int dx = 1, dy = 1;
    // The sample of a tile without data: the middle of the range.
    int32_t neutral() const { return isSigned ? 0 : int32_t(1) << (precision - 1); }
};

class Codestream {
public:
    // Reads the main header and every tile-part, then decodes. False (after a report) on failure.
    bool decode(const uint8_t* data, size_t length, int64_t basePosition);

    uint32_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0;
    uint32_t xtsiz = 0, ytsiz = 0, xtosiz = 0, ytosiz = 0;
    int tileColumns = 0, tileRows = 0;
    std::vector<ComponentInfo> components;
    std::vector<Tile> tiles;  // only tiles with a tile-part are set up

private:
    friend struct PacketReader;
    bool readMainHeader();
    bool readSiz(size_t end);
    bool readCod(size_t end, CodingStyle* target);
    // readCoc and readQcc give the component they set in *component when it is not null.
    bool readCoc(size_t end, std::vector<CodingStyle>& perComponent, size_t* component = nullptr);
    bool readQcd(size_t end, Quantisation* q);
    bool readQcc(size_t end, std::vector<Quantisation>& perComponent, size_t* component = nullptr);
    bool readTilePart(size_t sotStart, size_t segmentEnd);
    bool setUpTile(Tile& tile);
    bool decodeTile(Tile& tile);
    bool readPackets(Tile& tile);
    // False when no code-block gave a coefficient that is not zero.
    bool decodeCodeBlocks(TileComponent& tc);
    void inverseTransform(TileComponent& tc);
    bool finishTile(Tile& tile);

    int u8() { return position < length ? data[position++] : (ok = false, 0); }
    int u16() { int h = u8(); return (h << 8) | u8(); }
    // What is left of the marker segment ending at end: none once its fields ran past it.
    size_t bytesLeft(size_t end) const { return position < end ? end - position : 0; }
    uint32_t u32() { uint32_t h = uint32_t(u16()); return (h << 16) | uint32_t(u16()); }
    int64_t here() const { return base + int64_t(position); }

    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t position = 0;
    int64_t base = 0;
    bool ok = true;

    CodingStyle defaultCoding;
    std::vector<CodingStyle> componentCoding;
    std::vector<bool> componentCodingSet;
    Quantisation defaultQuant;
    std::vector<Quantisation> componentQuant;
    std::vector<bool> componentQuantSet;
    bool sizSeen = false, codSeen = false, qcdSeen = false;
    bool noted = false;
    int64_t totalSamples = 0;
};

// Where a code-block's coefficients go: the place of its first sample in the tile component's buffer
// (reversible integers, or irreversible reals scaled by the step), and the buffer's row length.
struct BlockOutput {
    int32_t* integers = nullptr;
    float* reals = nullptr;
    size_t stride = 0;
    float step = 1;
};

// The working state of tier-1, kept from one code-block to the next.
struct Coder;
struct BlockDecoder {
    BlockDecoder();
    ~BlockDecoder();
    std::unique_ptr<Coder> coder;
};

// Tier-1: decodes one code-block's passes and stores the reconstructed coefficients that are not zero.
// output gives where they go; it is asked only when there is one.
void decodeCodeBlock(const CodeBlock& block, int bandKind, int magnitudeBits, int cbStyle,
                     const std::function<BlockOutput()>& output, BlockDecoder& scratch);

// The precinct of resolution r of a tile component, set up at its first use.
Precinct& openPrecinct(TileComponent& tc, int r, int64_t index);

// Whether the decoder uses its SSE2 code where it has some (the default); both ways give the same
// samples. For tests and measurements.
void useVectorCode(bool on);
bool vectorCodeOn();

// The component transforms, in place over three components of n samples.
void reversibleColour(int32_t* y0, int32_t* y1, int32_t* y2, size_t n);
void irreversibleColour(float* y0, float* y1, float* y2, size_t n);
// The range of a component's samples after the level shift, and the shift.
struct SampleRange {
    int32_t low, high, shift;
    explicit SampleRange(const ComponentInfo& info)
        : low(info.isSigned ? -(int32_t(1) << (info.precision - 1)) : 0),
          high(info.isSigned ? (int32_t(1) << (info.precision - 1)) - 1 : int32_t((int64_t(1) << info.precision) - 1)),
          shift(info.isSigned ? 0 : int32_t(1) << (info.precision - 1)) {}
    // Clamping first to low - shift .. high - shift gives the clipped sum without one that could pass
    // 32 bits.
    int32_t of(int32_t v) const { return std::clamp(v, low - shift, high - shift) + shift; }
};

// The level shift and clipping to the component's range, in place or from irreversible values.
void levelShift(int32_t* samples, size_t n, const ComponentInfo& info);
void levelShiftReals(const float* real, int32_t* samples, size_t n, const ComponentInfo& info);
// The samples of a decoded tile component, shifted and clipped.
void settleSamples(TileComponent& tc, const ComponentInfo& info);

// Inverse wavelet transforms over one tile component's coefficient buffer.
void inverse53(TileComponent& tc);
void inverse97(TileComponent& tc);

}  // namespace jpx
