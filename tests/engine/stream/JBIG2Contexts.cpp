// Arithmetic symbol dictionaries and text regions made with an MQ encoder: context states retained by
// one dictionary and used by the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JBIG2TestUtil.h"
#include "MqEncoder.h"
#include "engine/core/ErrorReport.h"

namespace {

std::string u32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string u16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
std::string u8(uint32_t v) { return std::string(1, char(v)); }

std::string segment(uint32_t number, int type, const std::string& data, std::vector<uint32_t> refs = {}) {
    std::string s = u32(number) + u8(uint32_t(type)) + u8(uint32_t(refs.size()) << 5);
    for (uint32_t ref : refs) s += u8(ref);
    return s + u8(1) + u32(uint32_t(data.size())) + data;
}

std::string bytes(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Context layout of the encoder: the generic template-3 contexts, then the integer procedures.
constexpr uint32_t generic = 0, iadh = 1024, iadw = iadh + 512, iaex = iadw + 512, iadt = iaex + 512,
                   iafs = iadt + 512, iads = iafs + 512, contextCount = iads + 512;

using Rows = std::vector<std::string>;

int at(const Rows& rows, int x, int y) {
    if (y < 0 || y >= int(rows.size()) || x < 0 || x >= int(rows[0].size())) return 0;
    return rows[size_t(y)][size_t(x)] == '#';
}

// Template 3 with its adaptive pixel at (2, -1): four pixels left on the row, five on the row above.
void encodeBitmap(mqtest::MqEncoder& encoder, const Rows& rows) {
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; x < int(rows[0].size()); ++x) {
            uint32_t context = uint32_t(at(rows, x - 1, y) | (at(rows, x - 2, y) << 1) | (at(rows, x - 3, y) << 2) |
                                        (at(rows, x - 4, y) << 3) | (at(rows, x + 2, y - 1) << 4) |
                                        (at(rows, x + 1, y - 1) << 5) | (at(rows, x, y - 1) << 6) |
                                        (at(rows, x - 1, y - 1) << 7) | (at(rows, x - 2, y - 1) << 8) |
                                        (at(rows, x - 3, y - 1) << 9));
            encoder.encode(at(rows, x, y), generic + context);
        }
}

// A dictionary of one new symbol (template 3); exportRuns are the alternating export run lengths.
std::string dictionary(mqtest::MqEncoder& encoder, const Rows& symbol, uint32_t flags, uint32_t inputs,
                       std::vector<int> exportRuns) {
    encoder.encodeInteger(int64_t(symbol.size()), false, iadh);
    encoder.encodeInteger(int64_t(symbol[0].size()), false, iadw);
    encodeBitmap(encoder, symbol);
    encoder.encodeInteger(0, true, iadw);
    for (int run : exportRuns) encoder.encodeInteger(run, false, iaex);
    (void)inputs;
    uint32_t exported = 0;
    for (size_t i = 1; i < exportRuns.size(); i += 2) exported += uint32_t(exportRuns[i]);
    return u16(flags) + u8(2) + u8(0xFF) + u32(exported) + u32(1) + bytes(encoder.finish());
}

// A text region of one symbol (the only one it refers to) at (1, 0).
std::string textRegion() {
    mqtest::MqEncoder encoder(contextCount);
    encoder.encodeInteger(0, false, iadt);  // strip T
    encoder.encodeInteger(0, false, iadt);  // first strip's delta-T
    encoder.encodeInteger(1, false, iafs);  // first S
    encoder.encodeInteger(0, true, iads);   // no more symbols in the strip
    return u32(6) + u32(4) + u32(0) + u32(0) + u8(0) + u16(0x0010) + u32(1) + bytes(encoder.finish());
}

TEST(JBIG2Contexts, DictionaryUsesTheContextsItsInputRetained) {
    const Rows first = {"#.#", ".#.", "#.#"};
    const Rows second = {"##.#", "#..#", ".##."};
    // Dictionary 1 retains its generic contexts (template 3); dictionary 2 starts from them.
    mqtest::MqEncoder encoderA(contextCount);
    std::string dictionaryA = dictionary(encoderA, first, 0x0E00, 0, {0, 1});
    mqtest::MqEncoder encoderB(contextCount);
    std::copy(encoderA.contextStates().begin(), encoderA.contextStates().begin() + 1024,
              encoderB.contextStates().begin());
    for (uint32_t i = 1024; i < contextCount; ++i) encoderB.contextStates()[i] = 0;
    std::string dictionaryB = dictionary(encoderB, second, 0x0D00, 1, {1, 1});
    std::string page = segment(0, 48, u32(6) + u32(4) + u32(0) + u32(0) + u8(0) + u16(0));

    ErrorCapture errors;
    jbig2test::Page result =
        jbig2test::decode(page + segment(1, 0, dictionaryA) + segment(2, 0, dictionaryB, {1}) + segment(3, 6, textRegion(), {2}));
    EXPECT_EQ(jbig2test::picture(result), ".##.#.\n.#..#.\n..##..\n......\n");
    EXPECT_EQ(errors.count(), 0u);

    // Without the context-used flag the same data decodes from fresh states: not the same symbol.
    std::string unflagged = dictionaryB;
    unflagged[0] = char(0x0C);
    jbig2test::Page fresh =
        jbig2test::decode(page + segment(1, 0, dictionaryA) + segment(2, 0, unflagged, {1}) + segment(3, 6, textRegion(), {2}));
    EXPECT_NE(jbig2test::picture(fresh), jbig2test::picture(result));

    // The first dictionary alone draws its own symbol.
    jbig2test::Page alone = jbig2test::decode(page + segment(1, 0, dictionaryA) + segment(3, 6, textRegion(), {1}));
    EXPECT_EQ(jbig2test::picture(alone), ".#.#..\n..#...\n.#.#..\n......\n");
}

// A refinement/aggregate dictionary that declares 2^29 + 1 new symbols over 2 KB of data: its symbol IDs
// would be 30 bits long, with a context table of 2^31 entries. It is refused; smaller counts decode.
TEST(JBIG2Contexts, DeclaredSymbolCountsBoundTheIdContexts) {
    constexpr uint32_t iaai = iads + 512, iaid = iaai + 512;
    std::string page = segment(0, 48, u32(8) + u32(8) + u32(0) + u32(0) + u8(0) + u16(0));
    struct Case {
        uint32_t newSymbols;
        bool refused;
    };
    for (const Case& c : {Case{(1u << 29) + 1, true}, Case{(1u << 24) + 1, true}, Case{1000, false}}) {
        mqtest::MqEncoder encoder(iaid + 4096);
        encoder.encodeInteger(1, false, iadh);
        encoder.encodeInteger(1, false, iadw);
        encoder.encodeInteger(1, false, iaai);  // one refinement instance: a symbol ID follows
        encoder.encodeSymbolId(0, 10, iaid);
        std::string data = bytes(encoder.finish());
        data.resize(2100, '\0');
        // Generic template 0 (four adaptive pixels), refinement template 0 (two).
        std::string dictionary = u16(0x0002) + "\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE" + "\xFF\xFF\xFF\xFF" + u32(1) +
                                 u32(c.newSymbols) + data;
        ErrorCapture errors;
        jbig2test::decodeOnly(page + segment(1, 0, dictionary));
        bool tooMany = false;
        for (const std::string& message : errors.messages()) tooMany |= message.find("Too many symbols") != std::string::npos;
        EXPECT_EQ(tooMany, c.refused) << c.newSymbols;
    }
}

// A symbol's pixels are each an arithmetic decision: a 2^30-pixel symbol from a few bytes is refused
// before its bitmap is made, while the same dictionary with a 3 x 3 symbol decodes.
TEST(JBIG2Contexts, SymbolsLargerThanTheirDataAreRefused) {
    std::string page = segment(0, 48, u32(6) + u32(4) + u32(0) + u32(0) + u8(0) + u16(0));
    for (int64_t width : {int64_t(3), int64_t(1) << 30}) {
        mqtest::MqEncoder encoder(contextCount);
        encoder.encodeInteger(1, false, iadh);
        encoder.encodeInteger(width, false, iadw);
        encodeBitmap(encoder, {std::string(size_t(std::min<int64_t>(width, 3)), '#')});
        encoder.encodeInteger(0, true, iadw);
        encoder.encodeInteger(0, false, iaex);
        encoder.encodeInteger(1, false, iaex);
        const std::string dictionary = u16(0x0C00) + u8(2) + u8(0xFF) + u32(1) + u32(1) + bytes(encoder.finish());
        ErrorCapture errors;
        jbig2test::decodeOnly(page + segment(1, 0, dictionary));
        bool refused = false;
        for (const std::string& message : errors.messages()) refused |= message.find("larger than their data") != std::string::npos;
        EXPECT_EQ(refused, width > 3) << width;
    }
}

}  // namespace
