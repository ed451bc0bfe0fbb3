/*
 * Writes images as the pages of one TIFF file through libtiff, over a file descriptor that
 * TiffFile owns. libtiff reaches the descriptor through the callbacks below, which share a Sink
 * holding the descriptor, the last write error and a switch that discards output. open() must
 * succeed before addPage(), and close() finishes the file. After each complete page the file size
 * is noted in goodSize_, so that a page that fails midway can be cut off and the earlier ones
 * kept.
 */
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

TIFF* asTiff(void* p) { return static_cast<TIFF*>(p); }

TiffFile::Sink& sinkOf(thandle_t handle) { return *static_cast<TiffFile::Sink*>(handle); }

tmsize_t readSink(thandle_t handle, void* data, tmsize_t size) {
    TiffFile::Sink& sink = sinkOf(handle);
    ssize_t n;
    // A signal can interrupt the read before any data arrives; that is no error, so it is tried
    // again.
    do
        n = ::read(sink.fd, data, size_t(size));
    while (n < 0 && errno == EINTR);
    return n;
}

tmsize_t writeSink(thandle_t handle, void* data, tmsize_t size) {
    TiffFile::Sink& sink = sinkOf(handle);
    // Claims success without writing, so libtiff can run its closing steps while the file stays
    // unchanged.
    if (sink.muted)
        return size;
    const char* bytes = static_cast<const char*>(data);
    tmsize_t done = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 sets no errno and is recorded as EIO. The error is saved in the sink because later
    // calls may change errno before TiffFile looks at it.
    while (done < size) {
        ssize_t n = ::write(sink.fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink.error = n < 0 ? errno : EIO;
            return -1;
        }
        done += n;
    }
    return size;
}

toff_t seekSink(thandle_t handle, toff_t offset, int whence) {
    off_t at = lseek(sinkOf(handle).fd, off_t(offset), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

toff_t sizeSink(thandle_t handle) {
    struct stat info;
    return fstat(sinkOf(handle).fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

// The descriptor belongs to the TiffFile, which closes it.
int closeSink(thandle_t) { return 0; }

// Returning 0 tells libtiff that the file cannot be memory mapped, so it reads through readSink
// instead.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// True for a 1-bit image whose first two palette entries are pure black and pure white, in either
// order. whiteIsZero is set only when the answer is true.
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

// The CCITT schemes code black and white runs, so they need a two-colour image. JPEG codes sample
// values, not palette indices, so an indexed image passes only when its palette is a grey ramp.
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

// Takes over fd: from here on it is closed by this object, also when opening fails, except that a
// negative one is just refused. The descriptor must be seekable, since lseek has to give a
// starting position.
bool TiffFile::open(int fd) {
    close();
    if (fd < 0)
        return false;
    // libtiff would print its messages; a failed page is reported by its caller.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    sink_ = Sink{};
    sink_.fd = fd;
    pages_ = 0;
    error_ = 0;
    goodSize_ = lseek(fd, 0, SEEK_CUR);
    if (goodSize_ < 0 || !start("w")) {
        ::close(fd);
        sink_.fd = -1;
        return false;
    }
    return true;
}

bool TiffFile::start(const char* mode) {
    // The name is only a label for libtiff. The handle keeps the address of sink_, so this object
    // must not move while a handle is open.
    tiff_ = TIFFClientOpen("page.tif", mode, &sink_, readSink, writeSink, seekSink, closeSink, sizeSink,
                           mapNothing, unmapNothing);
    return tiff_ != nullptr;
}

// libtiff cannot take back a directory it began: the handle is closed with its writes going nowhere, the
// file is cut back to the last complete page, and a new handle appends to what is left.
void TiffFile::dropBrokenPage() {
    // Copied first, because the sink's error is cleared below for the next handle.
    error_ = sink_.error;
    sink_.muted = true;
    TIFFClose(asTiff(tiff_));
    tiff_ = nullptr;
    sink_.muted = false;
    sink_.error = 0;
    // If the file cannot be cut back, tiff_ stays null and each later addPage() returns false.
    if (ftruncate(sink_.fd, off_t(goodSize_)) != 0 || lseek(sink_.fd, off_t(goodSize_), SEEK_SET) < 0)
        return;
    if (pages_ == 0) {
        start("w");
    } else if (lseek(sink_.fd, 0, SEEK_SET) == 0) {
        // libtiff reads the header where the descriptor stands. The cut page is not in the chain of
        // pages: a page is linked from the one before it only once its directory is written.
        start("a");
    }
}

// An image that is not valid or does not suit the compression is refused before libtiff is
// touched, so the file is unaffected. A failure after that goes through dropBrokenPage(), and
// further pages can follow if it gets a new handle.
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
    // Set before the JPEG and predictor tags below: libtiff knows those only once the codec they
    // belong to is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(jpeg ? COMPRESSION_JPEG : compression));

    std::vector<uint16_t> map;
    if (!image.indexed()) {
        if (jpeg) {
            // The file stores YCbCr, while the colour mode lets the rows be passed as RGB and has
            // the codec convert them.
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
        // One block per colour, reds first: with 4 bits there are 16 entries, greens start at 16
        // and blues at 32. Entries beyond a short palette stay 0, which is black.
        map.assign(entries * 3, 0);
        for (size_t i = 0; i < entries && i < image.palette.size(); ++i) {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and
            // 128 becomes 32896.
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
    // Asked for after the size, sample and compression tags, since the default strip height
    // depends on them.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    const size_t lineBytes = size_t(TIFFScanlineSize(tiff));
    // Sized for the larger of libtiff's line and the image's own row, so that neither filling the
    // line nor writing it runs past the end.
    std::vector<uint8_t> line(std::max(lineBytes, image.indexed() ? packedRowBytes(image) : image.rowBytes()));
    bool ok = lineBytes > 0;
    for (int y = 0; ok && y < image.height(); ++y) {
        if (image.indexed()) {
            packIndexedRow(image, y, line.data());
        } else {
            const uint8_t* s = image.row(y);
            uint8_t* d = line.data();
            for (int x = 0; x < image.width(); ++x, s += 3, d += 3) {
                // The image holds blue, green, red; TIFF wants red first.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        ok = TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    if (!ok) {
        dropBrokenPage();
        return false;
    }
    ++pages_;
    // The directory is written, so this size marks the end of the last complete page, the point a
    // later failure cuts back to.
    struct stat info;
    if (fstat(sink_.fd, &info) == 0)
        goodSize_ = info.st_size;
    return true;
}

// True only when the file was finished without error and holds at least one page. A second call
// returns false, as the descriptor is already gone.
bool TiffFile::close() {
    if (sink_.fd < 0)
        return false;
    bool ok = true;
    if (tiff_) {
        TIFF* tiff = asTiff(tiff_);
        tiff_ = nullptr;
        ok = TIFFFlush(tiff) == 1;
        if (!ok)
            error_ = sink_.error;
        sink_.muted = true;  // the pages are complete; nothing more is to be written
        TIFFClose(tiff);
        sink_.muted = false;
        // Whatever a failed flush left after the last page goes.
        if (!ok)
            ok = ftruncate(sink_.fd, off_t(goodSize_)) == 0;
    }
    // ::close stands first in the condition so that it runs even after an earlier failure, whose
    // error code is then kept.
    if (::close(sink_.fd) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    sink_.fd = -1;
    return ok && pages_ > 0;
}
