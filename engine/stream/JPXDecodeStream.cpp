#include "engine/stream/JPXDecodeStream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"
#include "engine/stream/JPXCodestream.h"

namespace {

constexpr uint32_t boxType(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) |
           uint32_t(uint8_t(name[3]));
}

constexpr size_t maxOutputBytes = size_t(1) << 30;

struct Reader {
    const uint8_t* data;
    size_t position, end;
    bool ok = true;
    int u8() { return position < end ? data[position++] : (ok = false, 0); }
    int u16() { int h = u8(); return (h << 8) | u8(); }
    uint32_t u32() { uint32_t h = uint32_t(u16()); return (h << 16) | uint32_t(u16()); }
    // A box header: type and the data range [dataStart, dataEnd) within end.
    bool box(uint32_t* type, size_t* dataStart, size_t* dataEnd) {
        if (end - position < 8) return false;
        uint32_t length = u32();
        *type = u32();
        uint64_t total;
        size_t header = 8;
        if (length == 1) {
            if (end - position < 8) return false;
            uint32_t high = u32(), low = u32();
            if (high != 0) {
                reportError(int64_t(position), "JPX box too long");
                return false;
            }
            total = low;
            header = 16;
        } else if (length == 0) {
            total = end - position + header;
        } else {
            total = length;
        }
        if (total < header) {
            reportError(int64_t(position), "Bad JPX box length");
            return false;
        }
        *dataStart = position;
        uint64_t dataLength = total - header;
        if (dataLength > end - position) {
            reportError(int64_t(position), "JPX box runs past the data");
            dataLength = end - position;
        }
        *dataEnd = position + size_t(dataLength);
        return true;
    }
};

bool acceptedEnumeratedSpace(uint32_t space) {
    switch (space) {
        case 0: case 1: case 3: case 4: case 9: case 11: case 12: case 13: case 14: case 16: case 17: case 18:
        case 20: case 21: case 22: case 23: case 24:
            return true;
        default:
            return false;
    }
}

int colourModeOfSpace(uint32_t space) {
    switch (space) {
        case 0: case 17: return 1;
        case 12: return 3;
        case 16: case 20: case 21: return 2;
        default: return 0;
    }
}

// Walks the main header of a code stream to SIZ: bits of component 0 and the mode by component count.
void scanSiz(const uint8_t* data, size_t start, size_t end, int* bits, int* mode) {
    Reader in{data, start, end};
    if (in.u8() != 0xFF || in.u8() != 0x4F) return;
    while (in.ok && in.position + 4 <= end) {
        if (in.u8() != 0xFF) continue;
        int marker = in.u8();
        int length = in.u16();
        if (marker == 0x51) {
            in.position += 2 + 32;
            int csiz = in.u16();
            int ssiz = in.u8();
            if (!in.ok) return;
            if (*bits == 0) *bits = (ssiz & 0x7F) + 1;
            if (*mode == 0) *mode = csiz == 1 ? 1 : csiz == 3 ? 2 : csiz == 4 ? 3 : 0;
            return;
        }
        if (length < 2) return;
        in.position += size_t(length) - 2;
    }
}

}  // namespace

// An image dictionary with an Indexed colour space wants the palette indexes themselves; otherwise the
// palette is applied so that the samples match the colour space of the JPX data.
bool JPXDecodeStream::paletteWanted() {
    Dictionary* dict = dictionary();
    if (!dict) return true;
    PdfObject space;
    dict->lookup("ColorSpace", &space);
    bool indexed = false;
    if (space.isArray() && space.getArray()->length() > 0) {
        PdfObject first;
        space.getArray()->get(0, &first);
        indexed = first.isName("Indexed") || first.isName("I");
        first.release();
    }
    space.release();
    return !indexed;
}

JPXDecodeStream::JPXDecodeStream(Stream* input) : DecodeFilter(input) {}

JPXDecodeStream::~JPXDecodeStream() { freeDecoded(); }

void JPXDecodeStream::freeDecoded() {
    codestream.reset();
    bytes.clear();
    bytes.shrink_to_fit();
    output.clear();
    output.shrink_to_fit();
    outputPosition = 0;
    channels.clear();
    headerComponents = 0;
    headerBits.clear();
    headerWidth = headerHeight = 0;
    headerSeen = false;
    colourMethod = colourPrecedence = colourApproximation = 0;
    enumeratedSpace = 0;
    colourSeen = false;
    palette = Palette();
    mapping.clear();
    mappingSeen = false;
    channelDefinitions.clear();
    definitionSeen = false;
    width = height = 0;
}

bool JPXDecodeStream::readInput() {
    bytes.clear();
    input->reset();
    unsigned char buffer[16384];
    for (int n; (n = input->readBlock(buffer, int(sizeof buffer))) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    return !bytes.empty();
}

void JPXDecodeStream::reset() {
    freeDecoded();
    if (!readInput()) {
        reportError(getPosition(), "JPX stream is empty");
        return;
    }
    bool good;
    if (bytes[0] == 0xFF) {
        reportError(getPosition(), "JPX stream is a bare code stream");
        good = decodeCodestream(0, bytes.size());
    } else {
        good = readBoxes(0, bytes.size(), 0) && codestream;
        if (good && !codestream) reportError(getPosition(), "JPX file without a code stream");
    }
    good = good && buildOutput();
    codestream.reset();
    bytes.clear();
    bytes.shrink_to_fit();
    if (!good) {
        output.clear();
        outputPosition = 0;
    }
}

bool JPXDecodeStream::readBoxes(size_t start, size_t end, int depth) {
    Reader in{bytes.data(), start, end};
    uint32_t type;
    size_t dataStart, dataEnd;
    while (in.box(&type, &dataStart, &dataEnd)) {
        Reader box{bytes.data(), dataStart, dataEnd};
        switch (type) {
            case boxType("jp2h"):
                if (depth < 4 && !readBoxes(dataStart, dataEnd, depth + 1)) return false;
                break;
            case boxType("ihdr"): {
                headerHeight = box.u32();
                headerWidth = box.u32();
                headerComponents = box.u16();
                int bpc = box.u8();
                int compression = box.u8();
                box.u8();
                box.u8();
                if (!box.ok) {
                    reportError(int64_t(dataStart), "JPX image header cut short");
                    return false;
                }
                if (compression != 7) {
                    reportError(int64_t(dataStart), "JPX compression type %d", compression);
                    return false;
                }
                // The top bit flags signed samples; 255 defers the depths to a bpcc box.
                headerBits.assign(size_t(headerComponents), bpc == 255 ? 0 : (bpc & 0x7F) + 1);
                headerSeen = true;
                break;
            }
            case boxType("bpcc"):
                if (!headerSeen || dataEnd - dataStart != size_t(headerComponents)) {
                    reportError(int64_t(dataStart), "Bad JPX bpcc box");
                    return false;
                }
                for (int i = 0; i < headerComponents; ++i) headerBits[size_t(i)] = (box.u8() & 0x7F) + 1;
                break;
            case boxType("colr"):
                if (!readColourBox(dataStart, dataEnd)) return false;
                break;
            case boxType("pclr"): {
                Palette p;
                p.entries = box.u16();
                p.columns = box.u8();
                if (!box.ok || p.entries < 1 || p.entries > 1024 || p.columns < 1) {
                    reportError(int64_t(dataStart), "Bad JPX palette");
                    return false;
                }
                for (int i = 0; i < p.columns; ++i) {
                    int b = box.u8();
                    if ((b & 0x7F) >= 32) box.ok = false;
                    p.bits.push_back(b);
                }
                p.values.resize(size_t(p.entries) * size_t(p.columns));
                for (int e = 0; e < p.entries && box.ok; ++e) {
                    for (int c = 0; c < p.columns; ++c) {
                        int depth = (p.bits[size_t(c)] & 0x7F) + 1;
                        int n = (depth + 7) / 8;
                        uint32_t v = 0;
                        for (int k = 0; k < n; ++k) v = (v << 8) | uint32_t(box.u8());
                        int32_t value = int32_t(v);
                        if ((p.bits[size_t(c)] & 0x80) && depth < 32 && (v & (1u << (depth - 1))))
                            value = int32_t(v | ~((1u << depth) - 1));
                        p.values[size_t(e) * size_t(p.columns) + size_t(c)] = value;
                    }
                }
                if (!box.ok) {
                    reportError(int64_t(dataStart), "JPX palette cut short");
                    return false;
                }
                p.seen = true;
                palette = std::move(p);
                break;
            }
            case boxType("cmap"): {
                mapping.clear();
                size_t count = (dataEnd - dataStart) / 4;
                for (size_t i = 0; i < count; ++i) {
                    Mapping m;
                    m.component = box.u16();
                    m.type = box.u8();
                    m.column = box.u8();
                    mapping.push_back(m);
                }
                mappingSeen = true;
                break;
            }
            case boxType("cdef"): {
                int count = box.u16();
                if (size_t(count) * 6 > dataEnd - box.position) {
                    reportError(int64_t(dataStart), "JPX channel definition cut short");
                    return false;
                }
                channelDefinitions.clear();
                for (int i = 0; i < count; ++i) {
                    ChannelDefinition d;
                    d.channel = box.u16();
                    d.type = box.u16();
                    d.association = box.u16();
                    channelDefinitions.push_back(d);
                }
                definitionSeen = true;
                break;
            }
            case boxType("jp2c"):
                if (!headerSeen) reportError(int64_t(dataStart), "JPX code stream before an image header");
                if (!colourSeen) reportError(int64_t(dataStart), "JPX file without a colour (colr) box");
                return decodeCodestream(dataStart, dataEnd);
            default:
                break;
        }
        in.position = dataEnd;
    }
    return true;
}

bool JPXDecodeStream::readColourBox(size_t start, size_t end) {
    Reader box{bytes.data(), start, end};
    int method = box.u8();
    int precedence = int8_t(box.u8());
    int approximation = box.u8();
    if (!box.ok) {
        reportError(int64_t(start), "JPX colour box cut short");
        return false;
    }
    if (method != 1) return true;  // ICC profiles and vendor colour are left to the PDF dictionary
    uint32_t space = box.u32();
    if (!box.ok || !acceptedEnumeratedSpace(space)) {
        reportError(int64_t(start), "Bad JPX colour space %d", int(space));
        return false;
    }
    uint32_t lab[7] = {100, 0, 255, 128, 255, 96, 0x00443530};
    if (space == 14) {
        if (end - start == 35) {
            for (auto& v : lab) v = box.u32();
        } else if (end - start != 7) {
            reportError(int64_t(start), "Bad JPX Lab colour box");
            return false;
        }
    }
    if (!colourSeen || precedence > colourPrecedence) {
        colourMethod = method;
        colourPrecedence = precedence;
        colourApproximation = approximation;
        enumeratedSpace = space;
        std::memcpy(labParameters, lab, sizeof lab);
        colourSeen = true;
    }
    return true;
}

bool JPXDecodeStream::decodeCodestream(size_t start, size_t end) {
    codestream = std::make_unique<jpx::Codestream>();
    if (!codestream->decode(bytes.data() + start, end - start, int64_t(start))) return false;
    if (headerSeen && size_t(headerComponents) != codestream->components.size())
        reportError(int64_t(start), "JPX component count differs from the image header");
    return true;
}

bool JPXDecodeStream::buildOutput() {
    const jpx::Codestream& cs = *codestream;
    int64_t w = int64_t(cs.xsiz) - cs.xosiz, h = int64_t(cs.ysiz) - cs.yosiz;
    width = int(w);
    height = int(h);
    int components = int(cs.components.size());
    channels.clear();
    bool applyPalette = palette.seen && paletteWanted();
    if (applyPalette && mappingSeen && !mapping.empty()) {
        for (const Mapping& m : mapping) {
            if (m.component >= components) {
                reportError(-1, "JPX component mapping names a missing component");
                return false;
            }
            Channel ch;
            ch.component = m.component;
            if (m.type == 1) {
                if (m.column >= palette.columns) {
                    reportError(-1, "JPX component mapping names a missing palette column");
                    return false;
                }
                ch.paletteColumn = m.column;
                ch.bits = (palette.bits[size_t(m.column)] & 0x7F) + 1;
            } else {
                ch.bits = cs.components[size_t(m.component)].precision;
            }
            channels.push_back(ch);
        }
    } else if (applyPalette) {
        for (int c = 0; c < palette.columns; ++c)
            channels.push_back(Channel{0, c, (palette.bits[size_t(c)] & 0x7F) + 1});
    } else {
        for (int c = 0; c < components; ++c) channels.push_back(Channel{c, -1, cs.components[size_t(c)].precision});
    }
    uint64_t rowBits = 0;
    for (const Channel& ch : channels) rowBits += uint64_t(ch.bits);
    uint64_t rowBytes = (rowBits * uint64_t(w) + 7) / 8;
    if (rowBytes * uint64_t(h) > maxOutputBytes) {
        reportError(-1, "JPX image too large to deliver");
        return false;
    }
    output.assign(size_t(rowBytes * uint64_t(h)), 0);
    bool allBytes = std::all_of(channels.begin(), channels.end(), [](const Channel& ch) { return ch.bits == 8; });
    // Per channel, the sample row of the current tile and where the walk stands in it.
    struct Source {
        const int32_t* row = nullptr;
        int64_t x0 = 0, width = 0;
        int dx = 1;
    };
    std::vector<Source> sources(channels.size());
    const size_t channelCount = channels.size();
    for (int64_t row = 0; row < h; ++row) {
        uint8_t* out = output.data() + size_t(row) * size_t(rowBytes);
        int64_t y = int64_t(cs.yosiz) + row;
        int64_t ty = (y - cs.ytosiz) / cs.ytsiz;
        uint64_t bitBuffer = 0;
        int bitCount = 0;
        int64_t x = cs.xosiz;
        const int64_t xEnd = cs.xsiz;
        while (x < xEnd) {
            int64_t tx = (x - cs.xtosiz) / cs.xtsiz;
            int64_t spanEnd = std::min<int64_t>(xEnd, int64_t(cs.xtosiz) + (tx + 1) * cs.xtsiz);
            const jpx::Tile& tile = cs.tiles[size_t(ty) * size_t(cs.tileColumns) + size_t(tx)];
            for (size_t k = 0; k < channelCount; ++k) {
                Source& src = sources[k];
                const jpx::ComponentInfo& info = cs.components[size_t(channels[k].component)];
                src.row = nullptr;
                src.dx = info.dx;
                if (size_t(channels[k].component) >= tile.components.size()) continue;
                const jpx::TileComponent& tc = tile.components[size_t(channels[k].component)];
                if (tc.width() <= 0 || tc.height() <= 0 || tc.samples.empty()) continue;
                int64_t sy = (y + info.dy - 1) / info.dy - tc.y0;
                sy = std::clamp<int64_t>(sy, 0, tc.height() - 1);
                src.row = tc.samples.data() + size_t(sy) * size_t(tc.width());
                src.x0 = tc.x0;
                src.width = tc.width();
            }
            for (; x < spanEnd; ++x) {
                for (size_t k = 0; k < channelCount; ++k) {
                    const Channel& ch = channels[k];
                    const Source& src = sources[k];
                    int32_t v = 0;
                    if (src.row) {
                        int64_t sx = (src.dx == 1 ? x : (x + src.dx - 1) / src.dx) - src.x0;
                        v = src.row[std::clamp<int64_t>(sx, 0, src.width - 1)];
                    }
                    if (ch.paletteColumn >= 0) {
                        int index = std::clamp<int32_t>(v, 0, palette.entries - 1);
                        v = palette.values[size_t(index) * size_t(palette.columns) + size_t(ch.paletteColumn)];
                    }
                    if (allBytes) {
                        *out++ = uint8_t(v);
                        continue;
                    }
                    bitBuffer = (bitBuffer << ch.bits) | (uint64_t(uint32_t(v)) & ((uint64_t(1) << ch.bits) - 1));
                    bitCount += ch.bits;
                    while (bitCount >= 8) {
                        bitCount -= 8;
                        *out++ = uint8_t(bitBuffer >> bitCount);
                    }
                    bitBuffer &= (uint64_t(1) << bitCount) - 1;
                }
            }
        }
        if (!allBytes && bitCount > 0) *out++ = uint8_t(bitBuffer << (8 - bitCount));
    }
    outputPosition = 0;
    return true;
}

void JPXDecodeStream::close() {
    freeDecoded();
    DecodeFilter::close();
}

int JPXDecodeStream::readChar() { return outputPosition < output.size() ? output[outputPosition++] : -1; }

int JPXDecodeStream::peekChar() { return outputPosition < output.size() ? output[outputPosition] : -1; }

int JPXDecodeStream::readBlock(unsigned char* buffer, int size) {
    if (size <= 0) return 0;
    size_t n = std::min(size_t(size), output.size() - outputPosition);
    if (n == 0) return 0;
    std::memcpy(buffer, output.data() + outputPosition, n);
    outputPosition += n;
    return int(n);
}

bool JPXDecodeStream::isBinary(bool) { return input->isBinary(true); }

void JPXDecodeStream::scanParameters(int* bits, int* mode) {
    if (bytes.empty()) return;
    if (bytes[0] == 0xFF) {
        scanSiz(bytes.data(), 0, bytes.size(), bits, mode);
        return;
    }
    int bestPrecedence = 0;
    bool haveColour = false;
    int paletteBits = 0;
    // Depth first through jp2h; true once jp2c is reached.
    auto walk = [&](auto& self, size_t start, size_t end, int depth) -> bool {
        Reader in{bytes.data(), start, end};
        uint32_t type;
        size_t dataStart, dataEnd;
        while (in.box(&type, &dataStart, &dataEnd)) {
            Reader box{bytes.data(), dataStart, dataEnd};
            if (type == boxType("jp2h")) {
                if (depth < 4 && self(self, dataStart, dataEnd, depth + 1)) return true;
            } else if (type == boxType("ihdr")) {
                box.position += 10;
                int bpc = box.u8();
                if (box.ok && bpc != 255) *bits = (bpc & 0x7F) + 1;
            } else if (type == boxType("pclr")) {
                box.position += 3;
                int b = box.u8();
                if (box.ok) paletteBits = (b & 0x7F) + 1;
            } else if (type == boxType("colr")) {
                int method = box.u8();
                int precedence = int8_t(box.u8());
                box.u8();
                if (method == 1) {
                    int m = colourModeOfSpace(box.u32());
                    if (box.ok && m != 0 && (!haveColour || precedence > bestPrecedence)) {
                        *mode = m;
                        bestPrecedence = precedence;
                        haveColour = true;
                    }
                }
            } else if (type == boxType("jp2c")) {
                // The palette is applied to the output, so its depth is what the caller gets.
                if (paletteBits && paletteWanted()) *bits = paletteBits;
                if (*bits == 0 || *mode == 0) scanSiz(bytes.data(), dataStart, dataEnd, bits, mode);
                return true;
            }
            in.position = dataEnd;
        }
        return false;
    };
    if (!walk(walk, 0, bytes.size(), 0) && paletteBits && paletteWanted()) *bits = paletteBits;
}

void JPXDecodeStream::imageParameters(int* bitsPerComponent, int* colorSpaceMode) {
    std::vector<uint8_t> saved;
    saved.swap(bytes);
    if (readInput()) {
        int bits = 0, mode = 0;
        scanParameters(&bits, &mode);
        if (bits) *bitsPerComponent = bits;
        *colorSpaceMode = mode;
    } else {
        *colorSpaceMode = 0;
    }
    bytes.swap(saved);
    input->close();
}
