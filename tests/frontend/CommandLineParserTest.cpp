#include "frontend/CommandLineOptions.h"
#include "frontend/CommandLineParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParsedLine {
    CommandLineOptions options;
    int result = 0;
    bool help = false;
};

ParsedLine parseLine(const std::string& line) {
    ParsedLine parsed;
    setDefaultOptions(parsed.options, "/opt/quillmark/help.html");
    CommandLineParser parser(parsed.options);
    parsed.result = parser.parseCommandLine(line);
    parsed.help = parser.helpRequested();
    return parsed;
}

// One field of the parse, as text, so that one table can check numbers, texts and lists.
std::string field(const ParsedLine& p, const std::string& name) {
    const CommandLineOptions& o = p.options;
    if (name == "result") return std::to_string(p.result);
    if (name == "help") return p.help ? "1" : "0";
    if (name == "showEndMessage") return std::to_string(o.showEndMessage);
    if (name == "height") return std::to_string(o.height);
    if (name == "width") return std::to_string(o.width);
    if (name == "rotation") return std::to_string(o.rotation);
    if (name == "multiPageTiff") return std::to_string(o.multiPageTiff);
    if (name == "compression") return std::to_string(o.compression);
    if (name == "bitDepth") return std::to_string(o.bitDepth);
    if (name == "yDpi") return std::to_string(o.yDpi);
    if (name == "xDpi") return std::to_string(o.xDpi);
    if (name == "quality") return std::to_string(o.quality);
    if (name == "outputType") return std::to_string(o.outputType);
    if (name == "openOutputFolder") return std::to_string(o.openOutputFolder);
    if (name == "zoom") return std::to_string(o.zoom);
    if (name == "secondPassword") return o.secondPassword;
    if (name == "firstPassword") return o.firstPassword;
    if (name == "outputFolder") return o.outputFolder;
    if (name == "pageRange") return o.pageRange;
    if (name == "statusFileOn") return std::to_string(o.statusFileOn);
    if (name == "statusFilePath") return o.statusFilePath;
    if (name == "inputList") {
        std::string joined;
        for (const std::string& input : o.inputList) joined += (joined.empty() ? "" : "|") + input;
        return joined;
    }
    ADD_FAILURE() << "no field " << name;
    return {};
}

struct Expectation {
    const char* field;
    const char* variant1;
    const char* variant2;
    const char* variant3;
};

struct Row {
    const char* line;
    std::vector<Expectation> expected;
};

const char* expectedFor(const Expectation& e) {
    switch (compiledProductVariant()) {
    case 1:
        return e.variant1;
    case 2:
        return e.variant2;
    default:
        return e.variant3;
    }
}

// Expectations that do not depend on the product variant.
Expectation same(const char* name, const char* value) { return {name, value, value, value}; }

const std::vector<Row> rows = {
    // Clamps and number reading.
    {"-x 30 -y 9000", {same("xDpi", "72"), same("yDpi", "600")}},
    {"-x 600 -y 72", {same("xDpi", "600"), same("yDpi", "72")}},
    {"-z 10", {same("zoom", "50")}},
    {"-z 250", {same("zoom", "200")}},
    {"-z \" 150\"", {same("zoom", "150")}},
    {"-g 45", {same("rotation", "0")}},
    {"-g 90", {same("rotation", "90")}},
    {"-g 270", {same("rotation", "270")}},
    {"-g 360", {same("rotation", "0")}},
    {"-g \" 180 \"", {same("rotation", "180")}},
    {"-q 0", {same("quality", "1")}},
    {"-q 101", {same("quality", "100")}},
    {"-w abc", {same("width", "10")}},
    {"-w 12x", {same("width", "12")}},
    {"-w \" 300 \" -h 6000", {same("width", "300"), same("height", "5000")}},
    {"-w 99999999999999999999", {same("width", "5000")}},
    {"-w \"-5\"", {same("width", "10")}},
    // Output type names, honoured only by variant 1.
    {"-t PNG", {{"outputType", "4", "2", "2"}}},
    {"-t png", {{"outputType", "4", "2", "2"}}},
    {"-t TIFF", {{"outputType", "6", "2", "2"}}},
    {"-t tif", {{"outputType", "6", "2", "2"}}},
    {"-t TIFFX", {{"outputType", "3", "2", "2"}}},
    {"-t \" jpeg \"", {{"outputType", "3", "2", "2"}}},
    {"-t BMP", {{"outputType", "1", "2", "2"}}},
    {"-t gif", {same("outputType", "2")}},
    {"-t JBG", {{"outputType", "16", "2", "2"}}},
    {"-t emf", {{"outputType", "20", "2", "2"}}},
    {"-t JP2 -t JPC", {{"outputType", "12", "2", "2"}}},
    // Bit depths accepted per variant.
    {"-b 24", {{"bitDepth", "24", "8", "8"}}},
    {"-b 3", {{"bitDepth", "3", "8", "3"}}},
    {"-b 1", {{"bitDepth", "1", "8", "1"}}},
    {"-b 4", {{"bitDepth", "4", "8", "4"}}},
    {"-b 7", {same("bitDepth", "7")}},
    {"-b 8", {same("bitDepth", "8")}},
    {"-b 16", {{"bitDepth", "24", "8", "8"}}},
    {"-a", {same("bitDepth", "24")}},
    // Compression names.
    {"-c packbits", {same("compression", "3")}},
    {"-c g3", {same("compression", "5")}},
    {"-c foo", {same("compression", "2")}},
    {"-c NONE", {same("compression", "0")}},
    {"-c Lzw", {same("compression", "1")}},
    {"-c jpg", {same("compression", "2")}},
    {"-c G4", {same("compression", "4")}},
    {"-c rle", {same("compression", "6")}},
    {"-c \" lzw\"", {same("compression", "2")}},
    // Flags and glued letters.
    {"-v", {same("openOutputFolder", "1")}},
    {"-vq 5", {same("openOutputFolder", "0"), same("quality", "75")}},
    {"-v -q 5", {same("openOutputFolder", "1"), same("quality", "5")}},
    {"-ab", {same("showEndMessage", "0")}},
    {"-ab -v", {same("showEndMessage", "0"), same("openOutputFolder", "1")}},
    {"-m", {same("multiPageTiff", "1")}},
    {"-mx 300", {same("multiPageTiff", "1"), same("xDpi", "100")}},
    {"-x300", {same("xDpi", "100")}},
    {"-x\t300", {same("xDpi", "100")}},
    {"-ofolder -v", {same("outputFolder", ""), same("openOutputFolder", "1")}},
    // Missing values, unknown letters and stray words.
    {"-x", {same("xDpi", "100"), same("result", "1")}},
    {"-x -y 300", {same("xDpi", "100"), same("yDpi", "300")}},
    {"-o -t PNG", {same("outputFolder", ""), {"outputType", "4", "2", "2"}}},
    {"-X 300 -y 200", {same("xDpi", "100"), same("yDpi", "200")}},
    {"-X -y 200", {same("yDpi", "200")}},
    {"- x 300", {same("xDpi", "100")}},
    {"-", {same("result", "1"), same("help", "0")}},
    {"stray words -x 300", {same("xDpi", "300")}},
    {"-x 300 -x 400", {same("xDpi", "400")}},
    // Quoted values.
    {"-o \"/tmp/my out\" -v", {same("outputFolder", "/tmp/my out"), same("openOutputFolder", "1")}},
    {"-o \"/a b\"x -v", {same("outputFolder", "/a b"), same("openOutputFolder", "1")}},
    {"-o \"/a b", {same("outputFolder", "/a b")}},
    {"-o \"-x\"", {same("outputFolder", "-x"), same("xDpi", "100")}},
    {"-o \"\" -v", {same("outputFolder", ""), same("openOutputFolder", "1")}},
    // Texts and lists.
    {"-i a.pdf -i \"b c.pdf\" -i", {same("inputList", "a.pdf|b c.pdf")}},
    {"-e 1,3-5", {same("pageRange", "1,3-5")}},
    // A range that begins with a dash and a digit is the range, not an option; only for -e.
    {"-e -4", {same("pageRange", "-4")}},
    {"-e -2,8- -x 300", {same("pageRange", "-2,8-"), same("xDpi", "300")}},
    {"-e -x 300", {same("pageRange", ""), same("xDpi", "300")}},
    {"-e - -x 300", {same("pageRange", ""), same("xDpi", "300")}},
    {"-u -4 -n -5", {same("firstPassword", ""), same("secondPassword", "")}},
    {"-u first -n second", {same("firstPassword", "first"), same("secondPassword", "second")}},
    {"-l OFF", {same("statusFileOn", "0"), same("statusFilePath", "")}},
    {"-l Off", {same("statusFileOn", "0")}},
    {"-l offline", {same("statusFileOn", "1"), same("statusFilePath", "offline")}},
    {"-l /var/log/q.log", {same("statusFileOn", "1"), same("statusFilePath", "/var/log/q.log")}},
    // Help.
    {"", {same("result", "0"), same("help", "1")}},
    {"   ", {same("result", "0"), same("help", "1")}},
    {"-?", {same("result", "1"), same("help", "1")}},
    {"-? -x 300", {same("help", "1"), same("xDpi", "300")}},
    {"-?x", {same("help", "0")}},
    // Defaults stand when nothing sets them.
    {"-i x.pdf",
     {same("showEndMessage", "1"), same("height", "0"), same("width", "0"), same("rotation", "0"),
      same("multiPageTiff", "0"), same("compression", "2"), same("bitDepth", "24"), same("xDpi", "100"),
      same("yDpi", "100"), same("quality", "75"), same("outputType", "2"), same("openOutputFolder", "0"),
      same("zoom", "100"), same("statusFileOn", "1"), same("pageRange", "")}},
};

TEST(CommandLineParser, TableOfLines) {
    for (const Row& row : rows) {
        ParsedLine parsed = parseLine(row.line);
        for (const Expectation& e : row.expected) {
            EXPECT_EQ(field(parsed, e.field), expectedFor(e))
                << "line [" << row.line << "] field " << e.field << " variant " << compiledProductVariant();
        }
    }
}

TEST(CommandLineParser, VariantIsCompiledIn) {
    CommandLineOptions options;
    setDefaultOptions(options, "help.html");
    EXPECT_EQ(options.productVariant, QUILLMARK_PRODUCT_VARIANT);
    EXPECT_EQ(options.helpPath, "help.html");
}

TEST(CommandLineParser, LongValuesAreKeptWhole) {
    const std::string folder = "/" + std::string(5000, 'f');
    const std::string password(3000, 'p');
    ParsedLine parsed = parseLine("-o " + folder + " -u " + password + " -e " + std::string(2000, '1') + " -v");
    EXPECT_EQ(parsed.options.outputFolder, folder);
    EXPECT_EQ(parsed.options.firstPassword, password);
    EXPECT_EQ(parsed.options.pageRange.size(), 2000u);
    EXPECT_EQ(parsed.options.openOutputFolder, 1);
}

TEST(CommandLineParser, TrimSpacesTouchesBlanksOnly) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {{"  a b  ", "a b"}, {"", ""}, {"    ", ""}, {"\tx\t", "\tx\t"}, {"x", "x"}};
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(trimSpaces(text), std::string(c.trimmed).size()) << c.text;
        EXPECT_EQ(text, c.trimmed);
    }
}

}  // namespace
