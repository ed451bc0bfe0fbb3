/*
 * Turns JPX data into packed image rows and, on request, a separate stream of opacity samples.
 * decode() takes in the whole input, walks the boxes for palette, colour and channel definitions,
 * decodes the code stream into tiles, then plans which channels go out and at what depth. Output
 * is made lazily: fillBand builds the stretch holding the wanted byte, through copyRows for plain
 * 8-bit channels and makeRows otherwise. The image and opacity streams share one decoded code
 * stream but have a band and a position apiece. scanHeaders runs the same box reading and planning
 * without decoding.
 */
#include "engine/stream/JPXDecodeStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"
#include "engine/stream/JPXCodestream.h"

namespace {

// Packs a four-letter box name big-endian, as it stands in the file, so that names can serve as
// case labels: "jp2h" gives 0x6A703268. The array bound of 5 takes the closing null into account.
constexpr uint32_t boxType(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) |
           uint32_t(uint8_t(name[3]));
}

// The deepest sample the image code takes.
constexpr int maxDeliveredBits = 16;
// Checked in planOutput against the colour and opacity output together.
constexpr uint64_t maxOutputBytes = uint64_t(1) << 30;
// Output is made as reading reaches it, about this much at a time (one row at least, 8 pixels at least).
constexpr uint64_t bandBytes = uint64_t(1) << 20;
// At four bytes a value this is 1 MB of working memory for makeRows.
constexpr uint64_t bandSamples = uint64_t(1) << 18;  // values of a row being made

// Big-endian reading within bounds. Reading past the end gives 0 and clears ok, which stays
// cleared, so a caller can read a run of fields and test ok once afterwards.
struct Reader {
    const uint8_t* data;
    size_t position, end;
    bool ok = true;
    int u8() { return position < end ? data[position++] : (ok = false, 0); }
    int u16() { int h = u8(); return (h << 8) | u8(); }
    uint32_t u32() { uint32_t h = uint32_t(u16()); return (h << 16) | uint32_t(u16()); }
    // A box header: type and the data range [dataStart, dataEnd) within end.
    bool box(uint32_t* type, size_t* dataStart, size_t* dataEnd, bool quiet) {
        // Fewer than 8 bytes cannot hold a header; this is the normal end of a run of boxes and is
        // not reported.
        if (end - position < 8) return false;
        uint32_t length = u32();
        *type = u32();
        uint64_t total;
        size_t header = 8;
        // Length 1 means that a 64-bit length follows the type, and 0 that the box runs to the
        // end. A 64-bit length with a high half that is not zero is refused.
        if (length == 1) {
            if (end - position < 8) return false;
            uint32_t high = u32(), low = u32();
            if (high != 0) {
                if (!quiet) reportError(int64_t(position), "JPX box too long");
                return false;
            }
            total = low;
            header = 16;
        } else if (length == 0) {
            // position is already past the 8 header bytes, so they are added back; the subtraction
            // below then leaves exactly what remains.
            total = end - position + header;
        } else {
            total = length;
        }
        // The length counts the header itself: 8 is an empty box, and 2 to 7 are impossible.
        // Without this test the subtraction below would wrap to a huge size.
        if (total < header) {
            if (!quiet) reportError(int64_t(position), "Bad JPX box length");
            return false;
        }
        *dataStart = position;
        uint64_t dataLength = total - header;
        // A box that claims too much is cut to the enclosing range and still handed out, so a
        // truncated file can be read as far as it goes.
        if (dataLength > end - position) {
            if (!quiet) reportError(int64_t(position), "JPX box runs past the data");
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

// The modes are those colourModeOfCount gives for one, three and four channels. 0 leaves the
// question open, and planLayout then goes by the channel count: space 14 with three channels ends
// as mode 2.
int colourModeOfSpace(uint32_t space) {
    switch (space) {
        case 0: case 17: return 1;
        case 12: return 3;
        case 16: case 20: case 21: return 2;
        default: return 0;
    }
}

int colourModeOfCount(size_t count) { return count == 1 ? 1 : count == 3 ? 2 : count == 4 ? 3 : 0; }

struct SizInfo {
    int64_t width = 0, height = 0;
    std::vector<jpx::ComponentInfo> components;
};

// The image size and components of a code stream's SIZ segment, without decoding.
bool scanSiz(const uint8_t* data, size_t start, size_t end, SizInfo* siz) {
    Reader in{data, start, end};
    // A code stream must open with the SOC marker, FF 4F.
    if (in.u8() != 0xFF || in.u8() != 0x4F) return false;
    while (in.ok && in.position + 4 <= end) {
        // Bytes that are not 0xFF are passed over one by one until a marker turns up.
        if (in.u8() != 0xFF) continue;
        int marker = in.u8();
        int length = in.u16();
        if (marker == 0x51) {
            // Skips the capabilities field; the 16 bytes skipped further down are the tile size
            // and tile offset, which the layout does not need.
            in.position += 2;
            uint32_t xsiz = in.u32(), ysiz = in.u32(), xosiz = in.u32(), yosiz = in.u32();
            in.position += 16;
            int csiz = in.u16();
            // ok is tested first: while it holds, position is not past end and the subtraction
            // cannot wrap. A component takes three bytes.
            if (!in.ok || csiz < 1 || size_t(csiz) * 3 > end - in.position) return false;
            // The image is the part of the reference grid beyond its offset. The result may be
            // zero or negative here, which opacityParameters checks for.
            siz->width = int64_t(xsiz) - xosiz;
            siz->height = int64_t(ysiz) - yosiz;
            siz->components.assign(size_t(csiz), jpx::ComponentInfo());
            for (auto& c : siz->components) {
                int ssiz = in.u8();
                // The top bit flags signed samples and the other seven hold the precision less
                // one: 0x07 is unsigned 8-bit, 0x87 signed 8-bit.
                c.isSigned = (ssiz & 0x80) != 0;
                c.precision = (ssiz & 0x7F) + 1;
                c.dx = in.u8();
                c.dy = in.u8();
            }
            return true;
        }
        // The segment length includes its own two bytes, so a smaller one is invalid and would
        // make the skip below wrap.
        if (length < 2) return false;
        in.position += size_t(length) - 2;
    }
    return false;
}

// Bit-packs count values of one depth (rows end on a byte: the caller starts each row afresh).
uint8_t* pack(const int32_t* values, size_t stride, size_t count, size_t channels, int bits, uint8_t* out) {
    if (bits == 8) {
        for (size_t i = 0; i < count; ++i)
            for (size_t k = 0; k < channels; ++k) *out++ = uint8_t(values[i * stride + k]);
        return out;
    }
    if (bits == 16) {
        for (size_t i = 0; i < count; ++i)
            for (size_t k = 0; k < channels; ++k) {
                // 16-bit samples go out high byte first, the order PDF image data uses.
                uint32_t v = uint32_t(values[i * stride + k]);
                *out++ = uint8_t(v >> 8);
                *out++ = uint8_t(v);
            }
        return out;
    }
    // Samples enter at the low end of buffer and whole bytes leave from its top. With 12 bits,
    // 0xABC writes AB and keeps C; 0xDEF then makes CDEF and writes CD and EF.
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t buffer = 0;
    int held = 0;
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < channels; ++k) {
            buffer = (buffer << bits) | (uint64_t(uint32_t(values[i * stride + k])) & mask);
            held += bits;
            while (held >= 8) {
                held -= 8;
                *out++ = uint8_t(buffer >> held);
            }
            // Drops the bits already written; fewer than 8 are kept, so the buffer cannot grow
            // over a long row.
            buffer &= (uint64_t(1) << held) - 1;
        }
    // The last bits of a row are padded with zeros on the right: 1, 0, 1 at one bit each becomes
    // 0xA0.
    if (held > 0) *out++ = uint8_t(buffer << (8 - held));
    return out;
}

}  // namespace

// The opacity channel of a JPX image as a stream of its own, read from the image's decoded data.
class JPXOpacityStream final : public Stream {
public:
    // The owner is borrowed, not freed here. It must outlive this stream, because reads go through
    // its band and code stream.
    explicit JPXOpacityStream(JPXDecodeStream* owner) : owner(owner) {}

    StreamKind kind() override { return streamOther; }
    void reset() override {
        // A decode made without the opacity wish has no opacity plane planned, so it is done again
        // with the flag set. That also puts the image stream's own output back to its start. A
        // decode already made with the flag is reused.
        if (!owner->decoded || !owner->opacityWanted) {
            owner->opacityWanted = true;
            owner->decode();
        }
        position = 0;
    }
    int readChar() override {
        const int c = peekChar();
        if (c >= 0) ++position;
        return c;
    }
    int peekChar() override {
        // The band belongs to the owner, and fillBand replaces it when position lies outside. At
        // the end of the data or after a failed decode the answer is -1.
        if (!owner->fillBand(true, position)) return -1;
        const JPXDecodeStream::Band& band = owner->opacityBand;
        return band.bytes[size_t(position - band.start)];
    }
    int readBlock(unsigned char* buffer, int size) override { return owner->readBand(true, &position, buffer, size); }
    int64_t getPosition() override { return int64_t(position); }
    // Seeking is ignored; reset() leads back to the start.
    void setPosition(int64_t, int) override {}
    bool isBinary(bool) override { return true; }
    SourceStream* baseStream() override { return owner->baseStream(); }
    Stream* undecodedStream() override { return owner->undecodedStream(); }
    Dictionary* dictionary() override { return owner->dictionary(); }

private:
    JPXDecodeStream* owner;
    uint64_t position = 0;
};

// An image dictionary with an Indexed colour space wants the palette indexes themselves; otherwise the
// palette is applied so that the samples match the colour space of the JPX data.
bool JPXDecodeStream::paletteWanted() {
    Dictionary* dict = dictionary();
    // Without a dictionary there is no colour space to ask for indexes, so the palette is applied.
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

// Called by freeDecoded and again by scanHeaders, so that no box from an earlier reading mixes
// with the next one.
void JPXDecodeStream::clearHeaders() {
    codeStart = codeEnd = 0;
    codeFound = false;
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
}

// Back to the state before decoding. The caller's wishes (colourWanted, matte, opacityWanted)
// stay, so the next decode honours them; close() clears those.
void JPXDecodeStream::freeDecoded() {
    codestream.reset();
    bytes.clear();
    bytes.shrink_to_fit();
    ready = false;
    planes.clear();
    scales.clear();
    colourBand = Band();
    opacityBand = Band();
    outputPosition = 0;
    layout = Layout();
    clearHeaders();
    width = height = 0;
    // With decoded false, the next reset() decodes again; until then ready is false and reads give
    // no bytes.
    decoded = false;
}

bool JPXDecodeStream::readInput() {
    bytes.clear();
    input->reset();
    unsigned char buffer[16384];
    for (int n; (n = input->readBlock(buffer, int(sizeof buffer))) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    return !bytes.empty();
}

void JPXDecodeStream::reset() {
    // decoded is also set after a failure, so a bad stream is not decoded and reported again at
    // each reset. Rewinding keeps the current band.
    if (decoded) {
        outputPosition = 0;
        return;
    }
    decode();
}

void JPXDecodeStream::decode() {
    freeDecoded();
    // Set before the work starts, so that the early return for empty input counts as decoded too.
    decoded = true;
    if (!readInput()) {
        reportError(getPosition(), "JPX stream is empty");
        return;
    }
    bool good;
    // A box file starts with the length of its first box, whereas a bare code stream starts with
    // FF 4F. The bare form is reported but still decoded.
    if (bytes[0] == 0xFF) {
        reportError(getPosition(), "JPX stream is a bare code stream");
        codeStart = 0;
        codeEnd = bytes.size();
        codeFound = true;
        good = true;
    } else {
        good = readBoxes(0, bytes.size(), 0);
        if (good && !codeFound) {
            reportError(getPosition(), "JPX file without a code stream");
            good = false;
        }
    }
    try {
        // The order matters: planLayout needs the decoded components and planOutput the finished
        // layout. The chain stops at the first failure.
        good = good && decodeCodestream(codeStart, codeEnd) && planLayout(codestream->components, true, &layout) &&
               planOutput();
    } catch (const std::bad_alloc&) {
        reportError(getPosition(), "JPX image too large for the memory there is");
        good = false;
    }
    // The input can go now: planOutput has cleared the tiles' pointers into it, and after a
    // failure the code stream itself is dropped below.
    bytes.clear();
    bytes.shrink_to_fit();
    ready = good;
    if (!good) codestream.reset();
    outputPosition = 0;
}

// The result tells the caller whether to go on. A real decode reports the fault and gets false,
// which ends it; a quiet header scan gets true and passes over the bad box.
bool JPXDecodeStream::report(size_t position, const char* message, int value) {
    if (quiet) return true;
    reportError(int64_t(position), message, value);
    return false;
}

bool JPXDecodeStream::readBoxes(size_t start, size_t end, int depth) {
    Reader in{bytes.data(), start, end};
    uint32_t type;
    size_t dataStart, dataEnd;
    // The loop ends when no further box can be read, and the function still returns true. Whether
    // a code stream was found is told by codeFound alone.
    while (in.box(&type, &dataStart, &dataEnd, quiet)) {
        Reader box{bytes.data(), dataStart, dataEnd};
        switch (type) {
            case boxType("jp2h"):
                // The depth limit bounds the recursion when jp2h boxes are nested in one another;
                // deeper ones are skipped.
                if (depth < 4 && !readBoxes(dataStart, dataEnd, depth + 1)) return false;
                if (codeFound) return true;
                break;
            case boxType("ihdr"): {
                // The box gives the height before the width.
                headerHeight = box.u32();
                headerWidth = box.u32();
                headerComponents = box.u16();
                int bpc = box.u8();
                int compression = box.u8();
                // These two bytes are not used, but reading them lets ok cover the full 14-byte
                // box.
                box.u8();
                box.u8();
                if (!box.ok) {
                    if (!report(dataStart, "JPX image header cut short")) return false;
                    break;
                }
                // 7 is the one compression type defined for JPEG 2000.
                if (compression != 7 && !report(dataStart, "JPX compression type %d", compression)) return false;
                // The top bit flags signed samples; 255 defers the depths to a bpcc box.
                headerBits.assign(size_t(headerComponents), bpc == 255 ? 0 : (bpc & 0x7F) + 1);
                headerSeen = true;
                break;
            }
            case boxType("bpcc"):
                // There must be one byte per component, and the component count comes from ihdr,
                // so that box has to come first.
                if (!headerSeen || dataEnd - dataStart != size_t(headerComponents)) {
                    if (!report(dataStart, "Bad JPX bpcc box")) return false;
                    break;
                }
                for (int i = 0; i < headerComponents; ++i) headerBits[size_t(i)] = (box.u8() & 0x7F) + 1;
                break;
            case boxType("colr"):
                if (!readColourBox(dataStart, dataEnd)) return false;
                break;
            case boxType("pclr"): {
                // Built aside and moved into place once complete, so a bad box leaves an earlier
                // palette as it was.
                Palette p;
                p.entries = box.u16();
                p.columns = box.u8();
                if (!box.ok || p.entries < 1 || p.entries > 1024 || p.columns < 1) {
                    if (!report(dataStart, "Bad JPX palette")) return false;
                    break;
                }
                for (int i = 0; i < p.columns; ++i) {
                    int b = box.u8();
                    // The field holds the depth less one, so 31 is the most that fits a 32-bit
                    // entry. Clearing ok skips the entries and leads to the report below.
                    if ((b & 0x7F) >= 32) box.ok = false;
                    p.bits.push_back(b);
                }
                p.values.resize(size_t(p.entries) * size_t(p.columns));
                for (int e = 0; e < p.entries && box.ok; ++e) {
                    for (int c = 0; c < p.columns; ++c) {
                        int depth = (p.bits[size_t(c)] & 0x7F) + 1;
                        // An entry takes whole bytes: a depth of 10 takes two.
                        int n = (depth + 7) / 8;
                        uint32_t v = 0;
                        for (int k = 0; k < n; ++k) v = (v << 8) | uint32_t(box.u8());
                        int32_t value = int32_t(v);
                        // Extends the sign of signed entries: at depth 8, 0xF0 becomes 0xFFFFFFF0,
                        // which is -16. Depth 32 needs no extension, and a shift by 32 would be
                        // undefined.
                        if ((p.bits[size_t(c)] & 0x80) && depth < 32 && (v & (1u << (depth - 1))))
                            value = int32_t(v | ~((1u << depth) - 1));
                        p.values[size_t(e) * size_t(p.columns) + size_t(c)] = value;
                    }
                }
                if (!box.ok) {
                    if (!report(dataStart, "JPX palette cut short")) return false;
                    break;
                }
                p.seen = true;
                palette = std::move(p);
                break;
            }
            case boxType("cmap"): {
                mapping.clear();
                // Four bytes make one entry; a remainder is ignored.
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
                // One definition takes six bytes. The test comes before the clear below, so a
                // short box leaves earlier definitions in place.
                if (size_t(count) * 6 > dataEnd - box.position) {
                    if (!report(dataStart, "JPX channel definition cut short")) return false;
                    break;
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
                // The results of these two reports are ignored on purpose: they are warnings, and
                // decoding goes on.
                if (!headerSeen) report(dataStart, "JPX code stream before an image header");
                if (!colourSeen) report(dataStart, "JPX file without a colour (colr) box");
                codeStart = dataStart;
                codeEnd = dataEnd;
                codeFound = true;
                // The first code stream ends the walk, so boxes that come after it have no effect.
                return true;
            default:
                break;
        }
        // Moves to the end of the box however much of it the case above has read.
        in.position = dataEnd;
    }
    return true;
}

bool JPXDecodeStream::readColourBox(size_t start, size_t end) {
    Reader box{bytes.data(), start, end};
    int method = box.u8();
    // The precedence is a signed byte: 0xFF means -1, which ranks below 0.
    int precedence = int8_t(box.u8());
    int approximation = box.u8();
    if (!box.ok) return report(start, "JPX colour box cut short");
    if (method != 1) return true;  // ICC profiles and vendor colour are left to the PDF dictionary
    uint32_t space = box.u32();
    if (!box.ok || !acceptedEnumeratedSpace(space)) return report(start, "Bad JPX colour space %d", int(space));
    // These values stand when a Lab box brings no parameters of its own.
    uint32_t lab[7] = {100, 0, 255, 128, 255, 96, 0x00443530};
    if (space == 14) {
        // 3 bytes of fields, 4 of colour space and seven 32-bit parameters make 35; without
        // parameters the box has 7.
        if (end - start == 35) {
            for (auto& v : lab) v = box.u32();
        } else if (end - start != 7) {
            return report(start, "Bad JPX Lab colour box");
        }
    }
    // The box with the highest precedence wins, and among equals the first: after precedences 0, 0
    // and 1 the third is in force.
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
    // start is passed as the base, so positions in reports count from the beginning of the JPX
    // data.
    if (!codestream->decode(bytes.data() + start, end - start, int64_t(start))) return false;
    // A mismatch is reported but not fatal; the layout goes by the code stream's own components.
    if (headerSeen && size_t(headerComponents) != codestream->components.size())
        reportError(int64_t(start), "JPX component count differs from the image header");
    return true;
}

// Which channels are the image's colours (in colour order) and which is its opacity, and the depth
// they are delivered at.
bool JPXDecodeStream::planLayout(const std::vector<jpx::ComponentInfo>& components, bool loud, Layout* plan) {
    // First lists the channels, then sorts them into colours and opacity by the definitions, then
    // trims and picks the depth and mode. The components are a parameter so that scanHeaders can
    // pass those of the SIZ segment and get its layout by the same rules.
    Layout& layout = *plan;
    layout = Layout();
    const size_t count = components.size();
    std::vector<Channel> channels;
    const bool applyPalette = palette.seen && paletteWanted();
    auto fail = [&](const char* message) {
        if (loud) reportError(-1, message);
        return false;
    };
    // The component mapping counts only when the palette is applied.
    if (applyPalette && mappingSeen && !mapping.empty()) {
        for (const Mapping& m : mapping) {
            if (size_t(m.component) >= count) return fail("JPX component mapping names a missing component");
            Channel ch;
            ch.component = m.component;
            // Type 1 sends the component through a palette column, whose depth then applies; other
            // types pass it on directly.
            if (m.type == 1) {
                if (m.column >= palette.columns) return fail("JPX component mapping names a missing palette column");
                ch.paletteColumn = m.column;
                ch.bits = (palette.bits[size_t(m.column)] & 0x7F) + 1;
            } else {
                ch.bits = components[size_t(m.component)].precision;
            }
            channels.push_back(ch);
        }
    } else if (applyPalette) {
        // Without a mapping, the first component holds the indexes and each palette column becomes
        // a channel.
        for (int c = 0; c < palette.columns; ++c) channels.push_back(Channel{0, c, (palette.bits[size_t(c)] & 0x7F) + 1});
    } else {
        for (size_t c = 0; c < count; ++c) channels.push_back(Channel{int(c), -1, components[c].precision});
    }
    // Palette indexes wanted by the dictionary are no colours of the definition's.
    if (definitionSeen && !(palette.seen && !applyPalette)) {
        // One slot per possible colour; a slot whose component is still negative is free.
        std::vector<Channel> ordered(channels.size());
        for (const ChannelDefinition& d : channelDefinitions) {
            // Definitions for channels that do not exist are passed over.
            if (size_t(d.channel) >= channels.size()) continue;
            const Channel& ch = channels[size_t(d.channel)];
            // Associations count colours from 1: in a file stored blue first, channel 0 has
            // association 3 and goes to slot 2. If two definitions claim a slot, the first keeps
            // it.
            if (d.type == 0 && d.association >= 1 && size_t(d.association) <= ordered.size()) {
                if (ordered[size_t(d.association) - 1].component < 0) ordered[size_t(d.association) - 1] = ch;
            } else if ((d.type == 1 || d.type == 2) && d.association == 0 && layout.opacity.component < 0) {
                layout.opacity = ch;
            }
        }
        // Free slots are closed up, so the remaining colours move forward.
        for (const Channel& ch : ordered)
            if (ch.component >= 0) layout.colour.push_back(ch);
    }
    // If the definitions give no colour, or none were used, all channels count as colours. The
    // opacity is then dropped, since its channel is among them.
    if (layout.colour.empty()) {
        layout.colour = channels;
        layout.opacity = Channel();
    }
    // Surplus channels are cut from the end; missing ones are not made up.
    if (colourWanted > 0 && layout.colour.size() > size_t(colourWanted)) layout.colour.resize(size_t(colourWanted));
    // All colours go out at one depth, that of the deepest channel: 8 and 10 bits give 10. The
    // next line caps it at 16.
    for (const Channel& ch : layout.colour) layout.depth = std::max(layout.depth, ch.bits);
    layout.depth = std::min(layout.depth, maxDeliveredBits);
    layout.opacity.bits = std::min(layout.opacity.bits, maxDeliveredBits);
    // An enumerated space names the colours; otherwise their count does.
    const int bySpace = colourSeen ? colourModeOfSpace(enumeratedSpace) : 0;
    layout.mode = bySpace != 0 ? bySpace : colourModeOfCount(layout.colour.size());
    return true;
}

bool JPXDecodeStream::planOutput() {
    const jpx::Codestream& cs = *codestream;
    const int64_t w = int64_t(cs.xsiz) - cs.xosiz, h = int64_t(cs.ysiz) - cs.yosiz;
    width = int(w);
    height = int(h);
    planes = layout.colour;
    colourCount = planes.size();
    withOpacity = layout.opacity.component >= 0 && opacityWanted;
    // Removing the matte needs the opacity samples and a matte value for each colour, whether or
    // not opacity is to be delivered.
    unblend = layout.opacity.component >= 0 && matte.size() >= colourCount;
    // The opacity plane goes last, at index colourCount; makeRows and copyRows rely on that place.
    if (withOpacity || unblend) planes.push_back(layout.opacity);
    const size_t planeCount = planes.size();
    const int depth = layout.depth;
    // Rows are rounded up to whole bytes: three 12-bit samples are 36 bits and take 5 bytes.
    rowBytes = (uint64_t(colourCount) * uint64_t(depth) * uint64_t(w) + 7) / 8;
    opacityRowBytes = withOpacity ? (uint64_t(layout.opacity.bits) * uint64_t(w) + 7) / 8 : 0;
    // Subsampled components can stand for a reference grid far larger than their samples.
    if ((rowBytes + opacityRowBytes) * uint64_t(h) > maxOutputBytes || uint64_t(w) * planeCount > uint64_t(jpx::maxSamples)) {
        reportError(-1, "JPX image too large to deliver");
        return false;
    }
    scales.assign(planeCount, Scale());
    for (size_t k = 0; k < planeCount; ++k) {
        const int from = planes[k].bits;
        const int to = k < colourCount ? depth : layout.opacity.bits;
        Scale& s = scales[k];
        s.maximum = int32_t((int64_t(1) << to) - 1);
        // Deeper samples lose their low bits: 20 bits to 16 is a shift by 4.
        if (from > to) {
            s.shift = from - to;
        } else if (from < to) {
            // Shallower samples are stretched so that their top value meets the new one: from 4
            // bits to 8, 15 becomes 255 and 5 becomes 85.
            s.multiply = s.maximum;
            s.divide = (int64_t(1) << from) - 1;
        }
    }
    rescale = std::any_of(scales.begin(), scales.end(), [](const Scale& s) { return s.shift || s.divide != 1; });
    // Bytes as they are, full-width components: straight from the tile rows into the output.
    direct = !rescale && !unblend && depth == 8 && (!withOpacity || layout.opacity.bits == 8) &&
             std::none_of(planes.begin(), planes.end(), [&](const Channel& ch) {
                 // Palettes and horizontal subsampling need makeRows. Vertical subsampling does
                 // not, since copyRows can repeat whole rows.
                 return ch.paletteColumn >= 0 || cs.components[size_t(ch.component)].dx != 1;
             });
    // Only the samples are needed from here on.
    for (jpx::Tile& tile : codestream->tiles) {
        for (size_t c = 0; c < tile.components.size(); ++c) {
            // Frees the code-block structures, which have served their purpose once the
            // coefficients exist.
            tile.components[c].resolutions = std::vector<jpx::Resolution>();
            // makeRows reads finished integer samples, so they are settled here. On the direct
            // path copyRows shifts and clips as it copies, which spares a second full-size buffer
            // for irreversible tiles.
            if (!direct) jpx::settleSamples(tile.components[c], cs.components[c]);
        }
        tile.gathered = std::vector<uint8_t>();
        // decode() frees the input bytes soon after, so no pointer into them may stay.
        tile.firstPart = nullptr;
        tile.packetLength = 0;
    }
    return true;
}

bool JPXDecodeStream::fillBand(bool ofOpacity, uint64_t position) {
    if (!ready) return false;
    Band& band = ofOpacity ? opacityBand : colourBand;
    // The first comparison keeps the unsigned subtraction from wrapping when position lies before
    // the band.
    if (position >= band.start && position - band.start < band.bytes.size()) return true;
    const uint64_t perRow = ofOpacity ? opacityRowBytes : rowBytes;
    // perRow is 0 for opacity that was not planned, so asking for it simply gives no data, and the
    // division below is protected.
    if (perRow == 0 || position >= perRow * uint64_t(height)) return false;
    const int64_t row = int64_t(position / perRow);
    int64_t rows = 1, from = 0, to = width;
    uint64_t start = uint64_t(row) * perRow, size = perRow;
    // The pixels of a row made at a time: a run of 8 ends on a byte whatever the depth.
    const uint64_t pixelBits = ofOpacity ? uint64_t(layout.opacity.bits) : uint64_t(colourCount) * uint64_t(layout.depth);
    // The run is the smaller of the two limits, rounded down to a multiple of 8 pixels. For three
    // 8-bit channels the sample limit decides: 262144 / 3 = 87381, which becomes 87376.
    const uint64_t run = std::max<uint64_t>(8, std::min(bandBytes * 8 / pixelBits, bandSamples / planes.size()) / 8 * 8);
    if (uint64_t(width) <= run) {
        // Narrow images are made in whole rows: at 3000 bytes a row, 349 rows fit the band, or
        // fewer near the bottom.
        rows = std::clamp<int64_t>(int64_t(bandBytes / perRow), 1, height - row);
        size = uint64_t(rows) * perRow;
    } else {
        const uint64_t runBytes = run * pixelBits / 8;
        // Wide rows are made in pieces, and this is the piece that holds position. Pieces start at
        // multiples of runBytes, which is exact because run is a multiple of 8.
        const uint64_t index = (position - start) / runBytes;
        from = int64_t(index * run);
        to = std::min<int64_t>(width, from + int64_t(run));
        start += index * runBytes;
        // The last piece takes the rest of the row, with its padding bits.
        size = to == width ? perRow - index * runBytes : runBytes;
    }
    try {
        band.bytes.resize(size_t(size));  // every byte is written
        if (direct)
            copyRows(ofOpacity, row, rows, from, to, band.bytes.data());
        else
            makeRows(ofOpacity, row, rows, from, to, band.bytes.data());
    } catch (const std::bad_alloc&) {
        reportError(-1, "JPX image too large for the memory there is");
        // bytes may already have its new size while start is still the old one. Clearing the band
        // keeps later reads from taking it for valid data.
        band = Band();
        return false;
    }
    band.start = start;
    return true;
}

// Rows of samples through palette, rescaling and unblending, packed: pixels from..to of each.
void JPXDecodeStream::makeRows(bool ofOpacity, int64_t firstRow, int64_t rows, int64_t from, int64_t to, uint8_t* out) {
    const jpx::Codestream& cs = *codestream;
    // The opacity output needs its own channel only; the colours need it to unblend.
    const size_t firstPlane = ofOpacity ? colourCount : 0;
    // When unblending, the opacity is fetched along with the colours but not packed with them:
    // three colours give a stride of 4, of which 3 are written.
    const size_t endPlane = ofOpacity ? colourCount + 1 : unblend ? planes.size() : colourCount;
    const size_t stride = endPlane - firstPlane;
    const int64_t count = to - from;
    const uint64_t perRow = ofOpacity ? opacityRowBytes : rowBytes;
    std::vector<int32_t> values(size_t(count) * stride);
    for (int64_t row = firstRow; row < firstRow + rows; ++row) {
        // Rows and columns are turned into reference grid coordinates, in which the tiles are laid
        // out.
        const int64_t y = int64_t(cs.yosiz) + row;
        const int64_t ty = (y - cs.ytosiz) / cs.ytsiz;
        const int64_t spanStart = int64_t(cs.xosiz) + from, spanLimit = int64_t(cs.xosiz) + to;
        for (int64_t x = spanStart; x < spanLimit;) {
            const int64_t tx = (x - cs.xtosiz) / cs.xtsiz;
            // A span ends at the tile's right edge or at the end of the range. With 256-wide tiles
            // starting at 0, x = 300 lies in tile 1 and its span stops at 512 at the latest.
            const int64_t spanEnd = std::min<int64_t>(spanLimit, int64_t(cs.xtosiz) + (tx + 1) * cs.xtsiz);
            const jpx::Tile& tile = cs.tiles[size_t(ty) * size_t(cs.tileColumns) + size_t(tx)];
            for (size_t k = firstPlane; k < endPlane; ++k) {
                const size_t component = size_t(planes[k].component);
                const jpx::ComponentInfo& info = cs.components[component];
                int32_t* value = values.data() + size_t(x - spanStart) * stride + (k - firstPlane);
                const jpx::TileComponent* tc = component < tile.components.size() ? &tile.components[component] : nullptr;
                // Tiles without data, or with an empty component, are filled with the neutral
                // value, which then goes through the palette and scaling like a decoded one.
                if (!tc || tc->width() <= 0 || tc->height() <= 0 || tc->samples.empty()) {
                    for (int64_t xx = x; xx < spanEnd; ++xx, value += stride) *value = info.neutral();
                    continue;
                }
                // Grid rows map to sample rows by division rounded up: with dy = 2, row 4 reads
                // sample 2 and row 5 sample 3. The clamp repeats the tile's last row where
                // rounding up would step past it.
                const int64_t sy = std::clamp<int64_t>((y + info.dy - 1) / info.dy - tc->y0, 0, tc->height() - 1);
                const int32_t* source = tc->samples.data() + size_t(sy) * size_t(tc->width());
                const int64_t last = tc->width() - 1;
                // The common case of full width avoids a division per pixel.
                if (info.dx == 1) {
                    for (int64_t xx = x; xx < spanEnd; ++xx, value += stride)
                        *value = source[std::clamp<int64_t>(xx - tc->x0, 0, last)];
                } else {
                    for (int64_t xx = x; xx < spanEnd; ++xx, value += stride)
                        *value = source[std::clamp<int64_t>((xx + info.dx - 1) / info.dx - tc->x0, 0, last)];
                }
            }
            x = spanEnd;
        }
        for (size_t k = firstPlane; k < endPlane; ++k) {
            const Channel& ch = planes[k];
            if (ch.paletteColumn < 0) continue;
            for (int64_t i = 0; i < count; ++i) {
                int32_t& v = values[size_t(i) * stride + (k - firstPlane)];
                // Indexes beyond the palette take its last entry. Replacing in place works even if
                // several channels share an index component, because each plane has its own copy
                // in values.
                const int index = std::clamp<int32_t>(v, 0, palette.entries - 1);
                v = palette.values[size_t(index) * size_t(palette.columns) + size_t(ch.paletteColumn)];
            }
        }
        if (rescale) {
            for (size_t k = firstPlane; k < endPlane; ++k) {
                const Scale& s = scales[k];
                if (!s.shift && s.divide == 1) continue;
                const int64_t in = (int64_t(1) << planes[k].bits) - 1;
                for (int64_t i = 0; i < count; ++i) {
                    int32_t& v = values[size_t(i) * stride + (k - firstPlane)];
                    // Clamping the input first keeps the result within 0..maximum, as pack would
                    // otherwise cut off high bits.
                    const int64_t u = std::clamp<int64_t>(v, 0, in);
                    // Half the divisor is added to round to nearest: from 8 bits to 10, 200 gives
                    // (200 * 1023 + 127) / 255 = 802.
                    v = s.shift ? int32_t(u >> s.shift) : int32_t((u * s.multiply + s.divide / 2) / s.divide);
                }
            }
        }
        // Comes after the scaling, so colours and matte are compared at the delivered depth.
        if (unblend && !ofOpacity) {
            // Blended as c' = m + a (c - m): c = m + (c' - m) / a.
            const double opaque = double(scales[colourCount].maximum);
            const double top = double(scales[0].maximum);
            for (int64_t i = 0; i < count; ++i) {
                int32_t* pixel = values.data() + size_t(i) * stride;
                const double a = double(pixel[colourCount]) / opaque;
                // Where the opacity is zero the original colour cannot be recovered, so the pixel
                // stays as it is.
                if (a <= 0) continue;
                for (size_t k = 0; k < colourCount; ++k) {
                    // For a matte of 50, a stored 80 and an opacity of 102 / 255 = 0.4, this gives
                    // 50 + 30 / 0.4 = 125. The division can overshoot the range, hence the clamp
                    // on the next line.
                    const double c = matte[k] + (double(pixel[k]) - matte[k]) / a;
                    pixel[k] = int32_t(std::lround(std::clamp(c, 0.0, top)));
                }
            }
        }
        // Rows start at fixed byte offsets. A piece of a wide row comes as a single row, so it is
        // written at the start of out.
        uint8_t* rowOut = out + size_t(row - firstRow) * size_t(perRow);
        if (ofOpacity)
            pack(values.data(), 1, size_t(count), 1, layout.opacity.bits, rowOut);
        else
            pack(values.data(), stride, size_t(count), colourCount, layout.depth, rowOut);
    }
}

// 8-bit channels at their own width: each tile row is copied into its place; pixels from..to of each row.
void JPXDecodeStream::copyRows(bool ofOpacity, int64_t firstRow, int64_t rows, int64_t from, int64_t to, uint8_t* out) {
    const jpx::Codestream& cs = *codestream;
    const size_t firstPlane = ofOpacity ? colourCount : 0;
    const size_t endPlane = ofOpacity ? colourCount + 1 : colourCount;
    const size_t step = endPlane - firstPlane;
    const size_t perRow = size_t(ofOpacity ? opacityRowBytes : rowBytes);
    std::vector<int32_t> rounded;
    for (int64_t row = firstRow; row < firstRow + rows; ++row) {
        const int64_t y = int64_t(cs.yosiz) + row;
        const int64_t ty = (y - cs.ytosiz) / cs.ytsiz;
        const int64_t spanStart = int64_t(cs.xosiz) + from, spanLimit = int64_t(cs.xosiz) + to;
        uint8_t* rowOut = out + size_t(row - firstRow) * perRow;
        for (int64_t x = spanStart; x < spanLimit;) {
            const int64_t tx = (x - cs.xtosiz) / cs.xtsiz;
            const int64_t spanEnd = std::min<int64_t>(spanLimit, int64_t(cs.xtosiz) + (tx + 1) * cs.xtsiz);
            const size_t span = size_t(spanEnd - x);
            const jpx::Tile& tile = cs.tiles[size_t(ty) * size_t(cs.tileColumns) + size_t(tx)];
            for (size_t k = firstPlane; k < endPlane; ++k) {
                const size_t component = size_t(planes[k].component);
                uint8_t* at = rowOut + size_t(x - spanStart) * step + (k - firstPlane);
                const jpx::ComponentInfo& info = cs.components[component];
                const jpx::TileComponent* tc = component < tile.components.size() ? &tile.components[component] : nullptr;
                if (!tc || tc->width() <= 0 || tc->height() <= 0 || (tc->samples.empty() && tc->real.empty())) {
                    const uint8_t neutral = uint8_t(info.neutral());
                    for (size_t i = 0; i < span; ++i, at += step) *at = neutral;
                    continue;
                }
                const int64_t sy = std::clamp<int64_t>((y + info.dy - 1) / info.dy - tc->y0, 0, tc->height() - 1);
                // x needs no division or clamp here: the direct path requires dx = 1, so sample
                // columns are grid columns.
                const size_t first = size_t(sy) * size_t(tc->width()) + size_t(x - tc->x0);
                const int32_t* source;
                if (!tc->real.empty()) {
                    // Irreversible values become samples a row at a time.
                    rounded.resize(span);
                    jpx::levelShiftReals(tc->real.data() + first, rounded.data(), span, info);
                    source = rounded.data();
                } else {
                    source = tc->samples.data() + first;
                }
                const jpx::SampleRange range(info);
                // These values are already shifted and clipped, by settleSamples or just now by
                // levelShiftReals. Plain reversible coefficients still need range.of, and a second
                // shift would spoil the others.
                if (tc->shifted || !tc->real.empty()) {
                    for (size_t i = 0; i < span; ++i, at += step) *at = uint8_t(source[i]);
                } else if (step == 3) {
                    // The same result as the general loop below, with the step fixed at three for
                    // ordinary colour images.
                    for (size_t i = 0; i < span; ++i) at[3 * i] = uint8_t(range.of(source[i]));
                } else {
                    for (size_t i = 0; i < span; ++i, at += step) *at = uint8_t(range.of(source[i]));
                }
            }
            x = spanEnd;
        }
    }
}

// Unlike freeDecoded alone, this also forgets the caller's wishes, so they must be set again after
// closing.
void JPXDecodeStream::close() {
    freeDecoded();
    colourWanted = 0;
    matte.clear();
    opacityWanted = false;
    DecodeFilter::close();
}

void JPXDecodeStream::setColourComponents(int count) {
    // An unchanged count keeps the decoded image. A new one discards it, and reads then give
    // nothing until reset() decodes again.
    if (count == colourWanted) return;
    colourWanted = count;
    if (decoded) freeDecoded();
}

void JPXDecodeStream::setMatte(const std::vector<double>& samples) {
    if (samples == matte) return;
    matte = samples;
    // The matte decides whether unblending and the direct path are planned, so a plan made with
    // the old one cannot be kept.
    if (decoded) freeDecoded();
}

Stream* JPXDecodeStream::makeOpacityStream() {
    // Tested before the flag is set: an image decoded without opacity is dropped, while one
    // decoded with it is kept and shared.
    if (!opacityWanted && decoded) freeDecoded();
    opacityWanted = true;
    return new JPXOpacityStream(this);
}

int JPXDecodeStream::readChar() {
    const int c = peekChar();
    // The position moves only when there was a byte, so reading at the end keeps giving -1.
    if (c >= 0) ++outputPosition;
    return c;
}

int JPXDecodeStream::peekChar() {
    if (!fillBand(false, outputPosition)) return -1;
    return colourBand.bytes[size_t(outputPosition - colourBand.start)];
}

int JPXDecodeStream::readBlock(unsigned char* buffer, int size) { return readBand(false, &outputPosition, buffer, size); }

int JPXDecodeStream::readBand(bool ofOpacity, uint64_t* position, unsigned char* buffer, int size) {
    // A reference, so it shows the new contents after fillBand has refilled the band in the loop
    // below.
    const Band& band = ofOpacity ? opacityBand : colourBand;
    int done = 0;
    // Goes on from band to band until the buffer is full. A short count means the end of the data
    // or a failure, and 0 that nothing was left.
    while (done < size && fillBand(ofOpacity, *position)) {
        const size_t at = size_t(*position - band.start);
        const size_t n = std::min(size_t(size - done), band.bytes.size() - at);
        std::memcpy(buffer + done, band.bytes.data() + at, n);
        done += int(n);
        *position += n;
    }
    return done;
}

bool JPXDecodeStream::isBinary(bool) { return input->isBinary(true); }

// The boxes and the SIZ segment only, read quietly: the layout the image would be delivered in, and
// the code stream's width and height.
bool JPXDecodeStream::scanHeaders(Layout* plan, int64_t* imageWidth, int64_t* imageHeight) {
    std::vector<uint8_t> saved;
    // readInput and readBoxes work on the bytes member, so its contents are put aside for the scan
    // and restored at the end.
    saved.swap(bytes);
    bool good = false;
    if (readInput()) {
        // The scan fills the same header fields as a decode and leaves them filled;
        // imageParameters falls back on them if the scan fails.
        clearHeaders();
        quiet = true;
        if (bytes[0] == 0xFF) {
            codeStart = 0;
            codeEnd = bytes.size();
            codeFound = true;
        } else {
            // The result is not needed: codeFound tells whether there is a code stream to look
            // into.
            readBoxes(0, bytes.size(), 0);
        }
        quiet = false;
        SizInfo siz;
        // planLayout also applies the caller's colour count and the dictionary's palette wish, so
        // the answer fits what a decode would deliver.
        good = codeFound && scanSiz(bytes.data(), codeStart, codeEnd, &siz) &&
               planLayout(siz.components, false, plan);
        if (imageWidth) *imageWidth = siz.width;
        if (imageHeight) *imageHeight = siz.height;
    }
    bytes.swap(saved);
    // The scan has read the input through; a later decode resets it in readInput.
    input->close();
    return good;
}

void JPXDecodeStream::imageParameters(int* bitsPerComponent, int* colorSpaceMode) {
    Layout found;
    if (scanHeaders(&found, nullptr, nullptr)) {
        if (found.depth) *bitsPerComponent = found.depth;
        *colorSpaceMode = found.mode;
        return;
    }
    // Without a usable code stream header the box values serve. A depth of 0 means it was left to
    // a bpcc box that did not supply it, and the caller's value then stays.
    if (headerSeen && !headerBits.empty() && headerBits[0]) *bitsPerComponent = std::min(headerBits[0], maxDeliveredBits);
    *colorSpaceMode = colourSeen ? colourModeOfSpace(enumeratedSpace) : 0;
}

bool JPXDecodeStream::opacityParameters(int* bits, int* imageWidth, int* imageHeight) {
    Layout found;
    int64_t w = 0, h = 0;
    // On false the caller's variables are left untouched. The size comes from 32-bit fields, so it
    // may be too large for an int.
    if (!scanHeaders(&found, &w, &h) || found.opacity.component < 0 || w <= 0 || h <= 0 || w > INT32_MAX ||
        h > INT32_MAX)
        return false;
    *bits = found.opacity.bits;
    *imageWidth = int(w);
    *imageHeight = int(h);
    return true;
}
