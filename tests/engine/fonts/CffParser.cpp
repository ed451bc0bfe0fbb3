// The CFF parser on small hand-built programs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CffTestUtil.h"
#include "engine/core/Memory.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/CffStandardData.h"

using namespace cfftest;

namespace {

std::unique_ptr<CffFontFile> parse(const std::string& bytes) {
    return std::unique_ptr<CffFontFile>(CffFontFile::fromBuffer(bytes.data(), int32_t(bytes.size())));
}

} // namespace

TEST(CffParser, CharsetRangeAndEncodingFormat0) {
    CffBuilder b;
    b.charset = std::string{1} + u16(100) + char(2);           // glyphs 1..3: SIDs 100, 101, 102
    b.encoding = std::string{0, 3, 'A', 'B', 'C'};              // glyphs 1..3 at codes 65..67
    std::string bytes = b.build();
    auto cff = parse(bytes);
    ASSERT_NE(cff, nullptr);
    EXPECT_STREQ(cff->name()->cString(), "Test");
    EXPECT_EQ(cff->glyphCount(), 4);
    EXPECT_EQ(cff->charsetEntry(1), 100);
    EXPECT_EQ(cff->charsetEntry(3), 102);
    ASSERT_NE(cff->encoding(), nullptr);
    EXPECT_STREQ(cff->encoding()['A'], cffStandardStrings[100]);
    EXPECT_STREQ(cff->encoding()['C'], cffStandardStrings[102]);
    EXPECT_EQ(cff->encoding()['D'], nullptr);
    int32_t n = 7;
    EXPECT_EQ(cff->getCIDToGIDMap(&n), nullptr);
    EXPECT_EQ(n, 0);

    // One byte in front of the header is skipped.
    auto shifted = parse(std::string(1, '\0') + bytes);
    ASSERT_NE(shifted, nullptr);
    EXPECT_STREQ(shifted->encoding()['B'], cffStandardStrings[101]);
}

TEST(CffParser, PredefinedCharsetsCoverEveryGlyph) {
    // More glyphs than the ExpertSubset charset names: the rest read SID 0, never past the table.
    CffBuilder b;
    b.predefinedCharset = 2;
    b.predefinedEncoding = 1;
    b.glyphs = 200;
    auto cff = parse(b.build());
    ASSERT_NE(cff, nullptr);
    EXPECT_EQ(cff->charsetEntry(1), 1);
    EXPECT_EQ(cff->charsetEntry(86), 346);
    EXPECT_EQ(cff->charsetEntry(87), 0);
    EXPECT_EQ(cff->charsetEntry(199), 0);
    EXPECT_STREQ(cff->encoding()[0x21], "exclamsmall");
    EXPECT_STREQ(cff->encoding()[0xFF], "Ydieresissmall");
    EXPECT_EQ(cff->encoding()[0x80], nullptr);
}

TEST(CffParser, CidKeyedMap) {
    CffBuilder b;
    b.prefixOps = int32op(391) + int32op(392) + int32op(0) + char(12) + char(30); // ROS
    b.charset = std::string{0} + u16(5) + u16(3);
    b.glyphs = 3;
    auto cff = parse(b.build());
    ASSERT_NE(cff, nullptr);
    EXPECT_TRUE(cff->isCIDKeyed());
    EXPECT_EQ(cff->encoding(), nullptr);
    int32_t n = 0;
    uint16_t* map = cff->getCIDToGIDMap(&n);
    ASSERT_EQ(n, 6);
    std::vector<uint16_t> got(map, map + n);
    EXPECT_EQ(got, (std::vector<uint16_t>{0, 0, 0, 2, 0, 1}));
    freeMemory(map);
}

// An empty CharStrings INDEX: no glyph 0, so nothing to draw and no glyph tables to fill (the FDSelect
// of a CID-keyed one has no entries).
TEST(CffParser, ProgramsWithoutGlyphsAreRefused) {
    const std::string ros = int32op(391) + int32op(392) + int32op(0) + char(12) + char(30);
    const std::string fdSelectFormat0 = int32op(1) + char(12) + char(37); // the header's 0 byte at 1
    for (const std::string& prefix : {std::string(), ros, ros + fdSelectFormat0}) {
        CffBuilder b;
        b.prefixOps = prefix;
        b.predefinedCharset = 0;
        b.glyphs = 0;
        EXPECT_EQ(parse(b.build()), nullptr) << prefix.size();
    }
}

TEST(CffParser, HugeRealOffsetsAreRefused) {
    CffBuilder b;
    // Private 1e300 -1e300: real operands far outside any offset.
    b.prefixOps = std::string{30, 0x1B, 0x30, 0x0F} + std::string{30, (char)0xE1, (char)0xB3, 0x00, (char)0xFF} + char(18);
    b.charset = std::string{1} + u16(100) + char(2);
    b.encoding = std::string{0, 1, 'A'};
    std::string bytes = b.build();
    EXPECT_EQ(parse(bytes), nullptr);
}

TEST(CffParser, DamagedProgramsFail) {
    CffBuilder b;
    b.charset = std::string{1} + u16(100) + char(2);
    b.encoding = std::string{0, 3, 'A', 'B', 'C'};
    std::string good = b.build();
    // Every truncation fails cleanly or parses; none reads outside the bytes (checked under sanitizers).
    for (size_t n = 0; n < good.size(); ++n) {
        std::string cut = good.substr(0, n);
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        std::memcpy(exact.get(), cut.data(), n);
        delete CffFontFile::fromBuffer(exact.get(), int32_t(n));
    }
    std::string badOffsetSize = good;
    badOffsetSize[4 + 2] = 5; // Name INDEX offset size
    EXPECT_EQ(parse(badOffsetSize), nullptr);
    std::string hugeCount = good;
    hugeCount[4] = char(0xFF); // Name INDEX count 0xFF01: offsets run past the end
    EXPECT_EQ(parse(hugeCount), nullptr);
    // Flip each byte in turn.
    for (size_t i = 0; i < good.size(); ++i) {
        for (int v : {0x00, 0xFF, 0x1D, 0x0C}) {
            std::string m = good;
            m[i] = char(v);
            std::unique_ptr<char[]> exact(new char[m.size()]);
            std::memcpy(exact.get(), m.data(), m.size());
            delete CffFontFile::fromBuffer(exact.get(), int32_t(m.size()));
        }
    }
}
