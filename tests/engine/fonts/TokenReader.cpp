/*
 * Checks how TokenReader cuts a stream of bytes into PostScript tokens. A string is served byte by
 * byte through a callback, and the reader is drained into a list that the cases compare with the
 * expected tokens.
 */
#include "engine/fonts/TokenReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextSource {
    std::string text;
    size_t position = 0;
    // Bytes go out as unsigned values, so 0xFF arrives as 255 and can't be mistaken for the -1
    // that ends the text.
    static int next(void* data) {
        auto* source = static_cast<TextSource*>(data);
        return source->position < source->text.size()
                   ? static_cast<unsigned char>(source->text[source->position++])
                   : -1;
    }
};

std::vector<std::string> tokens(const std::string& text, int size = 256) {
    TextSource source{text};
    TokenReader reader(TextSource::next, &source);
    std::vector<std::string> result;
    std::vector<char> buffer(static_cast<size_t>(size));
    int length;
    while (reader.getToken(buffer.data(), size, &length)) {
        EXPECT_EQ(static_cast<size_t>(length), std::string(buffer.data()).size());
        result.emplace_back(buffer.data(), static_cast<size_t>(length));
    }
    // length has no initial value: the call that reports the end must itself set it to 0 and leave
    // an empty string.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], '\0');
    return result;
}

TEST(TokenReaderTest, SplitsPostScriptText) {
    using List = std::vector<std::string>;
    const struct {
        const char* text;
        List expected;
    } cases[] = {
        {"/Name (a string)", List{"/Name", "(a string)"}},
        {"<81 40\n 9F FC>", List{"<81409FFC>"}},
        {"word% comment\nnext", List{"word", "next"}},
        {"(a\\) b) c", List{"(a\\) b)", "c"}},
        {"(a\\\\) b)", List{"(a\\\\) b)"}},
        {"[1 2]", List{"[", "1", "2", "]"}},
        {"<<dict>>", List{"<<dict>", ">"}},
        {"/A/B{x}", List{"/A", "/B", "{x", "}"}},
        {"  \t\r\n\f", List{}},
        {"%only a comment", List{}},
        {"(never closed", List{"(never closed"}},
        {"<4142", List{"<4142"}},
        {"\x80\xff/x", List{"\x80\xff", "/x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
    // The explicit length 3 keeps the zero byte inside the string; the reader treats it as a
    // separator.
    EXPECT_EQ(tokens(std::string("a\0b", 3)), (List{"a", "b"}));
}

TEST(TokenReaderTest, LongTokenIsCutButConsumedWhole) {
    // Size 4 holds three characters and the terminator. The rest of abcdefgh is skipped, so the
    // second call starts at next.
    EXPECT_EQ(tokens("abcdefgh next", 4), (std::vector<std::string>{"abc", "nex"}));
    EXPECT_EQ(tokens("(abcdef) x", 4), (std::vector<std::string>{"(ab", "x"}));
    EXPECT_EQ(tokens("<0102030405> y", 4), (std::vector<std::string>{"<01", "y"}));
}

} // namespace
