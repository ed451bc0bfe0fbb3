// Hand-written writers for the simple raster formats: TGA, PCX and DCX, WBMP, PGX, PNM, Sun raster and SKA.
#include <algorithm>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

// Collects header and palette bytes before they are written. Multi-byte values are cut to the
// width of the method, so callers check or clamp their ranges first.
struct Bytes {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    void le16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void le32(uint32_t v) {
        le16(v & 0xFFFF);
        le16(v >> 16);
    }
    void be32(uint32_t v) {
        u8(v >> 24);
        u8(v >> 16);
        u8(v >> 8);
        u8(v);
    }
    void text(const char* s) {
        while (*s)
            u8(uint8_t(*s++));
    }
    // Empties the buffer whether or not the write worked, so the same object can be filled again;
    // writePcx does this for the palette after the rows.
    bool flush(FILE* out) {
        bool ok = b.empty() || fwrite(b.data(), 1, b.size(), out) == b.size();
        b.clear();
        return ok;
    }
};

// An index past the end of the palette gives the default colour, which lets callers write a fixed
// number of entries from a shorter palette.
ImagingColor entry(const ImagingImage& image, size_t i) {
    return i < image.palette.size() ? image.palette[i] : ImagingColor{};
}

// The row holds one palette index per pixel for indexed images and B, G, R triples otherwise, so
// red is at offset 2.
uint8_t greyOf(const ImagingImage& image, const uint8_t* row, int x) {
    if (image.indexed()) {
        ImagingColor c = entry(image, row[x]);
        return imagingLuma(c.r, c.g, c.b);
    }
    return imagingLuma(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
}

// One row as R, G, B bytes.
void rgbRow(const ImagingImage& image, int y, uint8_t* out) {
    const uint8_t* s = image.row(y);
    for (int x = 0; x < image.width(); ++x, out += 3) {
        if (image.indexed()) {
            ImagingColor c = entry(image, s[x]);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        } else {
            out[0] = s[3 * x + 2];
            out[1] = s[3 * x + 1];
            out[2] = s[3 * x];
        }
    }
}

// Whether the pixel is light (a set bit in the formats where 1 is white).
bool isLight(const ImagingImage& image, const uint8_t* row, int x) { return greyOf(image, row, x) >= 128; }

// A run of up to 63 equal bytes becomes a count byte, 0xC0 plus the length, and the value. A lone
// byte below 0xC0 stands for itself, but one from 0xC0 up needs a count of 1, or a reader would
// take it for a count. So 05 05 05 C1 07 becomes C3 05 C1 C1 07.
void pcxRunLength(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 63 && data[i + run] == data[i])
            ++run;
        if (run > 1 || data[i] >= 0xC0)
            out.push_back(uint8_t(0xC0 | run));
        out.push_back(data[i]);
        i += run;
    }
}

// A PCX image: 24 bits as three 8-bit planes, 8 bits as one plane with a 256-entry palette after the rows,
// 4 bits as four 1-bit planes and 1 bit as one plane, both with the palette in the header.
bool writePcx(const ImagingImage& image, FILE* out) {
    if (!image.valid() || image.width() > 65535 || image.height() > 65535)
        return false;
    const int bits = image.indexed() ? image.bits() : 24;
    const int planes = bits == 24 ? 3 : bits == 4 ? 4 : 1;
    const int planeBits = bits == 24 || bits == 8 ? 8 : 1;
    // Bytes for one plane of one row, rounded up to whole bytes and then to an even number: 17
    // pixels at 1 bit need 3 bytes and take 4.
    uint32_t lineBytes = (uint32_t(image.width()) * uint32_t(planeBits) + 7) / 8;
    lineBytes += lineBytes & 1;  // each plane line holds an even number of bytes
    Bytes h;
    h.u8(10);
    h.u8(5);
    h.u8(1);
    h.u8(uint32_t(planeBits));
    h.le16(0);
    h.le16(0);
    // The header stores the last column and row, not the size, so a width of 640 is written as
    // 639.
    h.le16(uint32_t(image.width() - 1));
    h.le16(uint32_t(image.height() - 1));
    h.le16(uint32_t(std::clamp(image.xDpi, 0, 65535)));
    h.le16(uint32_t(std::clamp(image.yDpi, 0, 65535)));
    // The header has 16 palette slots whatever the depth; 8-bit and 24-bit images fill them with
    // the default colour.
    for (size_t i = 0; i < 16; ++i) {
        ImagingColor c = bits <= 4 ? entry(image, i) : ImagingColor{};
        h.u8(c.r);
        h.u8(c.g);
        h.u8(c.b);
    }
    h.u8(0);
    h.u8(uint32_t(planes));
    h.le16(lineBytes);
    h.le16(1);  // colour palette
    h.le16(0);
    h.le16(0);
    // Pads the fields written so far to the fixed header size of 128 bytes, where the rows begin.
    h.b.resize(128, 0);
    if (!h.flush(out))
        return false;

    // Holds the planes of one row one after another; plane p starts at p * lineBytes.
    std::vector<uint8_t> line(size_t(lineBytes) * planes), encoded;
    std::vector<uint8_t> rgb(size_t(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        // The bit planes are built by setting bits, so the previous row must be cleared first;
        // this also zeroes the padding.
        std::fill(line.begin(), line.end(), 0);
        const uint8_t* s = image.row(y);
        if (bits == 24) {
            rgbRow(image, y, rgb.data());
            for (int p = 0; p < 3; ++p)
                for (int x = 0; x < image.width(); ++x)
                    line[size_t(p) * lineBytes + size_t(x)] = rgb[size_t(x) * 3 + size_t(p)];
        } else if (bits == 8) {
            std::copy(s, s + image.width(), line.begin());
        } else {
            // Plane p takes bit p of each index, with the leftmost pixel in the highest bit. Index
            // 5 at x = 9 sets 0x40 in byte 1 of planes 0 and 2.
            for (int x = 0; x < image.width(); ++x)
                for (int p = 0; p < planes; ++p)
                    if ((s[x] >> p) & 1)
                        line[size_t(p) * lineBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
        }
        encoded.clear();
        // Planes are encoded separately, so that no run crosses from one plane line into the next.
        for (int p = 0; p < planes; ++p)
            pcxRunLength(line.data() + size_t(p) * lineBytes, lineBytes, encoded);
        if (fwrite(encoded.data(), 1, encoded.size(), out) != encoded.size())
            return false;
    }
    // The 256-colour palette follows the rows, introduced by a marker byte of 12; together they
    // take 769 bytes.
    if (bits == 8) {
        h.u8(12);
        for (size_t i = 0; i < 256; ++i) {
            ImagingColor c = entry(image, i);
            h.u8(c.r);
            h.u8(c.g);
            h.u8(c.b);
        }
        return h.flush(out);
    }
    return true;
}

}  // namespace

bool encodeTga(const ImagingImage& image, FILE* out) {
    if (!image.valid() || image.width() > 65535 || image.height() > 65535)
        return false;
    // When isGreyRamp() holds, the index bytes are written as grey levels and no colour map is
    // needed. Other indexed images get a map.
    const bool grey = image.isGreyRamp();
    const bool mapped = image.indexed() && !grey;
    Bytes h;
    h.u8(0);                        // no identification field
    h.u8(mapped ? 1 : 0);           // colour map present
    h.u8(mapped ? 1 : grey ? 3 : 2); // colour-mapped, grey or true colour, uncompressed
    h.le16(0);
    // Indexed pixels take a whole byte here even at 1 or 4 bits, so the map has 256 entries,
    // padded with the default colour.
    h.le16(mapped ? 256 : 0);
    h.u8(mapped ? 24 : 0);
    h.le16(0);
    h.le16(0);
    h.le16(uint32_t(image.width()));
    h.le16(uint32_t(image.height()));
    h.u8(image.indexed() ? 8 : 24);
    h.u8(0x20);  // top row first
    if (mapped)
        for (size_t i = 0; i < 256; ++i) {
            ImagingColor c = entry(image, i);
            h.u8(c.b);
            h.u8(c.g);
            h.u8(c.r);
        }
    if (!h.flush(out))
        return false;
    // The stored rows already have the file's layout, one byte per index or B, G, R, and go out
    // unconverted.
    for (int y = 0; y < image.height(); ++y)
        if (fwrite(image.row(y), 1, image.rowBytes(), out) != image.rowBytes())
            return false;
    return true;
}

bool encodePcx(const ImagingImage& image, FILE* out) { return writePcx(image, out); }

bool encodeDcx(const ImagingImage& image, FILE* out) {
    // The page table has room for 1024 pages and ends with a zero offset.
    Bytes h;
    h.le32(987654321);
    // The first table entry is the page's offset from the start of the file: 4 bytes of identifier
    // and 1025 offsets of 4 bytes, 4104 in all. The resize below fills the other entries with
    // zeros, so the second one ends the table.
    h.le32(4 + 1025 * 4);
    h.b.resize(4 + 1025 * 4, 0);
    return h.flush(out) && writePcx(image, out);
}

bool encodeWbmp(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    Bytes h;
    h.u8(0);
    h.u8(0);
    // Sizes are written in groups of 7 bits, highest group first, with the top bit set on all but
    // the last. The groups are collected lowest first and then written backwards: 300 gives 0x2C
    // and 0x02, written as 82 2C. Five groups are enough for 32 bits.
    for (uint32_t v : {uint32_t(image.width()), uint32_t(image.height())}) {
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = uint8_t(v & 0x7F);
            v >>= 7;
        } while (v);
        while (n--)
            h.u8(groups[n] | (n ? 0x80 : 0));
    }
    if (!h.flush(out))
        return false;
    std::vector<uint8_t> line((size_t(image.width()) + 7) / 8);
    for (int y = 0; y < image.height(); ++y) {
        // Light pixels only set bits, so the line starts out dark and its padding zero.
        std::fill(line.begin(), line.end(), 0);
        const uint8_t* s = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            if (isLight(image, s, x))
                line[size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
        if (fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

bool encodePgx(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    // Declares one component of unsigned 8-bit samples; colour images are therefore reduced to
    // their lightness by greyOf.
    if (fprintf(out, "PG ML +8 %d %d\n", image.width(), image.height()) < 0)
        return false;
    std::vector<uint8_t> line(size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* s = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            line[size_t(x)] = greyOf(image, s, x);
        if (fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

bool encodePnm(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    // A grey palette gives a P5 file with one byte per pixel, for which the red component is
    // enough; everything else becomes P6 with R, G, B triples.
    const bool grey = image.indexed() && image.isGreyPalette();
    if (fprintf(out, "P%d\n%d %d\n255\n", grey ? 5 : 6, image.width(), image.height()) < 0)
        return false;
    std::vector<uint8_t> line(size_t(image.width()) * (grey ? 1 : 3));
    for (int y = 0; y < image.height(); ++y) {
        if (grey) {
            const uint8_t* s = image.row(y);
            for (int x = 0; x < image.width(); ++x)
                line[size_t(x)] = entry(image, s[x]).r;
        } else {
            rgbRow(image, y, line.data());
        }
        if (fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

bool encodeRas(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    // Depth 1 (no colour map, a set bit is black), 8 (with a colour map) or 24 (B, G, R); rows padded to
    // 16 bits. A 1-bit image other than black and white keeps only the lightness of its two colours.
    const int depth = !image.indexed() ? 24 : image.bits() == 1 ? 1 : 8;
    // The colour map follows the image's own depth although pixels take a byte: 4 bits give 16
    // entries and a map of 48 bytes.
    const uint32_t entries = depth == 8 ? 1u << image.bits() : 0;
    // Computed in 64 bits so that the check against the header's 32-bit length field sees the true
    // size. Three pixels at 24 bits take 9 bytes, padded to 10.
    uint64_t lineBytes = (uint64_t(image.width()) * uint64_t(depth) + 15) / 16 * 2;
    uint64_t length = lineBytes * uint64_t(image.height());
    if (length > UINT32_MAX)
        return false;
    Bytes h;
    h.be32(0x59A66A95);
    h.be32(uint32_t(image.width()));
    h.be32(uint32_t(image.height()));
    h.be32(uint32_t(depth));
    h.be32(uint32_t(length));
    h.be32(1);  // standard type
    h.be32(entries ? 1 : 0);
    h.be32(entries * 3);
    // The map is stored by component: all the reds, then the greens, then the blues.
    for (int k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < entries; ++i) {
            ImagingColor c = entry(image, i);
            h.u8(k == 0 ? c.r : k == 1 ? c.g : c.b);
        }
    if (!h.flush(out))
        return false;
    std::vector<uint8_t> line{};
    line.resize(size_t(lineBytes));
    for (int y = 0; y < image.height(); ++y) {
        std::fill(line.begin(), line.end(), 0);
        const uint8_t* s = image.row(y);
        // Rows of 24 or 8 bits are copied as stored, leaving the padding zero. At depth 1 the dark
        // pixels set bits, the reverse of encodeWbmp.
        if (depth == 24)
            std::copy(s, s + image.rowBytes(), line.begin());
        else if (depth == 8)
            std::copy(s, s + image.width(), line.begin());
        else
            for (int x = 0; x < image.width(); ++x)
                if (!isLight(image, s, x))
                    line[size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
        if (fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

// SKA: a 9-byte header (width and height as 16-bit little-endian values, the bit depth as a power of two,
// four reserved bytes), the palette as R, G, B triples of 2^bits entries, then the rows top first, packed
// at that depth. Indexed images of 4 or 8 bits only.
bool encodeSka(const ImagingImage& image, FILE* out) {
    if (!image.valid() || !image.indexed() || image.bits() < 4 || image.width() > 65535 || image.height() > 65535)
        return false;
    Bytes h;
    h.le16(uint32_t(image.width()));
    h.le16(uint32_t(image.height()));
    // The exponent of the depth: 2^3 = 8 or 2^2 = 4.
    h.u8(image.bits() == 8 ? 3 : 2);
    h.le32(0);
    for (size_t i = 0; i < (size_t(1) << image.bits()); ++i) {
        ImagingColor c = entry(image, i);
        h.u8(c.r);
        h.u8(c.g);
        h.u8(c.b);
    }
    if (!h.flush(out))
        return false;
    // The image keeps one index per byte, so rows are packed to the declared depth before writing.
    std::vector<uint8_t> line(packedRowBytes(image));
    for (int y = 0; y < image.height(); ++y) {
        packIndexedRow(image, y, line.data());
        if (fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}
