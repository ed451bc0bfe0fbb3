#pragma once

#include <cstdint>
#include <memory>

// A decoded JBIG2 segment kept for later segments to refer to.
class JBIG2SegmentData {
public:
    enum Kind { bitmapKind = 0, symbolDictionaryKind = 1, patternDictionaryKind = 2, codeTableKind = 3 };

    explicit JBIG2SegmentData(uint32_t number) : segmentNumber(number) {}
    virtual ~JBIG2SegmentData() = default;
    JBIG2SegmentData(const JBIG2SegmentData&) = delete;
    JBIG2SegmentData& operator=(const JBIG2SegmentData&) = delete;

    virtual Kind kind() const = 0;
    uint32_t number() const { return segmentNumber; }
    void setNumber(uint32_t number) { segmentNumber = number; }

private:
    uint32_t segmentNumber;
};

// Combination operators of JBIG2 regions.
enum JBIG2Combination { combineOr = 0, combineAnd = 1, combineXor = 2, combineXnor = 3, combineReplace = 4 };

// A 1-bit bitmap, rows top to bottom, most significant bit first, 1 = black. The data carries one extra
// byte past the last row that stays 0.
class JBIG2BitmapSegment final : public JBIG2SegmentData {
public:
    // Larger bitmaps are refused: no real page comes near it, and hostile headers ask for terabytes.
    static constexpr int64_t maxBytes = int64_t(1) << 28;

    // Null (nothing reported) when a side is 0 or below or the bitmap would pass maxBytes.
    static std::unique_ptr<JBIG2BitmapSegment> create(uint32_t number, int64_t width, int64_t height);
    static bool sizeAllowed(int64_t width, int64_t height);

    JBIG2BitmapSegment(uint32_t number, const JBIG2BitmapSegment& other);
    ~JBIG2BitmapSegment() override;

    Kind kind() const override { return bitmapKind; }

    int width() const { return w; }
    int height() const { return h; }
    int rowBytes() const { return line; }
    uint8_t* data() { return bytes; }
    const uint8_t* data() const { return bytes; }
    uint8_t* row(int y) { return bytes + int64_t(y) * line; }
    const uint8_t* row(int y) const { return bytes + int64_t(y) * line; }
    int64_t dataSize() const { return int64_t(line) * h; }

    void clearAll();
    void setAll();
    void fill(int pixel) { pixel ? setAll() : clearAll(); }

    int getPixel(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return (bytes[y * line + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void setPixel(int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) bytes[int64_t(y) * line + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    void clearPixel(int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) bytes[int64_t(y) * line + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
    }

    void copyRow(int to, int from);
    // A new cleared bitmap of width x height holding the pixels of that rectangle that lie inside this one;
    // null when the size is refused.
    std::unique_ptr<JBIG2BitmapSegment> slice(int64_t x, int64_t y, int64_t width, int64_t height) const;
    // Grows to newHeight rows (new rows all pixel); false when refused. A smaller height changes nothing.
    bool expandHeight(int64_t newHeight, int pixel);
    // Combines source with its top-left corner at (x, y), clipped to this bitmap; only the covered pixels
    // change. Unknown operators change nothing.
    void combine(const JBIG2BitmapSegment& source, int64_t x, int64_t y, int op);

private:
    JBIG2BitmapSegment(uint32_t number, int width, int height);

    int w, h, line;
    uint8_t* bytes;
};
