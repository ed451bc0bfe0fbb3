// Formats ImageMagick does not settle alone: JBIG (JBIG-KIT), JPEG 2000 and PGX (OpenJPEG's tools), SKA,
// and the EMF and WMF records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "converter/ImageOracle.h"
#include "converter/ImageWriter.h"
#include "converter/PageFixture.h"

namespace {

// Keeps a test page together with its BMP form, which is what the writer is given. The members are
// initialised in the order they are declared, so bitmap must stay first: bmp and size are both
// obtained through it, and the parameter b is already empty by then.
struct Page {
    std::unique_ptr<TestPage> bitmap;
    uint8_t* bmp;
    size_t size;
    explicit Page(std::unique_ptr<TestPage> b)
        : bitmap(std::move(b)), bmp(bitmap->asBmpImage()), size(size_t(bitmap->bmpImageSize())) {}
};

// Runs one complete write and returns what save answers, which the tests expect to be 1. The bits
// and grey arguments describe the wanted output; the bitmap handed over is the same whatever they
// are.
int write(const Page& page, int type, const std::string& path, int bits = 24, int grey = 0, int quality = 75,
          int rotation = 0) {
    ImageWriter writer;
    writer.setUp(page.bitmap->width, page.bitmap->height, bits, grey, 0, 0x123456, type, path.c_str(), page.bmp,
                 page.size, 0);
    writer.setQuality(quality);
    // The JPEG 2000 and WMF tests rely on this resolution: 96 dots per inch / 0.0254 = 3779.5,
    // stored as 3780 per metre.
    writer.setXDpi(96);
    writer.setYDpi(96);
    writer.setRotation(rotation);
    return writer.save(nullptr);
}

// Works on single bytes, so the offset need not be aligned. The top byte is widened to unsigned
// before the shift, because a value of 0x80 or more would otherwise reach the sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Returns the text between the first "key=" and the next comma or line end, so "x1=1100, y1=40"
// gives "1100" for x1. A missing key gives an empty string, which then fails the caller's
// comparison.
std::string dumpField(const std::string& dump, const std::string& key) {
    size_t at = dump.find(key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    return dump.substr(at, dump.find_first_of(",\n", at) - at);
}

}  // namespace

TEST(OtherFormats, JbigDecodesToTheThresholdedPage) {
    ScratchFolder folder;
    // 101 is not a multiple of 8, so each packed row ends in a partly used byte.
    Page page(makeTextPage(101, 77));
    ASSERT_EQ(write(page, OutputJbig, folder.file("p.jbg")), 1);
    runCommand("jbgtopbm " + shellQuoted(folder.file("p.jbg")) + " " + shellQuoted(folder.file("p.pbm")));
    DecodedImage decoded = decodeWithImageMagick(folder.file("p.pbm"));
    ASSERT_EQ(decoded.width, 101);
    ASSERT_EQ(decoded.height, 77);
    int wrong = 0;
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 101; ++x) {
            uint8_t p[3];
            handedOverPixel(*page.bitmap, x, y, p);
            // The weights for red, green and blue add up to 65536, so the shift gives back a level
            // from 0 to 255, and 32768 rounds it. A grey of 127 stays 127 and counts as black; 128
            // counts as white.
            bool white = (p[0] * 19595 + p[1] * 38470 + p[2] * 7471 + 32768) >> 16 >= 128;
            // Mismatches are counted so that a broken file gives one failure and not thousands.
            wrong += white != (decoded.at(x, y)[0] == 255);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(OtherFormats, Jpeg2000FilesAndCodeStreams) {
    ScratchFolder folder;
    // Wider than one 1024-pixel tile, so the page is coded tile by tile.
    Page page(makeColourPage(1100, 40));
    struct Case {
        int type;
        const char* name;
        int grey;
        const char* components;
    } cases[] = {
        {OutputJp2, "p.jp2", 0, "3"},
        {OutputJpc, "p.jpc", 0, "3"},
        {OutputJp2, "g.jp2", 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file(c.name);
        // Quality 100 is needed for the exact pixel comparison further down.
        ASSERT_EQ(write(page, c.type, path, 24, c.grey, 100), 1);
        std::string dump = runCommand("opj_dump -i " + shellQuoted(path));
        EXPECT_EQ(dumpField(dump, "x1"), "1100");
        EXPECT_EQ(dumpField(dump, "y1"), "40");
        EXPECT_EQ(dumpField(dump, "numcomps"), c.components);
        EXPECT_EQ(dumpField(dump, "prec"), "8");
        std::vector<uint8_t> bytes = readFile(path);
        ASSERT_GT(bytes.size(), 12u);
        if (c.type == OutputJp2) {
            // The file opens with a box whose first four bytes are its length; the type follows.
            EXPECT_EQ(std::memcmp(bytes.data() + 4, "jP  ", 4), 0);
            // Display resolution in pixels per metre: 96 dpi.
            auto at = std::search(bytes.begin(), bytes.end(), std::begin("resd"), std::begin("resd") + 4);
            // The search result is dereferenced next, which is not allowed at the end of the
            // vector.
            ASSERT_NE(at, bytes.end());
            // Steps over the four letters of the box type to its contents, which are big-endian
            // 16-bit numbers.
            const uint8_t* r = &*at + 4;
            EXPECT_EQ(r[0] << 8 | r[1], 3780);  // vertical numerator
            EXPECT_EQ(r[2] << 8 | r[3], 1);
            EXPECT_EQ(r[4] << 8 | r[5], 3780);  // horizontal
        } else {
            EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0x4F);  // SOC marker
        }
        // Quality 100 is lossless.
        if (!c.grey) {
            // The grey file is left out because its single component cannot match the coloured
            // page.
            DecodedImage decoded = decodeWithImageMagick(path);
            ASSERT_EQ(decoded.width, 1100);
            int wrong = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 1100; ++x) {
                    uint8_t p[3];
                    handedOverPixel(*page.bitmap, x, y, p);
                    wrong += std::memcmp(p, decoded.at(x, y), 3) != 0;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
    // A lower quality gives a smaller file.
    ASSERT_EQ(write(page, OutputJpc, folder.file("q.jpc"), 24, 0, 30), 1);
    EXPECT_LT(readFile(folder.file("q.jpc")).size(), readFile(folder.file("p.jpc")).size() / 4);
}

TEST(OtherFormats, PgxIsReadByOpenJpeg) {
    ScratchFolder folder;
    Page page(makeColourPage(66, 40));
    ASSERT_EQ(write(page, OutputPgx, folder.file("p.pgx")), 1);
    std::vector<uint8_t> bytes = readFile(folder.file("p.pgx"));
    // The header announces unsigned 8-bit samples, then width and height.
    const std::string header = "PG ML +8 66 40\n";
    // One byte per sample and no row padding: 15 + 2640 = 2655 bytes. The check stops the test
    // before a short file is indexed below.
    ASSERT_EQ(bytes.size(), header.size() + 66 * 40);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(header.size())), header);
    // Going through OpenJPEG's own reader shows that another program accepts the header;
    // ImageMagick then only has to describe the converted file.
    runCommand("opj_compress -i " + shellQuoted(folder.file("p.pgx")) + " -o " + shellQuoted(folder.file("p.j2k")));
    auto info = identifyVerbose(folder.file("p.j2k"));
    EXPECT_EQ(info["Geometry"], "66x40+0+0");
    EXPECT_EQ(info["Type"], "Grayscale");
    // Samples are the grey levels of the page.
    uint8_t p[3];
    handedOverPixel(*page.bitmap, 59, 29, p);
    // A sample is found at y * width + x after the header, here 29 * 66 + 59 = 1973. The level
    // uses the same rounded weights as the JBIG test.
    EXPECT_EQ(bytes[header.size() + 29 * 66 + 59], (p[0] * 19595 + p[1] * 38470 + p[2] * 7471 + 32768) >> 16);
}

TEST(OtherFormats, SkaHoldsPaletteAndIndices) {
    ScratchFolder folder;
    Page page(makeColourPage(33, 20));
    for (int bits : {8, 4}) {
        ASSERT_EQ(write(page, OutputSka, folder.file("p.ska"), bits), 1);
        std::vector<uint8_t> b = readFile(folder.file("p.ska"));
        // Rows are padded to whole bytes: 33 pixels take 33 bytes at 8 bits, and (132 + 7) / 8 =
        // 17 bytes at 4 bits.
        const size_t entries = size_t(1) << bits, rowBytes = (33 * size_t(bits) + 7) / 8;
        // Nine header bytes, three bytes per palette entry, then 20 rows: 1437 bytes for 8 bits
        // and 397 for 4.
        ASSERT_EQ(b.size(), 9 + entries * 3 + rowBytes * 20);
        EXPECT_EQ(le16(b.data()), 33);
        EXPECT_EQ(le16(b.data() + 2), 20);
        EXPECT_EQ(b[4], bits == 8 ? 3 : 2);
        // The top-left pixel's palette colour is close to the page's.
        const uint8_t* rows = b.data() + 9 + entries * 3;
        // With 4 bits the left pixel of a pair is in the high nibble.
        size_t index = bits == 8 ? rows[0] : rows[0] >> 4;
        const uint8_t* colour = b.data() + 9 + index * 3;
        uint8_t p[3];
        handedOverPixel(*page.bitmap, 0, 0, p);
        // Sixteen entries fit a colour page far more coarsely than 256, so the allowed error is
        // wider at 4 bits.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(colour[k], p[k], bits == 8 ? 12 : 48);
    }
}

TEST(OtherFormats, IconKeepsItsSizeAndDepth) {
    ScratchFolder folder;
    Page page(makeTextPage(48, 32));
    ASSERT_EQ(write(page, OutputIco, folder.file("p.ico"), 8), 1);
    auto info = identifyVerbose(folder.file("p.ico"));
    EXPECT_EQ(info["Geometry"], "48x32+0+0");
    std::vector<uint8_t> b = readFile(folder.file("p.ico"));
    // A 6-byte directory header and one 16-byte entry come to 22 bytes; the 40-byte bitmap header
    // follows.
    ASSERT_GT(b.size(), 22u + 40u);
    EXPECT_EQ(b[6], 48);
    EXPECT_EQ(b[7], 32);
    EXPECT_EQ(le16(b.data() + 22 + 14), 8);    // bits of the bitmap
    EXPECT_EQ(le32(b.data() + 22 + 32), 256u); // colours used
}

namespace {

// The records of an EMF file: type and size, checked to tile the file exactly.
struct EmfRecord {
    uint32_t type;
    size_t offset, size;
};

// Walks the file from record to record using the sizes stored in it. A size that is too small, not
// a multiple of four or past the end of the file gives an empty list, which the test takes as
// failure.
std::vector<EmfRecord> emfRecords(const std::vector<uint8_t>& b) {
    std::vector<EmfRecord> records;
    for (size_t at = 0; at + 8 <= b.size();) {
        uint32_t size = le32(b.data() + at + 4);
        // Refusing sizes below 8 also guarantees progress, since a size of zero would keep the
        // loop at the same offset forever.
        if (size < 8 || size % 4 || at + size > b.size())
            return {};
        records.push_back({le32(b.data() + at), at, size});
        at += size;
    }
    return records;
}

}  // namespace

TEST(OtherFormats, EmfRecordsDrawThePageOverWhite) {
    ScratchFolder folder;
    auto bitmap = makeTextPage(40, 30);
    // A red square in the top-left corner marks the top row, so the last checks can tell whether
    // the bitmap is the right way up and has its colour bytes in order.
    paintSquare(*bitmap, 0, 0, 2, 255, 0, 0);
    Page page(std::move(bitmap));
    ASSERT_EQ(write(page, OutputEmf, folder.file("p.emf")), 1);
    std::vector<uint8_t> b = readFile(folder.file("p.emf"));
    std::vector<EmfRecord> records = emfRecords(b);
    ASSERT_FALSE(records.empty());
    std::vector<uint32_t> types;
    for (const EmfRecord& r : records)
        types.push_back(r.type);
    // Header, pen, select, brush, select, rectangle, stretch mode, stretch-DIB, end of file.
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 38, 37, 39, 37, 43, 21, 81, 14}));
    const uint8_t* h = b.data();
    // In the file these bytes are a space followed by "EMF".
    EXPECT_EQ(le32(h + 40), 0x464D4520u);
    EXPECT_EQ(le32(h + 48), b.size());
    EXPECT_EQ(le32(h + 52), records.size());
    // Frame in hundredths of a millimetre on the 96-dpi reference display.
    EXPECT_EQ(int32_t(le32(h + 32)), 1058);
    // 30 pixels are 30 * 2540 / 96 = 793.75, rounded to 794; the width of 40 gives 1058.33 and so
    // 1058.
    EXPECT_EQ(int32_t(le32(h + 36)), 794);
    // Description "www".
    const uint8_t* description = h + le32(h + 64);
    // The length counts the closing null. Characters take two bytes each, so the third w is at
    // byte 4 and the null at byte 6.
    EXPECT_EQ(le32(h + 60), 4u);
    EXPECT_EQ(description[0], 'w');
    EXPECT_EQ(description[4], 'w');
    EXPECT_EQ(description[6], 0);
    // White pen and brush.
    EXPECT_EQ(le32(b.data() + records[1].offset + 24), 0x00FFFFFFu);
    // The brush colour comes eight bytes earlier than the pen's, because a pen record also holds a
    // two-part width before its colour.
    EXPECT_EQ(le32(b.data() + records[3].offset + 16), 0x00FFFFFFu);
    // The stretched bitmap: SRCCOPY, 40 x 30 at 24 bits, its bottom-left pixel row last in memory order.
    const uint8_t* s = b.data() + records[7].offset;
    EXPECT_EQ(le32(s + 68), 0x00CC0020u);
    EXPECT_EQ(le32(s + 72), 40u);
    EXPECT_EQ(le32(s + 76), 30u);
    // The positions of the bitmap header and of the pixels are counted from the start of the
    // record, not of the file.
    const uint8_t* info = s + le32(s + 48);
    EXPECT_EQ(le32(info + 4), 40u);
    EXPECT_EQ(le32(info + 8), 30u);
    EXPECT_EQ(le16(info + 14), 24);
    const uint8_t* bits = s + le32(s + 56);
    // 40 pixels of three bytes make 120, already a multiple of four, so there is no padding to
    // allow for.
    const uint8_t* topRow = bits + 29 * 120;  // bottom-up rows of 120 bytes
    EXPECT_EQ(topRow[0], 0);                  // blue
    EXPECT_EQ(topRow[2], 255);                // red
}

TEST(OtherFormats, WmfRecordsDrawThePageOverWhite) {
    ScratchFolder folder;
    Page page(makeTextPage(40, 30));
    ASSERT_EQ(write(page, OutputWmf, folder.file("p.wmf"), 24, 0, 75, 90), 1);
    std::vector<uint8_t> b = readFile(folder.file("p.wmf"));
    ASSERT_GE(b.size(), 18u);
    EXPECT_EQ(le16(b.data()), 1);
    EXPECT_EQ(le16(b.data() + 2), 9);
    EXPECT_EQ(le16(b.data() + 4), 0x0300);
    // WMF sizes are counted in 16-bit words, in the file header as well as in each record.
    EXPECT_EQ(le32(b.data() + 6) * 2, b.size());
    std::vector<uint16_t> functions;
    uint32_t largest = 0;
    size_t stretchAt = 0;
    for (size_t at = 18; at + 6 <= b.size();) {
        uint32_t words = le32(b.data() + at);
        // A record has at least a two-word size and a one-word function number. The lower bound
        // also keeps the loop moving forward.
        ASSERT_GE(words, 3u);
        ASSERT_LE(at + words * 2, b.size());
        functions.push_back(le16(b.data() + at + 4));
        if (functions.back() == 0x0F43)
            stretchAt = at;
        // The header must name the longest record, so that a reader can reserve one buffer for
        // them all.
        largest = std::max(largest, words);
        at += words * 2;
    }
    // The drawing order is that of the EMF test: pen, select, brush, select, rectangle, stretch
    // mode and stretch-DIB, then the closing record.
    EXPECT_EQ(functions, (std::vector<uint16_t>{0x02FA, 0x012D, 0x02FC, 0x012D, 0x041B, 0x0107, 0x0F43, 0x0000}));
    EXPECT_EQ(le32(b.data() + 12), largest);
    // Turned a quarter: the bitmap is 30 x 40, at the writer's resolution (96 dpi = 3780 per metre).
    const uint8_t* s = b.data() + stretchAt;
    EXPECT_EQ(le32(s + 6), 0x00CC0020u);
    // This record stores height before width, the reverse of the EMF one.
    EXPECT_EQ(le16(s + 20), 40);  // destination height
    EXPECT_EQ(le16(s + 22), 30);  // destination width
    // The bitmap header comes directly after the 28 bytes of fixed fields, with no stored offset
    // to follow.
    const uint8_t* info = s + 28;
    EXPECT_EQ(le32(info + 4), 30u);
    EXPECT_EQ(le32(info + 8), 40u);
    EXPECT_EQ(le32(info + 24), 3780u);
}
