// Every lossless encoder at every depth it takes, on noisy images (long LZW tables, odd row lengths),
// decoded by ImageMagick and compared pixel for pixel.
#include <gtest/gtest.h>

#include <functional>

#include "converter/ImageEncoders.h"
#include "converter/ImageOracle.h"

namespace {

// Pixels and palette come from the seed alone, so a failing case can be repeated exactly.
ImagingImage noisyImage(int w, int h, int bits, uint32_t seed) {
    ImagingImage image = ImagingImage::create(w, h, bits);
    auto next = [&seed] {
        // A linear congruential step modulo 2^32. Its lowest bits repeat after short periods, so
        // the shift drops eight of them before the value is used.
        seed = seed * 1664525 + 1013904223;
        return seed >> 8;
    };
    for (size_t i = 0; i < image.palette.size(); ++i)
        image.palette[i] = {uint8_t(next()), uint8_t(next()), uint8_t(next())};
    // Bilevel formats such as fax-coded TIFF store no colour table, so the random colours give way
    // to plain black and white.
    if (bits == 1)
        image.palette = {{0, 0, 0}, {255, 255, 255}};
    // At palette depths a row byte holds an index, so it must stay below 2, 16 or 256 for 1, 4 and
    // 8 bits. At 24 bits it is a colour channel with the full range.
    const size_t values = bits == 24 ? 256 : size_t(1) << bits;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image.row(y);
        // The first byte has no left neighbour to repeat. At 24 bits the byte to the left is the
        // neighbouring channel, not the neighbouring pixel.
        for (size_t x = 0; x < image.rowBytes(); ++x) {
            // Mostly noise, with runs now and then.
            row[x] = x > 0 && next() % 4 == 0 ? row[x - 1] : uint8_t(next() % values);
        }
    }
    image.xDpi = image.yDpi = 96;
    return image;
}

using Encoder = std::function<bool(const ImagingImage&, FILE*)>;

// Wraps the open, addPage and close sequence of TiffFile in the signature the other encoders
// share, with the compression fixed in advance.
Encoder tiff(int compression) {
    return [compression](const ImagingImage& image, FILE* out) {
        // TiffFile works on the descriptor, beneath the buffer of the stream, so pending bytes
        // must go out first.
        fflush(out);
        TiffFile file;
        // The duplicate lets the caller still close its own stream. The chain stops at the first
        // step that fails, and close counts too because a late write error can show there.
        return file.open(dup(fileno(out))) && file.addPage(image, compression, 75) && file.close();
    };
}

}  // namespace

TEST(EncoderRoundTrip, LosslessEncodersGiveBackEveryPixel) {
    struct Case {
        const char* name;
        const char* prefix;
        Encoder encode;
        std::vector<int> depths;
    } cases[] = {
        {"gif", "gif:", encodeGif, {1, 4, 8}},
        {"png", "png:", encodePng, {1, 4, 8, 24}},
        {"bmp", "bmp:", encodeBmp, {1, 4, 8, 24}},
        {"tif-none", "tiff:", tiff(TiffNone), {1, 4, 8, 24}},
        {"tif-lzw", "tiff:", tiff(TiffLzw), {1, 4, 8, 24}},
        {"tif-packbits", "tiff:", tiff(TiffPackBits), {1, 4, 8, 24}},
        {"tif-g3", "tiff:", tiff(TiffCcittGroup3), {1}},
        {"tif-g4", "tiff:", tiff(TiffCcittGroup4), {1}},
        {"tif-rle", "tiff:", tiff(TiffCcittRle), {1}},
        {"pcx", "pcx:", encodePcx, {4, 8, 24}},
        {"pcx-pillow", "", encodePcx, {1}},
        {"dcx", "dcx:", encodeDcx, {8, 24}},
        {"tga", "tga:", encodeTga, {8, 24}},
        {"ras", "sun:", encodeRas, {1, 8, 24}},
        {"pnm", "pnm:", encodePnm, {8, 24}},
        {"mng", "mng:", encodeMng, {8, 24}},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        for (int bits : c.depths) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits) + " bits");
            // Both widths leave rows that do not end on a boundary: 203 pixels at 1 bit fill 25
            // bytes and 3 bits, and 77 pixels at 24 bits take 231 bytes, 3 more than a multiple of
            // 4. The seed for gif at 8 bits is 8 * 31 + 103 = 351.
            ImagingImage image = noisyImage(bits == 24 ? 77 : 203, 61, bits, uint32_t(bits * 31 + c.name[0]));
            std::string path = folder.file(std::string(c.name) + "." + std::to_string(bits));
            FILE* out = fopen(path.c_str(), "w+b");
            ASSERT_TRUE(out);
            bool ok = c.encode(image, out);
            // Closing flushes what is still buffered, so its result is checked as well, and before
            // ok, so that the stream is closed even when the encoder failed.
            ASSERT_EQ(fclose(out), 0);
            ASSERT_TRUE(ok);
            // The prefix names the format for ImageMagick, since the extension is just the depth,
            // as in gif.8. An empty prefix selects Pillow.
            DecodedImage decoded = *c.prefix ? decodeWithImageMagick(path, c.prefix) : decodeWithPillow(path);
            // A failed decode gives a 0 x 0 image, so the sizes must match before the loop reads
            // pixels from it.
            ASSERT_EQ(decoded.width, image.width());
            ASSERT_EQ(decoded.height, image.height());
            int wrong = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    ImagingColor e = image.pixel(x, y);
                    const uint8_t* d = decoded.at(x, y);
                    // Counting the differences gives one message per image instead of one per
                    // pixel.
                    wrong += e.r != d[0] || e.g != d[1] || e.b != d[2];
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(EncoderRoundTrip, EncodersRefuseWhatTheirFormatCannotHold) {
    ImagingImage colour = noisyImage(8, 8, 24, 1), grey = noisyImage(8, 8, 8, 2);
    FILE* out = tmpfile();
    ASSERT_TRUE(out);
    EXPECT_FALSE(encodeGif(colour, out));   // GIF needs a palette
    EXPECT_FALSE(encodeJbig(grey, out));    // JBIG needs one bit
    EXPECT_FALSE(encodeSka(colour, out));
    EXPECT_FALSE(encodeGif(ImagingImage(), out));
    EXPECT_FALSE(encodePng(ImagingImage(), out));
    EXPECT_FALSE(tiffCompressionFits(grey, TiffCcittGroup4));
    EXPECT_FALSE(tiffCompressionFits(grey, TiffJpegCompression));  // a colour palette
    // The refusal above came from the palette: the same pixels with a grey ramp are accepted for
    // JPEG.
    grey.setGreyRamp();
    EXPECT_TRUE(tiffCompressionFits(grey, TiffJpegCompression));
    fclose(out);
}

TEST(EncoderRoundTrip, EveryEncoderReportsAFailedWrite) {
    // /dev/full refuses every write; unbuffered, the first write already fails.
    ImagingImage colour = noisyImage(40, 30, 24, 5), palette = noisyImage(40, 30, 8, 6), bilevel = noisyImage(40, 30, 1, 7);
    ImagingImage grey = noisyImage(40, 30, 8, 8);
    grey.setGreyRamp();
    struct Case {
        const char* name;
        Encoder encode;
        const ImagingImage* image;
    } cases[] = {
        {"bmp", encodeBmp, &colour},
        {"ico", encodeIco, &palette},
        {"gif", encodeGif, &palette},
        {"png", encodePng, &colour},
        {"jpeg", [](const ImagingImage& i, FILE* f) { return encodeJpeg(i, f, {75, true, true}); }, &colour},
        {"tga", encodeTga, &colour},
        {"pcx", encodePcx, &palette},
        {"dcx", encodeDcx, &colour},
        {"wbmp", encodeWbmp, &bilevel},
        {"pgx", encodePgx, &grey},
        {"pnm", encodePnm, &colour},
        {"ras", encodeRas, &colour},
        {"ska", encodeSka, &palette},
        {"jbig", encodeJbig, &bilevel},
        {"mng", encodeMng, &colour},
        {"jp2", [](const ImagingImage& i, FILE* f) { return encodeJpeg2000(i, f, true, 75); }, &colour},
        {"j2k", [](const ImagingImage& i, FILE* f) { return encodeJpeg2000(i, f, false, 75); }, &grey},
        {"emf", [](const ImagingImage& i, FILE* f) { return encodeEmf(i, f, 100, 100); }, &colour},
        {"wmf", encodeWmf, &colour},
        {"tiff-lzw", tiff(TiffLzw), &colour},
        {"tiff-g4", tiff(TiffCcittGroup4), &bilevel},
        {"tiff-jpeg", tiff(TiffJpegCompression), &grey},
    };
    // The image in each case suits its encoder, so that a false result comes from the write and
    // not from a refusal: pgx, j2k and tiff-jpeg get the grey ramp, for example.
    for (const Case& c : cases) {
        FILE* full = fopen("/dev/full", "wb");
        ASSERT_TRUE(full);
        // This must come before any output on the stream. With a buffer, a small image could fit
        // in it and fail at fclose, after the encoder had reported success.
        setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_FALSE(c.encode(*c.image, full)) << c.name;
        fclose(full);
    }
}
