#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImagingImage;
class OutputFile;
class TiffFile;

// Output types of the front end (their codes are the values of the output-type property).
enum OutputType : int {
    OutputBmp = 1,
    OutputGif = 2,
    OutputJpeg = 3,
    OutputPng = 4,
    OutputIco = 5,
    OutputTiff = 6,
    OutputTga = 7,
    OutputPcx = 8,
    OutputWbmp = 9,
    OutputWmf = 10,
    OutputJp2 = 11,
    OutputJpc = 12,
    OutputPgx = 13,
    OutputPnm = 14,
    OutputRas = 15,
    OutputJbig = 16,
    OutputMng = 17,
    OutputSka = 18,
    OutputDcx = 19,
    OutputEmf = 20,
    OutputRaw = 21,
    OutputPsd = 22,
};

// Writes one rendered page, given as an in-memory BMP file (the page bitmap's hand-over form), to an output
// file: chooses the colour depth for the output type, converts to grey, reduces colours, sets the
// resolution, rotates, resizes and encodes. The page is read in place; nothing goes through a temporary
// file other than the output's own temporary name, which is renamed into place only when the whole file
// was written. One writer kept across pages collects a multi-page TIFF, completed by close() or the
// destructor.
class ImageWriter {
public:
    ImageWriter();
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // bmp is borrowed until save() returns; its header receives the resolution. background is 0xRRGGBB
    // (the corners of a page turned by an angle that is not a quarter). The flag is kept and has no
    // effect. Returns 1.
    int setUp(int width, int height, int bitDepth, int grey, int flag, uint32_t background, int outputType,
              const char* fileName, uint8_t* bmp, size_t bmpSize, int multiPage);

    void setCompression(int code) { compression_ = code; }
    void setQuality(int quality);
    void setXDpi(int dpi);
    void setYDpi(int dpi);
    void setRotation(int degrees);
    void setSize(int width, int height);

    // Writes the page to fileName (or the set-up name; to memory, see encoded(), when neither is given).
    // 1 when the file was written whole, 0 when it was not: the output name is then left as it was, and
    // failure() says why. RAW and PSD have no encoder and answer 0. For a multi-page TIFF, 1 means the
    // page was added; a page that could not be added leaves the pages before it. The file appears at
    // close().
    int save(const char* fileName);

    // Completes an open multi-page TIFF and moves it into place: 1 when it was written, 0 when it could
    // not be (failure() says why). 1 when none is open, or when no page was added (no file is written).
    int close();

    // Why the last save() or close() failed: the system's reason ("Permission denied") or what failed.
    const std::string& failure() const { return failure_; }

    // The bytes of the last save to memory.
    const std::vector<uint8_t>& encoded() const;

    int outputType() const { return outputType_; }
    int sourceBits() const { return sourceBits_; }
    int targetBits() const { return targetBits_; }
    bool grey() const { return grey_; }
    int xDpi() const { return xDpi_; }
    int yDpi() const { return yDpi_; }
    int quality() const { return quality_; }
    int compression() const { return compression_; }
    int rotation() const { return rotation_; }
    int outWidth() const { return outWidth_; }
    int outHeight() const { return outHeight_; }
    // The TIFF compression value chosen by the last TIFF save (after any fallback).
    int tiffCompression() const { return tiffCompression_; }
    int tiffPages() const;

    // The compression a TIFF page of these bits gets for a front-end compression code (before the check
    // that the page can carry it).
    static int tiffCompressionFor(int bits, int code, bool grey);

private:
    ImagingImage loadPage() const;
    void reduce(ImagingImage& image) const;
    void greyStep(ImagingImage& image) const;
    void rotate(ImagingImage& image) const;
    void resize(ImagingImage& image) const;
    bool encodeTo(const std::string& path, int type, const ImagingImage& image);
    bool saveRaster(int type);
    bool saveTiff();
    bool saveMetafile(int type);
    void writeHeaderDpi();
    // Keeps the reason: the system's for error, else otherwise. Returns false.
    bool fail(int error, const char* otherwise);

    uint8_t* bmp_ = nullptr;
    size_t bmpSize_ = 0;
    std::string fileName_;
    int outputType_ = OutputBmp;
    int width_ = 0, height_ = 0;
    int sourceBits_ = 24;
    int targetBits_ = 0;
    uint32_t background_ = 0xFFFFFF;
    bool grey_ = false;
    bool flag_ = false;
    bool multiPage_ = false;
    int xDpi_ = 120, yDpi_ = 120;
    int quality_ = 75;
    int compression_ = 19999;
    int rotation_ = 0;
    int outWidth_ = 0, outHeight_ = 0;
    int tiffCompression_ = 0;

    std::unique_ptr<OutputFile> memory_;     // the last save to memory
    std::unique_ptr<OutputFile> tiffOutput_; // the open multi-page TIFF
    std::unique_ptr<TiffFile> tiffFile_;
    std::string failure_;
};
