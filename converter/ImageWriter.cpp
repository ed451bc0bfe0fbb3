/*
 * Turns a page bitmap into a file, or into a memory buffer when no file name is set. setUp and the
 * setters fix type, depth, greyness, resolution, rotation and size; save then picks the TIFF,
 * metafile or raster path, and each path loads the bitmap afresh before changing it. Raster and
 * metafile pages end in encodeTo, which commits its output after the encoder succeeds and discards
 * it otherwise. A multi-page TIFF instead stays open between save calls, and close must run to
 * complete it. Failures leave their text in failure_, which save clears first.
 */
#include "converter/ImageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "converter/ColourQuantizer.h"
#include "converter/ImageEncoders.h"
#include "converter/ImagingImage.h"
#include "converter/OutputFile.h"

namespace {

// Front-end compression codes.
constexpr int kCodeNone = 0, kCodeLzw = 1, kCodeJpeg = 2, kCodePackBits = 3, kCodeG3 = 5, kCodeRle = 6;

// The metafile frame is measured on a reference display of 96 pixels per inch, as a screen would give it.
constexpr double kReferenceMmPerPixel = 25.4 / 96.0;

// Byte by byte, so the result is little-endian on any host and p needs no alignment.
void writeLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Inches to metres, rounded to the nearest whole number: 96 dpi gives 3779.53 and so 3780, 72 dpi
// gives 2835.
int32_t pixelsPerMetre(int dpi) { return int32_t(std::floor(dpi * 39.37007874015748 + 0.5)); }

ImagingColor colourOf(uint32_t rgb) { return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)}; }

}  // namespace

ImageWriter::ImageWriter() = default;

// Completes a multi-page TIFF that is still open. The result is lost here, so a caller that needs
// it calls close first; the second call then finds no tiffFile_ and does nothing.
ImageWriter::~ImageWriter() { close(); }

// The bitmap is kept by pointer, not copied: it must outlive the last save, and the resolution
// fields of its header are overwritten in place.
int ImageWriter::setUp(int width, int height, int bitDepth, int grey, int flag, uint32_t background,
                       int outputType, const char* fileName, uint8_t* bmp, size_t bmpSize, int multiPage) {
    width_ = width;
    height_ = height;
    grey_ = grey != 0;
    flag_ = flag != 0;
    multiPage_ = multiPage != 0;
    background_ = background;
    outputType_ = outputType >= 1 && outputType <= 22 ? outputType : OutputBmp;
    bmp_ = bmp;
    bmpSize_ = bmpSize;

    int bits = bitDepth;
    // Any depth other than 1, 4 or 8 means the default, so 16 becomes 24, or 8 for GIF. The switch
    // below then overrides depths that a format does not take.
    if (bits != 1 && bits != 4 && bits != 8)
        bits = outputType_ == OutputGif ? 8 : 24;
    switch (outputType_) {
    case OutputJpeg:
    case OutputJp2:
    case OutputJpc:
    case OutputPnm:
    case OutputRas:
        bits = grey_ ? 8 : 24;
        break;
    case OutputWbmp:
    case OutputJbig:
        bits = 1;
        break;
    case OutputMng:
        bits = 24;
        break;
    case OutputTga:
        bits = bits == 8 ? 8 : 24;
        break;
    case OutputSka:
        // 1 becomes 4, and the default 24 becomes 8.
        bits = std::clamp(bits, 4, 8);
        break;
    case OutputPgx:
        // Set here whatever the caller passed, because saveRaster relies on greyStep for this type
        // and greyStep does nothing without grey_.
        grey_ = true;
        bits = 8;
        break;
    default:
        break;
    }
    // GIF at the default depth is quantized like any 8-bit page: GIF has no true-colour form.
    sourceBits_ = 24;
    // 0 stands for true colour: reduce leaves such a page alone and saveTiff counts it as 24 bits.
    targetBits_ = bits == 1 || bits == 4 || bits == 8 ? bits : 0;

    // A null or empty name keeps the earlier one. If none was ever set, fileName_ stays empty and
    // the output goes to memory.
    if (fileName && *fileName)
        fileName_ = fileName;
    writeHeaderDpi();
    return 1;
}

void ImageWriter::setQuality(int quality) { quality_ = std::clamp(quality, 1, 100); }

void ImageWriter::setXDpi(int dpi) {
    xDpi_ = std::max(dpi, 72);
    writeHeaderDpi();
}

void ImageWriter::setYDpi(int dpi) {
    yDpi_ = std::max(dpi, 72);
    writeHeaderDpi();
}

// Runs after setUp and after each resolution change, so the setters may be called before or after
// the bitmap is known. 54 bytes are the BMP file header (14) and information header (40); offsets
// 38 and 42 hold the horizontal and vertical pixels per metre.
void ImageWriter::writeHeaderDpi() {
    if (!bmp_ || bmpSize_ < 54)
        return;
    writeLe32(bmp_ + 38, uint32_t(pixelsPerMetre(xDpi_)));
    writeLe32(bmp_ + 42, uint32_t(pixelsPerMetre(yDpi_)));
}

// Brings any angle into 0..359: 450 gives 90, -90 gives 270, and -360 gives 0 rather than 360. The
// 64-bit step keeps the magnitude of the smallest int from overflowing.
void ImageWriter::setRotation(int degrees) {
    int64_t magnitude = std::abs(int64_t(degrees)) % 360;
    rotation_ = int(degrees < 0 && magnitude ? 360 - magnitude : magnitude);
}

// A value of 0 or below leaves that side as it was; resize acts once both sides are set.
void ImageWriter::setSize(int width, int height) {
    if (width > 0)
        outWidth_ = width;
    if (height > 0)
        outHeight_ = height;
}

// Empty until an output without a file name has been made. Pages of a multi-page TIFF in memory
// show up here after close, not after each save.
const std::vector<uint8_t>& ImageWriter::encoded() const {
    static const std::vector<uint8_t> none;
    return memory_ ? memory_->bytes() : none;
}

// Counts pages of the open multi-page file, so it falls back to 0 after close and stays 0 for
// single-page TIFFs.
int ImageWriter::tiffPages() const { return tiffFile_ ? tiffFile_->pages() : 0; }

// Starting from the source bitmap each time keeps rotation, resizing and colour loss from adding
// up over several saves. The resolution comes from the setters.
ImagingImage ImageWriter::loadPage() const {
    ImagingImage image = ImagingImage::fromBmp(bmp_, bmpSize_);
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;
    return image;
}

void ImageWriter::greyStep(ImagingImage& image) const {
    if (grey_)
        image = imagingToGrey(image);
}

// Colour reduction to targetBits: the palette is computed from the image as it is at this point.
void ImageWriter::reduce(ImagingImage& image) const {
    if (targetBits_ != 1 && targetBits_ != 4 && targetBits_ != 8)
        return;
    // Grey comes before the palette so that the palette is built from greys. One bit skips this
    // step and passes no palette.
    if (grey_ && targetBits_ != 1)
        image = imagingToGrey(image);
    std::vector<ImagingColor> palette;
    if (targetBits_ == 4)
        palette = ColourQuantizer(16, 8).palette(image);
    else if (targetBits_ == 8)
        palette = ColourQuantizer(256, 7).palette(image);
    image = imagingDecreaseBpp(image, targetBits_, targetBits_ == 1 ? nullptr : &palette);
}

// Quarter turns have their own path. Other angles leave uncovered corners, for which the
// background colour is handed over.
void ImageWriter::rotate(ImagingImage& image) const {
    switch (rotation_) {
    case 0:
        break;
    case 90:
        image = imagingRotateQuarters(image, 1);
        break;
    case 180:
        image = imagingRotateQuarters(image, 2);
        break;
    case 270:
        image = imagingRotateQuarters(image, 3);
        break;
    default:
        image = imagingRotateAngle(image, rotation_, colourOf(background_));
        break;
    }
}

// Callers rotate first, so the requested size is that of the turned page: 800x600 turned by 90
// degrees already matches a request for 600x800 and is not resampled.
void ImageWriter::resize(ImagingImage& image) const {
    if (outWidth_ > 0 && outHeight_ > 0 && (outWidth_ != image.width() || outHeight_ != image.height()))
        image = imagingResample(image, outWidth_, outHeight_);
}

// Answers false so that callers can record the reason and return in one expression, as in
// "commit() || fail(...)". An error of 0 means the system gave no reason, and the text in
// otherwise is used.
bool ImageWriter::fail(int error, const char* otherwise) {
    failure_ = error ? std::strerror(error) : otherwise;
    return false;
}

// An empty path selects a new memory output, which replaces the previous one and stays in memory_
// for encoded(). A named file belongs to the local object and ends with this call.
bool ImageWriter::encodeTo(const std::string& path, int type, const ImagingImage& image) {
    OutputFile own;
    OutputFile* target = &own;
    if (path.empty()) {
        memory_ = std::make_unique<OutputFile>();
        target = memory_.get();
        if (!target->openMemory())
            return fail(target->error(), "cannot open the output");
    } else if (!target->openFile(path)) {
        return fail(target->error(), "cannot open the output");
    }
    FILE* out = target->stream();
    if (!out)
        return fail(target->error(), "cannot open the output");
    // A write that fails inside an encoder leaves its reason in errno.
    errno = 0;
    bool ok = false;
    switch (type) {
    case OutputGif: ok = encodeGif(image, out); break;
    case OutputJpeg: ok = encodeJpeg(image, out, {quality_, true, true}); break;
    case OutputPng: ok = encodePng(image, out); break;
    case OutputIco: ok = encodeIco(image, out); break;
    case OutputTga: ok = encodeTga(image, out); break;
    case OutputPcx: ok = encodePcx(image, out); break;
    case OutputWbmp: ok = encodeWbmp(image, out); break;
    case OutputJp2: ok = encodeJpeg2000(image, out, true, quality_); break;
    case OutputJpc: ok = encodeJpeg2000(image, out, false, quality_); break;
    case OutputPgx: ok = encodePgx(image, out); break;
    case OutputPnm: ok = encodePnm(image, out); break;
    case OutputRas: ok = encodeRas(image, out); break;
    case OutputJbig: ok = encodeJbig(image, out); break;
    case OutputMng: ok = encodeMng(image, out); break;
    case OutputSka: ok = encodeSka(image, out); break;
    case OutputDcx: ok = encodeDcx(image, out); break;
    case OutputEmf: {
        // Hundredths of a millimetre from the pixel count, independent of the page's dpi: 960
        // pixels give 960 * 25.4 / 96 * 100 = 25400, that is 254 mm.
        int right = int(std::lround(image.width() * kReferenceMmPerPixel * 100));
        int bottom = int(std::lround(image.height() * kReferenceMmPerPixel * 100));
        ok = encodeEmf(image, out, right, bottom);
        break;
    }
    case OutputWmf: ok = encodeWmf(image, out); break;
    default: ok = encodeBmp(image, out); break;
    }
    if (!ok) {
        // Copied before discard, which may change errno. An encoder that refuses an image without
        // a system error leaves the 0 set above, which selects the general text.
        const int error = errno;
        target->discard();
        return fail(error, "the page could not be encoded");
    }
    return target->commit() || fail(target->error(), "the file could not be completed");
}

// Answers 1 or 0, with the reason for a 0 in failure_. Running out of memory in any of the paths
// is turned into such a failure instead of leaving as an exception.
int ImageWriter::save(const char* fileName) {
    if (fileName && *fileName)
        fileName_ = fileName;
    failure_.clear();
    try {
        switch (outputType_) {
        case OutputTiff:
            return saveTiff() ? 1 : 0;
        case OutputEmf:
        case OutputWmf:
            return saveMetafile(outputType_) ? 1 : 0;
        case OutputRaw:
        case OutputPsd:
            // No encoder exists for these types: the page is not written, and says so.
            fail(0, "no writer exists for this output type");
            return 0;
        default:
            return saveRaster(outputType_) ? 1 : 0;
        }
    } catch (const std::bad_alloc&) {
        fail(ENOMEM, "");
        return 0;
    }
}

// Colours are reduced first, then the page is turned, then resized; the encoder gets the result of
// all three.
bool ImageWriter::saveRaster(int type) {
    ImagingImage image = loadPage();
    if (!image.valid())
        return fail(0, "the page bitmap cannot be read");
    switch (type) {
    case OutputJpeg:
    case OutputJp2:
    case OutputJpc:
    case OutputPnm:
    case OutputRas:
    case OutputPgx:  // grey is always set for PGX
        greyStep(image);
        break;
    case OutputTga:
        // An 8-bit TGA is either a grey image or a quantized one; at 24 bits the page keeps its
        // colours even when grey is asked for.
        if (targetBits_ == 8) {
            if (grey_)
                image = imagingToGrey(image);
            else
                reduce(image);
        }
        break;
    case OutputMng:
        break;
    default:
        reduce(image);
        break;
    }
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;
    rotate(image);
    resize(image);
    return encodeTo(fileName_, type, image);
}

// Maps a front-end code to a TIFF compression that suits the depth, so a code that does not suit
// it still gives a usable value. JPEG at 1 bit gives Group 4, JPEG on an 8-bit palette page gives
// LZW because palette indices are not grey levels, and Group 3 at 24 bits gives JPEG.
int ImageWriter::tiffCompressionFor(int bits, int code, bool grey) {
    if (code == kCodeNone)
        return TiffNone;
    switch (bits) {
    case 1:
        return code == kCodeLzw ? TiffLzw : code == kCodeG3 ? TiffCcittGroup3 : code == kCodeRle ? TiffCcittRle
                                                                                                 : TiffCcittGroup4;
    case 4:
        return code == kCodePackBits ? TiffPackBits : TiffLzw;
    case 8:
        if (code == kCodeJpeg)
            return grey ? TiffJpegCompression : TiffLzw;
        return code == kCodePackBits ? TiffPackBits : TiffLzw;
    default:
        return code == kCodeLzw ? TiffLzw : code == kCodePackBits ? TiffPackBits : TiffJpegCompression;
    }
}

// In multi-page mode the first call opens the output and later calls append to it, so a name given
// with a later page does not move the file. Otherwise the call opens, writes and completes a file
// of its own.
bool ImageWriter::saveTiff() {
    bool ok = true;
    if (multiPage_ && !tiffFile_) {
        tiffOutput_ = std::make_unique<OutputFile>();
        tiffFile_ = std::make_unique<TiffFile>();
        ok = !fileName_.empty() ? tiffOutput_->openFile(fileName_) : tiffOutput_->openMemory();
        const int error = tiffOutput_->error();
        // TiffFile owns the descriptor it is given and gives it up on closing. The duplicate
        // leaves tiffOutput_ with its own for commit or discard.
        ok = ok && tiffFile_->open(tiffOutput_->dupDescriptor());
        if (!ok) {
            // Both go together, so that the next save opens the output anew instead of taking this
            // one for an open file.
            tiffFile_.reset();
            tiffOutput_.reset();
            return fail(error, "cannot open the output");
        }
    }
    ImagingImage image = loadPage();
    if (!image.valid())
        return fail(0, "the page bitmap cannot be read");
    const int bits = targetBits_ ? targetBits_ : 24;
    // JPEG needs grey samples here, not palette indices. With grey_ set, tiffCompressionFor
    // answers JPEG instead of LZW; it stays set for later pages.
    if (bits == 8 && compression_ == kCodeJpeg)
        grey_ = true;
    if (targetBits_) {
        if (grey_ && targetBits_ != 1)
            image = imagingToGrey(image);
        // Only the 8-bit grey page for JPEG stays a grey ramp; every other depth is reduced, so that a
        // 1-bit CCITT page really has one bit.
        if (!(bits == 8 && compression_ == kCodeJpeg)) {
            bool wasGrey = grey_;
            grey_ = false;  // already grey when asked
            reduce(image);
            // Put back so that the next page is turned to grey as well.
            grey_ = wasGrey;
        }
    }
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;
    int compression = tiffCompressionFor(bits, compression_, grey_);
    rotate(image);
    resize(image);
    // A compression the page cannot carry falls back to LZW.
    if (!tiffCompressionFits(image, compression))
        compression = TiffLzw;
    // Records the compression really used, after any fallback.
    tiffCompression_ = compression;

    if (multiPage_) {
        // tiffFile_ is kept even when it could not be reopened. Later pages then fail here rather
        // than opening the same path again over the pages already written.
        if (!tiffFile_->isOpen())
            return fail(tiffFile_->error(), "the file could not be taken up again after a failed page");
        return tiffFile_->addPage(image, compression, quality_) || fail(tiffFile_->error(), "the page could not be encoded");
    }
    OutputFile own;
    OutputFile* target = &own;
    if (fileName_.empty()) {
        memory_ = std::make_unique<OutputFile>();
        target = memory_.get();
        ok = target->openMemory();
    } else {
        ok = target->openFile(fileName_);
    }
    if (!ok)
        return fail(target->error(), "cannot open the output");
    TiffFile file;
    ok = file.open(target->dupDescriptor()) && file.addPage(image, compression, quality_);
    // close stands first so that it runs after a failed page too; it must also come before commit,
    // since it completes the TIFF data.
    ok = file.close() && ok;
    if (!ok) {
        target->discard();
        return fail(file.error(), "the page could not be encoded");
    }
    return target->commit() || fail(target->error(), "the file could not be completed");
}

// Depth, grey and requested size are not applied: the page goes in with its own pixels, turned if
// asked. Corners uncovered by a slanted angle are filled with white to match the metafile's
// background, not with the caller's colour.
bool ImageWriter::saveMetafile(int type) {
    ImagingImage image = loadPage();
    if (!image.valid())
        return fail(0, "the page bitmap cannot be read");
    if (rotation_ % 90 == 0)
        rotate(image);
    else
        image = imagingRotateAngle(image, rotation_, {255, 255, 255});
    // The metafile paints its background white.
    background_ = 0xFFFFFF;
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;
    return encodeTo(fileName_, type, image);
}

// Completes the multi-page TIFF; without one it answers 1, so repeated calls are harmless. The
// TIFF structure is closed first and the output committed after that, and the page count and error
// are read before tiffFile_ is destroyed.
int ImageWriter::close() {
    if (!tiffFile_)
        return 1;
    failure_.clear();
    const int pages = tiffFile_->pages();
    bool ok = tiffFile_->close();
    if (!ok && pages > 0)
        fail(tiffFile_->error(), "the file could not be completed");
    tiffFile_.reset();
    if (ok && !tiffOutput_->commit())
        ok = fail(tiffOutput_->error(), "the file could not be completed");
    if (!ok)
        tiffOutput_->discard();
    // With no page added there is no file, and nothing failed here: each page said so already.
    if (pages == 0)
        ok = true;
    // Hands a finished in-memory file to encoded(), which reads memory_; the reset below would
    // otherwise destroy it.
    if (ok && fileName_.empty())
        memory_ = std::move(tiffOutput_);
    tiffOutput_.reset();
    return ok ? 1 : 0;
}
