/*
 * Writes a page as a PNG through libpng: indexed images keep their bit depth and palette, others
 * become 24-bit RGB. The header chunks are set first, then written by png_write_info, then the
 * rows follow from top to bottom. An error inside libpng calls onError, which jumps back to the
 * setjmp in encodePng, where the libpng structures are freed and false is returned.
 */
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

// libpng requires that its error handler does not return, hence the jump.
void onError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void onWarning(png_structp, png_const_charp) {}

}  // namespace

bool encodePng(const ImagingImage& image, FILE* out) {
    if (!image.valid())
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Everything setjmp may return to is made before it.
    std::vector<uint8_t> row(image.indexed() ? packedRowBytes(image) : image.rowBytes());
    std::vector<png_color> palette;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    // Rendered pages are mostly flat colour and long runs: unfiltered rows at a low deflate level
    // come within a few percent of the default's size on text pages, in a quarter of its time.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (image.indexed()) {
        png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), image.bits(),
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // The palette is filled up to the full 2^bits entries, so an index beyond the image's own
        // palette still has a colour: 10 colours at 4 bits give 16 entries, the last six default.
        size_t entries = size_t(1) << image.bits();
        for (size_t i = 0; i < entries; ++i) {
            ImagingColor c = i < image.palette.size() ? image.palette[i] : ImagingColor{};
            palette.push_back({c.r, c.g, c.b});
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    } else {
        png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_set_pHYs(png, info, png_uint_32(std::floor(image.xDpi * 39.37007874015748 + 0.5)),
                 png_uint_32(std::floor(image.yDpi * 39.37007874015748 + 0.5)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // True-colour rows are stored as B, G, R; libpng swaps them in its own copy of the row, so the
    // const_cast below does not let it change the image.
    if (!image.indexed())
        png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y) {
        if (image.indexed()) {
            packIndexedRow(image, y, row.data());
            png_write_row(png, row.data());
        } else {
            png_write_row(png, const_cast<png_bytep>(image.row(y)));
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // This sees write errors up to now; bytes still buffered in the stream are checked when it is
    // flushed, as OutputFile::commit does.
    return !ferror(out);
}
