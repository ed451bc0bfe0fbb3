/*
 * Stores, copies, cuts and merges 1-bit bitmaps packed eight pixels to a byte. Creation passes
 * through one size check, which keeps the later 32-bit size casts in range. Merging first clips
 * the source rectangle to the destination, then turns the surviving columns into a byte range with
 * a mask for each end, and finally runs a row loop compiled separately for each operator. Cutting
 * out a rectangle is the same merge with negated offsets onto a cleared bitmap.
 */
#include "engine/stream/JBIG2Bitmap.h"

#include <cstring>

#include "engine/core/Memory.h"

// The width limit keeps width + 7 within an int for the constructor. The sides are bounded before
// they are multiplied, so the 64-bit product can't overflow, and the + 1 counts the extra byte
// after the last row.
bool JBIG2BitmapSegment::sizeAllowed(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > (int64_t(1) << 31) - 8 || height > INT32_MAX) return false;
    return ((width + 7) >> 3) * height + 1 <= maxBytes;
}

std::unique_ptr<JBIG2BitmapSegment> JBIG2BitmapSegment::create(uint32_t number, int64_t width, int64_t height) {
    if (!sizeAllowed(width, height)) return nullptr;
    return std::unique_ptr<JBIG2BitmapSegment>(new JBIG2BitmapSegment(number, int(width), int(height)));
}

// Only the extra last byte is set here. The pixels stay uninitialised, so whoever creates a bitmap
// must clear, set or overwrite them before reading.
JBIG2BitmapSegment::JBIG2BitmapSegment(uint32_t number, int width, int height)
    : JBIG2SegmentData(number), w(width), h(height), line((width + 7) >> 3) {
    bytes = static_cast<uint8_t*>(allocMemory(int32_t(int64_t(line) * h + 1)));
    bytes[int64_t(line) * h] = 0;
}

JBIG2BitmapSegment::JBIG2BitmapSegment(uint32_t number, const JBIG2BitmapSegment& other)
    : JBIG2SegmentData(number), w(other.w), h(other.h), line(other.line) {
    bytes = static_cast<uint8_t*>(allocMemory(int32_t(other.dataSize() + 1)));
    std::memcpy(bytes, other.bytes, size_t(other.dataSize() + 1));
}

JBIG2BitmapSegment::~JBIG2BitmapSegment() { freeMemory(bytes); }

void JBIG2BitmapSegment::clearAll() { std::memset(bytes, 0, size_t(dataSize())); }

void JBIG2BitmapSegment::setAll() { std::memset(bytes, 0xFF, size_t(dataSize())); }

// Equal rows return early because memcpy must not be given overlapping ranges.
void JBIG2BitmapSegment::copyRow(int to, int from) {
    if (to < 0 || from < 0 || to >= h || from >= h || to == from) return;
    std::memcpy(row(to), row(from), size_t(line));
}

std::unique_ptr<JBIG2BitmapSegment> JBIG2BitmapSegment::slice(int64_t x, int64_t y, int64_t width,
                                                              int64_t height) const {
    auto result = create(0, width, height);
    if (!result) return nullptr;
    // Needed because combine writes only the pixels the two bitmaps share; the rest would stay
    // uninitialised.
    result->clearAll();
    // At such offsets the rectangle can't meet this bitmap, so the cleared result is already
    // right.
    if (x > INT32_MAX || y > INT32_MAX || x < -int64_t(INT32_MAX) || y < -int64_t(INT32_MAX)) return result;
    // Placing this bitmap at (-x, -y) brings its pixel (x, y) to the result's corner: with x = 10,
    // column 10 lands in column 0.
    result->combine(*this, -x, -y, combineReplace);
    return result;
}

// Rows keep their byte length, so existing pixels stay in place within the block. The block itself
// may move, which makes pointers taken earlier from data() or row() invalid.
bool JBIG2BitmapSegment::expandHeight(int64_t newHeight, int pixel) {
    if (newHeight <= h) return true;
    if (!sizeAllowed(w, newHeight)) return false;
    // Taken before h changes, since dataSize() depends on it. The fill starts here and so also
    // overwrites the old extra byte.
    int64_t oldSize = dataSize();
    int64_t newSize = int64_t(line) * newHeight;
    bytes = static_cast<uint8_t*>(reallocMemory(bytes, int32_t(newSize + 1)));
    std::memset(bytes + oldSize, pixel ? 0xFF : 0, size_t(newSize - oldSize));
    bytes[newSize] = 0;
    h = int(newHeight);
    return true;
}

namespace {

// Eight source bits starting at bit position p (may be negative or past the row: those bits are 0).
inline unsigned sourceByte(const uint8_t* row, int rowBytes, int64_t p) {
    // For p = -3 the index is -1 and the shift 5, giving three 0 bits followed by the top five
    // bits of row[0].
    int64_t index = p >> 3;  // floor
    int shift = int(p & 7);
    unsigned high = (index >= 0 && index < rowBytes) ? row[index] : 0;
    unsigned low = (index + 1 >= 0 && index + 1 < rowBytes) ? row[index + 1] : 0;
    return (((high << 8) | low) << shift >> 8) & 0xFF;
}

// Xnor also sets bits above the low eight; callers drop them by masking or by narrowing to a byte.
template <int Op>
inline unsigned apply(unsigned d, unsigned s) {
    if constexpr (Op == combineOr) return d | s;
    else if constexpr (Op == combineAnd) return d & s;
    else if constexpr (Op == combineXor) return d ^ s;
    else if constexpr (Op == combineXnor) return ~(d ^ s);
    else return s;
}

// Destination bytes [firstByte, lastByte] of rows [y0, y1) of the source, which starts at column x.
// Only the end bytes can reach past the source; the bytes between take their bits straight from it.
template <int Op>
void combineRows(uint8_t* destination, int destinationLine, const uint8_t* source, int sourceLine, int64_t x,
                 int64_t y, int64_t y0, int64_t y1, int64_t firstByte, int64_t lastByte, unsigned firstMask,
                 unsigned lastMask) {
    // With x = 3 and firstByte = 0, start is -3, shift 5 and firstIndex 0: the second destination
    // byte takes the low three bits of source byte 0 and the top five of byte 1.
    const int64_t start = firstByte * 8 - x;  // source bit under the first destination byte
    const int shift = int(start & 7);
    const int64_t firstIndex = (start >> 3) + 1;  // source byte of the second destination byte
    for (int64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* src = source + sy * sourceLine;
        uint8_t* dst = destination + (y + sy) * destinationLine;
        auto edge = [&](int64_t b, unsigned mask) {
            unsigned d = dst[b];
            unsigned r = apply<Op>(d, sourceByte(src, sourceLine, b * 8 - x));
            dst[b] = uint8_t((d & ~mask) | (r & mask));
        };
        if (firstByte == lastByte) {
            // Both ends share one byte, so the masks are intersected and the operator is applied
            // once; a second pass would undo an Xor. Columns 2 to 4 give 0x3F & 0xF8 = 0x38.
            edge(firstByte, firstMask & lastMask);
            continue;
        }
        edge(firstByte, firstMask);
        const uint8_t* s = src + firstIndex;
        if (shift == 0) {
            for (int64_t b = firstByte + 1; b < lastByte; ++b, ++s) dst[b] = uint8_t(apply<Op>(dst[b], s[0]));
        } else {
            for (int64_t b = firstByte + 1; b < lastByte; ++b, ++s)
                dst[b] = uint8_t(apply<Op>(dst[b], ((unsigned(s[0]) << shift) | (s[1] >> (8 - shift))) & 0xFF));
        }
        edge(lastByte, lastMask);
    }
}

}  // namespace

void JBIG2BitmapSegment::combine(const JBIG2BitmapSegment& source, int64_t x, int64_t y, int op) {
    if (op < combineOr || op > combineReplace) return;
    // y0, y1, x0 and x1 are source coordinates, with the upper ones exclusive. A source 10 wide at
    // x = -3 keeps columns 3 to 9, which land on destination columns 0 to 6.
    int64_t y0 = y < 0 ? -y : 0;
    int64_t y1 = source.h;
    if (y + y1 > h) y1 = h - y;
    int64_t x0 = x < 0 ? -x : 0;  // first source column
    int64_t x1 = source.w;
    if (x + x1 > w) x1 = w - x;
    if (y0 >= y1 || x0 >= x1) return;
    int64_t dx0 = x + x0, dx1 = x + x1;  // destination columns [dx0, dx1)
    int64_t firstByte = dx0 >> 3, lastByte = (dx1 - 1) >> 3;
    // The masks select the covered pixels of the end bytes. Destination columns 3 to 12 give bytes
    // 0 and 1 with masks 0x1F and 0xF8.
    unsigned firstMask = 0xFFu >> (dx0 & 7);
    unsigned lastMask = (0xFF00u >> (((dx1 - 1) & 7) + 1)) & 0xFF;
    switch (op) {
    case combineOr:
        combineRows<combineOr>(bytes, line, source.bytes, source.line, x, y, y0, y1, firstByte, lastByte, firstMask,
                               lastMask);
        break;
    case combineAnd:
        combineRows<combineAnd>(bytes, line, source.bytes, source.line, x, y, y0, y1, firstByte, lastByte, firstMask,
                                lastMask);
        break;
    case combineXor:
        combineRows<combineXor>(bytes, line, source.bytes, source.line, x, y, y0, y1, firstByte, lastByte, firstMask,
                                lastMask);
        break;
    case combineXnor:
        combineRows<combineXnor>(bytes, line, source.bytes, source.line, x, y, y0, y1, firstByte, lastByte, firstMask,
                                 lastMask);
        break;
    // Only combineReplace gets here, as values outside the enum returned at the top.
    default:
        combineRows<combineReplace>(bytes, line, source.bytes, source.line, x, y, y0, y1, firstByte, lastByte,
                                    firstMask, lastMask);
        break;
    }
}
