#pragma once

// Group 4 pages made by libtiff for the fax benchmarks: the TIFF file and its strip.
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace faxbench {

struct FaxTiff {
    std::string file;   // the whole TIFF file
    std::string strip;  // its G4 data
};

// Writes a width x height page to path as a G4 TIFF (rows packed, 1 = black, made by row(y, bytes)) and
// reads it back; the file stays at path.
template <class Row>
FaxTiff writeG4Tiff(const char* path, int width, int height, Row row) {
    std::vector<unsigned char> bytes(size_t((width + 7) / 8));
    TIFF* tiff = TIFFOpen(path, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    for (int y = 0; y < height; ++y) {
        row(y, bytes.data());
        TIFFWriteScanline(tiff, bytes.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    FaxTiff result;
    tiff = TIFFOpen(path, "r");
    result.strip.resize(size_t(TIFFRawStripSize(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, result.strip.data(), tmsize_t(result.strip.size()));
    TIFFClose(tiff);
    FILE* f = std::fopen(path, "rb");
    for (int c; f && (c = std::fgetc(f)) != EOF;) result.file.push_back(char(c));
    if (f) std::fclose(f);
    return result;
}

}  // namespace faxbench
