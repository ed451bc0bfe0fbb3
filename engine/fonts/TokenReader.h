#pragma once

// Splits PostScript-syntax text (CMap files, ToUnicode streams) into tokens, reading one byte at a time
// from a callback so that files and memory are read alike.
class TokenReader {
  public:
    // Returns the next byte (0..255) or -1 at the end.
    using CharFunction = int (*)(void* data);

    TokenReader(CharFunction getChar, void* data) : getChar(getChar), data(data) {}

    // True and the next token, NUL-terminated, in buffer (size >= 1); false at the end of the input
    // (empty buffer, length 0). A longer token is cut to size - 1 bytes; the rest of it is still read.
    bool getToken(char* buffer, int size, int* length);

  private:
    int lookChar();
    int readChar();

    CharFunction getChar;
    void* data;
    int lookAhead = -1;
};

// The PDF character classes.
bool isPdfWhiteSpace(int c);
bool isPdfDelimiter(int c);
