#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

// Optimised tables and progressive scans make libjpeg keep the coefficients of the whole image (about as
// many bytes as the page's own 24-bit pixels); past this size the page is written in one sequential scan
// with the standard tables, so that a large page stays within twice its bitmap in memory.
constexpr int64_t kWholeImageCodingMaxPixels = int64_t(1) << 24;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void onError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void onMessage(j_common_ptr, int) {}

}  // namespace

bool encodeJpeg(const ImagingImage& image, FILE* out, const JpegOptions& options) {
    if (!image.valid() || image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
        return false;
    const bool grey = image.indexed() && image.isGreyPalette();
    // A colour palette image is written as its colours.
    const int components = grey ? 1 : 3;
    std::vector<uint8_t> row(size_t(image.width()) * size_t(components));

    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = components;
    info.in_color_space = grey ? JCS_GRAYSCALE : image.indexed() ? JCS_RGB : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(options.quality, 1, 100), TRUE);
    const bool wholeImage = int64_t(image.width()) * image.height() <= kWholeImageCodingMaxPixels;
    info.optimize_coding = options.optimiseCoding && wholeImage ? TRUE : FALSE;
    if (options.progressive && wholeImage)
        jpeg_simple_progression(&info);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;  // dots per inch
    info.X_density = UINT16(std::clamp(image.xDpi, 1, 65535));
    info.Y_density = UINT16(std::clamp(image.yDpi, 1, 65535));
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* s = image.row(y);
        JSAMPROW line;
        if (!image.indexed()) {
            line = const_cast<JSAMPROW>(s);
        } else {
            uint8_t* d = row.data();
            for (int x = 0; x < image.width(); ++x) {
                ImagingColor c = s[x] < image.palette.size() ? image.palette[s[x]] : ImagingColor{};
                if (grey) {
                    *d++ = c.r;
                } else {
                    *d++ = c.r;
                    *d++ = c.g;
                    *d++ = c.b;
                }
            }
            line = row.data();
        }
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return !ferror(out);
}
