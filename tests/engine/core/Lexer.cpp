#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/core/ParseTestUtil.h"
#include "engine/core/PdfArray.h"
#include "engine/core/PdfLexer.h"
#include "engine/stream/Stream.h"

using parsetest::tokens;
using Tokens = std::vector<std::string>;

namespace {

struct TokenCase {
    std::string input;
    Tokens expected;
    bool reported; // whether the input is reported as malformed
};

void checkCases(const std::vector<TokenCase>& cases) {
    for (const auto& c : cases) {
        ErrorCapture errors;
        EXPECT_EQ(tokens(c.input), c.expected) << "input: " << c.input;
        EXPECT_EQ(errors.count() > 0, c.reported) << "input: " << c.input;
    }
}

TEST(LexerTest, Numbers) {
    checkCases({
        {"-.5", {"real:-0.5"}, false},
        {".", {"real:0"}, false},
        {"5.", {"real:5"}, false},
        {"-", {"int:0"}, false},
        {"1.2.3", {"real:1.2", "real:0.3"}, false},
        {"+5", {"cmd:+5"}, false},
        {"007 -12", {"int:7", "int:-12"}, false},
        {"1.5-2", {"real:1.52"}, true}, // a minus among the fraction digits is dropped
        {"12abc", {"int:12", "cmd:abc"}, false},
    });
}

TEST(LexerTest, OverflowingNumbersSaturate) {
    // A wrapped value would turn a huge count or offset into a small or negative one.
    checkCases({
        {"2147483647", {"int:2147483647"}, false},
        {"2147483648", {"real:2.14748e+09"}, false},  // unsigned 32-bit values stay exact as reals
        {"4294967295", {"real:4.29497e+09"}, false},
        {"4294967296", {"int:2147483647"}, false},
        {"42949672920", {"int:2147483647"}, false},
        {"4294967297", {"int:2147483647"}, false},
        {"-2147483648", {"int:-2147483648"}, false},
        {"-99999999999999999999", {"int:-2147483648"}, false},
        {"4294967297.5", {"real:4.29497e+09"}, false},
    });
}

TEST(LexerTest, LiteralStrings) {
    checkCases({
        {"(a(b)c)", {"str:a(b)c"}, false},
        {"(\\101\\0619)", {"str:A19"}, false},
        {"(\\777)", {"str:\xff"}, false},
        {"(a\\\nb)", {"str:ab"}, false},
        {"(a\\\r\nb)", {"str:ab"}, false},
        {"(a\r\nb)", {"str:a\r\nb"}, false},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", {"str:\n\r\t\b\f()\\q"}, false},
        {"(open", {"str:open"}, true},
        {"(x\\", {"str:x"}, true},
    });
}

TEST(LexerTest, LongLiteralStringIsKeptWhole) {
    std::string body(1000, 'x');
    body[500] = 'y';
    EXPECT_EQ(tokens("(" + body + ")"), Tokens{"str:" + body});
}

TEST(LexerTest, HexStrings) {
    checkCases({
        {"<41 4>", {"str:A@"}, false},
        {"<4G>", {"str:@"}, true},
        {"<>", {"str:"}, false},
        {"<6162", {"str:ab"}, true},
        {"<\n61\t62 >", {"str:ab"}, false},
    });
}

TEST(LexerTest, Names) {
    std::string longName(200, 'n');
    checkCases({
        {"/A#42", {"name:AB"}, false},
        {"/A#4G", {"name:A@"}, true},
        {"/A#G", {"name:A#G"}, false},
        {"/", {"name:"}, false},
        {"/a/b", {"name:a", "name:b"}, false},
        {"/a(b)", {"name:a", "str:b"}, false},
        {"/" + longName, {"name:" + std::string(127, 'n'), "cmd:" + std::string(72, 'n')}, true},
    });
}

TEST(LexerTest, KeywordsAndDelimiters) {
    checkCases({
        {"true false null", {"true", "false", "null"}, false},
        {"True", {"cmd:True"}, false},
        {"<< >> [ ]", {"cmd:<<", "cmd:>>", "cmd:[", "cmd:]"}, false},
        {"<<>>", {"cmd:<<", "cmd:>>"}, false},
        {"> x", {"error", "cmd:x"}, true},
        {")", {"error"}, true},
        {"{ }", {"error", "error"}, true},
        {"1 0 R", {"int:1", "int:0", "cmd:R"}, false},
        {"% comment\n42 %another", {"int:42"}, false},
        {std::string("a\0b", 3), {"cmd:a", "cmd:b"}, false},
        {std::string(200, 'k'), {"cmd:" + std::string(127, 'k'), "cmd:" + std::string(72, 'k')}, true},
    });
}

TEST(LexerTest, EndOfDataRepeats) {
    std::string text = " ";
    PdfLexer lexer(nullptr, parsetest::memoryStream(text));
    for (int i = 0; i < 3; ++i) {
        PdfObject token;
        EXPECT_TRUE(lexer.nextToken(&token)->isEOF());
    }
    EXPECT_EQ(lexer.position(), -1);
}

TEST(LexerTest, TokensDoNotRunAcrossStreams) {
    std::string a = "1";
    std::string b = "2 /x";
    std::string c = "";
    std::string d = "(s)";
    PdfObject array;
    array.initArray(nullptr);
    for (const std::string* text : {&a, &b, &c, &d}) {
        PdfObject element;
        element.initStream(parsetest::memoryStream(*text));
        array.getArray()->append(&element);
    }
    {
        PdfLexer lexer(nullptr, &array);
        std::vector<std::string> seen;
        for (;;) {
            PdfObject token;
            lexer.nextToken(&token);
            if (token.isEOF()) break;
            seen.push_back(parsetest::describe(token));
            token.release();
        }
        EXPECT_EQ(seen, (Tokens{"int:1", "int:2", "name:x", "str:s"}));
    }
    EXPECT_EQ(array.getArray()->length(), 4); // borrowed, still alive
    array.release();
}

TEST(LexerTest, EmptyArrayIsAtEndOfData) {
    PdfObject array;
    array.initArray(nullptr);
    {
        PdfLexer lexer(nullptr, &array);
        PdfObject token;
        EXPECT_TRUE(lexer.nextToken(&token)->isEOF());
        EXPECT_EQ(lexer.readChar(), -1);
    }
    array.release();
}

TEST(LexerTest, SkipToNextLine) {
    const struct {
        std::string input;
        std::string rest;
    } cases[] = {{"ab\ncd", "cd"}, {"ab\r\ncd", "cd"}, {"ab\rcd", "cd"}, {"ab\r\rcd", "\rcd"}, {"abc", ""}};
    for (const auto& c : cases) {
        PdfLexer lexer(nullptr, parsetest::memoryStream(c.input)); // c outlives the lexer
        lexer.skipToNextLine();
        std::string rest;
        for (int ch; (ch = lexer.readChar()) >= 0;)
            rest.push_back(char(ch));
        EXPECT_EQ(rest, c.rest) << c.input;
    }
}

TEST(LexerTest, WhitespaceClass) {
    for (int c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20})
        EXPECT_TRUE(PdfLexer::isWhitespace(c)) << c;
    for (int c : {-1, 256, 0x0B, int('a'), int('%')})
        EXPECT_FALSE(PdfLexer::isWhitespace(c)) << c;
}

} // namespace
