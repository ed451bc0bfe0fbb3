// EMF and WMF files holding the records a metafile device context would record for the page: a white
// pen and brush, a white rectangle over the page, the stretch mode, and the page as one stretched
// device-independent bitmap (24 bits, or the image's palette depth), then the end-of-file record.
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

struct Record {
    std::vector<uint8_t> b;
    void u16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
};

constexpr uint32_t kWhite = 0x00FFFFFF;  // COLORREF
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kColorOnColor = 3;    // stretch mode

// Reference device of the EMF header: a 1920 x 1080 display at 96 pixels per inch.
constexpr int32_t kDevicePixels[2] = {1920, 1080};
constexpr int32_t kDeviceMm[2] = {508, 286};

bool put(FILE* out, const std::vector<uint8_t>& b) { return fwrite(b.data(), 1, b.size(), out) == b.size(); }

}  // namespace

bool encodeEmf(const ImagingImage& image, FILE* out, int frameRight, int frameBottom) {
    if (!image.valid())
        return false;
    const int32_t w = image.width(), h = image.height();
    const uint64_t bits = dibRowBytes(image) * uint64_t(h);
    std::vector<uint8_t> info;
    putDibInfo(info, image, 1, bits);

    std::vector<std::vector<uint8_t>> records;
    auto record = [&](uint32_t type, const std::vector<uint8_t>& body) {
        Record r;
        r.u32(type);
        r.u32(uint32_t(8 + body.size()));
        r.b.insert(r.b.end(), body.begin(), body.end());
        records.push_back(r.b);
    };
    Record pen;  // EMR_CREATEPEN: handle 1, solid, 1 pixel wide, white
    pen.u32(1);
    pen.u32(0);
    pen.i32(1);
    pen.i32(0);
    pen.u32(kWhite);
    record(38, pen.b);
    Record select;
    select.u32(1);
    record(37, select.b);
    Record brush;  // EMR_CREATEBRUSHINDIRECT: handle 2, solid, white
    brush.u32(2);
    brush.u32(0);
    brush.u32(kWhite);
    brush.u32(0);
    record(39, brush.b);
    select.b.clear();
    select.u32(2);
    record(37, select.b);
    Record box;  // EMR_RECTANGLE
    for (int32_t v : {0, 0, w, h})
        box.i32(v);
    record(43, box.b);
    Record mode;
    mode.u32(kColorOnColor);
    record(21, mode.b);

    // EMR_STRETCHDIBITS: fixed part, then the bitmap header and the rows (written straight from the image).
    const uint32_t fixedBytes = 80;
    const uint64_t stretchBytes = fixedBytes + info.size() + bits;
    Record stretch;
    stretch.u32(81);
    stretch.u32(uint32_t(stretchBytes));
    for (int32_t v : {0, 0, w - 1, h - 1})
        stretch.i32(v);
    for (int32_t v : {0, 0, 0, 0, w, h})
        stretch.i32(v);
    stretch.u32(fixedBytes);
    stretch.u32(uint32_t(info.size()));
    stretch.u32(uint32_t(fixedBytes + info.size()));
    stretch.u32(uint32_t(bits));
    stretch.u32(0);  // DIB_RGB_COLORS
    stretch.u32(kSrcCopy);
    stretch.i32(w);
    stretch.i32(h);
    stretch.b.insert(stretch.b.end(), info.begin(), info.end());

    Record eof;  // EMR_EOF: no palette
    eof.u32(14);
    eof.u32(20);
    eof.u32(0);
    eof.u32(16);
    eof.u32(20);

    // EMR_HEADER with the description "www" (UTF-16, NUL-terminated).
    const uint32_t headerBytes = 108, descriptionChars = 4;
    uint64_t total = headerBytes + descriptionChars * 2 + stretchBytes + eof.b.size();
    for (const auto& r : records)
        total += r.size();
    if (total > UINT32_MAX)
        return false;
    Record head;
    head.u32(1);
    head.u32(headerBytes + descriptionChars * 2);
    for (int32_t v : {0, 0, w - 1, h - 1})
        head.i32(v);
    for (int32_t v : {0, 0, frameRight, frameBottom})
        head.i32(v);
    head.u32(0x464D4520);  // " EMF"
    head.u32(0x10000);
    head.u32(uint32_t(total));
    head.u32(uint32_t(records.size() + 3));
    head.u16(3);  // handles: the reserved one, the pen and the brush
    head.u16(0);
    head.u32(descriptionChars);
    head.u32(headerBytes);
    head.u32(0);
    head.i32(kDevicePixels[0]);
    head.i32(kDevicePixels[1]);
    head.i32(kDeviceMm[0]);
    head.i32(kDeviceMm[1]);
    head.u32(0);
    head.u32(0);
    head.u32(0);
    head.i32(kDeviceMm[0] * 1000);
    head.i32(kDeviceMm[1] * 1000);
    for (char c : {'w', 'w', 'w', '\0'})
        head.u16(uint32_t(c));

    if (!put(out, head.b))
        return false;
    for (const auto& r : records)
        if (!put(out, r))
            return false;
    return put(out, stretch.b) && writeDibRows(image, out) && put(out, eof.b);
}

bool encodeWmf(const ImagingImage& image, FILE* out) {
    // Coordinates are 16-bit.
    if (!image.valid() || image.width() > 32767 || image.height() > 32767)
        return false;
    const int w = image.width(), h = image.height();
    const uint64_t bits = dibRowBytes(image) * uint64_t(h);
    std::vector<uint8_t> info;
    putDibInfo(info, image, 1, bits);

    std::vector<std::vector<uint8_t>> records;
    auto record = [&](uint32_t function, const std::vector<uint8_t>& params) {
        Record r;
        r.u32(uint32_t(3 + params.size() / 2));
        r.u16(function);
        r.b.insert(r.b.end(), params.begin(), params.end());
        records.push_back(r.b);
    };
    Record pen;  // META_CREATEPENINDIRECT: solid, 1 wide, white
    pen.u16(0);
    pen.u16(1);
    pen.u16(0);
    pen.u32(kWhite);
    record(0x02FA, pen.b);
    Record select;
    select.u16(0);
    record(0x012D, select.b);
    Record brush;  // META_CREATEBRUSHINDIRECT: solid, white
    brush.u16(0);
    brush.u32(kWhite);
    brush.u16(0);
    record(0x02FC, brush.b);
    select.b.clear();
    select.u16(1);
    record(0x012D, select.b);
    Record box;  // META_RECTANGLE: bottom, right, top, left
    for (int v : {h, w, 0, 0})
        box.u16(uint32_t(v));
    record(0x041B, box.b);
    Record mode;
    mode.u16(kColorOnColor);
    mode.u16(0);
    record(0x0107, mode.b);
    Record eof;
    eof.u32(3);
    eof.u16(0);

    // META_STRETCHDIB: raster operation, colour usage, source and destination rectangles, then the bitmap.
    Record stretch;
    const uint64_t stretchWords = (6 + 4 + 2 + 2 * 8 + info.size() + bits) / 2;
    stretch.u32(uint32_t(stretchWords));
    stretch.u16(0x0F43);
    stretch.u32(kSrcCopy);
    stretch.u16(0);  // DIB_RGB_COLORS
    for (int v : {h, w, 0, 0, h, w, 0, 0})
        stretch.u16(uint32_t(v));
    stretch.b.insert(stretch.b.end(), info.begin(), info.end());

    uint64_t words = 9 + stretchWords + 3;
    uint64_t largest = std::max<uint64_t>(stretchWords, 3);
    for (const auto& r : records) {
        words += r.size() / 2;
        largest = std::max<uint64_t>(largest, r.size() / 2);
    }
    if (words > UINT32_MAX)
        return false;
    Record head;  // META_HEADER: a disk metafile
    head.u16(1);
    head.u16(9);
    head.u16(0x0300);
    head.u32(uint32_t(words));
    head.u16(2);  // objects: the pen and the brush
    head.u32(uint32_t(largest));
    head.u16(0);

    if (!put(out, head.b))
        return false;
    for (const auto& r : records)
        if (!put(out, r))
            return false;
    return put(out, stretch.b) && writeDibRows(image, out) && put(out, eof.b);
}
