/*
 * Pins down how ByteString grows, edits, compares and formats its bytes, which are counted by
 * length and followed by a NUL. Each test builds its own strings, so the tests can run in any
 * order. Comparing cString() pointers shows whether the storage stayed in place, while contents
 * are mostly checked through a copy into std::string.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ByteString.h"

namespace {

// Passing the length keeps embedded NULs, where a plain C string conversion would stop at the
// first.
std::string text(const ByteString& s) { return std::string(s.cString(), size_t(s.length())); }

// The size covers length + 1 bytes for the terminator: 7 fits in 8, but 8 needs 16. The large
// cases step by 1048576 instead of doubling, so 3000000 gives 3 * 1048576 = 3145728.
TEST(ByteStringTest, AllocationSizeFollowsTheDoublingRule) {
    const struct {
        int64_t length;
        int64_t size;
    } cases[] = {{0, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 32}, {31, 32}, {100, 128}, {1000, 1024},
                 {1048576, 2097152}, {3000000, 3145728}};
    for (const auto& c : cases) EXPECT_EQ(ByteString::allocationSize(c.length), c.size) << c.length;
}

TEST(ByteStringTest, GrowingMovesBufferOnlyWhenTheSizeChanges) {
    ByteString s;
    const char* first = s.cString();
    s.appendCString("1234567");
    EXPECT_EQ(s.cString(), first);  // 7 bytes still fit the 8-byte buffer
    // Eight characters and the NUL need nine bytes, so the size becomes 16 and the pointer in
    // first may no longer be valid.
    s.appendChar('8');
    EXPECT_EQ(text(s), "12345678");
    EXPECT_EQ(s.cString()[8], '\0');
}

TEST(ByteStringTest, ClearAndEraseKeepTheBuffer) {
    ByteString s;
    for (int i = 0; i < 1000; ++i) s.appendChar(char('a' + i % 26));
    const char* buffer = s.cString();
    s.erase(10, 5);
    EXPECT_EQ(s.length(), 995);
    EXPECT_EQ(s.cString(), buffer);
    // Clearing keeps the 1024-byte buffer, although an empty string by itself would need only 8.
    s.clear();
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.cString(), buffer);
    EXPECT_EQ(s.cString()[0], '\0');
    s.appendCString("twenty bytes exactly");
    EXPECT_EQ(text(s), "twenty bytes exactly");
}

TEST(ByteStringTest, EditingOperations) {
    ByteString s("abcdef");
    // A count past the end is cut to what is left; zero or negative counts change nothing.
    s.erase(3, 100);
    EXPECT_EQ(text(s), "abc");
    s.erase(1, 0).erase(1, -4);
    EXPECT_EQ(text(s), "abc");
    // abc becomes Xabc, then XabcY (index 4 equals the length, so it appends), then XaZbcY.
    s.insertChar(0, 'X').insertChar(4, 'Y').insertChar(2, 'Z');
    EXPECT_EQ(text(s), "XaZbcY");
    ByteString bytes("\x80\xe9Mixed-Case z", 14);
    bytes.toUpper();
    EXPECT_EQ(text(bytes), std::string("\x80\xe9MIXED-CASE Z", 14));
    bytes.toLower();
    EXPECT_EQ(text(bytes), std::string("\x80\xe9mixed-case z", 14));
}

TEST(ByteStringTest, HoldsEmbeddedNuls) {
    ByteString s("a\0b", 3);
    s.appendBuffer("\0c", 2);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(text(s), std::string("a\0b\0c", 5));
    ByteString copy(s, 1, 3);
    EXPECT_EQ(text(copy), std::string("\0b\0", 3));
    ByteString* cloned = s.clone();
    EXPECT_EQ(cloned->compare(s), 0);
    delete cloned;
}

TEST(ByteStringTest, ComparisonTakesBytesAsSigned) {
    // As a signed byte 0xe9 is -23, so the result is the difference 97 - (-23) = 120.
    EXPECT_EQ(ByteString("a").compare(ByteString("\xe9")), 0x61 + 23);
    EXPECT_LT(ByteString("\x80").compare(ByteString("A")), 0);
    EXPECT_LT(ByteString("ab").compare(ByteString("abc")), 0);
    EXPECT_EQ(ByteString("ab").compare(ByteString("ab")), 0);
    EXPECT_EQ(ByteString("ab").compareCString("abc"), -1);
    EXPECT_EQ(ByteString("abc").compareCString("ab"), 1);
    EXPECT_EQ(ByteString("abc").compareCString("abc"), 0);
    EXPECT_EQ(ByteString("abd").compareCString("abc"), 1);
}

TEST(ByteStringTest, FormattedAppend) {
    auto format = [](const char* f, auto... args) {
        ByteString s("<");
        s.appendFormatted(f, args...);
        return text(s);
    };
    ByteString name("name");
    EXPECT_EQ(format("{0:.2f}", 3.14159), "<3.14");
    EXPECT_EQ(format("{0:.2f}", 2.0), "<2.00");
    EXPECT_EQ(format("{0:.2f}", -0.001), "<-0.00");
    EXPECT_EQ(format("{0:.2g}", 2.5), "<2.5");
    EXPECT_EQ(format("{0:.2g}", 2.0), "<2");
    EXPECT_EQ(format("{0:.0f}", 7.0), "<7.");
    EXPECT_EQ(format("{0:05d}", -42), "<-0042");
    EXPECT_EQ(format("{0:5d}", -42), "<  -42");
    EXPECT_EQ(format("{0:-5d}", -42), "<-42  ");
    EXPECT_EQ(format("{0:d}", int32_t(INT32_MIN)), "<-2147483648");
    EXPECT_EQ(format("{0:x} {0:o} {0:b}", 10), "<a 12 1010");
    EXPECT_EQ(format("{0:ux}", -1), "<ffffffff");
    EXPECT_EQ(format("{0:ud}", -1), "<4294967295");
    EXPECT_EQ(format("{0:ld} {1:ulx}", 5, 255), "<5 ff");
    // Only the low byte of the character argument is kept: 321 becomes 65, 'A'.
    EXPECT_EQ(format("{0:c}{1:s}{2:t}", 'A' + 256, "bc", &name), "<Abcname");
    // Strings pad on the right for a positive width and on the left for a negative one, the
    // reverse of integers.
    EXPECT_EQ(format("[{0:4s}][{0:-4s}]", "ab"), "<[ab  ][  ab]");
    EXPECT_EQ(format("[{0:w}]", 3), "<[   ]");
    EXPECT_EQ(format("{1:d}{0:d}", 1, 2), "<");          // index 1 before 0 was fetched
    EXPECT_EQ(format("a{0:d}b{1:d}c{0:d}", 7, 8), "<a7b8c7");
    EXPECT_EQ(format("{{0}}"), "<{0}");
    EXPECT_EQ(format("x}y"), "<x}y");
    // Text before a malformed field is kept; the field itself adds nothing.
    EXPECT_EQ(format("ok{0d}", 1), "<ok");               // missing ':'
    EXPECT_EQ(format("ok{0:zz}", 1), "<ok");             // unknown name
    EXPECT_EQ(format("ok{x", 1), "<ok");
    // Written out, 1e300 has 301 digits before the point. The 1 counts the leading '<'.
    EXPECT_LE(format("{0:.3f}", 1e300).size(), 1u + 65u);  // the scratch area bounds a huge value
}

}  // namespace
