// JP2 boxes, code-stream headers, palettes, row padding and hostile streams, on streams built here.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/stream/JPXDecodeStream.h"
#include "engine/stream/JPXCodestream.h"
#include "tests/engine/stream/JPXTestStreams.h"
#include "tests/engine/stream/StreamTestUtil.h"

namespace {

using jpxtest::CodestreamSpec;
using jpxtest::codestream;
using jpxtest::put16;
using jpxtest::put32;
using jpxtest::segment;

// The length field counts its own 4 bytes and the 4 of the type: an ihdr body of 14 bytes gives
// 22. The type must be exactly four characters, or the body would start at the wrong place.
std::string box(const char* type, const std::string& body) {
    std::string s;
    put32(s, uint32_t(body.size() + 8));
    s += type;
    return s + body;
}

// Height is stored before width, the reverse of the parameter order. The depth byte holds the bits
// less one, with the top bit for signed samples: 7 is 8 bits unsigned and 0x87 is 8 bits signed.
// The value 255 leaves the depths to a bpcc box.
std::string imageHeader(uint32_t width, uint32_t height, int components, int bpc, int compression = 7) {
    std::string s;
    put32(s, height);
    put32(s, width);
    put16(s, uint32_t(components));
    s.push_back(char(bpc));
    s.push_back(char(compression));
    s.push_back(0);
    s.push_back(0);
    return box("ihdr", s);
}

// Builds a colr box that names its colour space by number: the leading 1 selects that method. The
// cases below use 16 for RGB, 17 for gray and 12 for CMYK.
std::string colour(uint32_t space, int precedence) {
    std::string s;
    s.push_back(1);
    s.push_back(char(precedence));
    s.push_back(0);
    put32(s, space);
    return box("colr", s);
}

// Wraps a code stream in the boxes of a JP2 file: signature, file type, the header boxes given by
// the caller, then the code.
std::string jp2(const std::string& header, const std::string& code) {
    std::string s = box("jP  ", "\r\n\x87\n");
    // The length of 12 is given because the text contains zero bytes, at which a plain literal
    // would end after 4.
    s += box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12));
    s += box("jp2h", header);
    s += box("jp2c", code);
    return s;
}

struct Result {
    std::string bytes;
    int channels = 0;
    size_t errors = 0;
};

// Runs a file through the whole filter. The channel count is taken before the stream is closed,
// and the reports are counted last, so those made while closing or deleting are included.
Result decode(const std::string& file) {
    Result r;
    ErrorCapture errors;
    auto* stream = new JPXDecodeStream(streamtest::memoryStream(file));
    r.bytes = streamtest::readAll(stream);
    r.channels = stream->outputChannels();
    stream->close();
    delete stream;
    r.errors = errors.count();
    return r;
}

// What a code stream's decoding holds at its end: the tiles set up and the coefficients of their
// components.
struct Held {
    size_t tilesSetUp = 0, coefficients = 0;
};

// Decodes with the codestream class directly, without the filter, to look at what it keeps in
// memory. The outcome of decode is not looked at, since the broken headers are passed through here
// too. A tile counts as set up once it has components, and both coefficient arrays, samples and
// real, are added up.
Held held(const std::string& code) {
    ErrorCapture errors;
    jpx::Codestream c;
    c.decode(reinterpret_cast<const uint8_t*>(code.data()), code.size(), 0);
    Held h;
    for (const jpx::Tile& tile : c.tiles) {
        h.tilesSetUp += !tile.components.empty();
        for (const jpx::TileComponent& tc : tile.components) h.coefficients += tc.samples.size() + tc.real.size();
    }
    return h;
}

// Asks for depth and colour mode on a fresh stream from which no samples have been read.
void parameters(const std::string& file, int* bits, int* mode) {
    auto* stream = new JPXDecodeStream(streamtest::memoryStream(file));
    ErrorCapture errors;
    stream->imageParameters(bits, mode);
    delete stream;
}

TEST(JPXStreams, BareCodestreamDecodesWithOneReport) {
    CodestreamSpec spec;
    Result r = decode(codestream(spec));
    // The 8 by 4 picture carries no coded data, so its samples stay at the middle of 0 to 255,
    // which is 0x80.
    EXPECT_EQ(r.bytes, std::string(32, char(0x80)));
    // A bare code stream in place of a JP2 file still decodes, with exactly one report.
    EXPECT_EQ(r.errors, 1u);
    int bits = 0, mode = 0;
    spec.components = 3;
    spec.precision = 5;
    parameters(codestream(spec), &bits, &mode);
    // The depth comes straight from the code stream, and three components give mode 2, the same as
    // RGB below.
    EXPECT_EQ(bits, 5);
    EXPECT_EQ(mode, 2);
}

TEST(JPXStreams, Jp2Boxes) {
    CodestreamSpec spec;
    std::string code = codestream(spec);
    struct Case {
        const char* name;
        std::string header;
        bool decodes;
        int bits, mode;
    };
    // The code stream is the same in all cases and just the header boxes change. Modes 1, 2 and 3
    // follow the colour spaces 17, 16 and 12, so the mode shows which colr box was used: 16 at
    // precedence 0 loses to 17 at precedence 2, but at equal precedence the 16 that comes first is
    // kept.
    const Case cases[] = {
        {"gray", imageHeader(8, 4, 1, 7) + colour(17, 0), true, 8, 1},
        {"higher precedence wins", imageHeader(8, 4, 1, 7) + colour(16, 0) + colour(17, 2), true, 8, 1},
        {"first wins a tie", imageHeader(8, 4, 1, 7) + colour(16, 2) + colour(17, 2), true, 8, 2},
        {"CMYK", imageHeader(8, 4, 1, 7) + colour(12, 0), true, 8, 3},
        {"signed depth keeps its bits", imageHeader(8, 4, 1, 0x87) + colour(17, 0), true, 8, 1},
        {"compression type 6 fails", imageHeader(8, 4, 1, 7, 6) + colour(17, 0), false, 8, 1},
        {"bad enumerated space fails", imageHeader(8, 4, 1, 7) + colour(5, 0), false, 8, 1},
        {"bpcc before ihdr fails", box("bpcc", "\x07") + imageHeader(8, 4, 1, 7) + colour(17, 0), false, 8, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string file = jp2(test.header, code);
        Result r = decode(file);
        EXPECT_EQ(!r.bytes.empty(), test.decodes);
        if (test.decodes) {
            EXPECT_EQ(r.bytes, std::string(32, char(0x80)));
        }
        // Also checked for the files that fail to decode: the parameters are still expected to be
        // 8 bits and mode 1.
        int bits = 0, mode = 0;
        parameters(file, &bits, &mode);
        EXPECT_EQ(bits, test.bits);
        EXPECT_EQ(mode, test.mode);
    }
}

TEST(JPXStreams, CodestreamHeaders) {
    struct Case {
        const char* name;
        CodestreamSpec spec;
        size_t bytes;  // 0: the reset fails
    };
    std::vector<Case> cases;
    // Applies one change to a default spec and stores the result. The change is an auto parameter
    // because each lambda passed in has a type of its own.
    auto add = [&](const char* name, size_t bytes, auto change) {
        CodestreamSpec spec;
        change(spec);
        cases.push_back({name, spec, bytes});
    };
    add("RGN and POC ignored", 32, [](CodestreamSpec& s) {
        // The lengths 3 and 7 are spelled out because the segment bodies contain zero bytes.
        s.extraMain = segment(0x5E, std::string("\x00\x00\x03", 3)) + segment(0x5F, std::string("\x00\x00\x00\x01\x01\x00\x01", 7));
    });
    // The expected size follows the image, not the tile: 8 * 4 = 32 bytes.
    add("tile wider than the image", 32, [](CodestreamSpec& s) { s.tileWidth = 1000; });
    // Tiles of 4 by 2 divide the 8 by 4 image into two columns and two rows.
    add("four tiles", 32, [](CodestreamSpec& s) { s.tileWidth = 4, s.tileHeight = 2, s.levels = 0; });
    add("zero tile width", 0, [](CodestreamSpec& s) { s.zeroTileWidth = true; });
    // One-pixel tiles over 300 by 300 make 90000 tiles, more than a 16-bit tile index can number.
    add("more than 65535 tiles", 0, [](CodestreamSpec& s) { s.width = 300, s.height = 300, s.tileWidth = 1, s.tileHeight = 1; });
    // The transform mixes three components, so two are refused, while three pass in the next case
    // and give 3 * 32 = 96 bytes.
    add("component transform on two components", 0, [](CodestreamSpec& s) { s.components = 2, s.transformFlag = 1; });
    add("component transform on three", 96, [](CodestreamSpec& s) { s.components = 3, s.transformFlag = 1; });
    // Two levels make 3 * 2 + 1 = 7 sub-bands, and this style needs a step for each, but there are
    // 2.
    add("missing quantisation steps", 0, [](CodestreamSpec& s) { s.levels = 2, s.quantStyle = 2, s.stepCount = 2; });
    add("no quantisation steps at all", 0, [](CodestreamSpec& s) { s.stepCount = 0; });
    // One more than the 32 levels the standard allows.
    add("33 decomposition levels", 0, [](CodestreamSpec& s) { s.levels = 33, s.stepCount = 1; });
    // The stored exponent is 2 less than the real one, so 9 means a side of 2^11 = 2048, above the
    // limit of 1024.
    add("code-block exponents too large", 0, [](CodestreamSpec& s) { s.cbExponents = 9; });
    add("huge image", 0, [](CodestreamSpec& s) { s.width = 0xFFFFFFFF, s.height = 0xFFFFFFFF; });
    // 40000 * 40000 is 1.6 billion coefficients, all in one tile.
    add("more coefficients than memory allows", 0, [](CodestreamSpec& s) { s.width = 40000, s.height = 40000, s.tileWidth = 40000; });
    // Sizes that only the data of every tile or precinct could justify, from a few bytes.
    add("36 million samples", 36000000, [](CodestreamSpec& s) { s.width = 6000, s.height = 6000; });
    // The grid has 300 * 200 = 60000 tiles of one sample. The full picture is delivered, though
    // the check on tilesSetUp below allows no more than 64 tiles to be set up.
    add("60000 tiles, 64 of them with data", 60000, [](CodestreamSpec& s) {
        s.width = 300, s.height = 200, s.tileWidth = 1, s.tileHeight = 1, s.levels = 0;
    });
    // Exponent 0 makes precincts of 1 by 1, so 256 * 256 samples have as many precincts.
    add("65536 precincts", 65536, [](CodestreamSpec& s) { s.width = 256, s.height = 256, s.levels = 0, s.precinctExponent = 0; });
    // Every packet is a byte (present, the precinct's root not included yet) while the precinct has
    // 65536 code-blocks: a packet is passed by in one step, not one per code-block.
    add("8192 layers over 65536 code-blocks", 1 << 20, [](CodestreamSpec& s) {
        // Stored exponents of 0 mean 4 by 4 code-blocks, 256 * 256 of them. One step per
        // code-block and layer would be 65536 * 8192, over 500 million.
        s.width = 1024, s.height = 1024, s.levels = 0, s.cbExponents = 0, s.layers = 8192;
        s.packets = std::string(8192, char(0x80));
    });
    add("many components", 16384, [](CodestreamSpec& s) { s.components = 16384, s.levels = 0, s.width = 1, s.height = 1; });
    // A tile-part for tile 7 has no place in a grid of one tile. The picture still comes out at
    // full size instead of failing.
    add("tile index past the grid", 32, [](CodestreamSpec& s) { s.tileIndexOverride = 7; });
    add("no EOC", 32, [](CodestreamSpec& s) { s.endMarker = false; });
    add("huge layer count", 32, [](CodestreamSpec& s) { s.layers = 65535; });
    add("COC and QCC for one component", 64, [](CodestreamSpec& s) {
        s.components = 2;
        // The COC gives component 1 two levels of its own, and the QCC brings the 7 two-byte steps
        // they need, hence 14 bytes. Component 0 keeps the main settings, and the two together
        // give 64 bytes.
        s.extraMain = segment(0x53, std::string("\x01\x00\x02\x02\x02\x00\x00", 7)) +
                      segment(0x5D, std::string("\x01\x42", 2) + std::string(14, '\x48'));
    });
    add("COC for a missing component", 0, [](CodestreamSpec& s) {
        // The segment names component 3 of a picture that has just one.
        s.extraMain = segment(0x53, std::string("\x03\x00\x01\x04\x04\x00\x01", 7));
    });
    add("QCC steps missing for its levels", 0, [](CodestreamSpec& s) {
        s.components = 2;
        // After the component and the style byte there is a single byte, not even one two-byte
        // step.
        s.extraMain = segment(0x5D, std::string("\x01\x42\x48", 3));
    });
    add("signed samples", 32, [](CodestreamSpec& s) { s.isSigned = true; });
    // Segments shorter than their fixed fields, followed by bytes that would pass for the rest: what is
    // left of such a segment is nothing, not 2^64 bytes.
    add("QCD without its style byte", 0, [](CodestreamSpec& s) { s.extraMain = segment(0x5C, "") + "\x40\x48"; });
    add("QCC without its style byte", 0, [](CodestreamSpec& s) {
        s.components = 2;
        s.extraMain = segment(0x5D, std::string("\x01", 1)) + "\x40\x48";
    });
    add("COD with precincts cut off before its fields end", 0, [](CodestreamSpec& s) {
        // The first byte announces precinct sizes, but the segment ends after the layer count. The
        // 8 bytes behind it would complete the fields if the reader ran past the segment's end.
        s.extraMain = segment(0x52, std::string("\x01\x00\x00\x01", 4)) + std::string("\x00\x01\x04\x04\x00\x01\x44\x44", 8);
    });
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string code = codestream(test.spec);
        Result r = decode(code);
        // Just the size is compared here; 0 stands for a stream whose reset fails and which gives
        // nothing.
        EXPECT_EQ(r.bytes.size(), test.bytes);
        // No code-block has data: no coefficients are held (nor transformed), and only tiles with a
        // tile-part are set up (how long the cases take: bench_Jpx BM_JpxHostileHeaders).
        const Held h = held(code);
        // This holds for the large pictures as well: 36 million samples come out without a stored
        // coefficient.
        EXPECT_EQ(h.coefficients, 0u);
        EXPECT_LE(h.tilesSetUp, 64u);
    }
}

TEST(JPXStreams, SignedAndMidValues) {
    CodestreamSpec spec;
    // The middle of the signed range -128 to 127 is 0, so the bytes are 0 where unsigned samples
    // give 0x80.
    spec.isSigned = true;
    EXPECT_EQ(decode(codestream(spec)).bytes, std::string(32, '\0'));
    // Starting from a new spec drops the signed flag set above.
    spec = CodestreamSpec();
    spec.precision = 12;
    spec.width = 2;
    spec.height = 1;
    // Two 12-bit samples of 0x800.
    EXPECT_EQ(decode(codestream(spec)).bytes, std::string("\x80\x08\x00", 3));
}

// Samples are packed from the high bit down, and a new row starts on a new byte: 111 and five zero
// bits make 0xE0. Without the padding the two rows would share one byte.
TEST(JPXStreams, RowsArePaddedToBytes) {
    CodestreamSpec spec;
    spec.precision = 1;
    spec.width = 3;
    spec.height = 2;
    spec.levels = 0;
    // Each 1-bit sample is 1 (the middle of 0..1); three to a row, then padding.
    EXPECT_EQ(decode(codestream(spec)).bytes, std::string("\xE0\xE0", 2));
}

TEST(JPXStreams, PaletteIsApplied) {
    CodestreamSpec spec;
    spec.precision = 2;  // indexes 0..3, all 2 here
    std::string pclr;
    // The palette has 4 entries of 3 columns, and a depth byte of 7 for each column means 8 bits.
    put16(pclr, 4);
    pclr.push_back(3);
    pclr += std::string("\x07\x07\x07", 3);
    // Entry e holds 10e, 10e + 1 and 10e + 2, so index 2 gives 20, 21, 22, which are the 0x14,
    // 0x15, 0x16 expected below.
    for (int e = 0; e < 4; ++e) pclr += std::string{char(e * 10), char(e * 10 + 1), char(e * 10 + 2)};
    std::string cmap;
    // Each mapping is component 0 in two bytes, a 1 for "through the palette", and the column. One
    // index component thus feeds three channels.
    for (int c = 0; c < 3; ++c) cmap += std::string{0, 0, 1, char(c)};
    std::string header = imageHeader(8, 4, 1, 1) + colour(16, 0) + box("pclr", pclr) + box("cmap", cmap);
    std::string file = jp2(header, codestream(spec));
    Result r = decode(file);
    EXPECT_EQ(r.channels, 3);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "\x14\x15\x16";
    EXPECT_EQ(r.bytes, expected);
    int bits = 0, mode = 0;
    parameters(file, &bits, &mode);
    // The depth reported is that of the palette columns, not the 2 bits of the indexes.
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(mode, 2);

    // An image dictionary with its own Indexed space gets the indexes.
    {
        // The same file is read again, this time with a dictionary, so any difference in the
        // output comes from its colour space.
        streamtest::DictionaryBuilder builder;
        builder.add("ColorSpace", streamtest::arrayObject({streamtest::nameObject("Indexed"),
                                                           streamtest::nameObject("DeviceRGB")}));
        PdfObject dictionary = builder.object();
        auto* stream = new JPXDecodeStream(streamtest::memoryStream(file, &dictionary));
        ErrorCapture errors;
        // Four indexes of binary 10 fill a byte as 10101010, or 0xAA. Eight to a row make 2 bytes,
        // and four rows make 8.
        EXPECT_EQ(streamtest::readAll(stream), std::string(8, char(0xAA)));  // 2-bit indexes of 2
        EXPECT_EQ(stream->outputChannels(), 1);
        int indexBits = 0, indexMode = 0;
        stream->imageParameters(&indexBits, &indexMode);
        EXPECT_EQ(indexBits, 2);
        delete stream;
    }

    // A mapping to a palette column that does not exist fails the reset.
    std::string badMap = std::string{0, 0, 1, 5};
    // Column 5 does not exist in a palette of three, and the decode gives no bytes at all.
    EXPECT_TRUE(decode(jp2(imageHeader(8, 4, 1, 1) + colour(16, 0) + box("pclr", pclr) + box("cmap", badMap),
                           codestream(spec)))
                    .bytes.empty());
}

// Each entry is channel, type and association. As the cases use them, type 0 is a colour, 1
// opacity and 2 premultiplied opacity; the association numbers the colour from 1, with 0 for the
// whole image.
std::string channelDefinition(std::initializer_list<std::array<int, 3>> entries) {
    std::string s;
    put16(s, uint32_t(entries.size()));
    for (const auto& e : entries)
        for (int v : e) put16(s, uint32_t(v));
    return box("cdef", s);
}

// Every sample of the empty code streams is the middle of its range, so components of 8, 4 and 2 bits
// tell the channels apart once delivered at 8 bits: 0x80, 8 * 255 / 15 = 0x88 and 2 * 255 / 3 = 0xAA.
TEST(JPXStreams, ChannelDefinitionsSetColoursAndOpacityApart) {
    struct Case {
        const char* name;
        std::vector<int> precisions;
        std::string definition;
        int colourComponents;     // setColourComponents, 0 for none
        std::vector<double> matte;  // setMatte, empty for none
        std::string pixel;        // the delivered samples of one pixel
        int bits, mode;           // imageParameters
        int opacityBits;          // 0: no opacity channel
        std::string opacity;      // one pixel of the opacity stream
    };
    // In the first case component 0 is colour 3 and component 2 is colour 1, so a pixel reads
    // 0xAA, 0x88, 0x80. In the matte cases sample and opacity are both 128: over black 128 * 255 /
    // 128 = 255, and over white 255 - 127 * 255 / 128 is about 2.
    const Case cases[] = {
        {"colours in association order", {8, 4, 2, 8},
         channelDefinition({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 1, 0}}), 0, {}, "\xAA\x88\x80", 8, 2, 8, "\x80"},
        {"premultiplied opacity", {8, 4, 2, 8},
         channelDefinition({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 2, 0}}), 0, {}, "\x80\x88\xAA", 8, 2, 8, "\x80"},
        {"opacity first", {8, 8, 8, 4},
         channelDefinition({{0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}}), 0, {}, "\x80\x80\x88", 8, 2, 8, "\x80"},
        {"no definition: every component", {8, 4, 2, 8}, "", 0, {}, "\x80\x88\xAA\x80", 8, 3, 0, ""},
        {"no definition, three colours wanted", {8, 4, 2, 8}, "", 3, {}, "\x80\x88\xAA", 8, 3, 0, ""},
        {"16-bit gray with opacity", {16, 16}, channelDefinition({{0, 0, 1}, {1, 1, 0}}), 0, {},
         std::string("\x80\x00", 2), 16, 1, 16, std::string("\x80\x00", 2)},
        {"20-bit samples come at 16", {20}, "", 0, {}, std::string("\x80\x00", 2), 16, 1, 0, ""},
        {"matte black", {8, 8}, channelDefinition({{0, 0, 1}, {1, 1, 0}}), 0, {0}, "\xFF", 8, 1, 8, "\x80"},
        {"matte white", {8, 8}, channelDefinition({{0, 0, 1}, {1, 1, 0}}), 0, {255}, "\x02", 8, 1, 8, "\x80"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CodestreamSpec spec;
        spec.components = int(test.precisions.size());
        spec.precisions = test.precisions;
        spec.levels = 0;
        // The depth byte of 255 in ihdr says the components differ, so the bpcc box lists one
        // depth for each, again less one.
        std::string file =
            jp2(imageHeader(8, 4, spec.components, 255) + box("bpcc", [&] {
                    std::string depths;
                    for (int p : test.precisions) depths.push_back(char(p - 1));
                    return depths;
                }()) + test.definition,
                codestream(spec));
        auto* stream = new JPXDecodeStream(streamtest::memoryStream(file));
        ErrorCapture errors;
        int bits = 0, mode = 0;
        // Asked before the colour count and matte are set, so the mode describes the file itself:
        // the case that wants three colours still expects mode 3 here.
        stream->imageParameters(&bits, &mode);
        EXPECT_EQ(bits, test.bits);
        EXPECT_EQ(mode, test.mode);
        int opacityBits = 0, opacityWidth = 0, opacityHeight = 0;
        // The return value tells whether there is an opacity channel; without one the depth is
        // expected to stay 0.
        EXPECT_EQ(stream->opacityParameters(&opacityBits, &opacityWidth, &opacityHeight), test.opacityBits != 0);
        EXPECT_EQ(opacityBits, test.opacityBits);
        if (test.colourComponents) stream->setColourComponents(test.colourComponents);
        if (!test.matte.empty()) stream->setMatte(test.matte);
        std::unique_ptr<Stream> opacity;
        if (test.opacityBits) {
            EXPECT_EQ(opacityWidth, 8);
            EXPECT_EQ(opacityHeight, 4);
            // The opacity stream is read to its end before the colours, so this also checks that
            // doing so does not disturb the main stream.
            opacity.reset(stream->makeOpacityStream());
            std::string expected;
            for (int i = 0; i < 32; ++i) expected += test.opacity;
            EXPECT_EQ(streamtest::readAll(opacity.get()), expected);
        }
        std::string expected;
        for (int i = 0; i < 32; ++i) expected += test.pixel;
        EXPECT_EQ(streamtest::readAll(stream), expected);
        // The opacity stream was made by the main one, so it is released first.
        opacity.reset();
        delete stream;
    }
}

// A missing fixture gives an empty string, which the tests below check for before they use a coded
// file.
std::string fixture(const char* name) {
    std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/stream/jpx/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The samples of a binary PGM.
std::string pgmSamples(const std::string& data) {
    // Skips four fields, the magic number, width, height and maximum, and then exactly one byte,
    // because a sample may itself have the value of a space. In "P5\n8 4\n255\n" the loop stops at
    // 10 and the samples start at 11. The header must have no comment lines, whose words would
    // count as fields.
    size_t at = 0;
    for (int fields = 0; fields < 4; ++fields) {
        while (at < data.size() && std::isspace(uint8_t(data[at]))) ++at;
        while (at < data.size() && !std::isspace(uint8_t(data[at]))) ++at;
    }
    return data.substr(at + 1);
}

// The coded file and its picture are both stored with the tests, so this exact comparison runs
// without the OpenJPEG tools.
TEST(JPXStreams, FixtureDecodesExactly) {
    std::string file = fixture("layers.j2k");
    ASSERT_FALSE(file.empty());
    Result r = decode(file);
    EXPECT_EQ(r.bytes, pgmSamples(fixture("layers.pgm")));
}

TEST(JPXStreams, TruncatedAndDamagedStreamsEndCleanly) {
    for (const char* name : {"layers.j2k", "modes.jp2"}) {
        SCOPED_TRACE(name);
        std::string file = fixture(name);
        ASSERT_FALSE(file.empty());
        size_t full = decode(file).bytes.size();
        // An undecodable fixture would have a full size of 0, and the check below would then prove
        // nothing.
        ASSERT_GT(full, 0u);
        // Cuts at 0, 7, 14 and so on, from an empty file upwards. A cut file may give nothing or a
        // picture of the full size, but not a part of one.
        for (size_t cut = 0; cut < file.size(); cut += 7) {
            Result r = decode(file.substr(0, cut));
            EXPECT_TRUE(r.bytes.empty() || r.bytes.size() == full) << cut;
        }
        // The results are not looked at, as damage may change the size or the samples; what counts
        // is that each decode returns.
        for (const std::string& damaged : jpxtest::damagedCopies(file, 300)) decode(damaged);
    }
}

}  // namespace
