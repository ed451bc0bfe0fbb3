// The decode filters over fuzz input. Parameters come from a fixed header in front of the data, taken as
// they are (the filters check them). Output is read in blocks and byte by byte, as the engine does.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/ByteString.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfObject.h"
#include "engine/stream/ASCII85DecodeStream.h"
#include "engine/stream/ASCIIHexDecodeStream.h"
#include "engine/stream/CCITTFaxDecodeStream.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/FlateDecodeStream.h"
#include "engine/stream/JBIG2DecodeStream.h"
#include "engine/stream/JPXDecodeStream.h"
#include "engine/stream/LZWDecodeStream.h"
#include "engine/stream/MemorySourceStream.h"
#include "engine/stream/RunLengthDecodeStream.h"
#include "fuzz/FuzzEntry.h"

namespace fuzzentry {
namespace {

// Output read before a filter is left: every code path of a filter is reached well before, and declared
// sizes far past the data would otherwise make most runs slow.
constexpr int64_t maxOutputBytes = int64_t(4) << 20;

// A source stream over a copy of the bytes (the stream frees it).
MemorySourceStream* sourceOver(const uint8_t* data, size_t size) {
    char* copy = static_cast<char*>(allocMemory(int32_t(size + 1)));
    if (size) std::memcpy(copy, data, size);
    auto* stream = new MemorySourceStream(copy, 0, int64_t(size), nullptr);
    stream->ownsBuffer = true;
    return stream;
}

// Reads the filter's output in blocks, then again from a reset byte by byte for a while; deletes it.
void drain(Stream* filter) {
    std::unique_ptr<Stream> owned(filter);
    contained([&] {
        filter->reset();
        unsigned char block[4096];
        int64_t total = 0;
        for (int n; total < maxOutputBytes && (n = filter->readBlock(block, int(sizeof block))) > 0;) total += n;
        filter->reset();
        for (int i = 0; i < 20000 && filter->peekChar() != -1; ++i) filter->readChar();
        delete filter->postScriptFilter(2, "");
        filter->isBinary(true);
        filter->close();
    });
}

int u16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

}  // namespace

void asciiHex(const uint8_t* data, size_t size) { drain(new ASCIIHexDecodeStream(sourceOver(data, size))); }

void ascii85(const uint8_t* data, size_t size) { drain(new ASCII85DecodeStream(sourceOver(data, size))); }

void runLength(const uint8_t* data, size_t size) { drain(new RunLengthDecodeStream(sourceOver(data, size))); }

// predictor, columns (2 bytes), colours, bits per component, early change.
void lzw(const uint8_t* data, size_t size) {
    if (size < 6) return;
    drain(new LZWDecodeStream(sourceOver(data + 6, size - 6), data[0], u16(data + 1), data[3], data[4], data[5]));
}

// predictor, columns (2 bytes), colours, bits per component.
void flate(const uint8_t* data, size_t size) {
    if (size < 5) return;
    drain(new FlateDecodeStream(sourceOver(data + 5, size - 5), data[0], u16(data + 1), data[3], data[4]));
}

// K (signed), flags (EndOfLine 1, EncodedByteAlign 2, EndOfBlock 4, BlackIs1 8), columns, rows (2 bytes
// each).
void ccitt(const uint8_t* data, size_t size) {
    if (size < 6) return;
    const int flags = data[1];
    drain(new CCITTFaxDecodeStream(sourceOver(data + 6, size - 6), int8_t(data[0]), flags & 1, flags & 2,
                                   u16(data + 2), u16(data + 4), flags & 4, flags & 8));
}

// ColorTransform (signed).
void dct(const uint8_t* data, size_t size) {
    if (size < 1) return;
    drain(new DCTDecodeStream(sourceOver(data + 1, size - 1), int8_t(data[0])));
}

void jpx(const uint8_t* data, size_t size) {
    auto* filter = new JPXDecodeStream(sourceOver(data, size));
    int bits = 0, mode = 0;
    contained([&] { filter->imageParameters(&bits, &mode); });
    drain(filter);
}

// The length of the globals (2 bytes), the globals, then the page's segments.
void jbig2(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t globalsLength = std::min<size_t>(size_t(u16(data)), size - 2);
    PdfObject globals;
    if (globalsLength) globals.initStream(sourceOver(data + 2, globalsLength));
    drain(new JBIG2DecodeStream(sourceOver(data + 2 + globalsLength, size - 2 - globalsLength), &globals));
    globals.release();
}

}  // namespace fuzzentry
