#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"

class ByteString;
class SourceStream;

// What a stream decodes; a filter answers its own kind, a source stream the kind of what it holds.
enum StreamKind : int32_t {
    streamFile = 0,
    streamASCIIHex = 1,
    streamASCII85 = 2,
    streamLZW = 3,
    streamRunLength = 4,
    streamCCITTFax = 5,
    streamDCT = 6,
    streamFlate = 7,
    streamJBIG2 = 8,
    streamJPX = 9,
    streamOther = 10, // memory, decrypting and end-of-data streams
};

// The engine's byte stream: characters come as 0..255, end of data as -1.
//
// Shared through an intrusive count that starts at 1: a stream object (PdfObject) holds one reference and
// deletes the stream when decRef() reaches 0. A decode filter owns the stream it wraps outright (deleted
// by the filter's destructor, not through the count).
//
// Positions are 64-bit so that files past 2 GB keep exact offsets.
class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Both return the new count.
    int incRef() { return ++referenceCount; }
    int decRef() { return --referenceCount; }

    virtual StreamKind kind() = 0;
    // Rewinds to the first byte and restarts any decoder (a filter resets its input too).
    virtual void reset() = 0;
    virtual void close() {}
    virtual int readChar() = 0;
    virtual int peekChar() = 0;
    // Next byte before any predictor; only the predicting filters (LZW, Flate) have one.
    virtual int readRawChar();
    // Reads up to a CR, LF or CR LF (not stored), end of data, or size - 1 bytes; stores a NUL after
    // them. Null when nothing is left to read.
    virtual char* readLine(char* buffer, int size);
    virtual int64_t getPosition() = 0;
    // direction >= 0: absolute position; direction < 0: position bytes before the end.
    virtual void setPosition(int64_t position, int direction = 0) = 0;
    // PostScript text that recreates this filter chain; the caller deletes it. Null when it cannot be
    // expressed at that language level.
    virtual ByteString* postScriptFilter(int psLevel, const char* indent);
    // lastIsBinary says whether the caller's own data is binary; the answer is about the innermost
    // encoded data.
    virtual bool isBinary(bool lastIsBinary = true) = 0;
    virtual SourceStream* baseStream() = 0;
    // The stream below every decoding filter (a decrypting stream counts as undecoded data).
    virtual Stream* undecodedStream() = 0;
    virtual Dictionary* dictionary() = 0;
    virtual bool isEncoder() { return false; }
    // Only the JPX filter fills these.
    virtual void imageParameters(int* bitsPerComponent, int* colorSpaceMode) {
        (void)bitsPerComponent;
        (void)colorSpaceMode;
    }
    // The stream this one reads from, or null.
    virtual Stream* nextStream() { return nullptr; }

    // Bulk form of readChar: up to size bytes into buffer, the count read (0 at end of data). The
    // default loops over readChar; streams that hold their output in a buffer copy it in one go.
    virtual int readBlock(unsigned char* buffer, int size);

    // Wraps this stream in the decode filters that the stream dictionary's Filter (or F) and
    // DecodeParms (or DP) entries name; returns the outermost stream (this one when there are none).
    // The filters take this stream over.
    Stream* applyFilters(PdfObject* dictionaryObject);

private:
    int referenceCount = 1;
};

// A stream over raw bytes: the file, a memory block or a run of another stream. Holds the stream
// dictionary object (or a null object).
class SourceStream : public Stream {
public:
    // Takes over *dictionaryObject (the caller's object is left released).
    explicit SourceStream(PdfObject* dictionaryObject);
    ~SourceStream() override;

    void close() override {}
    bool isBinary(bool lastIsBinary = true) override { return lastIsBinary; }
    SourceStream* baseStream() override { return this; }
    Stream* undecodedStream() override { return this; }
    Dictionary* dictionary() override;

    // A new source stream over a range of the same data; takes over *dictionaryObject.
    virtual SourceStream* makeSubStream(int64_t start, bool limited, int64_t length, PdfObject* dictionaryObject) = 0;
    virtual const char* fileName() { return nullptr; }
    virtual int64_t startOffset() = 0;
    virtual void moveStart(int64_t delta) = 0;

    PdfObject* dictionaryObject() { return &dictObject; }

private:
    PdfObject dictObject; // the stream dictionary or a null object
};

// Base of every decode filter. Owns its input: ~DecodeFilter deletes it, so a filter never deletes its
// input itself (it may close it first).
class DecodeFilter : public Stream {
public:
    explicit DecodeFilter(Stream* input) : input(input) {}
    ~DecodeFilter() override;

    void close() override;
    int64_t getPosition() override;
    void setPosition(int64_t position, int direction = 0) override; // an error on a filter
    SourceStream* baseStream() override;
    Stream* undecodedStream() override;
    Dictionary* dictionary() override;
    Stream* nextStream() override { return input; }

protected:
    Stream* input;
};

// One filter wrapping input, chosen by the full PDF filter name or its abbreviation, with the
// parameters read from parameters (a DecodeParms dictionary, or anything else for none). Takes over
// input. A name it does not know gives an EndOfDataStream (and a report). Every entry of the parameter
// dictionary is resolved and used only when of the stated kind, otherwise the default applies:
//   ASCIIHexDecode, AHx   ASCIIHexDecodeStream(Stream* input)
//   ASCII85Decode, A85    ASCII85DecodeStream(Stream* input)
//   LZWDecode, LZW        LZWDecodeStream(Stream* input, int predictor, int columns, int colors,
//                             int bitsPerComponent, int earlyChange)   defaults 1, 1, 1, 8, 1
//   RunLengthDecode, RL   RunLengthDecodeStream(Stream* input)
//   CCITTFaxDecode, CCF   CCITTFaxDecodeStream(Stream* input, int k, bool endOfLine, bool encodedByteAlign,
//                             int columns, int rows, bool endOfBlock, bool blackIs1)
//                             defaults 0, false, false, 1728, 0, true, false
//   DCTDecode, DCT        DCTDecodeStream(Stream* input, int colorTransform)   -1 when absent
//   FlateDecode, Fl       FlateDecodeStream(Stream* input, int predictor, int columns, int colors,
//                             int bitsPerComponent)   defaults 1, 1, 1, 8
//   JBIG2Decode           JBIG2DecodeStream(Stream* input, PdfObject* globals)   the resolved
//                             JBIG2Globals entry (a null object without parameters); the filter keeps
//                             its own duplicate, the caller releases this one
//   JPXDecode             JPXDecodeStream(Stream* input)
Stream* createDecodeFilter(const char* name, Stream* input, PdfObject* parameters);
