#pragma once

#include <memory>

#include "engine/core/CipherKind.h"
#include "engine/core/DecryptionHook.h"
#include "engine/core/PdfLexer.h"
#include "engine/core/PdfObject.h"

// Builds objects (arrays, dictionaries, references, streams) from a lexer's tokens with a two-token
// look-ahead, which is what tells "1 0 R" and "<< >> stream" apart without pushing tokens back.
class PdfParser {
  public:
    // Takes the lexer over and reads the first two tokens.
    PdfParser(CrossReferenceTable* table, PdfLexer* lexer, bool allowStreams);
    ~PdfParser();
    PdfParser(const PdfParser&) = delete;
    PdfParser& operator=(const PdfParser&) = delete;

    // Reads one object into destination. A non-null file key decrypts the strings and streams read, for
    // the object number and generation given.
    PdfObject* readObject(PdfObject* destination, const unsigned char* fileKey = nullptr,
                          CipherKind cipher = CipherKind::RC4, int keyLength = 0, int objectNumber = 0,
                          int objectGeneration = 0);
    // The same with the ciphers of strings and streams given apart.
    PdfObject* readObject(PdfObject* destination, const DecryptionContext& context) {
        return readObjectAt(destination, context, 0);
    }
    // Moves the look-ahead on by one token.
    void advance();

    // Without a table: a stream whose Length is missing or misses endstream runs to the next endstream
    // keyword instead of failing (for cross-reference streams, read before any table exists).
    void setRecoverStreamLengths(bool recover) { recoverLengths = recover; }

    PdfLexer* getLexer() { return lexer.get(); }
    // The look-ahead: the token the next readObject starts from, and the one after it.
    const PdfObject& firstToken() const { return first; }
    const PdfObject& secondToken() const { return second; }

    // Deeper arrays and dictionaries read as error objects: real files nest a handful of levels, and
    // each level costs a stack frame.
    static constexpr int maxNesting = 100;

  private:
    PdfObject* readObjectAt(PdfObject* destination, const DecryptionContext& context, int depth);
    // Makes a stream from the dictionary object (taken over); null on failure.
    Stream* buildStream(PdfObject* dictionaryObject, const DecryptionContext& context);
    ByteString* decryptString(const ByteString& text, const DecryptionContext& context);
    // Whether the context decrypts strings, and streams.
    static bool decryptsStrings(const DecryptionContext& context) {
        return context.fileKey && context.stringCipher != CipherKind::none;
    }
    static bool decryptsStreams(const DecryptionContext& context) {
        return context.fileKey && context.cipher != CipherKind::none;
    }
    DecryptionHook* decryptionHook();

    CrossReferenceTable* table;
    std::unique_ptr<PdfLexer> lexer;
    bool allowStreams;
    bool recoverLengths = false;
    PdfObject first;
    PdfObject second;
    int inlineImageState = 0; // 1: first is ID and the lexer stands at the data; 2: the caller reads it
};
