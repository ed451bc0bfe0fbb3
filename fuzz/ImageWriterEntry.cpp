// The image writer's input path: the page in its hand-over form (an in-memory BMP file) through depth
// reduction, grey, rotation, resizing and an encoder, saved to memory.
#include <vector>

#include "converter/ImageWriter.h"
#include "engine/core/Memory.h"
#include "fuzz/FuzzEntry.h"

namespace fuzzentry {

// Header: output type, bit depth, flags (grey 1, multi-page 2, resize 4), rotation (signed, in units of
// 3 degrees), width and height of the resize (units of 4 pixels), quality, compression code; then the BMP.
void imageWriter(const uint8_t* data, size_t size) {
    constexpr size_t header = 8;
    if (size < header) return;
    std::vector<uint8_t> bmp(data + header, data + size);
    auto le32 = [&](size_t at) {
        return at + 4 <= bmp.size() ? int(uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 |
                                           uint32_t(bmp[at + 2]) << 16 | uint32_t(bmp[at + 3]) << 24)
                                    : 0;
    };
    const int flags = data[2];
    contained([&] {
        ImageWriter writer;
        writer.setUp(le32(18), le32(22), data[1], flags & 1, 0, 0xFFFFFF, data[0], nullptr, bmp.data(), bmp.size(),
                     flags & 2);
        writer.setRotation(int8_t(data[3]) * 3);
        if (flags & 4) writer.setSize(data[4] * 4, data[5] * 4);
        writer.setQuality(data[6]);
        writer.setCompression(data[7]);
        writer.save(nullptr);
        writer.close();
    });
}

}  // namespace fuzzentry
