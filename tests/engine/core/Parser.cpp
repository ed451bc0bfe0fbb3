/*
 * Checks how the parser turns tokens into objects, streams and decrypted data. The simple tests
 * run it over a text without a cross-reference table, so references remain references and a stream
 * needs a direct Length. The later ones build a whole PDF in memory and load objects through a
 * table, which adds indirect lengths, recovery of wrong lengths and decryption. Recovery from bad
 * input is checked from two sides: the object that results and whether something was reported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/ParseTestUtil.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/Stream.h"

using parsetest::describe;
using parsetest::memoryStream;
using parsetest::ShiftHook;
using parsetest::streamData;
using parsetest::printed;

namespace {

// A parser over its own copy of the text (memory streams do not copy their data).
struct TextParser {
    TextParser(std::string input, CrossReferenceTable* table, bool allowStreams)
        : text(std::move(input)), parser(table, new PdfLexer(table, memoryStream(text)), allowStreams) {}
    // Through the unique_ptr that parserOver returns, a call reads (*parser)->readObject: the star
    // gives this struct and the arrow goes on to the parser.
    PdfParser* operator->() { return &parser; }

    // Has to stay declared before parser. Members are initialised in this order, and the stream
    // inside parser points into these characters.
    std::string text;
    PdfParser parser;
};

std::unique_ptr<TextParser> parserOver(std::string text, CrossReferenceTable* table = nullptr,
                                       bool allowStreams = true) {
    // On the heap the struct keeps its address when the pointer is passed on. Moving the struct
    // itself could move the characters of a short text and leave the stream pointing at the old
    // place.
    return std::make_unique<TextParser>(std::move(text), table, allowStreams);
}

// Every object the text holds, printed.
std::vector<std::string> objects(const std::string& text, bool allowStreams = true) {
    auto parser = parserOver(text, nullptr, allowStreams);
    std::vector<std::string> out;
    // The bound ends the loop if the parser never gets to the end of data, so such a failure shows
    // as a wrong list and not as a hang.
    for (int guard = 0; guard < 1000; ++guard) {
        PdfObject object;
        (*parser)->readObject(&object);
        bool end = object.isEOF();
        // Commands and errors go through describe, whose prefix keeps the command endobj apart
        // from other output.
        if (!end) out.push_back(object.isCommand() || object.isError() ? describe(object) : printed(object));
        object.release();
        if (end) break;
    }
    return out;
}

TEST(ParserTest, ObjectsFromTokens) {
    // An integer may start a reference, so the parser looks two tokens ahead. In "1 0 2 R" the
    // token after 1 0 is not R, so 1 stands alone and 0 2 R is formed next. In "<< (k) /v /w 2 >>"
    // the string is skipped, /v takes /w as its value and 2 is skipped as no key. In "<< /A >>"
    // the closing mark becomes the value of A and the end of data closes the dictionary, hence the
    // doubled >> when printed. A key with nothing after it is dropped.
    const struct {
        std::string input;
        std::vector<std::string> expected;
        bool reported;
    } cases[] = {
        {"1 0 R", {"1 0 R"}, false},
        {"1 0 2", {"1", "0", "2"}, false},
        {"1 0 2 R", {"1", "0 2 R"}, false},
        {"[1 2 [/a (s)] 3 0 R]", {"[1 2 [/a (s)] 3 0 R]"}, false},
        {"<< /A 1 /B << /C [true] >> >>", {"<< /A 1 /B << /C [true] >> >>"}, false},
        {"[1 2", {"[1 2]"}, true},
        {"<< /A 1", {"<< /A 1 >>"}, true},
        // A string key is skipped; the value after it is then taken as a key candidate.
        {"<< (k) /v /w 2 >>", {"<< /v /w >>"}, true},
        {"<< /A >>", {"<< /A >> >>"}, true},
        {"<< /A", {"<< >>"}, true},
        {"<< /Dup 1 /Dup 2 >>", {"<< /Dup 1 /Dup 2 >>"}, false},
        {"endobj", {"cmd:endobj"}, false},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        EXPECT_EQ(objects(c.input), c.expected) << c.input;
        EXPECT_EQ(errors.count() > 0, c.reported) << c.input;
    }
}

TEST(ParserTest, RepeatedKeyLooksUpTheFirst) {
    auto parser = parserOver("<< /Dup 1 /Dup 2 >>");
    PdfObject dictionary;
    (*parser)->readObject(&dictionary);
    PdfObject value;
    // Parsing keeps both entries, as the printed form in the test above shows; lookup settles on
    // the first.
    dictionary.getDictionary()->lookup("Dup", &value);
    EXPECT_EQ(describe(value), "int:1");
    dictionary.release();
}

TEST(ParserTest, DeepNestingIsCutOff) {
    // Hostile nesting must neither exhaust the stack nor lose the parser's place.
    for (const char* open : {"[", "<< /k "}) {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += open;
        // None of the containers is closed, so the parser also meets the end of data while still
        // inside them.
        text += " 7";
        ErrorCapture errors;
        auto parser = parserOver(text);
        PdfObject object;
        (*parser)->readObject(&object);
        // The outermost container still comes back as an ordinary object; the cut shows only in
        // the reports.
        EXPECT_TRUE(object.isArray() || object.isDictionary());
        object.release();
        EXPECT_GT(errors.count(), 0u);
    }
}

TEST(ParserTest, StreamWithDirectLength) {
    // The line end after the stream keyword, LF or CR LF, is not part of the data. Without a table
    // a length that misses endstream is not corrected to the keyword but widened to the end of the
    // text, so the data in those cases contains all that follows, even the trailing 9.
    const struct {
        std::string input;
        std::string data;
        bool reported;
    } cases[] = {
        {"<< /Length 5 >>\nstream\nhello\nendstream 9", "hello", false},
        {"<< /Length 5 >>\nstream\r\nhello\r\nendstream 9", "hello", false},
        {"<< /Length 0 >>\nstream\n\nendstream 9", "", false},
        // A length past the end of the data is cut at the end.
        {"<< /Length 999999 >>\nstream\nhello", "hello", true},
        // A negative length counts as 0, which then misses endstream.
        {"<< /Length -4 >>\nstream\nhello\nendstream 9", "hello\nendstream 9", true},
        // A missing endstream widens the stream (as far as the data goes).
        {"<< /Length 2 >>\nstream\nhello\nxyz 9", "hello\nxyz 9", true},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        auto parser = parserOver(c.input);
        PdfObject object;
        (*parser)->readObject(&object);
        ASSERT_TRUE(object.isStream()) << c.input;
        EXPECT_EQ(streamData(object.getStream()), c.data) << c.input;
        EXPECT_EQ(errors.count() > 0, c.reported) << c.input;
        object.release();
        // Only a correct length leaves something to read: the 9 proves that the parser resumes
        // right after endstream. In the other cases the data has run to the end of the text.
        if (!c.reported) {
            PdfObject after;
            EXPECT_EQ(describe(*(*parser)->readObject(&after)), "int:9") << c.input;
        }
    }
}

TEST(ParserTest, StreamWithoutIntegerLengthIsAnError) {
    // A missing Length, a reference with no table to resolve it and a real number are all refused.
    // The result is an error object, not a stream of guessed size.
    for (const char* input : {"<< >>\nstream\nabc\nendstream", "<< /Length 3 0 R >>\nstream\nabc\nendstream",
                              "<< /Length 2.5 >>\nstream\nabc\nendstream"}) {
        ErrorCapture errors;
        auto parser = parserOver(input);
        PdfObject object;
        EXPECT_TRUE((*parser)->readObject(&object)->isError()) << input;
        EXPECT_GT(errors.count(), 0u);
    }
}

TEST(ParserTest, StreamsOnlyWhenAllowed) {
    // With streams off the dictionary is returned alone, and the keyword and the data come out as
    // ordinary tokens.
    EXPECT_EQ(objects("<< /Length 1 >> stream\nx\nendstream", false),
              (std::vector<std::string>{"<< /Length 1 >>", "cmd:stream", "cmd:x", "cmd:endstream"}));
}

TEST(ParserTest, StreamFiltersAreApplied) {
    // ASCIIHex is not there yet in every build; Flate is. An unknown filter reads as empty.
    std::string text = "<< /Length 4 /Filter /NoSuchFilter >>\nstream\nabcd\nendstream";
    auto parser = parserOver(text);
    ErrorCapture errors;
    PdfObject object;
    (*parser)->readObject(&object);
    ASSERT_TRUE(object.isStream());
    EXPECT_EQ(streamData(object.getStream()), "");
    // Below the filter the raw bytes can still be located: the base stream starts where abcd
    // stands in the text, even though decoding gives nothing.
    EXPECT_EQ(object.getStream()->undecodedStream()->baseStream()->startOffset(), int64_t(text.find("abcd")));
    object.release();
}

TEST(ParserTest, InlineImageDataIsLeftToTheCaller) {
    const char bytes[] = "/W 2 ID \x00)\xff>> EI Q";
    // The length is passed because the data holds a zero byte, at which a plain C string would
    // end. The 1 taken off is the terminator of the literal.
    std::string text(bytes, sizeof(bytes) - 1);
    auto parser = parserOver(text, nullptr, false);
    PdfObject object;
    EXPECT_EQ(describe(*(*parser)->readObject(&object)), "name:W");
    object.release();
    // This is the delicate read: after an integer the parser looks ahead for a reference, but it
    // must not go beyond ID, or the image bytes would be consumed as tokens.
    EXPECT_EQ(describe(*(*parser)->readObject(&object)), "int:2");
    object.release();
    EXPECT_EQ(describe(*(*parser)->readObject(&object)), "cmd:ID");
    object.release();
    // The lexer stands at the data: nothing after ID was tokenised.
    std::string data;
    // The first character read is the zero byte, so the single space after ID is already gone.
    // Four characters are compared, and the read after them takes the last > to leave the parser
    // before EI.
    for (int i = 0; i < 4; ++i)
        data.push_back(char((*parser)->getLexer()->readChar()));
    EXPECT_EQ(data, std::string("\x00)\xff>", 4));
    (*parser)->getLexer()->readChar();
    EXPECT_EQ(describe(*(*parser)->readObject(&object)), "cmd:EI");
    object.release();
    EXPECT_EQ(describe(*(*parser)->readObject(&object)), "cmd:Q");
    object.release();
}

TEST(ParserTest, EncryptedStringsAndStreamsGoThroughTheHook) {
    // Object 3's strings are stored shifted down by 3.
    std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"},
                                           {3, "<< /A [ (^_`) << /S <5E5F> >> ] /N /abc >>"},
                                           {4, "<< /Length 2 >>\nstream\n^_\nendstream"}},
                                          "/Root 1 0 R");
    // The table reads from this stream and the stream from pdf, so the three are declared in that
    // order and destroyed in reverse.
    std::unique_ptr<Stream> file(memoryStream(pdf));
    CrossReferenceTable table(file->baseStream());
    ASSERT_TRUE(table.isOk());
    ShiftHook hook;
    const unsigned char key[5] = {1, 2, 3, 4, 5};
    // Encryption and hook both have to be in place before the first loadObject, since strings are
    // decrypted while the object is parsed.
    table.setEncryption(-4, false, key, 5, 1, CipherKind::RC4);
    table.setDecryptionHook(&hook);

    PdfObject object;
    table.loadObject(3, 0, &object);
    // Adding 3 turns 5E 5F 60 into abc, and the hex string 5E5F into ab, also inside nested
    // containers. The name is not encrypted and stays abc.
    EXPECT_EQ(printed(object), "<< /A [(abc) << /S (ab) >>] /N /abc >>");
    object.release();
    // One context for each of the two strings; the name did not go through the hook.
    ASSERT_EQ(hook.contexts.size(), 2u);
    EXPECT_EQ(hook.contexts[0].objectNumber, 3);
    EXPECT_EQ(hook.contexts[0].objectGeneration, 0);
    EXPECT_EQ(hook.contexts[0].keyLength, 5);
    EXPECT_EQ(hook.contexts[0].fileKey[4], 5);

    table.loadObject(4, 0, &object);
    ASSERT_TRUE(object.isStream());
    // The shift is now 4, the number of this object, so 5E 5F reads as bc. Using the number of the
    // object loaded before would give ab.
    EXPECT_EQ(streamData(object.getStream()), "bc");
    object.release();
}

TEST(ParserTest, StreamLengthsInATable) {
    // Object 2 takes its length from object 3, which holds 4. Object 5 claims far too much, object
    // 6 has no endstream, and object 7 has the keyword directly after its three bytes.
    std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"},
                                           {2, "<< /Length 3 0 R >>\nstream\nabcd\nendstream"},
                                           {3, "4"},
                                           {4, "<< /Length 4 0 R >>\nstream\nxyz\nendstream"},
                                           {5, "<< /Length 50 >>\nstream\nxy\nendstream"},
                                           {6, "<< /Length 2 >>\nstream\nlost"},
                                           {7, "<< /Length 3 >>\nstream\nabcendstream"}},
                                          "/Root 1 0 R");
    std::unique_ptr<Stream> file(memoryStream(pdf));
    CrossReferenceTable table(file->baseStream());
    ASSERT_TRUE(table.isOk());
    PdfObject object;
    table.loadObject(2, 0, &object);
    ASSERT_TRUE(object.isStream());
    EXPECT_EQ(streamData(object.getStream()), "abcd");
    object.release();

    // A Length that misses endstream gives way to the keyword (or to endobj when there is none).
    for (const auto& [number, data] : {std::pair<int, std::string>{5, "xy\n"}, {6, "lost\n"}, {7, "abc"}}) {
        ErrorCapture errors;
        ASSERT_TRUE(table.loadObject(number, 0, &object)->isStream()) << number;
        EXPECT_EQ(streamData(object.getStream()), data) << number;
        object.release();
    }

    // A stream whose Length is its own object: the cycle gives no length, and the data runs to endstream.
    ErrorCapture errors;
    ASSERT_TRUE(table.loadObject(4, 0, &object)->isStream());
    EXPECT_EQ(streamData(object.getStream()), "xyz\n");
    object.release();
    EXPECT_GT(errors.count(), 0u);
}

} // namespace
