/*
 * Hands page bitmaps in BMP form to ImageWriter and checks the files it writes, mostly by decoding
 * them with ImageMagick. A Page holds the bitmap and its BMP block, writePage passes both with the
 * settings to a writer, and the oracle functions read the result back. setUp comes first, because
 * it brings defaults of its own that the setters then replace, and save does the encoding. The BMP
 * block is shared with the writer, which changes the resolution fields in it. Further tests cover
 * the choice of depth, failed writes and what remains in the folder afterwards.
 */
#include "converter/ImageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include "converter/ImageOracle.h"
#include "converter/PageFixture.h"

namespace {

// Keeps the test bitmap beside its BMP form, so that a test can compare decoded pixels with the
// source after the block has been written.
struct Page {
    std::unique_ptr<TestPage> bitmap;
    uint8_t* bmp = nullptr;
    size_t size = 0;
    explicit Page(std::unique_ptr<TestPage> b) : bitmap(std::move(b)) {
        size = size_t(bitmap->bmpImageSize());
        bmp = bitmap->asBmpImage();
    }
    int width() const { return bitmap->width; }
    int height() const { return bitmap->height; }
};

Page textPage(int w = 157, int h = 203) { return Page(makeTextPage(w, h)); }

// The top byte is widened before the shift, because shifting it as an int could reach the sign
// bit. The bytes 74 12 00 00 in hexadecimal give 4724.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The zero output size stands for "as large as the page": writePage then leaves setSize out.
struct Settings {
    int bitDepth = 24;
    int grey = 0;
    int compression = 19999;
    int rotation = 0;
    int outWidth = 0, outHeight = 0;
    int dpi = 150;
};

// Returns the result of save, 1 for a written file and 0 for a failure. Without a shared writer
// each call starts with a new one, so no setting carries over.
int writePage(const Page& page, int type, const std::string& path, const Settings& s = {}, ImageWriter* shared = nullptr) {
    ImageWriter own;
    ImageWriter& writer = shared ? *shared : own;
    writer.setUp(page.width(), page.height(), s.bitDepth, s.grey, 0, 0xFFFFFF, type, path.c_str(), page.bmp,
                 page.size, shared ? 1 : 0);
    writer.setCompression(s.compression);
    writer.setXDpi(s.dpi);
    writer.setYDpi(s.dpi);
    writer.setRotation(s.rotation);
    if (s.outWidth > 0 && s.outHeight > 0)
        writer.setSize(s.outWidth, s.outHeight);
    return writer.save(path.c_str());
}

}  // namespace

// A target of 0 bits means true colour, and other values are palette or grey depths. Nothing is
// saved here, so a header with no more than its BM signature is enough. Where a format lacks the
// requested depth the writer picks another: TGA at 4 bits becomes true colour, while SKA at 1 bit
// becomes 4.
TEST(ImageWriterSetUp, ChoosesTheDepthForEachOutputType) {
    struct Case {
        int type, bitDepth, grey;
        int targetBits;
        bool grey_;
    } cases[] = {
        {OutputGif, 24, 0, 8, false},   // GIF has no true-colour form
        {OutputGif, 4, 0, 4, false},
        {OutputBmp, 24, 0, 0, false},
        {OutputBmp, 1, 0, 1, false},
        {OutputPng, 4, 1, 4, true},
        {OutputJpeg, 1, 0, 0, false},   // JPEG is true colour ...
        {OutputJpeg, 1, 1, 8, true},    // ... or 8-bit grey
        {OutputJp2, 4, 0, 0, false},
        {OutputPnm, 8, 1, 8, true},
        {OutputRas, 24, 1, 8, true},
        {OutputWbmp, 24, 0, 1, false},
        {OutputJbig, 8, 0, 1, false},
        {OutputMng, 8, 0, 0, false},
        {OutputTga, 8, 0, 8, false},
        {OutputTga, 4, 0, 0, false},
        {OutputSka, 24, 0, 8, false},
        {OutputSka, 1, 0, 4, false},
        {OutputPgx, 24, 0, 8, true},    // PGX is always grey
        {OutputTiff, 24, 0, 0, false},
        {OutputTiff, 1, 0, 1, false},
    };
    uint8_t header[54] = {'B', 'M'};
    for (const Case& c : cases) {
        ImageWriter writer;
        EXPECT_EQ(writer.setUp(10, 10, c.bitDepth, c.grey, 1, 0, c.type, nullptr, header, sizeof header, 0), 1);
        EXPECT_EQ(writer.targetBits(), c.targetBits) << "type " << c.type << " bits " << c.bitDepth;
        EXPECT_EQ(writer.grey(), c.grey_) << "type " << c.type;
        // The source depth is separate from the requested one and stays 24 in these cases.
        EXPECT_EQ(writer.sourceBits(), 24);
    }
    // Numbers that are no known output type fall back to BMP.
    for (int type : {0, 23, -1}) {
        ImageWriter writer;
        writer.setUp(10, 10, 24, 0, 0, 0, type, nullptr, header, sizeof header, 0);
        EXPECT_EQ(writer.outputType(), OutputBmp);
    }
}

TEST(ImageWriterSetUp, ClampsSettingsAndWritesTheResolutionIntoTheHeader) {
    uint8_t header[54] = {'B', 'M'};
    ImageWriter writer;
    writer.setUp(10, 10, 24, 0, 0, 0, OutputPng, nullptr, header, sizeof header, 0);
    // BMP stores pixels per metre, horizontally at offset 38 and vertically at 42: 120 / 0.0254 =
    // 4724.4, rounded to 4724. The writer puts it straight into the caller's block.
    EXPECT_EQ(le32(header + 38), 4724u);  // 120 dpi from set-up
    writer.setXDpi(50);
    writer.setYDpi(300);
    // 72 is the lowest resolution, so 50 is raised to it, and the header gets the raised value: 72
    // / 0.0254 = 2834.6, rounded to 2835.
    EXPECT_EQ(writer.xDpi(), 72);
    EXPECT_EQ(le32(header + 38), 2835u);
    EXPECT_EQ(le32(header + 42), 11811u);
    writer.setQuality(0);
    // Quality is held between 1 and 100.
    EXPECT_EQ(writer.quality(), 1);
    writer.setQuality(300);
    EXPECT_EQ(writer.quality(), 100);
    struct {
        int given, stored;
    } rotations[] = {{450, 90}, {-90, 270}, {-450, 270}, {360, 0}, {-360, 0}, {725, 5}, {0, 0}};
    // Angles are reduced to 0 up to 359, negative ones included: -450 + 720 = 270 and 725 - 720 =
    // 5.
    for (auto r : rotations) {
        writer.setRotation(r.given);
        EXPECT_EQ(writer.rotation(), r.stored) << r.given;
    }
    // A zero width is stored as given, without touching the height.
    writer.setSize(0, 40);
    EXPECT_EQ(writer.outWidth(), 0);
    EXPECT_EQ(writer.outHeight(), 40);
}

// Every output type read back by an independent decoder: format, size, palette and resolution.
TEST(ImageWriterOutput, EachTypeIsReadBackByImageMagick) {
    struct Case {
        int type;
        const char* extension;
        const char* format;      // identify's format name (its first word)
        const char* imageType;   // identify's Type, or "" to skip
        int colormapEntries;     // 0 for none
        int dpi;                 // 0 when the format stores none
        int bitDepth = 24;
        int grey = 0;
    } cases[] = {
        {OutputBmp, "bmp", "BMP3", "", 0, 150},
        {OutputBmp, "bmp", "BMP3", "Palette", 256, 150, 8},
        {OutputGif, "gif", "GIF", "Palette", 256, 0},
        {OutputGif, "gif", "GIF", "Palette", 16, 0, 4},
        {OutputJpeg, "jpg", "JPEG", "", 0, 150},
        {OutputJpeg, "jpg", "JPEG", "Grayscale", 0, 150, 24, 1},
        {OutputPng, "png", "PNG", "", 0, 150},
        {OutputPng, "png", "PNG", "Bilevel", 2, 150, 1},
        {OutputIco, "ico", "ICO", "", 0, 0},
        {OutputTiff, "tif", "TIFF", "", 0, 150},
        {OutputTga, "tga", "TGA", "", 0, 0},
        {OutputTga, "tga", "TGA", "Grayscale", 0, 0, 8, 1},
        {OutputPcx, "pcx", "PCX", "", 0, 150},
        {OutputPcx, "pcx", "PCX", "Palette", 256, 150, 8},
        {OutputPcx, "pcx", "PCX", "Palette", 16, 150, 4},
        {OutputWbmp, "wbmp", "WBMP", "Bilevel", 0, 0},
        {OutputJp2, "jp2", "JP2", "", 0, 0},
        {OutputJpc, "jpc", "J2K", "", 0, 0},
        {OutputJpc, "jpc", "J2K", "Grayscale", 0, 0, 24, 1},
        {OutputPnm, "pnm", "PPM", "", 0, 0},
        {OutputPnm, "pnm", "PGM", "Grayscale", 0, 0, 24, 1},
        {OutputRas, "ras", "SUN", "", 0, 0},
        {OutputRas, "ras", "SUN", "Grayscale", 0, 0, 24, 1},
        {OutputJbig, "jbg", "JBG", "Bilevel", 0, 0},
        {OutputMng, "mng", "MNG", "", 0, 150},
        {OutputDcx, "dcx", "DCX", "", 0, 150},
    };
    ScratchFolder folder;
    Page page = textPage();
    for (const Case& c : cases) {
        // Depth and grey flag are part of the name, so that cases with the same extension do not
        // overwrite each other.
        std::string path = folder.file(std::string("page-") + std::to_string(c.bitDepth) + "-" +
                                       std::to_string(c.grey) + "." + c.extension);
        Settings s;
        s.bitDepth = c.bitDepth;
        s.grey = c.grey;
        ASSERT_EQ(writePage(page, c.type, path, s), 1) << c.extension;
        // Looking up a field that identify did not print yields an empty string, so a missing
        // field shows up as a failed comparison. The same happens when the file cannot be read at
        // all.
        auto info = identifyVerbose(path);
        SCOPED_TRACE(std::string(c.extension) + " bits " + std::to_string(c.bitDepth) + " grey " +
                     std::to_string(c.grey));
        // Identify prints a description after the name, so the text is cut at the first space.
        // Without a space the whole text is compared.
        EXPECT_EQ(info["Format"].substr(0, info["Format"].find(' ')), c.format);
        EXPECT_EQ(info["Geometry"], "157x203+0+0");
        if (*c.imageType) {
            EXPECT_EQ(info["Type"], c.imageType);
        }
        if (c.colormapEntries) {
            EXPECT_EQ(info["Colormap entries"], std::to_string(c.colormapEntries));
        }
        // The tolerance covers formats that store whole pixels per metre: 150 dpi becomes 5906,
        // which reads back as 150.01.
        if (c.dpi) {
            EXPECT_NEAR(identifiedDpi(info), c.dpi, 0.05);
        }
    }
}

// In PNG, colour type 3 is an image with a palette and type 2 is true colour. The bit depth counts
// one sample, so a 24-bit image shows 8.
TEST(ImageWriterOutput, PngDepthsAndGreyPalettes) {
    struct Case {
        int bitDepth, grey;
        int pngBits, pngColourType, entries;
        bool greyPalette;
    } cases[] = {
        {1, 0, 1, 3, 2, true},
        {4, 0, 4, 3, 16, false},
        {4, 1, 4, 3, 16, true},  // the 16 entries come from the grey image
        {8, 0, 8, 3, 256, false},
        {8, 1, 8, 3, 256, true},
        {24, 0, 8, 2, 0, false},
        {24, 1, 8, 2, 0, false},  // the grey flag only applies to palette depths
    };
    ScratchFolder folder;
    // A page with real colours is needed, since a grey one would make the palettes come out grey
    // whatever the flag says.
    Page page(makeColourPage(64, 48));
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bitDepth) + " grey " + std::to_string(c.grey));
        std::string path = folder.file("p.png");
        Settings s;
        s.bitDepth = c.bitDepth;
        s.grey = c.grey;
        ASSERT_EQ(writePage(page, OutputPng, path, s), 1);
        auto info = identifyVerbose(path);
        EXPECT_EQ(info["png:IHDR.bit-depth-orig"], std::to_string(c.pngBits));
        EXPECT_EQ(info["png:IHDR.color-type-orig"], std::to_string(c.pngColourType));
        if (c.entries) {
            EXPECT_EQ(info["Colormap entries"], std::to_string(c.entries));
        }
        DecodedImage decoded = decodeWithImageMagick(path);
        ASSERT_EQ(decoded.width, 64);
        // A pixel is grey when its three channels are equal. The result is compared in both
        // directions, so the colour cases must also contain at least one pixel that is not grey.
        // At 1 bit the palette is black and white and therefore counts as grey.
        bool allGrey = true;
        for (size_t i = 0; i < decoded.rgb.size(); i += 3)
            allGrey = allGrey && decoded.rgb[i] == decoded.rgb[i + 1] && decoded.rgb[i + 1] == decoded.rgb[i + 2];
        EXPECT_EQ(allGrey, c.greyPalette);
    }
}

TEST(ImageWriterOutput, QuantizedColoursStayClose) {
    // A page with few colours keeps them exactly; a gradient page stays close to its colours.
    ScratchFolder folder;
    // With no more colours than the palette has entries, each can have its own, so the GIF must
    // match in all 60000 pixels.
    auto few = makeTextPage(300, 200);
    for (int x = 0; x < 300; x += 16)
        paintSquare(*few, x, 184, 16, 255, 255, 255);  // no grey ramp: fewer than 256 colours
    Page text(std::move(few));
    ASSERT_EQ(writePage(text, OutputGif, folder.file("t.gif")), 1);
    DecodedImage gif = decodeWithImageMagick(folder.file("t.gif"));
    ASSERT_EQ(gif.width, 300);
    int exact = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t p[3];
            handedOverPixel(*text.bitmap, x, y, p);
            // memcmp gives 0 for equal bytes, so this adds 1 for a pixel whose three channels all
            // match.
            exact += std::memcmp(p, gif.at(x, y), 3) == 0;
        }
    EXPECT_EQ(exact, 300 * 200);

    Page colours(makeColourPage(256, 256));
    for (int bits : {8, 4}) {
        Settings s;
        s.bitDepth = bits;
        ASSERT_EQ(writePage(colours, OutputGif, folder.file("c.gif"), s), 1);
        DecodedImage decoded = decodeWithImageMagick(folder.file("c.gif"));
        ASSERT_EQ(decoded.width, 256);
        double error = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                uint8_t p[3];
                handedOverPixel(*colours.bitmap, x, y, p);
                for (int k = 0; k < 3; ++k)
                    error += std::abs(int(p[k]) - int(decoded.at(x, y)[k]));
            }
        // The mean difference per channel, over 256 x 256 x 3 = 196608 values. With 256 palette
        // entries it must stay below 4 levels of 255, and with 16 entries below 16.
        error /= 256.0 * 256 * 3;
        EXPECT_LT(error, bits == 8 ? 4.0 : 16.0) << bits;
    }
}

TEST(ImageWriterOutput, RotatesAndResizes) {
    // A red square at the top-left and a blue one at the top-right of a 120 x 80 page.
    auto bitmap = makeTextPage(120, 80);
    paintSquare(*bitmap, 0, 0, 8, 255, 0, 0);
    paintSquare(*bitmap, 112, 0, 8, 0, 0, 255);
    Page page(std::move(bitmap));
    // A quarter turn clockwise moves (x, y) to (79 - y, x), so (2, 2) ends at (77, 2). In the last
    // case the turned 80 x 120 page is halved to 40 x 60, which leaves the red square 4 pixels
    // wide at columns 36 to 39, and (38, 1) lies inside it.
    struct Case {
        int rotation, outWidth, outHeight;
        int width, height;
        int redX, redY;  // a pixel inside the red square afterwards
    } cases[] = {
        {0, 0, 0, 120, 80, 2, 2},
        {90, 0, 0, 80, 120, 77, 2},     // clockwise: top-left goes to top-right
        {180, 0, 0, 120, 80, 117, 77},
        {270, 0, 0, 80, 120, 2, 117},
        {-90, 0, 0, 80, 120, 2, 117},
        {450, 0, 0, 80, 120, 77, 2},
        {0, 240, 160, 240, 160, 5, 5},
        {90, 40, 60, 40, 60, 38, 1},    // resized after the turn
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation));
        Settings s;
        s.rotation = c.rotation;
        s.outWidth = c.outWidth;
        s.outHeight = c.outHeight;
        // One true-colour format, one with a palette and TIFF, so that the turn is checked on
        // different paths. The files have a number as extension, hence the explicit prefix when
        // decoding.
        for (int type : {OutputPnm, OutputGif, OutputTiff}) {
            std::string path = folder.file("r." + std::to_string(type));
            ASSERT_EQ(writePage(page, type, path, s), 1);
            DecodedImage d = decodeWithImageMagick(path, type == OutputPnm ? "pnm:" : type == OutputGif ? "gif:" : "tiff:");
            ASSERT_EQ(d.width, c.width);
            ASSERT_EQ(d.height, c.height);
            // Strong red with weak blue rules out the white paper and the blue square. The limits
            // leave room for palette colours and for blending when the page is resized.
            const uint8_t* red = d.at(c.redX, c.redY);
            EXPECT_GT(red[0], 180) << type;
            EXPECT_LT(red[2], 90) << type;
        }
    }
    // Any other angle turns the page inside its bounding box, the corners in the background colour.
    Settings s;
    s.rotation = 45;
    ASSERT_EQ(writePage(page, OutputPnm, folder.file("45.pnm"), s), 1);
    DecodedImage d = decodeWithImageMagick(folder.file("45.pnm"), "pnm:");
    // A w x h page turned by 45 degrees needs (w + h) / sqrt(2) in both directions: 200 / 1.414 =
    // 141.4, rounded up to 142. One pixel of tolerance allows for other rounding.
    int side = int(std::ceil((120 + 80) / std::sqrt(2.0)));
    EXPECT_NEAR(d.width, side, 1);
    EXPECT_NEAR(d.height, side, 1);
    EXPECT_EQ(d.at(0, 0)[0], 255);
    EXPECT_EQ(d.at(0, 0)[2], 255);
}

TEST(ImageWriterOutput, TypesWithoutAWriterAndFailedWritesFail) {
    ScratchFolder folder;
    Page page = textPage();
    for (int type : {OutputRaw, OutputPsd}) {
        EXPECT_EQ(writePage(page, type, folder.file("x.raw")), 0);
    }
    EXPECT_EQ(writePage(page, OutputPng, folder.path() + "/missing/x.png"), 0);
    // An empty folder shows that the failed calls left no temporary file either.
    EXPECT_TRUE(folder.entries().empty());

    // An unreadable page block fails and leaves nothing behind.
    uint8_t junk[60] = {'B', 'M'};
    ImageWriter writer;
    // setUp does not reject the block, so the failure has to come from save, which uses the name
    // given here when its own argument is null.
    writer.setUp(10, 10, 24, 0, 0, 0, OutputGif, folder.file("j.gif").c_str(), junk, sizeof junk, 0);
    EXPECT_EQ(writer.save(nullptr), 0);
    EXPECT_TRUE(folder.entries().empty());
}

TEST(ImageWriterOutput, AFailedWriteKeepsTheEarlierFile) {
    // The new file replaces the old one only once it is complete: a write that fails leaves the old one.
    ScratchFolder folder;
    Page page = textPage();
    std::string path = folder.file("keep.gif");
    ASSERT_EQ(writePage(page, OutputGif, path), 1);
    // The earlier content is compared byte for byte, since a partly overwritten file could keep
    // its name and size.
    std::vector<uint8_t> before = readFile(path);
    uint8_t junk[60] = {'B', 'M'};
    ImageWriter writer;
    writer.setUp(10, 10, 24, 0, 0, 0, OutputGif, path.c_str(), junk, sizeof junk, 0);
    EXPECT_EQ(writer.save(nullptr), 0);
    EXPECT_EQ(readFile(path), before);
    // A single entry means that the temporary file of the failed write is gone as well.
    EXPECT_EQ(folder.entries().size(), 1u);
}

TEST(ImageWriterOutput, WritesToMemoryWithoutAName) {
    Page page = textPage();
    ImageWriter writer;
    // With no name here and none in save, the result stays in the writer and is read through
    // encoded.
    writer.setUp(page.width(), page.height(), 24, 0, 0, 0, OutputGif, nullptr, page.bmp, page.size, 0);
    ASSERT_EQ(writer.save(nullptr), 1);
    ASSERT_GT(writer.encoded().size(), 6u);
    // Both GIF signatures, GIF87a and GIF89a, start with these four characters.
    EXPECT_EQ(std::memcmp(writer.encoded().data(), "GIF8", 4), 0);
}

TEST(ImageWriterOutput, JpegIsProgressiveWithTheGivenQuality) {
    ScratchFolder folder;
    Page page(makeColourPage(200, 120));
    for (int quality : {30, 90}) {
        ImageWriter writer;
        std::string path = folder.file("q.jpg");
        writer.setUp(200, 120, 24, 0, 0, 0, OutputJpeg, path.c_str(), page.bmp, page.size, 0);
        writer.setQuality(quality);
        ASSERT_EQ(writer.save(nullptr), 1);
        auto info = identifyVerbose(path);
        EXPECT_EQ(info["Interlace"], "JPEG");  // progressive scans
        // Identify estimates the quality from the quantization tables in the file, so a match
        // shows that the setting reached the encoder.
        EXPECT_EQ(info["Quality"], std::to_string(quality));
        EXPECT_EQ(info["Geometry"], "200x120+0+0");
    }
}

TEST(ImageWriterOutput, OutputFilesGetTheUsualPermissions) {
    // The temporary name is private to the writer; the finished file is not.
    ScratchFolder folder;
    Page page = textPage();
    // The mask is fixed during the write so that the result does not depend on the environment:
    // 0666 without the bits of 022 is 0644. It applies to the whole process and is put back
    // afterwards.
    mode_t old = umask(022);
    ASSERT_EQ(writePage(page, OutputBmp, folder.file("m.bmp")), 1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(folder.file("m.bmp").c_str(), &st), 0);
    // st_mode also holds the file type, which the mask 0777 removes.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(ImageWriterOutput, LongFileNamesStillWrite) {
    ScratchFolder folder;
    Page page = textPage();
    // With ".gif" the name has 254 characters, one below the usual Linux limit of 255. A temporary
    // name made by adding a longer suffix to it could not be created.
    std::string name(250, 'n');
    ASSERT_EQ(writePage(page, OutputGif, folder.file(name + ".gif")), 1);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{name + ".gif"});
}

TEST(ImageWriterOutput, GreyAndBilevelPageFormsAreWrittenToo) {
    // The page bitmap's 8-bit and 1-bit BMP forms carry no colour table: grey levels, and white for a set bit.
    struct Form {
        int bits;
        std::vector<uint8_t> row;  // one stored row of 4 pixels
        std::vector<uint8_t> expected;
    } forms[] = {
        {8, {0, 90, 200, 255}, {0, 90, 200, 255}},
        {1, {0xA0, 0, 0, 0}, {255, 0, 255, 0}},
    };
    ScratchFolder folder;
    // In the 1-bit form the pixels start at the highest bit: 0xA0 is 1010 followed by zeros, which
    // gives white, black, white, black. Its row still takes 4 bytes, because BMP pads rows to that
    // multiple.
    for (const Form& f : forms) {
        std::vector<uint8_t> bmp(54 + 4 * 2, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        // The header fields are little-endian and the values fit in their lowest byte, so the rest
        // can stay zero: pixel data at 54, an info header of 40 bytes, 4 x 2 pixels, one plane and
        // the depth.
        bmp[10] = 54;
        bmp[14] = 40;
        bmp[18] = 4;
        bmp[22] = 2;
        bmp[26] = 1;
        bmp[28] = uint8_t(f.bits);
        // BMP stores the bottom row first. Both rows are the same, so the order does not affect
        // the comparison.
        for (int y = 0; y < 2; ++y)
            std::copy(f.row.begin(), f.row.end(), bmp.begin() + 54 + 4 * y);
        for (int type : {OutputPng, OutputGif, OutputTiff}) {
            SCOPED_TRACE("bits " + std::to_string(f.bits) + " type " + std::to_string(type));
            std::string path = folder.file("form" + std::to_string(type));
            ImageWriter writer;
            writer.setUp(4, 2, 24, 0, 0, 0, type, path.c_str(), bmp.data(), bmp.size(), 0);
            writer.setCompression(1);
            ASSERT_EQ(writer.save(nullptr), 1);
            DecodedImage d = decodeWithImageMagick(path, type == OutputPng ? "png:" : type == OutputGif ? "gif:" : "tiff:");
            ASSERT_EQ(d.width, 4);
            // The expected pixels are grey, so the red channel is enough to tell the levels apart.
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(d.at(x, 1)[0], f.expected[size_t(x)]) << x;
        }
    }
}
