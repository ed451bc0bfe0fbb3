#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

TIFF* asTiff(void* p) { return static_cast<TIFF*>(p); }

bool isBlackWhite(const ImagingImage& image, bool& whiteIsZero) {
    if (image.bits() != 1 || image.palette.size() < 2)
        return false;
    const ImagingColor black{0, 0, 0}, white{255, 255, 255};
    if (image.palette[0] == black && image.palette[1] == white) {
        whiteIsZero = false;
        return true;
    }
    if (image.palette[0] == white && image.palette[1] == black) {
        whiteIsZero = true;
        return true;
    }
    return false;
}

}  // namespace

bool tiffCompressionFits(const ImagingImage& image, int compression) {
    switch (compression) {
    case TiffCcittRle:
    case TiffCcittGroup3:
    case TiffCcittGroup4: {
        bool whiteIsZero = false;
        return isBlackWhite(image, whiteIsZero);
    }
    case TiffJpegCompression:
        return !image.indexed() || image.isGreyRamp();
    default:
        return true;
    }
}

bool TiffFile::open(int fd) {
    close();
    if (fd < 0)
        return false;
    // libtiff would print its messages; a failed page is reported by its caller.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    TIFF* tiff = TIFFFdOpen(fd, "page.tif", "w");
    if (!tiff) {
        ::close(fd);
        return false;
    }
    tiff_ = tiff;
    pages_ = 0;
    failed_ = false;
    return true;
}

bool TiffFile::addPage(const ImagingImage& image, int compression, int jpegQuality) {
    TIFF* tiff = asTiff(tiff_);
    if (!tiff || !image.valid() || !tiffCompressionFits(image, compression))
        return false;
    bool whiteIsZero = false;
    const bool bilevel = isBlackWhite(image, whiteIsZero);
    const bool greyRamp = image.isGreyRamp();
    const int bits = image.indexed() ? image.bits() : 8;
    const int samples = image.indexed() ? 1 : 3;

    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(image.xDpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(image.yDpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const bool jpeg = compression == TiffJpegCompression;
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(jpeg ? COMPRESSION_JPEG : compression));

    std::vector<uint16_t> map;
    if (!image.indexed()) {
        if (jpeg) {
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        }
    } else if (bilevel) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, whiteIsZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    } else if (greyRamp) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        size_t entries = size_t(1) << bits;
        map.assign(entries * 3, 0);
        for (size_t i = 0; i < entries && i < image.palette.size(); ++i) {
            map[i] = uint16_t(image.palette[i].r * 257);
            map[entries + i] = uint16_t(image.palette[i].g * 257);
            map[2 * entries + i] = uint16_t(image.palette[i].b * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (jpeg)
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, std::clamp(jpegQuality, 1, 100));
    if (compression == TiffLzw)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    const size_t lineBytes = size_t(TIFFScanlineSize(tiff));
    std::vector<uint8_t> line(std::max(lineBytes, image.indexed() ? packedRowBytes(image) : image.rowBytes()));
    bool ok = lineBytes > 0;
    for (int y = 0; ok && y < image.height(); ++y) {
        if (image.indexed()) {
            packIndexedRow(image, y, line.data());
        } else {
            const uint8_t* s = image.row(y);
            uint8_t* d = line.data();
            for (int x = 0; x < image.width(); ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        ok = TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    if (!ok) {
        failed_ = true;
        return false;
    }
    ++pages_;
    return true;
}

bool TiffFile::close() {
    if (!tiff_)
        return !failed_;
    TIFF* tiff = asTiff(tiff_);
    tiff_ = nullptr;
    bool ok = TIFFFlush(tiff) == 1 || pages_ == 0;
    TIFFClose(tiff);
    return ok && !failed_ && pages_ > 0;
}
