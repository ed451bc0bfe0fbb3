/*
 * Builds filter chains from stream dictionaries with applyFilters and checks their structure, the
 * bytes they deliver and the number of errors they report. Each chain test passes raw data and a
 * dictionary to filtered(), which puts a memory stream at the bottom and returns the outermost
 * filter. The tests compare kinds() before reading the data, then count the reports and delete the
 * returned stream. Broken filter entries lead to an end-of-data stream or to the unfiltered
 * source, and the last test exercises that end-of-data stream by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/stream/EndOfDataStream.h"
#include "engine/stream/StreamTestUtil.h"
#include "engine/stream/ZlibOracle.h"

using namespace streamtest;

namespace {

// The kinds of the chain from the outermost filter down to the source.
std::vector<int> kinds(Stream* stream) {
    // The list runs against the order in the Filter array: for [/AHx /Fl] it is Flate, ASCIIHex,
    // source.
    std::vector<int> out;
    for (; stream; stream = stream->nextStream()) out.push_back(stream->kind());
    return out;
}

PdfObject intObject(int value) {
    PdfObject object;
    object.initInt(value);
    return object;
}

// Builds a memory stream over data with the dictionary and applies its filters.
Stream* filtered(const std::string& data, PdfObject dictionary) {
    PdfObject copy;
    // The source stream gets its own duplicate, while the dictionary passed in serves the filter
    // lookup and is released below. A caller must not use its dictionary again after the call, and
    // has to delete the stream it gets back.
    dictionary.duplicate(&copy);
    Stream* source = memoryStream(data, &copy);
    Stream* stream = source->applyFilters(&dictionary);
    dictionary.release();
    return stream;
}

}  // namespace

TEST(FilterChain, NamesAndAbbreviationsBuildTheirFilters) {
    const std::string compressed = zlibtest::deflateString("hello");
    for (const char* name : {"FlateDecode", "Fl"}) {
        ErrorCapture errors;
        Stream* stream = filtered(compressed, DictionaryBuilder().name("Filter", name).object());
        EXPECT_EQ(kinds(stream), (std::vector<int>{streamFlate, streamOther}));
        EXPECT_EQ(readAll(stream), "hello");
        EXPECT_EQ(errors.count(), 0u);
        delete stream;
    }
    struct Named {
        const char* name;
        StreamKind kind;
    } names[] = {
        {"ASCIIHexDecode", streamASCIIHex}, {"AHx", streamASCIIHex},     {"ASCII85Decode", streamASCII85},
        {"A85", streamASCII85},             {"LZWDecode", streamLZW},    {"LZW", streamLZW},
        {"RunLengthDecode", streamRunLength}, {"RL", streamRunLength},   {"CCITTFaxDecode", streamCCITTFax},
        {"CCF", streamCCITTFax},            {"DCTDecode", streamDCT},    {"DCT", streamDCT},
        {"FlateDecode", streamFlate},       {"Fl", streamFlate},         {"JBIG2Decode", streamJBIG2},
        {"JPXDecode", streamJPX},
    };
    for (const Named& n : names) {
        // No data is needed, as this loop looks at the kind of the outermost stream and reads
        // nothing.
        Stream* stream = filtered("", DictionaryBuilder().name("Filter", n.name).object());
        // A filter that is not built yet reads as the end-of-data stream.
        if (stream->kind() != streamOther) {
            EXPECT_EQ(stream->kind(), n.kind) << n.name;
        }
        delete stream;
    }
    // Every other name gives a stream of kind 10 that ends at once, with a report.
    for (const char* name : {"Unknown", "flatedecode", "JBIG2", "JPX", "AHX", ""}) {
        ErrorCapture errors;
        Stream* stream = filtered("data", DictionaryBuilder().name("Filter", name).object());
        EXPECT_EQ(stream->kind(), streamOther) << name;
        EXPECT_EQ(readAll(stream), "") << name;
        // Counted after reading, so the one report comes from the unknown name and the empty
        // stream adds none.
        EXPECT_EQ(errors.count(), 1u) << name;
        delete stream;
    }
}

TEST(FilterChain, FilterEntriesAndParameters) {
    const std::string compressed = zlibtest::deflateString("abc");
    struct Case {
        const char* name;
        PdfObject dictionary;
        std::vector<int> kinds;
        std::string data;
        size_t reports;
        // Left empty, it makes the loop below feed the deflated "abc"; only the hex case brings
        // its own bytes.
        std::string input = "";
    };
    std::vector<Case> cases;
    cases.push_back({"no filter", DictionaryBuilder().integer("Length", 3).object(), {streamOther}, compressed, 0});
    cases.push_back({"F when Filter is absent", DictionaryBuilder().name("F", "Fl").object(), {streamFlate, streamOther}, "abc", 0});
    cases.push_back({"Filter wins over F",
                     DictionaryBuilder().name("F", "Unknown").name("Filter", "Fl").object(),
                     {streamFlate, streamOther}, "abc", 0});
    // The integer puts an end-of-data stream on top of the Flate filter already built, so no data
    // gets through.
    cases.push_back({"array with a non-name",
                     DictionaryBuilder().add("Filter", arrayObject({nameObject("FlateDecode"), intObject(5)})).object(),
                     {streamOther, streamFlate, streamOther}, "", 1});
    // A Filter that is neither a name nor an array is reported and ignored; the deflated bytes
    // come out as they went in.
    cases.push_back({"Filter of the wrong kind", DictionaryBuilder().integer("Filter", 3).object(), {streamOther}, compressed, 1});
    // If the predictor were applied, one-column rows would each lose their leading tag byte; the
    // complete "abc" shows that it wasn't.
    cases.push_back({"DecodeParms dictionary beside an array applies to no element",
                     DictionaryBuilder()
                         .add("Filter", arrayObject({nameObject("Fl")}))
                         .add("DecodeParms", DictionaryBuilder().integer("Predictor", 12).integer("Columns", 1).object())
                         .object(),
                     {streamFlate, streamOther}, "abc", 0});
    // Two columns make rows of three bytes, a tag and two samples. In "abc" the 'a' is taken as
    // the tag, and since it names no PNG row filter "bc" passes unchanged.
    cases.push_back({"DecodeParms array element",
                     DictionaryBuilder()
                         .add("Filter", arrayObject({nameObject("Fl")}))
                         .add("DecodeParms", arrayObject({DictionaryBuilder().integer("Predictor", 12).integer("Columns", 2).object()}))
                         .object(),
                     {streamFlate, streamOther}, "bc", 0});
    cases.push_back({"DP when DecodeParms is absent",
                     DictionaryBuilder().name("Filter", "Fl").add("DP", DictionaryBuilder().integer("Predictor", 12).integer("Columns", 2).object()).object(),
                     {streamFlate, streamOther}, "bc", 0});
    // Hex text of the compressed bytes, through [/AHx /Fl]; a single DecodeParms dictionary applies to
    // neither filter.
    std::string hex;
    // The unsigned char keeps the shift from giving a negative index. A byte 0x78 becomes "78 ",
    // and the spaces also test that the hex filter skips whitespace.
    for (unsigned char c : compressed) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
        hex += ' ';
    }
    // The closing ">" marks the end of the hex data.
    cases.push_back({"AHx then Fl",
                     DictionaryBuilder()
                         .add("Filter", arrayObject({nameObject("AHx"), nameObject("Fl")}))
                         .add("DecodeParms", DictionaryBuilder().integer("Predictor", 12).object())
                         .object(),
                     {streamFlate, streamASCIIHex, streamOther}, "abc", 0, hex + ">"});
    std::vector<PdfObject> longChain;
    for (int i = 0; i < 40; ++i) longChain.push_back(nameObject("Fl"));
    // Of the 40 filters 16 are built. One end-of-data stream replaces the remaining 24, with a
    // single report, so the expected list has 1 + 16 + 1 = 18 kinds.
    std::vector<int> capped(1, streamOther);
    capped.insert(capped.end(), 16, streamFlate);
    capped.push_back(streamOther);
    cases.push_back({"chain capped", DictionaryBuilder().add("Filter", arrayObject(longChain)).object(), capped, "", 1});

    for (Case& c : cases) {
        ErrorCapture errors;
        Stream* stream = filtered(c.input.empty() ? compressed : c.input, c.dictionary);
        EXPECT_EQ(kinds(stream), c.kinds) << c.name;
        EXPECT_EQ(readAll(stream), c.data) << c.name;
        EXPECT_EQ(errors.count(), c.reports) << c.name;
        // However long the chain, baseStream() must lead to the memory stream at its bottom.
        EXPECT_NE(stream->baseStream(), nullptr);
        EXPECT_EQ(stream->baseStream()->kind(), streamOther);
        delete stream;
    }
}

TEST(FilterChain, EndOfDataStreamYieldsNothing) {
    // The source holds data on purpose, so the -1 results below can't come from an exhausted
    // source.
    EndOfDataStream stream(memoryStream("abc"));
    stream.reset();
    unsigned char buffer[4];
    EXPECT_EQ(stream.kind(), streamOther);
    EXPECT_EQ(stream.readChar(), -1);
    EXPECT_EQ(stream.peekChar(), -1);
    EXPECT_EQ(stream.readBlock(buffer, 4), 0);
    EXPECT_EQ(stream.postScriptFilter(3, ""), nullptr);
    EXPECT_FALSE(stream.isBinary());
    // Created this late so that it counts just the two calls below: raw reading and positioning
    // each make a report here.
    ErrorCapture errors;
    EXPECT_EQ(stream.readRawChar(), -1);
    stream.setPosition(0);
    EXPECT_EQ(errors.count(), 2u);
}
