#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/ImagingImage.h"

// Encoders of the image writer. Each writes one image to a stream and answers false when the image cannot
// be stored in that format or a write fails. Indexed images are written with their palette at their depth
// where the format allows it; a format without palettes gets the palette colours.

bool encodeBmp(const ImagingImage& image, FILE* out);
bool encodeIco(const ImagingImage& image, FILE* out);
bool encodeGif(const ImagingImage& image, FILE* out);
bool encodePng(const ImagingImage& image, FILE* out);

struct JpegOptions {
    int quality = 75;
    bool optimiseCoding = false;  // optimised Huffman tables
    bool progressive = false;
};
bool encodeJpeg(const ImagingImage& image, FILE* out, const JpegOptions& options);

bool encodeTga(const ImagingImage& image, FILE* out);
bool encodePcx(const ImagingImage& image, FILE* out);
bool encodeDcx(const ImagingImage& image, FILE* out);  // one PCX page in a DCX container
bool encodeWbmp(const ImagingImage& image, FILE* out);
bool encodePgx(const ImagingImage& image, FILE* out);
bool encodePnm(const ImagingImage& image, FILE* out);
bool encodeRas(const ImagingImage& image, FILE* out);
bool encodeSka(const ImagingImage& image, FILE* out);
bool encodeJbig(const ImagingImage& image, FILE* out);
bool encodeMng(const ImagingImage& image, FILE* out);

// JPEG 2000: a JP2 file or a bare J2K code stream. Quality 100 is lossless; lower qualities set a
// compression ratio.
bool encodeJpeg2000(const ImagingImage& image, FILE* out, bool jp2File, int quality);

// Metafiles drawing the image as one stretched device-independent bitmap over a white rectangle.
// frame100thMm is the EMF frame (right, bottom) in hundredths of a millimetre.
bool encodeEmf(const ImagingImage& image, FILE* out, int frameRight, int frameBottom);
bool encodeWmf(const ImagingImage& image, FILE* out);

// TIFF compression values.
enum TiffCompression : int {
    TiffNone = 1,
    TiffCcittRle = 2,
    TiffCcittGroup3 = 3,
    TiffCcittGroup4 = 4,
    TiffLzw = 5,
    TiffPackBits = 32773,
    TiffJpegCompression = 19999,  // the writer's code for JPEG, stored as the TIFF value 7
};

// Whether an image of this form can carry the compression (CCITT needs 1 bit; JPEG needs grey or true
// colour).
bool tiffCompressionFits(const ImagingImage& image, int compression);

// A TIFF file of one or more pages on a descriptor that the writer owns from then on. A page that cannot be
// written is dropped whole: the file is cut back to the pages before it, which stay a valid TIFF file, and
// later pages are appended after them.
class TiffFile {
public:
    TiffFile() = default;
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    ~TiffFile() { close(); }

    bool open(int fd);
    bool isOpen() const { return tiff_ != nullptr; }
    // Appends a page; false when it could not be written (error() then says why when the system did).
    bool addPage(const ImagingImage& image, int compression, int jpegQuality);
    // Completes the file and gives up the descriptor; false when no page was written or the file could
    // not be completed.
    bool close();
    int pages() const { return pages_; }
    // The errno of the last write that failed, 0 when none did.
    int error() const { return error_; }

    // For libtiff's client procedures.
    struct Sink {
        int fd = -1;
        bool muted = false;  // writes go nowhere while a broken page is let go
        int error = 0;
    };

private:
    bool start(const char* mode);
    void dropBrokenPage();

    void* tiff_ = nullptr;
    Sink sink_;
    int pages_ = 0;
    int64_t goodSize_ = 0;  // the file's size after the last complete page
    int error_ = 0;
};

// The bytes of a row of an indexed image packed at its depth (most significant bits first).
void packIndexedRow(const ImagingImage& image, int y, uint8_t* out);
// Number of bytes packIndexedRow writes.
size_t packedRowBytes(const ImagingImage& image);

// Device-independent bitmaps as BMP, ICO and the metafiles store them: 24 bits, or the palette depth.
int dibBits(const ImagingImage& image);
// Bytes of one stored row, padded to 4 bytes.
uint64_t dibRowBytes(const ImagingImage& image);
// Appends the information header and colour table; heightFactor 2 for an icon (image and mask).
void putDibInfo(std::vector<uint8_t>& b, const ImagingImage& image, int heightFactor, uint64_t imageBytes);
// Writes the rows bottom-up, each padded to 4 bytes.
bool writeDibRows(const ImagingImage& image, FILE* out);
