extern "C" {
#include <jbig.h>
}

#include <vector>

#include "converter/ImageEncoders.h"

namespace {

struct Sink {
    FILE* out;
    bool ok;
};

// The library's callback cannot report an error, so the first short write is remembered in the
// sink and later data is dropped.
void writeData(unsigned char* start, size_t length, void* file) {
    Sink* sink = static_cast<Sink*>(file);
    if (sink->ok && fwrite(start, 1, length, sink->out) != length)
        sink->ok = false;
}

}  // namespace

bool encodeJbig(const ImagingImage& image, FILE* out) {
    if (!image.valid() || !image.indexed() || image.bits() != 1)
        return false;
    // JBIG sets a bit for black; the image's own palette says which index is dark.
    const size_t lineBytes = (size_t(image.width()) + 7) / 8;
    std::vector<uint8_t> plane(lineBytes * size_t(image.height()), 0);
    bool dark[2];
    for (int i = 0; i < 2; ++i) {
        ImagingColor c = size_t(i) < image.palette.size() ? image.palette[size_t(i)] : ImagingColor{};
        // Deciding by luma makes either palette order come out right; a missing entry counts as
        // black.
        dark[i] = imagingLuma(c.r, c.g, c.b) < 128;
    }
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* s = image.row(y);
        uint8_t* d = plane.data() + size_t(y) * lineBytes;
        // Pixels are packed from the highest bit down: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < image.width(); ++x)
            if (dark[s[x] & 1])
                d[x / 8] |= uint8_t(0x80 >> (x & 7));
    }
    Sink sink{out, true};
    unsigned char* planes[1] = {plane.data()};
    jbg_enc_state state;
    // The encoder keeps pointers to the plane and the sink, so both must live until jbg_enc_out()
    // has returned.
    jbg_enc_init(&state, (unsigned long)image.width(), (unsigned long)image.height(), 1, planes, writeData, &sink);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return sink.ok;
}
