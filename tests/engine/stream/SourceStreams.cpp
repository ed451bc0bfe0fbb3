/*
 * Checks the streams that read bytes straight from memory, from a file, or from within another
 * stream. Most tests lay a range over known data and compare what is read, the positions and the
 * behaviour at the ends of the range. Positions count from the start of the underlying data, not
 * from the start of the range. The file tests share one FILE among streams, and the embedded
 * stream advances the source it reads from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/ErrorReport.h"
#include "engine/stream/EmbeddedSourceStream.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/MemorySourceStream.h"
#include "engine/stream/StreamTestUtil.h"

using namespace streamtest;

namespace {

// Neighbouring bytes differ by 7, and each block of 256 is shifted by one against the block before
// it. A read that is off by a whole number of 256-byte blocks therefore shows as a mismatch for
// the sizes used here.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

// A temporary file holding bytes; closed and removed at the end of the test.
struct TempFile {
    FILE* file = std::tmpfile();
    explicit TempFile(const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Flushed so that the bytes are in the file even for a reader that goes around this FILE's
        // buffer, then rewound so that its position starts at 0.
        std::fflush(file);
        std::rewind(file);
    }
    ~TempFile() { std::fclose(file); }
};

}  // namespace

// A carriage return, a line feed and the pair of both each end one line, so "\n\n" gives an empty
// line. A full buffer splits the line and leaves the rest for the next call.
TEST(ReadLine, SplitsOnEveryLineEndAndKeepsShortBuffers) {
    MemorySourceStream* stream = memoryStream("one\rtwo\r\nthree\n\nabcdefgh");
    char buffer[16];
    stream->reset();
    EXPECT_STREQ(stream->readLine(buffer, sizeof buffer), "one");
    EXPECT_STREQ(stream->readLine(buffer, sizeof buffer), "two");
    EXPECT_STREQ(stream->readLine(buffer, sizeof buffer), "three");
    EXPECT_STREQ(stream->readLine(buffer, sizeof buffer), "");
    EXPECT_STREQ(stream->readLine(buffer, 5), "abcd");
    EXPECT_EQ(stream->peekChar(), 'e');
    // A buffer of one byte has room for the terminator alone, so nothing is consumed and the next
    // call still starts at 'e'.
    EXPECT_STREQ(stream->readLine(buffer, 1), "");
    EXPECT_STREQ(stream->readLine(buffer, sizeof buffer), "efgh");
    // Null marks the end of the data, while an empty line gives an empty string.
    EXPECT_EQ(stream->readLine(buffer, sizeof buffer), nullptr);
    delete stream;
}

TEST(MemorySourceStream, ReadsItsRangeAndCountsPositionsFromTheData) {
    const char data[] = "0123456789abcdef";
    // The range starts at 2 and is 10 long, so it holds the bytes at 2 to 11 and ends at position
    // 12.
    MemorySourceStream stream(data, 2, 10, nullptr);
    EXPECT_EQ(stream.kind(), streamOther);
    EXPECT_EQ(readAll(&stream), "23456789ab");
    EXPECT_EQ(stream.getPosition(), 12);
    stream.setPosition(5);
    EXPECT_EQ(stream.readChar(), '5');
    // The end is that of the range, not of the array: 12 - 3 = 9.
    stream.setPosition(3, -1);  // 3 bytes before the end
    EXPECT_EQ(stream.readChar(), '9');
    stream.setPosition(0);  // clamped to the start
    EXPECT_EQ(stream.readChar(), '2');
    stream.setPosition(1000);
    EXPECT_EQ(stream.readChar(), -1);
    unsigned char block[4];
    stream.reset();
    EXPECT_EQ(stream.readBlock(block, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "2345");
}

// The start of a substream is a position in the data, and a limited length is cut at the parent's
// end: start 8 with length 100 gives the bytes at 8 to 11. Without the limit the length is
// ignored, and a start past the end gives an empty stream.
TEST(MemorySourceStream, SubStreamsAreCutAtTheEndOfTheData) {
    const char data[] = "0123456789abcdef";
    MemorySourceStream stream(data, 2, 10, nullptr);
    struct Case {
        int64_t start;
        bool limited;
        int64_t length;
        const char* expected;
    } cases[] = {
        {8, true, 100, "89ab"},
        {8, true, 2, "89"},
        {4, false, 2, "456789ab"},
        {20, true, 5, ""},
    };
    for (const Case& c : cases) {
        SourceStream* sub = stream.makeSubStream(c.start, c.limited, c.length, nullptr);
        EXPECT_EQ(readAll(sub), c.expected) << c.start << " " << c.length;
        delete sub;
    }
    // Unlike a substream's start, this counts from the current start: 2 + 3 = 5.
    stream.moveStart(3);
    EXPECT_EQ(stream.startOffset(), 5);
    EXPECT_EQ(readAll(&stream), "56789ab");
    stream.moveStart(100);
    EXPECT_EQ(readAll(&stream), "");
}

TEST(SourceStream, TakesOverTheDictionaryObject) {
    DictionaryBuilder builder;
    builder.integer("Length", 3);
    PdfObject object = builder.object();
    MemorySourceStream* stream = memoryStream("abc", &object);
    // The constructor takes the object's content and leaves none behind, so the caller has nothing
    // left to free.
    EXPECT_TRUE(object.isNone());
    ASSERT_NE(stream->dictionary(), nullptr);
    EXPECT_EQ(stream->dictionary()->length(), 1);
    delete stream;

    MemorySourceStream plain("abc", 0, 3, nullptr);
    EXPECT_TRUE(plain.dictionaryObject()->isNull());
    EXPECT_EQ(plain.dictionary(), nullptr);
}

TEST(FileSourceStream, ReadsLimitedAndUnlimitedRanges) {
    std::string bytes = pattern(20000);
    TempFile temp(bytes);
    FileSourceStream limited(temp.file, 100, true, 9000, nullptr);
    EXPECT_EQ(limited.kind(), streamFile);
    EXPECT_EQ(readAll(&limited), bytes.substr(100, 9000));
    EXPECT_EQ(limited.getPosition(), 9100);
    // Pieces of one byte, just below, at and above 4096, and larger than the whole range must give
    // the same bytes. readAllBlocks resets first, so one stream serves them in turn.
    for (int piece : {1, 100, 4095, 4096, 5000, 20000}) {
        EXPECT_EQ(readAllBlocks(&limited, piece), bytes.substr(100, 9000)) << piece;
    }
    // The length of 0 is ignored because the range is not limited; the stream runs to the end of
    // the file.
    FileSourceStream open(temp.file, 19000, false, 0, nullptr);
    EXPECT_EQ(readAll(&open), bytes.substr(19000));
    EXPECT_EQ(readAllBlocks(&open, 10000), bytes.substr(19000));
}

TEST(FileSourceStream, InterleavedStreamsReadTheirOwnBytes) {
    std::string bytes = pattern(30000);
    TempFile temp(bytes);
    FileSourceStream first(temp.file, 0, true, 12000, nullptr);
    SourceStream* second = first.makeSubStream(15000, true, 12000, nullptr);
    first.reset();
    second->reset();
    std::string a, b;
    // The reads alternate byte by byte, so a stream that relied on the place where the other left
    // the shared file would return the wrong bytes.
    for (int i = 0; i < 12000; ++i) {
        a.push_back(static_cast<char>(first.readChar()));
        b.push_back(static_cast<char>(second->readChar()));
    }
    EXPECT_EQ(first.readChar(), -1);
    EXPECT_EQ(second->readChar(), -1);
    EXPECT_EQ(a, bytes.substr(0, 12000));
    EXPECT_EQ(b, bytes.substr(15000, 12000));
    delete second;
    // Reading never moves the shared file's own position.
    EXPECT_EQ(std::ftell(temp.file), 0);
}

TEST(FileSourceStream, SetPositionIsAbsoluteOrFromTheEnd) {
    std::string bytes = pattern(500);
    TempFile temp(bytes);
    FileSourceStream stream(temp.file, 0, false, 0, nullptr);
    stream.reset();
    // 1024 bytes before the end of a 500-byte file lies before its start, so the position becomes
    // 0.
    stream.setPosition(1024, -1);
    EXPECT_EQ(stream.getPosition(), 0);
    // Characters come back as 0 to 255, so the expected byte is made unsigned before comparing.
    EXPECT_EQ(stream.readChar(), static_cast<unsigned char>(bytes[0]));
    stream.setPosition(10, -1);
    EXPECT_EQ(stream.getPosition(), 490);
    EXPECT_EQ(stream.readChar(), static_cast<unsigned char>(bytes[490]));
    stream.setPosition(250);
    EXPECT_EQ(stream.peekChar(), static_cast<unsigned char>(bytes[250]));
    EXPECT_EQ(stream.getPosition(), 250);
    stream.setPosition(600);
    EXPECT_EQ(stream.readChar(), -1);

    stream.moveStart(400);
    EXPECT_EQ(stream.startOffset(), 400);
    EXPECT_EQ(readAll(&stream), bytes.substr(400));
}

// Reading starts wherever the source stands, here at 'b' after one byte was read. The limit of 3
// ends the stream after 'd', and neither peek takes a byte from the source, which goes on at 'e'.
TEST(EmbeddedSourceStream, StopsAtItsLengthAndLeavesTheSourceWhereItIs) {
    MemorySourceStream* source = memoryStream("abcdefghij");
    source->reset();
    source->readChar();
    EmbeddedSourceStream limited(source, nullptr, true, 3);
    EXPECT_EQ(limited.kind(), streamOther);
    EXPECT_EQ(limited.peekChar(), 'b');
    std::string out;
    for (int c; (c = limited.readChar()) != -1;) out.push_back(static_cast<char>(c));
    EXPECT_EQ(out, "bcd");
    EXPECT_EQ(limited.peekChar(), -1);
    EXPECT_EQ(source->readChar(), 'e');

    EmbeddedSourceStream unlimited(source, nullptr, false, 0);
    limited.reset();  // does not move the source
    EXPECT_EQ(unlimited.readChar(), 'f');
    // The position is that of the source: 'f' is at offset 5, so 6 follows it.
    EXPECT_EQ(unlimited.getPosition(), 6);

    // An embedded stream cannot seek: each of the three calls below reports one error, and the
    // read after them shows that the source has not moved.
    ErrorCapture errors;
    unlimited.setPosition(0);
    EXPECT_EQ(unlimited.makeSubStream(0, false, 0, nullptr), nullptr);
    EXPECT_EQ(unlimited.startOffset(), 0);
    EXPECT_EQ(errors.count(), 3u);
    EXPECT_EQ(unlimited.readChar(), 'g');
    // The two embedded streams are still alive here and are destroyed after their source, so their
    // destructors must not use it.
    delete source;
}
