// MNG written chunk by chunk: the signature, MHDR, one embedded PNG image (IHDR, pHYs, IDAT, IEND), MEND.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

// Appends the value with its most significant byte first, the order of MNG and PNG integers: 300
// becomes 00 00 01 2C.
void be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

// Builds the whole chunk in memory so that it goes out in one write: data length, four type
// letters, data, checksum. The type must have at least four characters; empty data still gives a
// 12-byte chunk.
bool writeChunk(FILE* out, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    be32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so the first four bytes are
    // skipped.
    uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
    be32(chunk, uint32_t(crc));
    return fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
}

}  // namespace

bool encodeMng(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    static const uint8_t signature[8] = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (fwrite(signature, 1, 8, out) != 8)
        return false;
    const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
    std::vector<uint8_t> d;
    // Frame size, 1 tick per second, one layer, one frame, play time 1, simplicity profile "valid".
    for (uint32_t v : {w, h, 1u, 1u, 1u, 1u, 1u})
        be32(d, v);
    if (!writeChunk(out, "MHDR", d))
        return false;
    d.clear();
    be32(d, w);
    be32(d, h);
    d.insert(d.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, not interlaced
    if (!writeChunk(out, "IHDR", d))
        return false;
    d.clear();
    // Dots per inch become pixels per metre, rounded to nearest: 96 dpi gives 3779.53, stored as
    // 3780.
    be32(d, uint32_t(std::floor(image.xDpi * 39.37007874015748 + 0.5)));
    be32(d, uint32_t(std::floor(image.yDpi * 39.37007874015748 + 0.5)));
    d.push_back(1);  // per metre
    if (!writeChunk(out, "pHYs", d))
        return false;

    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    // A row is one filter byte followed by three bytes per pixel.
    std::vector<uint8_t> line(size_t(w) * 3 + 1), buffer(1 << 16);
    bool ok = true;
    // Runs deflate until it leaves room in the buffer, which shows that it has taken the whole
    // input. Each non-empty buffer becomes an IDAT chunk of at most 65536 bytes. With Z_NO_FLUSH
    // zlib may hold a row back, so a call can write nothing.
    auto drain = [&](int flush) {
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR) {
                ok = false;
                return;
            }
            size_t produced = buffer.size() - z.avail_out;
            if (produced && !writeChunk(out, "IDAT", std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(produced)))) {
                ok = false;
                return;
            }
        } while (z.avail_out == 0);
    };
    for (uint32_t y = 0; ok && y < h; ++y) {
        line[0] = 0;  // filter type none
        uint8_t* p = line.data() + 1;
        for (uint32_t x = 0; x < w; ++x, p += 3) {
            ImagingColor c = image.pixel(int(x), int(y));
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
        z.next_in = line.data();
        z.avail_in = uInt(line.size());
        drain(Z_NO_FLUSH);
    }
    // Finishing pushes out what zlib still holds and ends the stream; without it the image data
    // would be cut short.
    if (ok)
        drain(Z_FINISH);
    // Failures in the row loop clear ok instead of returning, so the zlib state is released on
    // those paths too.
    deflateEnd(&z);
    d.clear();
    return ok && writeChunk(out, "IEND", d) && writeChunk(out, "MEND", d);
}
