/*
 * Turns a JPEG stream into interleaved samples. reset() reads the headers, derives the MCU
 * geometry and picks a path: sequential interleaved images are decoded one MCU row at a time as
 * reads need them, while other images first collect the coefficients of their scans in
 * per-component frames and are transformed row by row afterwards. Both paths fill the same row
 * buffers, and readChar, peekChar and readBlock share one cursor over them. readY equal to height
 * means the end, which is also how failures are signalled; before reset() both are 0, so reads
 * deliver nothing.
 */
#include "engine/stream/DCTDecodeStream.h"

#include <bit>
#include <cstring>

#include "engine/core/ByteString.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/stream/DCTDecodeStreamColour.h"
#include "engine/stream/DCTDecodeStreamCommon.h"
#include "engine/stream/DCTDecodeStreamTransform.h"

using namespace dct;

DCTDecodeStream::DCTDecodeStream(Stream* input, int colorTransform)
    : DecodeFilter(input), colorTransform(colorTransform) {
    tables();
}

DCTDecodeStream::~DCTDecodeStream() { freeBuffers(); }

// The destructor, close() and reset() all come here, in any sequence, so each pointer is nulled
// once its memory is released.
void DCTDecodeStream::freeBuffers() {
    for (int i = 0; i < 4; ++i) {
        freeMemory(rows[i]);
        rows[i] = nullptr;
        freeMemory(frames[i]);
        frames[i] = nullptr;
        freeMemory(dcValues[i]);
        dcValues[i] = nullptr;
        freeMemory(nonzeroMasks[i]);
        nonzeroMasks[i] = nullptr;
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
    inputPosition = inputLength = 0;
    inputEnded = false;
    markerAhead = markerReported = false;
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
    coloursPending = false;
    bitBuffer = 0;
    bitCount = 0;
    dataEnded = false;

    // With readY at height nextRows() refuses at once, so no read touches the row buffers, which
    // do not exist yet.
    if (!readHeaders()) {
        readY = height;
        return;
    }
    // A lone component has nothing to be subsampled against and its units come in plain raster
    // order, so 1x1 makes the MCU a single 8x8 unit whatever factors the header gave.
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
    // Rounded up to whole MCUs: width 100 with 16-pixel MCUs gives 115 / 16 = 7 MCUs, so 112 bytes
    // a row. The padding is decoded but not delivered.
    bufferWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
    bufferHeight = (height + mcuHeight - 1) / mcuHeight * mcuHeight;

    // With no transform specified, three components count as YCbCr unless their ids spell RGB and
    // there is no JFIF segment; other component counts stay unconverted.
    if (colorTransform == -1) {
        bool rgbIds = componentCount == 3 && components[0].id == 'R' && components[1].id == 'G' &&
                      components[2].id == 'B';
        colorTransform = (componentCount == 3 && (jfifSeen || !rgbIds)) ? 1 : 0;
    }

    if (!progressive && interleaved) {
        allocateRows();
        nextRestartMarker = 0xD0;
        clearRestart();
        return;
    }
    if (!setUpFramePath()) {
        readY = height;
        return;
    }
    framePath = true;
    // readHeaders() stops at the data of a scan, so decoding and header reading alternate. When it
    // finds no further scan the loop ends, and the image is made from what the scans so far have
    // left in the frames.
    for (;;) {
        nextRestartMarker = 0xD0;
        clearRestart();
        decodeScanIntoFrame();
        if (!readHeaders()) break;
    }
    allocateRows();
    readComponent = readX = readY = 0;
}

// Both paths deliver from one MCU row of samples at a time.
void DCTDecodeStream::allocateRows() {
    // Subsampled components get a full-size plane too: their samples are replicated into it, so
    // one offset addresses the same pixel in each plane.
    for (int i = 0; i < componentCount; ++i) {
        rows[i] = static_cast<uint8_t*>(allocArray(mcuHeight, bufferWidth));
        std::memset(rows[i], 0, size_t(mcuHeight) * size_t(bufferWidth));
    }
    readRow = mcuHeight;  // the MCU row is used up: the first read makes one
}

// The limit is on four bytes per pixel of the padded image, while a component's coefficients take
// at most two, so the narrowing casts below cannot overflow. 32768 x 16384 pixels make 2^31 bytes
// and are refused. Nothing has been allocated when this returns false.
bool DCTDecodeStream::setUpFramePath() {
    int64_t bytes = int64_t(bufferWidth) * bufferHeight * int64_t(sizeof(int32_t));
    if (bufferWidth <= 0 || bufferHeight <= 0 || bytes > INT32_MAX) {
        reportError(getPosition(), "Invalid image size in DCT stream");
        return false;
    }
    for (int i = 0; i < componentCount; ++i) {
        // A subsampled component has fewer data units than the frame has 8x8 blocks.
        int64_t units = int64_t(bufferWidth / (mcuWidth / components[i].h)) * (bufferHeight / (mcuHeight / components[i].v));
        int64_t unitBytes = units * 64 * int64_t(sizeof(int16_t));
        frames[i] = static_cast<int16_t*>(allocMemory(int32_t(unitBytes)));
        // Zero stands for whatever no scan sends: progressive scans build on earlier ones, and
        // units that broken data never reaches come out flat.
        std::memset(frames[i], 0, size_t(unitBytes));
        dcValues[i] = static_cast<int32_t*>(allocArray(int(units), int(sizeof(int32_t))));
        std::memset(dcValues[i], 0, size_t(units) * sizeof(int32_t));
        nonzeroMasks[i] = static_cast<uint64_t*>(allocArray(int(units), int(sizeof(uint64_t))));
        std::memset(nonzeroMasks[i], 0, size_t(units) * sizeof(uint64_t));
    }
    return true;
}

// The frame path keeps each component's coefficients as whole 64-value units in unit order; the unit
// at pixel (x, y) of the MCU grid covers 8*hs x 8*vs pixels.
void DCTDecodeStream::decodeScanIntoFrame() {
    // Bad data merely ends the scan: units already stored stay, and later ones keep what earlier
    // scans gave them.
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    const int mcusWide = bufferWidth / mcuWidth, mcusHigh = bufferHeight / mcuHeight;
    // column, row: of the unit in its component's grid of units.
    auto unit = [&](Component& component, int column, int row) -> bool {
        const int c = int(&component - components);
        // The row stride is the padded grid, also for scans that hold fewer units;
        // transformMcuRow() computes the same index.
        const int64_t index = int64_t(row) * (mcusWide * component.h) + column;
        int16_t* coefficients = frames[c] + index * 64;
        if (progressive) return decodeProgressiveUnit(component, coefficients, dcValues[c][index], nonzeroMasks[c][index]);
        const bool decoded = decodeSequentialUnit<false>(component, sequentialBlock);
        // What the unit set, also when it failed part way. An AC value has at most 15 bits.
        if (written & 1) dcValues[c][index] = sequentialBlock[0];
        const uint64_t ac = written & ~uint64_t(1);
        // Visits only the set bits, lowest first. Each value is cleared once copied, so the next
        // unit finds its AC entries zero again. The coefficients go to column-major places
        // (zig-zag 1, row 0 column 1, to index 8) while the mask keeps zig-zag bits.
        for (uint64_t rest = ac; rest; rest &= rest - 1) {
            const int k = std::countr_zero(rest);
            coefficients[tables().zigzagColumns[k]] = int16_t(sequentialBlock[k]);
            sequentialBlock[k] = 0;
        }
        nonzeroMasks[c][index] |= ac;
        return decoded;
    };
    if (scanComponentCount == 1) {
        Component* component = nullptr;
        for (int i = 0; i < componentCount; ++i)
            if (components[i].inScan) component = &components[i];
        if (!component) return;
        // The component's own size in samples decides how many data units the scan holds.
        const int samplesWide = (width * component->h + hMax - 1) / hMax;
        const int samplesHigh = (height * component->v + vMax - 1) / vMax;
        // For width 100 and hMax 2, a component with h 1 has 50 samples and 7 units across; one
        // with h 2 has 100 samples and 13 units, though its grid is 14 wide. Reading the padding
        // unit as well would put the following units out of place.
        const int unitsWide = (samplesWide + 7) / 8, unitsHigh = (samplesHigh + 7) / 8;
        for (int by = 0; by < unitsHigh; ++by) {
            for (int bx = 0; bx < unitsWide; ++bx) {
                if (!checkRestart()) return;
                if (!unit(*component, bx, by)) return;
                // Restart intervals count MCUs, and in a scan of one component each unit is an
                // MCU.
                --restartCounter;
            }
        }
        return;
    }
    for (int my = 0; my < mcusHigh; ++my) {
        for (int mx = 0; mx < mcusWide; ++mx) {
            if (!checkRestart()) return;
            for (int i = 0; i < componentCount; ++i) {
                Component& component = components[i];
                if (!component.inScan) continue;
                // An MCU holds h x v units of each component in the scan, row by row: with h 2,
                // MCU 3 fills columns 6 and 7. Padding units are present in the data here.
                for (int dy = 0; dy < component.v; ++dy)
                    for (int dx = 0; dx < component.h; ++dx)
                        if (!unit(component, mx * component.h + dx, my * component.v + dy)) return;
            }
            --restartCounter;
        }
    }
}

void DCTDecodeStream::transformMcuRow(int my) {
    const int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    for (int i = 0; i < componentCount; ++i) {
        const Component& component = components[i];
        const int hs = hMax / component.h, vs = vMax / component.v;
        const int unitsWide = bufferWidth / mcuWidth * component.h;
        for (int dy = 0; dy < component.v; ++dy) {
            const int64_t first = int64_t(my * component.v + dy) * unitsWide;
            // With 2x2 luma and 1x1 chroma, the second row of luma units starts 8 lines down,
            // while a single row of chroma units covers all 16 lines, each sample spread over 2x2
            // pixels.
            uint8_t* const out = rows[i] + int64_t(dy) * 8 * vs * bufferWidth;
            for (int u = 0; u < unitsWide; ++u) {
                const int64_t index = first + u;
                transformUnit(component, dcValues[i][index], frames[i] + index * 64, nonzeroMasks[i][index],
                              out + u * 8 * hs, bufferWidth, hs, vs);
            }
        }
    }
    rowsMade();
}

// Must follow the last component, since conversion needs all planes. Deferring it lets readBlock()
// convert and interleave in one pass; for the other images convertColours() either returns without
// change or converts the first three of four planes in place.
void DCTDecodeStream::rowsMade() {
    if (componentCount == 3 && colorTransform != 0)
        coloursPending = true;
    else
        convertColours();
}

// The next MCU row into the row buffers when the current one is used up; false at the end.
bool DCTDecodeStream::nextRows() {
    // This test has to come first: after a failed reset() readRow is 0, so the next one would
    // claim rows that were never allocated.
    if (readY >= height) return false;
    if (readRow < mcuHeight) return true;
    if (framePath) {
        transformMcuRow(readY / mcuHeight);
    } else if (!decodeMcuRow()) {
        readY = height;
        return false;
    }
    readRow = 0;
    return true;
}

int DCTDecodeStream::currentByte() {
    if (!nextRows()) return -1;
    // Converts the whole MCU row even when readBlock() has delivered part of it, which works
    // because readBlock() leaves the planes as YCbCr.
    if (coloursPending) convertColours();
    return rows[readComponent][int64_t(readRow) * bufferWidth + readX];
}

void DCTDecodeStream::advance() {
    if (++readComponent < componentCount) return;
    readComponent = 0;
    // Wraps at width, not bufferWidth, which skips the padding columns.
    if (++readX < width) return;
    readX = 0;
    ++readY;
    ++readRow;
    // The frame path has already read past its last scan in reset(), so only the sequential path
    // still has the end marker ahead. Its absence is reported but costs no samples.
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

// Returns less than size only at the end of the image. Whole pixels are copied in runs; a pixel
// split by the buffer's end goes byte by byte. With three components and size 100, 33 pixels fill
// 99 bytes and one byte follows singly, so the next call delivers two single bytes before runs
// resume.
int DCTDecodeStream::readBlock(unsigned char* buffer, int size) {
    int count = 0;
    while (count < size) {
        // Whole pixels straight from the component rows of the current MCU row.
        if (readComponent == 0 && nextRows()) {
            int pixels = width - readX;
            int room = (size - count) / componentCount;
            if (room < pixels) pixels = room;
            if (pixels > 0) {
                int64_t at = int64_t(readRow) * bufferWidth + readX;
                uint8_t* const* source = rows;
                unsigned char* out = buffer + count;
                if (componentCount == 1) {
                    std::memcpy(out, source[0] + at, size_t(pixels));
                } else if (componentCount == 3 && coloursPending) {
                    convertInterleave(source[0] + at, source[1] + at, source[2] + at, out, pixels);
                } else if (componentCount == 3) {
                    interleaveThree(source[0] + at, source[1] + at, source[2] + at, out, pixels);
                } else {
                    for (int i = 0; i < pixels; ++i)
                        for (int c = 0; c < componentCount; ++c) *out++ = source[c][at + i];
                }
                count += pixels * componentCount;
                readX += pixels;
                // The same end-of-row step as in advance(), which runs do not go through; the two
                // must stay in step.
                if (readX == width) {
                    readX = 0;
                    ++readY;
                    ++readRow;
                    if (readY == height && !framePath && readMarker() != 0xD9)
                        reportError(getPosition(), "Missing end of image in DCT stream");
                }
                continue;
            }
        }
        int c = currentByte();
        if (c == -1) break;
        buffer[count++] = uint8_t(c);
        advance();
    }
    return count;
}

