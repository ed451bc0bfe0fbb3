#pragma once

#include <cstdint>

#include "engine/core/PdfObject.h"

// Turns the bytes of one stream, or of a list of streams read one after another (a page's content
// streams), into PDF tokens. Bad input is reported and repaired or returned as an error token; end of
// data is a token of its own, repeated on every later call.
class PdfLexer {
  public:
    // Takes over the caller's reference to the stream and resets it.
    PdfLexer(CrossReferenceTable* table, Stream* stream);
    // A stream object is duplicated; otherwise object must be an array of streams, which is borrowed
    // (the caller keeps it alive while the lexer exists). The first stream is reset at once.
    PdfLexer(CrossReferenceTable* table, PdfObject* object);
    ~PdfLexer();
    PdfLexer(const PdfLexer&) = delete;
    PdfLexer& operator=(const PdfLexer&) = delete;

    // Next byte 0-255, moving on to the next stream of the list at the end of one; -1 after the last.
    int readChar();
    // Next byte of the current stream only: -1 at its end even when another stream follows, so that no
    // token continues across a stream boundary.
    int peekChar();
    PdfObject* nextToken(PdfObject* destination);
    // Consumes bytes up to and including the next LF, CR or CR LF.
    void skipToNextLine();
    // Position in the current stream, -1 when every stream is exhausted.
    int64_t position();
    // The stream being read, or null.
    Stream* currentStream() { return current.isStream() ? current.getStream() : nullptr; }

    static bool isWhitespace(int c) { return c >= 0 && c < 256 && (charClass[c] & whitespaceClass); }
    static bool isDelimiter(int c) { return c >= 0 && c < 256 && (charClass[c] & delimiterClass); }
    static bool isRegular(int c) { return c >= 0 && c < 256 && charClass[c] == 0; }

  private:
    static constexpr unsigned char whitespaceClass = 1;
    static constexpr unsigned char delimiterClass = 2;
    static const unsigned char charClass[256];
    // Names and keywords are kept to this many bytes, as readers of PDF expect.
    static constexpr int maxTokenLength = 127;

    void openStream(int index);
    void closeCurrent();
    PdfObject* readNumber(int first, PdfObject* destination);
    PdfObject* readLiteralString(PdfObject* destination);
    PdfObject* readHexString(PdfObject* destination);
    PdfObject* readName(PdfObject* destination);
    PdfObject* readKeyword(int first, PdfObject* destination);

    PdfArray* streams = nullptr; // stream objects, read in order
    int32_t streamIndex = 0;
    PdfObject current; // kind None once every stream is exhausted
    bool ownsStreams = false;
};
