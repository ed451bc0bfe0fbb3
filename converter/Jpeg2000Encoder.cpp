// JPEG 2000 through OpenJPEG, tile by tile, so that only one tile of samples is ever held beside the page.
// A JP2 file is our own box structure around OpenJPEG's code stream.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

constexpr int kTileSize = 1024;
constexpr int kMaxResolutions = 6;

// The code stream's own offsets start at its first byte, wherever the JP2 boxes put it in the file.
struct StreamTarget {
    FILE* out;
    off_t base;
};

// A short write is reported as the all-ones value, which OpenJPEG takes for failure.
OPJ_SIZE_T writeStream(void* buffer, OPJ_SIZE_T bytes, void* user) {
    return fwrite(buffer, 1, bytes, static_cast<StreamTarget*>(user)->out) == bytes ? bytes : OPJ_SIZE_T(-1);
}

OPJ_OFF_T skipStream(OPJ_OFF_T bytes, void* user) {
    return fseeko(static_cast<StreamTarget*>(user)->out, bytes, SEEK_CUR) == 0 ? bytes : -1;
}

// Positions arrive counted from the start of the code stream; base moves them past the boxes.
OPJ_BOOL seekStream(OPJ_OFF_T position, void* user) {
    StreamTarget* target = static_cast<StreamTarget*>(user);
    return fseeko(target->out, target->base + position, SEEK_SET) == 0;
}

// JP2 fields are big-endian. Only the low 16 bits of the value are kept.
void be16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void be32(std::vector<uint8_t>& b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

// The length counts the 8 bytes of length and type as well: the 14 bytes of ihdr content give 22.
// The type must have four characters.
void box(std::vector<uint8_t>& b, const char* type, const std::vector<uint8_t>& content) {
    be32(b, uint32_t(8 + content.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), content.begin(), content.end());
}

// The JP2 boxes before the code stream: signature, file type, and the header with the image size, the
// colour space and the display resolution (which OpenJPEG's own JP2 writer leaves out). The code stream
// box that follows runs to the end of the file (length 0), so nothing has to be patched afterwards.
std::vector<uint8_t> jp2Boxes(const ImagingImage& image, int components) {
    // Boxes nest, and a box needs its length first, so inner boxes are finished before the outer
    // one is built: resd goes into res, then ihdr, colr and res go into jp2h.
    std::vector<uint8_t> b, content, header;
    box(b, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    content = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
    box(b, "ftyp", content);
    content.clear();
    be32(content, uint32_t(image.height()));
    be32(content, uint32_t(image.width()));
    be16(content, uint32_t(components));
    content.insert(content.end(), {7, 7, 0, 0});  // 8-bit unsigned, JPEG 2000, colour space known, no IPR
    box(header, "ihdr", content);
    content = {1, 0, 0};  // enumerated colour space
    be32(content, components == 1 ? 17 : 16);  // greyscale or sRGB
    box(header, "colr", content);
    content.clear();
    // The resolution box counts pixels per metre as 16-bit fractions: 96 dpi is 3779.5, stored as
    // 3780 over 1. The clamp keeps the numerator within its field and above zero.
    auto perMetre = [](int dpi) { return uint32_t(std::clamp(std::lround(dpi * 39.37007874015748), 1L, 65535L)); };
    be16(content, perMetre(image.yDpi));
    be16(content, 1);
    be16(content, perMetre(image.xDpi));
    be16(content, 1);
    content.insert(content.end(), {0, 0});
    std::vector<uint8_t> resolution;
    box(resolution, "resd", content);
    box(header, "res ", resolution);
    box(b, "jp2h", header);
    be32(b, 0);
    b.insert(b.end(), {'j', 'p', '2', 'c'});
    return b;
}

// Stands in for the message handlers; failures reach the caller through the return values alone.
void quiet(const char*, void*) {}

}  // namespace

// Writes the boxes if a JP2 file is wanted, then starts the codec, hands over the tiles in order
// and ends the code stream. Once a step fails, `ok` skips the remaining ones, while the clean-up
// at the end still runs. False may leave a partial file in `out`.
bool encodeJpeg2000(const ImagingImage& image, FILE* out, bool jp2File, int quality) {
    if (!image.valid())
        return false;
    // An indexed image with grey entries needs one component; 24-bit pixels take three, even if
    // they happen to be grey.
    const bool grey = image.indexed() && image.isGreyPalette();
    const int components = grey ? 1 : 3;
    const int w = image.width(), h = image.height();

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    quality = std::clamp(quality, 1, 100);
    if (quality >= 100) {
        parameters.tcp_rates[0] = 0;  // lossless, reversible wavelet
        parameters.irreversible = 0;
    } else {
        // Quality 99 keeps about half the raw size; quality 1 about a fortieth.
        parameters.tcp_rates[0] = float(1.0 + (100 - quality) / 2.5);
        // The rate is a compression ratio: quality 75 asks for 1 + 25 / 2.5 = 11 to 1, with the
        // lossy wavelet.
        parameters.irreversible = 1;
    }
    const int tileW = std::min(w, kTileSize), tileH = std::min(h, kTileSize);
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tx0 = 0;
    parameters.cp_ty0 = 0;
    parameters.cp_tdx = tileW;
    parameters.cp_tdy = tileH;
    int resolutions = 1;
    // Each further resolution halves the tile, so the shorter side limits their number: 5 pixels
    // allow 3, as 4 fits and 8 does not, and 1 pixel allows 1. A full tile reaches the maximum of
    // 6.
    while (resolutions < kMaxResolutions && (1 << resolutions) <= std::min(tileW, tileH))
        ++resolutions;
    parameters.numresolution = resolutions;
    // The colour transform works on three components and must be off for grey.
    parameters.tcp_mct = components == 3 ? 1 : 0;

    opj_image_cmptparm_t componentParameters[3] = {};
    for (int c = 0; c < components; ++c) {
        componentParameters[c].dx = 1;
        componentParameters[c].dy = 1;
        componentParameters[c].w = OPJ_UINT32(w);
        componentParameters[c].h = OPJ_UINT32(h);
        componentParameters[c].prec = 8;
        componentParameters[c].sgnd = 0;
    }
    // This form of the image describes the components without allocating samples for the whole
    // page; they come in through opj_write_tile().
    opj_image_t* header = opj_image_tile_create(OPJ_UINT32(components), componentParameters,
                                                grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!header)
        return false;
    header->x0 = 0;
    header->y0 = 0;
    header->x1 = OPJ_UINT32(w);
    header->y1 = OPJ_UINT32(h);

    StreamTarget target{out, 0};
    // Without boxes base stays 0, so a bare code stream has to begin at the start of `out`. With
    // them it begins at the position reached after the boxes, and a failed ftello() shows as a
    // negative base, tested below.
    if (jp2File) {
        std::vector<uint8_t> boxes = jp2Boxes(image, components);
        if (fwrite(boxes.data(), 1, boxes.size(), out) != boxes.size()) {
            opj_image_destroy(header);
            return false;
        }
        target.base = ftello(out);
    }
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
    bool ok = codec && stream && target.base >= 0;
    if (ok) {
        opj_set_error_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_info_handler(codec, quiet, nullptr);
        // The stream only borrows target, a local variable, so no release function is given.
        opj_stream_set_user_data(stream, &target, nullptr);
        opj_stream_set_write_function(stream, writeStream);
        opj_stream_set_skip_function(stream, skipStream);
        opj_stream_set_seek_function(stream, seekStream);
        ok = opj_setup_encoder(codec, &parameters, header) && opj_start_compress(codec, header, stream);
    }
    // Rounded up to take in partial tiles: a width of 2500 needs 3 tiles, the last one 452 wide.
    const int tilesAcross = (w + tileW - 1) / tileW, tilesDown = (h + tileH - 1) / tileH;
    std::vector<uint8_t> tile(size_t(tileW) * size_t(tileH) * size_t(components));
    for (int ty = 0; ok && ty < tilesDown; ++ty)
        for (int tx = 0; ok && tx < tilesAcross; ++tx) {
            const int x0 = tx * tileW, y0 = ty * tileH;
            const int tw = std::min(tileW, w - x0), th = std::min(tileH, h - y0);
            // Planes are packed to the size of the actual tile. A smaller tile at the edge
            // therefore uses only the front of the shared buffer, and the green plane begins at tw
            // * th, not at tileW * tileH.
            const size_t planeSize = size_t(tw) * size_t(th);
            // Samples plane after plane.
            for (int y = 0; y < th; ++y) {
                const uint8_t* s = image.row(y0 + y);
                for (int x = 0; x < tw; ++x) {
                    size_t at = size_t(y) * size_t(tw) + size_t(x);
                    if (image.indexed()) {
                        uint8_t index = s[x0 + x];
                        ImagingColor c = index < image.palette.size() ? image.palette[index] : ImagingColor{};
                        tile[at] = c.r;
                        if (!grey) {
                            tile[planeSize + at] = c.g;
                            tile[2 * planeSize + at] = c.b;
                        }
                    } else {
                        const uint8_t* p = s + size_t(x0 + x) * 3;
                        tile[at] = p[2];
                        tile[planeSize + at] = p[1];
                        tile[2 * planeSize + at] = p[0];
                    }
                }
            }
            // Tiles are numbered row by row from the top left, and the byte count has to match the
            // tile's real size.
            ok = opj_write_tile(codec, OPJ_UINT32(ty * tilesAcross + tx), tile.data(),
                                OPJ_UINT32(planeSize * size_t(components)), stream);
        }
    // Ends the code stream, and makes sense only after every tile was accepted.
    if (ok)
        ok = opj_end_compress(codec, stream);
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(header);
    // ferror() also catches a write error on `out` that no return value above has shown.
    return ok && !ferror(out);
}
