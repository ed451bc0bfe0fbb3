/*
 * Decodes a whole JBIG2 page up front, then serves it as plain bytes. reset() loads the globals
 * and then the input into memory and runs each through readSegments, which parses one header at a
 * time and dispatches on the segment type. Results are either drawn on the page bitmap or put by
 * store() into the list of the stream being read, where later segments look them up by number.
 * Page information has to come before any region. Each segment gets a work budget from its data
 * length, so that damaged data cannot keep the decoders busy for long.
 */
#include "engine/stream/JBIG2DecodeStream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/stream/JBIG2Segments.h"

namespace {

// Coded JBIG2 data runs to megabytes; more is a decompression bomb below the filter.
constexpr size_t maxInputBytes = size_t(1) << 28;

// Reads a whole stream into memory: segment data lengths are checked against what is there.
std::vector<uint8_t> readWhole(Stream* stream) {
    std::vector<uint8_t> bytes;
    unsigned char chunk[4096];
    for (int n; (n = stream->readBlock(chunk, int(sizeof chunk))) > 0;) {
        // Tested before the insert, so the result stays within 2^28 bytes; what was gathered up to
        // then is still parsed.
        if (bytes.size() + size_t(n) > maxInputBytes) {
            reportError(-1, "JBIG2 stream too long");
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// The end-of-data marker of a generic region whose data length is not given: 0xFF 0xAC after arithmetic
// data, 0x00 0x00 after MMR data, then a 32-bit row count.
size_t findUnknownLengthEnd(const std::vector<uint8_t>& bytes, size_t start, bool mmr) {
    uint8_t first = mmr ? 0x00 : 0xFF, second = mmr ? 0x00 : 0xAC;
    // The first match wins. The bound leaves room for two marker bytes and four count bytes, and
    // the result lies just past the count: a marker at 100 gives 106.
    for (size_t i = start; i + 6 <= bytes.size(); ++i)
        if (bytes[i] == first && bytes[i + 1] == second) return i + 6;
    return bytes.size();
}

}  // namespace

JBIG2DecodeStream::JBIG2DecodeStream(Stream* input, PdfObject* globalsObject) : DecodeFilter(input) {
    if (globalsObject) globalsObject->duplicate(&globals);
}

JBIG2DecodeStream::~JBIG2DecodeStream() {
    close();
    globals.release();
}

bool JBIG2DecodeStream::isBinary(bool) { return input->isBinary(true); }

ByteString* JBIG2DecodeStream::postScriptFilter(int, const char*) { return nullptr; }

void JBIG2DecodeStream::close() {
    page.reset();
    globalSegments.clear();
    pageSegments.clear();
    // Both pointers lead into the page's memory, so they must go when the page does; reads then
    // give the end of data.
    readPointer = endPointer = nullptr;
    DecodeFilter::close();
}

void JBIG2DecodeStream::reset() {
    page.reset();
    globalSegments.clear();
    pageSegments.clear();
    readPointer = endPointer = nullptr;
    pageWidth = pageHeight = 0;
    pageDefaultPixel = pageDefaultOperator = 0;

    // The globals go first because segments of the input refer to them by number.
    if (globals.isStream()) {
        Stream* globalStream = globals.getStream();
        globalStream->reset();
        std::vector<uint8_t> bytes = readWhole(globalStream);
        globalStream->close();
        currentList = &globalSegments;
        readSegments(bytes, globalSegments);
    }
    input->reset();
    std::vector<uint8_t> bytes = readWhole(input);
    currentList = &pageSegments;
    readSegments(bytes, pageSegments);

    // Taken only after the last segment, since any segment may still replace or grow the page.
    // Without a page the pointers stay null and the first read gives -1.
    if (page) {
        readPointer = page->data();
        endPointer = page->data() + page->dataSize();
    }
}

int JBIG2DecodeStream::readChar() {
    if (readPointer >= endPointer) return -1;
    // The bitmap has 1 for black and the output 0, so 0xF0 goes out as 0x0F.
    return *readPointer++ ^ 0xFF;
}

int JBIG2DecodeStream::peekChar() {
    if (readPointer >= endPointer) return -1;
    return *readPointer ^ 0xFF;
}

int JBIG2DecodeStream::readBlock(unsigned char* buffer, int size) {
    if (size <= 0 || readPointer >= endPointer) return 0;
    // Compared in 64 bits: the bytes left may not fit an int, but the smaller of the two does.
    const int n = int(std::min<int64_t>(size, endPointer - readPointer));
    for (int i = 0; i < n; ++i) buffer[i] = uint8_t(readPointer[i] ^ 0xFF);
    readPointer += n;
    return n;
}

void JBIG2DecodeStream::readSegments(const std::vector<uint8_t>& bytes, SegmentList& list) {
    currentList = &list;
    JBIG2ByteReader reader(bytes.data(), 0, bytes.size());
    // Some writers keep the file header of a sequential JBIG2 file in the PDF stream; the segments
    // follow it as in the embedded form.
    static const uint8_t fileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    // Bit 0 of the ninth byte marks the sequential form. Bit 1 says that the page count is unknown
    // and left out, so the header takes 9 bytes, or 13 with the 4-byte count.
    if (bytes.size() >= 9 && std::memcmp(bytes.data(), fileId, 8) == 0 && (bytes[8] & 1))
        reader.seek((bytes[8] & 2) ? 9 : 13);
    for (;;) {
        uint32_t number, flags, countByte;
        if (!reader.readU32(&number)) return;  // the normal end
        if (!reader.readU8(&flags) || !reader.readU8(&countByte)) {
            reportError(-1, "Unexpected EOF in JBIG2 stream");
            return;
        }
        int type = int(flags & 0x3F);
        // The top three bits hold a short count; 7 means that this byte instead begins a 32-bit
        // field whose low 29 bits are the count.
        uint32_t refCount = countByte >> 5;
        if (refCount == 7) {
            uint32_t rest;
            uint32_t b1, b2, b3;
            if (!reader.readU8(&b1) || !reader.readU8(&b2) || !reader.readU8(&b3)) {
                reportError(-1, "Unexpected EOF in JBIG2 stream");
                return;
            }
            rest = (countByte << 24) | (b1 << 16) | (b2 << 8) | b3;
            refCount = rest & 0x1FFFFFFF;
            // Every referred-to number takes at least a byte: a count past the data is damage.
            uint64_t retentionBytes = (uint64_t(refCount) + 9) / 8;
            if (retentionBytes + refCount > reader.remaining()) {
                reportError(-1, "Unexpected EOF in JBIG2 stream");
                return;
            }
            reader.seek(reader.position + size_t(retentionBytes));
        }
        // A segment refers only to lower numbers, so its own number sets the width of each
        // reference: one byte up to 256, two up to 65536, four beyond.
        int refSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        // Checked before the vector is made, so a damaged count cannot claim memory that the data
        // does not back. It also ensures that the reads in the loop succeed, which is why their
        // results are ignored.
        if (uint64_t(refCount) * uint64_t(refSize) > reader.remaining()) {
            reportError(-1, "Unexpected EOF in JBIG2 stream");
            return;
        }
        std::vector<uint32_t> refs(refCount);
        for (uint32_t i = 0; i < refCount; ++i) {
            uint32_t value = 0;
            if (refSize == 1) reader.readU8(&value);
            else if (refSize == 2) reader.readU16(&value);
            else reader.readU32(&value);
            refs[i] = value;
        }
        uint32_t pageAssociation, dataLength;
        // Read only to step over it, as everything is drawn on one page. Flag 0x40 widens the
        // field from one byte to four.
        bool ok = (flags & 0x40) ? reader.readU32(&pageAssociation) : reader.readU8(&pageAssociation);
        if (!ok || !reader.readU32(&dataLength)) {
            reportError(-1, "Unexpected EOF in JBIG2 stream");
            return;
        }
        bool region = (type >= 4 && type <= 7) || (type >= 20 && type <= 43);
        // A region with no page yet ends the reading of this stream, later segments included.
        if (!page && region) return;

        size_t dataStart = reader.position;
        size_t dataEnd;
        // Cleared for each segment, or the row count of one open-length region would cut the
        // height of the next.
        unknownLengthRows = -1;
        if (dataLength == 0xFFFFFFFF && (type == 38 || type == 39)) {
            // Only an immediate generic region may leave its length open; its data ends at a marker
            // and the count of rows coded.
            bool mmr = reader.remaining() > 17 && (bytes[dataStart + 17] & 1);
            // The region information takes 17 bytes and the flags byte follows at offset 17, so
            // the search for the marker starts at 18.
            dataEnd = findUnknownLengthEnd(bytes, dataStart + 18, mmr);
            // 18 header bytes, 2 of marker and 4 of count put the nearest possible end at 24;
            // anything closer has no count to read.
            if (dataEnd >= dataStart + 24 && dataEnd <= bytes.size()) {
                const uint8_t* count = &bytes[dataEnd - 4];
                unknownLengthRows = int64_t((uint32_t(count[0]) << 24) | (uint32_t(count[1]) << 16) |
                                            (uint32_t(count[2]) << 8) | count[3]);
            }
        } else {
            // A length past the end is cut to what is there, so a truncated last segment is still
            // decoded as far as it goes.
            dataEnd = dataLength > reader.remaining() ? bytes.size() : dataStart + dataLength;
        }
        // Each reader sees only its own segment's data, and the next header follows it.
        JBIG2ByteReader segment(bytes.data(), dataStart, dataEnd);
        setBudget(dataEnd - dataStart);
        switch (type) {
        case 0:
            // The one segment whose failure stops the loop; after trouble in the others, reading
            // goes on with the next header.
            if (!readSymbolDictionary(segment, number, refs)) return;
            break;
        // In each region family the lowest type (4, 20, 36, 40) is intermediate: its bitmap is
        // stored for a later segment. The others are immediate and drawn on the page.
        case 4: readTextRegion(segment, number, false, refs); break;
        case 6:
        case 7: readTextRegion(segment, number, true, refs); break;
        case 16: readPatternDictionary(segment, number); break;
        case 20: readHalftoneRegion(segment, number, false, refs); break;
        case 22:
        case 23: readHalftoneRegion(segment, number, true, refs); break;
        case 36: readGenericRegion(segment, number, false); break;
        case 38:
        case 39: readGenericRegion(segment, number, true); break;
        case 40: readRefinementRegion(segment, number, false, refs); break;
        case 42:
        case 43: readRefinementRegion(segment, number, true, refs); break;
        case 48: readPageInformation(segment); break;
        case 53: readCodeTable(segment, number); break;
        case 49:  // end of page
        case 50:  // end of stripe
        case 51:  // end of file
        case 52:  // profiles
        case 62:  // extension
            break;
        default: reportError(-1, "Unknown segment type in JBIG2 stream"); break;
        }
        // The segment reader moved only its own position, so this steps over the data however much
        // of it was used.
        reader.seek(dataEnd);
    }
}

void JBIG2DecodeStream::readPageInformation(JBIG2ByteReader& reader) {
    uint32_t width, height, xResolution, yResolution, flags, striping;
    if (!reader.readU32(&width) || !reader.readU32(&height) || !reader.readU32(&xResolution) ||
        !reader.readU32(&yResolution) || !reader.readU8(&flags) || !reader.readU16(&striping)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    // A page of unknown height starts with the maximum stripe height, the low 15 bits of the
    // striping field: 0x8100 gives 256 rows.
    uint32_t currentHeight = height == 0xFFFFFFFF ? (striping & 0x7FFF) : height;
    auto bitmap = JBIG2BitmapSegment::create(0, width, currentHeight);
    // The bitmap is still local here, so a refused size leaves an earlier page in place.
    if (!bitmap) {
        reportError(-1, "Bad page size in JBIG2 stream");
        return;
    }
    pageWidth = width;
    // Keeps the coded value, not currentHeight: 0xFFFFFFFF is how placeRegion knows that the page
    // may grow.
    pageHeight = height;
    pageDefaultPixel = int((flags >> 2) & 1);
    pageDefaultOperator = int((flags >> 3) & 3);
    page = std::move(bitmap);
    page->fill(pageDefaultPixel);
}

void JBIG2DecodeStream::readCodeTable(JBIG2ByteReader& reader, uint32_t number) {
    uint32_t flags;
    int32_t lowest, highest;
    if (!reader.readU8(&flags) || !reader.readS32(&lowest) || !reader.readS32(&highest)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    // Both field widths are stored less one: flags 0x42 give prefix fields of 2 bits and range
    // fields of 5.
    int prefixBits = int((flags >> 1) & 7) + 1;
    int rangeBits = int((flags >> 4) & 7) + 1;
    huffman.setInput(&reader);
    const uint32_t overrunAtStart = huffman.bytesPastEnd();  // the count runs across segments
    auto table = std::make_unique<JBIG2CodeTable>(number);
    std::vector<JBIG2HuffmanTableLine>& lines = table->lines;
    // 64 bits wide, because a line of range length 32 adds 2^32 and carries the value past any
    // int32_t.
    int64_t value = lowest;
    // The lines tile the span upwards. From 0 to 10 with range length 2 each time they start at 0,
    // 4 and 8, and the loop ends with value at 12.
    while (value < highest) {
        // Tested on every line, since a damaged span could otherwise ask for nearly 2^32 lines of
        // one value each.
        if (huffman.bytesPastEnd() > overrunAtStart) {
            reportError(-1, "Unexpected EOF in JBIG2 stream");
            return;
        }
        uint32_t prefixLength = huffman.readBits(prefixBits);
        uint32_t rangeLength = huffman.readBits(rangeBits);
        // An 8-bit field can give up to 255; the limit of 32 also keeps the shift below defined.
        if (rangeLength > 32) {
            reportError(-1, "Bad code table in JBIG2 stream");
            return;
        }
        lines.push_back({value, prefixLength, int32_t(rangeLength), 0});
        value += int64_t(1) << rangeLength;
    }
    uint32_t lowerLength = huffman.readBits(prefixBits);
    // Takes the values below the span. Widening before the subtraction matters when lowest is
    // INT32_MIN.
    lines.push_back({int64_t(lowest) - 1, lowerLength, jbig2HuffmanLowerRange, 0});
    uint32_t upperLength = huffman.readBits(prefixBits);
    lines.push_back({int64_t(highest), upperLength, 32, 0});
    if (flags & 1) {
        uint32_t oobLength = huffman.readBits(prefixBits);
        lines.push_back({0, oobLength, jbig2HuffmanOutOfBand, 0});
    }
    if (huffman.bytesPastEnd() > overrunAtStart) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    lines.push_back({0, 0, jbig2HuffmanEnd, 0});
    // The closing end line is left out of the count passed.
    if (!JBIG2HuffmanReader::buildTable(lines.data(), int(lines.size()) - 1)) {
        reportError(-1, "Bad code table in JBIG2 stream");
        return;
    }
    // Reached only by a complete table; the returns above destroy theirs, so no later segment can
    // find a partial one.
    store(std::move(table));
}

// Reports nothing itself and may leave info partly filled on false, so the caller must report and
// stop.
bool JBIG2DecodeStream::readRegionInfo(JBIG2ByteReader& reader, RegionInfo* info) {
    uint32_t flags;
    if (!reader.readU32(&info->width) || !reader.readU32(&info->height) || !reader.readU32(&info->x) ||
        !reader.readU32(&info->y) || !reader.readU8(&flags))
        return false;
    info->op = int(flags & 7);
    return true;
}

// Globals are searched first, so with a duplicate number they hide the page's segment. The list
// keeps ownership: the pointer is good only until that segment is removed or the list cleared.
JBIG2SegmentData* JBIG2DecodeStream::findSegment(uint32_t number) {
    for (auto& segment : globalSegments)
        if (segment->number() == number) return segment.get();
    for (auto& segment : pageSegments)
        if (segment->number() == number) return segment.get();
    return nullptr;
}

// Searches in the order of findSegment, so it drops the very segment that one would return.
void JBIG2DecodeStream::removeSegment(uint32_t number) {
    for (SegmentList* list : {&globalSegments, &pageSegments}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if ((*it)->number() == number) {
                list->erase(it);
                return;
            }
        }
    }
}

void JBIG2DecodeStream::store(std::unique_ptr<JBIG2SegmentData> segment) {
    if (currentList) currentList->push_back(std::move(segment));
}

void JBIG2DecodeStream::placeRegion(const JBIG2BitmapSegment& region, const RegionInfo& info) {
    if (!page) return;
    // Summed in 64 bits, as y may be close to 2^32. A region of 20 rows at y = 250 makes a 256-row
    // page grow to 270.
    if (pageHeight == 0xFFFFFFFF && int64_t(info.y) + region.height() > page->height()) {
        // Failed growth is only reported; the region is still combined with the page at its old
        // height.
        if (!page->expandHeight(int64_t(info.y) + region.height(), pageDefaultPixel))
            reportError(-1, "Bad page size in JBIG2 stream");
    }
    page->combine(region, info.x, info.y, info.op);
}

void JBIG2DecodeStream::resetGenericContexts(int templateId, const ArithmeticContextTable* saved) {
    static const int bits[4] = {16, 13, 10, 10};
    // One state for each context value, so 16 template pixels need 65536 states and 10 need 1024.
    int size = 1 << bits[templateId & 3];
    if (genericContexts.size() != size) genericContexts.resize(size);
    // Saved states fit only a table of the same size; with any other the contexts start afresh.
    if (saved && saved->size() == size) genericContexts.copyFrom(*saved);
    else genericContexts.reset();
}

void JBIG2DecodeStream::resetRefinementContexts(int templateId, const ArithmeticContextTable* saved) {
    int size = 1 << (templateId & 1 ? 10 : 13);
    if (refinementContexts.size() != size) refinementContexts.resize(size);
    if (saved && saved->size() == size) refinementContexts.copyFrom(*saved);
    else refinementContexts.reset();
}

void JBIG2DecodeStream::resetIntegerContexts(int symbolCodeLength) {
    for (ArithmeticContextTable* table :
         {&iadh, &iadw, &iaex, &iaai, &iadt, &iait, &iafs, &iads, &iardx, &iardy, &iardw, &iardh, &iari})
        table->reset();
    // Callers bound the symbol count by jbig2MaxSymbols; a longer code gets no ID table (and no IDs).
    const int length = std::clamp(symbolCodeLength, 0, jbig2MaxSymbolCodeLength);
    // Two contexts for each ID: length 3 gives 2 << 3 = 16. A length changed by the clamp gets a
    // single entry.
    iaid.resize(length == symbolCodeLength ? int(int64_t(2) << length) : 1);
}

// Does not move the reader, so all header fields must have been read before this call.
void JBIG2DecodeStream::startArithmetic(JBIG2ByteReader& reader) {
    startArithmetic(reader.data + reader.position, reader.remaining());
}

void JBIG2DecodeStream::startArithmetic(const uint8_t* data, size_t length) {
    arithmetic.setData(data, length);
    arithmetic.start();
    // New data makes an earlier sighting of the end void. The overall limit stays, so several runs
    // within one segment share it.
    decisionBudget.afterEnd = UINT64_MAX;
}

void JBIG2DecodeStream::setBudget(size_t dataLength) {
    // One byte of MQ data holds at most 2^18 decisions (eight renormalisations of an interval that
    // shrinks by at least 1 per decision); the slack covers the bytes an encoder may leave off (the
    // flush and marker bytes).
    uint64_t bytes = uint64_t(std::min<size_t>(dataLength, size_t(1) << 40)) + 8;
    // Counted from the running total, which goes on across segments. 100 bytes of data allow 108
    // << 18 = 28311552 more decisions; the cap of 2^40 on the length keeps the shift from
    // overflowing.
    decisionBudget.limit = arithmetic.decisions() + (bytes << 18);
    decisionBudget.afterEnd = UINT64_MAX;
    huffmanOverrunLimit = huffman.bytesPastEnd() + 8;
    pixelWork = 0;
    // The extra 2^24 pixels leave room for short segments that cover a large area with few coded
    // bits.
    pixelWorkLimit = (bytes << 18) + (uint64_t(1) << 24);
}

bool JBIG2DecodeStream::exhausted() {
    const uint64_t decisions = arithmetic.decisions();
    // Not a pure query: allowed() sets the tighter bound at the first call that finds the decoder
    // past its data, so rarer calls let it run longer.
    return decisions > decisionBudget.allowed(arithmetic, decisions) || huffman.bytesPastEnd() > huffmanOverrunLimit;
}
