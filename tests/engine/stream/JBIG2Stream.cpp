#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JBIG2TestUtil.h"
#include "engine/core/ErrorReport.h"

namespace {

std::string u32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string u16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
std::string u8(uint32_t v) { return std::string(1, char(v)); }

// A segment header (short forms) and its data.
std::string segment(uint32_t number, int type, const std::string& data, std::vector<uint32_t> refs = {},
                    uint32_t dataLength = 0xFFFFFFFE) {
    std::string s = u32(number) + u8(uint32_t(type)) + u8(uint32_t(refs.size()) << 5);
    for (uint32_t ref : refs) s += number <= 256 ? u8(ref) : number <= 65536 ? u16(ref) : u32(ref);
    s += u8(1);
    s += u32(dataLength == 0xFFFFFFFE ? uint32_t(data.size()) : dataLength);
    return s + data;
}

std::string pageInformation(uint32_t width, uint32_t height, int defaultPixel = 0, uint32_t striping = 0) {
    return u32(width) + u32(height) + u32(0) + u32(0) + u8(uint32_t(defaultPixel) << 2) + u16(striping);
}

std::string regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int op = 0) {
    return u32(w) + u32(h) + u32(x) + u32(y) + u8(uint32_t(op));
}

// MMR data of an 8 x 2 all-black bitmap: horizontal mode (white 0, black 8), then V0 V0.
const std::string blackMmr8x2 = "\x26\xA2\xE0";

std::string blackRegion(uint32_t x, uint32_t y, const std::string& extra = "") {
    return regionInfo(8, 2, x, y) + u8(1) + blackMmr8x2 + extra;
}

TEST(JBIG2Stream, EmptyPagesReadAsTheirDefaultPixel) {
    for (int pixel : {0, 1}) {
        auto* stream = new JBIG2DecodeStream(streamtest::memoryStream(segment(1, 48, pageInformation(12, 3, pixel))), nullptr);
        std::string bytes = streamtest::readAll(stream);
        EXPECT_EQ(bytes, std::string(6, pixel ? '\0' : '\xFF'));
        delete stream;
    }
    // No page information: nothing.
    auto* stream = new JBIG2DecodeStream(streamtest::memoryStream(""), nullptr);
    EXPECT_EQ(streamtest::readAll(stream), "");
    EXPECT_EQ(stream->pageBitmap(), nullptr);
    delete stream;
}

TEST(JBIG2Stream, RegionsAndSegmentHeaders) {
    struct Case {
        const char* name;
        std::string globals, segments;
        const char* expected;
        size_t reports;
    };
    const std::string page = segment(0, 48, pageInformation(16, 3));
    const Case cases[] = {
        {"immediate MMR region", "", page + segment(1, 38, blackRegion(2, 1)),
         "................\n..########......\n..########......\n", 0},
        {"page information from the globals", page, segment(1, 38, blackRegion(8, 0)),
         "........########\n........########\n................\n", 0},
        // The rows use 3 bytes of the 5: the next header still starts after all of them.
        {"next header after the data length", "",
         page + segment(1, 38, blackRegion(0, 0, "\x00\x00")) + segment(2, 38, blackRegion(8, 1)),
         "########........\n################\n........########\n", 0},
        {"unknown segment type skipped", "", page + segment(1, 63, "garbage") + segment(2, 38, blackRegion(4, 0)),
         "....########....\n....########....\n................\n", 1},
        // Segment 300 names its referred-to segments in two bytes, 70000 in four.
        {"referred-to numbers of two bytes", "", page + segment(300, 38, blackRegion(0, 0), {1, 2}),
         "########........\n########........\n................\n", 0},
        {"referred-to numbers of four bytes", "", page + segment(70000, 38, blackRegion(0, 1), {1, 2, 3}),
         "................\n########........\n########........\n", 0},
        // A region that leaves its data length open ends at the MMR marker and its row count.
        {"unknown data length", "",
         page + segment(1, 38, regionInfo(8, 0xFFFFFFFF, 0, 0) + u8(1) + blackMmr8x2 + std::string(2, '\0') + u32(2), {},
                        0xFFFFFFFF) +
             segment(2, 38, blackRegion(8, 1)),
         "########........\n################\n........########\n", 0},
        // One 8 x 2 black pattern on a one-cell grid one pixel left of the region: it shows cut; eight
        // pixels left it lies outside and is skipped.
        {"halftone cell partly outside", "",
         page + segment(1, 16, u8(1) + u8(8) + u8(2) + u32(0) + blackMmr8x2) +
             segment(2, 22, regionInfo(8, 2, 0, 0) + u8(0x09) + u32(1) + u32(1) + u32(uint32_t(-256)) + u32(0) + u16(0) + u16(0),
                     {1}),
         "#######.........\n#######.........\n................\n", 0},
        {"halftone cell outside", "",
         page + segment(1, 16, u8(1) + u8(8) + u8(2) + u32(0) + blackMmr8x2) +
             segment(2, 22, regionInfo(8, 2, 0, 0) + u8(0x09) + u32(1) + u32(1) + u32(uint32_t(-2048)) + u32(0) + u16(0) + u16(0),
                     {1}),
         "................\n................\n................\n", 0},
        // Segment 1 exists in both lists: the globals' one (black) is found first.
        {"globals win a shared segment number",
         segment(1, 16, u8(1) + u8(8) + u8(2) + u32(0) + blackMmr8x2),
         page + segment(1, 16, u8(1) + u8(8) + u8(2) + u32(0) + "\xC0") +
             segment(2, 22, regionInfo(8, 2, 0, 1) + u8(0x01) + u32(1) + u32(1) + u32(0) + u32(0) + u16(0) + u16(0), {1}),
         "................\n########........\n########........\n", 0},
        {"page association of four bytes", "",
         page + u32(1) + u8(38 | 0x40) + u8(0) + u32(1) + u32(uint32_t(blackRegion(8, 1).size())) + blackRegion(8, 1),
         "................\n........########\n........########\n", 0},
        {"region before the page stops decoding", "", segment(1, 38, blackRegion(0, 0)) + page, "", 0},
        {"intermediate region is not drawn", "", page + segment(1, 36, blackRegion(0, 0)),
         "................\n................\n................\n", 0},
        {"a region past the page is clipped", "", page + segment(1, 38, blackRegion(12, 2)),
         "................\n................\n............####\n", 0},
        {"refinement with two references", "",
         page + segment(1, 36, blackRegion(0, 0)) + segment(2, 36, blackRegion(0, 0)) +
             segment(3, 42, regionInfo(8, 2, 0, 0) + u8(1), {1, 2}),
         "................\n................\n................\n", 1},
        {"halftone without a pattern dictionary", "",
         page + segment(1, 22, regionInfo(8, 2, 0, 0) + u8(1) + u32(1) + u32(1) + u32(0) + u32(0) + u16(256) + u16(0),
                        {}),
         "................\n................\n................\n", 1},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        jbig2test::Page result = jbig2test::decode(c.segments, c.globals);
        EXPECT_EQ(jbig2test::picture(result), c.expected) << c.name;
        EXPECT_EQ(errors.count(), c.reports) << c.name;
    }
}

TEST(JBIG2Stream, StripedPageGrowsWithItsRegions) {
    // Unknown height, stripes of 2 rows announced with the top bit set: the page starts 2 rows high.
    std::string segments = segment(0, 48, pageInformation(8, 0xFFFFFFFF, 0, 0x8002)) +
                           segment(1, 38, blackRegion(0, 3)) + segment(2, 50, u32(4));
    jbig2test::Page page = jbig2test::decode(segments);
    EXPECT_EQ(jbig2test::picture(page), "........\n........\n........\n########\n########\n");
}

// A Huffman symbol dictionary (one 4 x 3 box) and a Huffman text region placing it at (2, 0).
std::string huffmanBoxPage(bool userHeightTable, uint32_t declaredExports = 1, uint32_t textFlags = 0x0011,
                           bool trailingRegion = true) {
    jbig2test::BitWriter symbols;
    symbols.put("110");                // height difference 3 (B.4)
    symbols.put("1110 001");           // width difference 4 (B.2)
    symbols.put("111111");             // out of band: the class ends
    symbols.put("0 0000");             // collective bitmap size 0: uncompressed rows
    symbols.align();
    symbols.put("11110000 10010000 11110000");
    symbols.put("0 0000 0 0001");      // export runs: none skipped, one exported
    std::string dictionary = u16(userHeightTable ? 0x000D : 0x0001) + u32(declaredExports) + u32(1) + symbols.bytes;

    jbig2test::BitWriter text;
    for (int code = 0; code < 35; ++code) text.put(code == 1 ? 1 : 0, 4);  // run code 1 gets prefix "0"
    text.put("0");                     // symbol 0 has a code of length 1
    text.align();
    text.put("0");                     // first delta-T (B.11): 1
    text.put("0");                     // strip delta-T: 1
    text.put("00 0000010");            // first S (B.6): 2
    text.put("0");                     // symbol 0
    text.put("01");                    // delta-S (B.8): out of band
    std::string region = regionInfo(8, 3, 0, 0) + u16(textFlags) + u16(0) + u32(1) + text.bytes;

    std::string segments = segment(0, 48, pageInformation(8, 3));
    if (userHeightTable) {
        // B.4 as a user table: lines 1, 2, 3, 4..11, 12..75, no lower line, upper line of length 5.
        jbig2test::BitWriter table;
        table.put("001 000  010 000  011 000  100 011  101 110  000  101");
        segments += segment(1, 53, u8(0x24) + u32(1) + u32(76) + table.bytes);
        segments += segment(2, 0, dictionary, {1});
    } else {
        segments += segment(2, 0, dictionary);
    }
    segments += segment(3, 6, region, {2});
    return trailingRegion ? segments + segment(4, 38, blackRegion(0, 1)) : segments;
}

TEST(JBIG2Stream, TextRegionCornersAndTransposition) {
    // The symbol is 4 wide and 3 high; it is placed at S = 2, T = 0.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x0011, "..####..\n..#..#..\n..####..\n"},  // top-left: top row at T
        {0x0001, "..####..\n........\n........\n"},  // bottom-left: bottom row at T
        {0x0051, "........\n........\n####....\n"},  // transposed top-left: left column at T, top at S
        {0x0071, "........\n........\n#.......\n"},  // transposed top-right: right column at T
    };
    for (const auto& [flags, expected] : cases) {
        jbig2test::Page page = jbig2test::decode(huffmanBoxPage(false, 1, flags, false));
        EXPECT_EQ(jbig2test::picture(page), expected) << std::hex << flags;
    }
}

TEST(JBIG2Stream, HuffmanSymbolsWithStandardAndUserTables) {
    for (bool user : {false, true}) {
        ErrorCapture errors;
        jbig2test::Page page = jbig2test::decode(huffmanBoxPage(user));
        EXPECT_EQ(jbig2test::picture(page), "..####..\n########\n########\n") << (user ? "user table" : "standard table");
        EXPECT_EQ(errors.count(), 0u);
    }
    // A cut-off code table before them is reported and does not spoil the next one.
    {
        ErrorCapture errors;
        std::string segments = huffmanBoxPage(true);
        const size_t pageSegmentSize = 11 + 19;
        segments.insert(pageSegmentSize, segment(9, 53, u8(0x24) + u32(1) + u32(76) + "\x20"));
        jbig2test::Page page = jbig2test::decode(segments);
        EXPECT_EQ(jbig2test::picture(page), "..####..\n########\n########\n");
        EXPECT_EQ(errors.count(), 1u);
    }
    // A dictionary that exports fewer symbols than it declares fails, and no later segment is read.
    jbig2test::Page page = jbig2test::decode(huffmanBoxPage(false, 2));
    EXPECT_EQ(jbig2test::picture(page), "........\n........\n........\n");
}

// Damaged and hostile headers end without a page or with the page as it was (or with what their few
// bytes draw), the refused ones reported; arithmetic decoding makes no more decisions than the data of
// its segments can hold.
TEST(JBIG2Stream, HostileSizesAndCountsFinish) {
    const std::string page = segment(0, 48, pageInformation(64, 64));
    std::string bigRefs = u32(5) + u8(38) + u8(0xFF) + u8(0xFF) + u8(0xFF) + u8(0xFF);  // 2^29 - 1 references
    enum Outcome { noPage, blankPage, drawnPage };
    struct Case {
        const char* name;
        std::string segments;
        Outcome outcome;
        bool reported;
    };
    const Case cases[] = {
        {"page of 2^32 x 2^32", segment(0, 48, pageInformation(0xFFFFFFFF, 0xFFFFFFFF)), noPage, true},
        {"page of width 0", segment(0, 48, pageInformation(0, 10)), noPage, true},
        {"region of 2^32 x 2^32", page + segment(1, 38, regionInfo(0xFFFFFFFF, 0xFFFFFFFF, 0, 0) + u8(1) + "\x00"),
         blankPage, true},
        {"arithmetic region far larger than its data",
         page + segment(1, 38, regionInfo(20000, 20000, 0, 0) + u8(0) + std::string(8, '\0') + "\x12\x34"), drawnPage,
         false},
        {"region of width 0", page + segment(1, 38, regionInfo(0, 5, 0, 0) + u8(1) + "\x00"), blankPage, true},
        {"too many new symbols",
         page + segment(1, 0, u16(0) + std::string(8, '\0') + u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + "\x00\x01"),
         blankPage, true},
        {"text region of 2^32 instances",
         page + segment(1, 0, u16(0) + std::string(8, '\0') + u32(1) + u32(1) + "\x55\xAA") +
             segment(2, 6, regionInfo(64, 64, 0, 0) + u16(0) + u32(0xFFFFFFFF) + "\x01", {1}),
         blankPage, false},
        {"Huffman text region of 2^32 instances",
         page + segment(1, 0, u16(0) + std::string(8, '\0') + u32(1) + u32(1) + "\x55\xAA") +
             segment(2, 6, regionInfo(64, 64, 0, 0) + u16(1) + u16(0) + u32(0xFFFFFFFF) + "\x01\x02", {1}),
         blankPage, false},
        {"immediate refinement far larger than the page",
         page + segment(1, 42, regionInfo(40000, 6000, 0, 0) + u8(2) + std::string(4, '\xFF') + "\x00\x00"), drawnPage,
         false},
        {"intermediate refinement far larger than its data",
         page + segment(1, 40, regionInfo(40000, 6000, 0, 0) + u8(2) + std::string(4, '\xFF') + "\x00\x00"), blankPage,
         false},
        {"pattern dictionary of 2^32 patterns",
         page + segment(1, 16, u8(0) + u8(255) + u8(255) + u32(0xFFFFFFFF) + "\x00"), blankPage, true},
        {"halftone grid of 2^32 cells",
         page + segment(1, 16, u8(1) + u8(4) + u8(4) + u32(1) + "\x00") +
             segment(2, 22, regionInfo(64, 64, 0, 0) + u8(1) + u32(0xFFFF) + u32(0xFFFF) + u32(0) + u32(0) + u16(256) +
                                u16(0),
                     {1}),
         blankPage, true},
        {"arithmetic halftone grid of more cells than its data can code",
         page + segment(1, 16, u8(1) + u8(4) + u8(4) + u32(1) + "\x00") +
             segment(2, 22, regionInfo(64, 64, 0, 0) + u8(0) + u32(2048) + u32(2048) + u32(0) + u32(0) + u16(256) +
                                u16(0) + "\x00\x00",
                     {1}),
         blankPage, true},
        {"code table without an end", page + segment(1, 53, u8(0x70) + u32(0) + u32(0x7FFFFFFF) + "\x00\x01"),
         blankPage, true},
        {"code table with 256-bit ranges",
         page + segment(1, 53, u8(0x7E) + u32(0) + u32(100) + std::string(20, '\xFF')), blankPage, true},
        {"2^29 referred-to segments", page + bigRefs, blankPage, true},
        {"data length past the end", page + segment(1, 38, blackRegion(0, 0), {}, 0xFFFFFF00), drawnPage, false},
        {"unknown data length without its marker", page + segment(1, 38, blackRegion(0, 0), {}, 0xFFFFFFFF), drawnPage,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCapture errors;
        PdfObject none;
        JBIG2DecodeStream stream(streamtest::memoryStream(c.segments), &none);
        stream.reset();
        const JBIG2BitmapSegment* bitmap = stream.pageBitmap();
        ASSERT_EQ(bitmap != nullptr, c.outcome != noPage);
        if (bitmap) {
            EXPECT_EQ(bitmap->width(), 64);
            EXPECT_EQ(bitmap->height(), 64);
            int64_t black = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) black += bitmap->getPixel(x, y);
            EXPECT_EQ(black > 0, c.outcome == drawnPage);
        }
        EXPECT_EQ(errors.count() > 0, c.reported);
        EXPECT_LE(stream.arithmeticDecisions(), jbig2test::decisionsAllowed(c.segments));
        stream.close();
    }
}

// Arithmetic data gives at most 2^18 decisions a byte; a generic region row wider than what is left of
// them is not started (one row can be 2^31 pixels): such rows stay white, nominal and moved pixels alike.
TEST(JBIG2Stream, RowsPastTheDataStayWhite) {
    const uint32_t width = 1u << 24;
    const std::string page = segment(0, 48, pageInformation(width, 2));
    const std::string nominal("\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8), moved("\x05\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8);
    for (const std::string* pixels : {&nominal, &moved}) {
        const std::string region = regionInfo(width, 2, 0, 0) + u8(0) + *pixels + std::string(8, '\0');
        jbig2test::Page result = jbig2test::decode(page + segment(1, 38, region));
        ASSERT_EQ(result.width, int(width));
        int64_t black = 0;
        for (uint8_t byte : result.rows) black += __builtin_popcount(byte);
        EXPECT_EQ(black, 0) << (pixels == &nominal ? "nominal" : "moved");
    }
}

// Every cut and every damaged byte of the standard's sample pages decodes without a fault.
TEST(JBIG2Stream, TruncatedAndDamagedSamplesFinish) {
    const std::string folder = std::string(QM_TEST_DATA_DIR) + "/stream/jbig2/";
    for (const char* name : {"sampledata_page1.jb2", "sampledata_page2.jb2", "sampledata_page3.jb2"}) {
        std::string segments = jbig2test::embeddedForm(jbig2test::readFile(folder + name));
        ASSERT_FALSE(segments.empty()) << name;
        ErrorCapture errors;
        jbig2test::Page whole = jbig2test::decode(segments);
        EXPECT_GT(whole.width, 0) << name;
        for (size_t cut = 0; cut < segments.size(); ++cut) jbig2test::decodeOnly(segments.substr(0, cut));
        for (size_t at = 0; at < segments.size(); ++at) {
            for (char flip : {'\xFF', '\x01'}) {
                std::string damaged = segments;
                damaged[at] = char(damaged[at] ^ flip);
                jbig2test::decodeOnly(damaged);
            }
        }
    }
}

TEST(JBIG2Stream, SamplePagesAgree) {
    // Pages 1 and 2 of the standard's sample code the same picture two ways.
    const std::string folder = std::string(QM_TEST_DATA_DIR) + "/stream/jbig2/";
    jbig2test::Page page1 = jbig2test::decode(jbig2test::embeddedForm(jbig2test::readFile(folder + "sampledata_page1.jb2")));
    jbig2test::Page page2 = jbig2test::decode(jbig2test::embeddedForm(jbig2test::readFile(folder + "sampledata_page2.jb2")));
    EXPECT_EQ(page1.width, 64);
    EXPECT_EQ(page1.height, 56);
    EXPECT_TRUE(page1 == page2);
    jbig2test::Page page3 = jbig2test::decode(jbig2test::embeddedForm(jbig2test::readFile(folder + "sampledata_page3.jb2")));
    EXPECT_EQ(jbig2test::picture(page3),
              ".####....####...####....####....####.\n"
              "#....#.......#..#...#.......#..#....#\n"
              "#........#####..#...#...#####..#.....\n"
              "#.......#....#..#...#..#....#..#.....\n"
              "#....#..#....#..####...#....#..#....#\n"
              ".####....#####..#.......#####...####.\n"
              "................#....................\n"
              "................#....................\n");
}

}  // namespace
