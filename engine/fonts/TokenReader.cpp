/*
 * Cuts PostScript-style text into tokens with one byte of look-ahead, so a token that ends at a
 * delimiter leaves that delimiter for the next getToken call. The pending byte lives in the reader
 * between calls.
 */
#include "engine/fonts/TokenReader.h"

bool isPdfWhiteSpace(int c) {
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isPdfDelimiter(int c) {
    switch (c) {
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

int TokenReader::lookChar() {
    // A negative lookAhead means nothing is pending, so at the end of the input the callback is
    // asked again on each call.
    if (lookAhead < 0) lookAhead = getChar(data);
    return lookAhead;
}

int TokenReader::readChar() {
    int c = lookChar();
    lookAhead = -1;
    return c;
}

bool TokenReader::getToken(char* buffer, int size, int* length) {
    int count = 0;
    auto store = [&](int c) {
        // Counts bytes that no longer fit without storing them; finish then clips the count to
        // leave room for the NUL.
        if (count < size - 1) buffer[count] = static_cast<char>(c);
        ++count;
    };
    auto finish = [&]() {
        if (count > size - 1) count = size - 1;
        buffer[count] = '\0';
        *length = count;
    };

    int c;
    for (;;) {
        c = readChar();
        if (c < 0) {
            count = 0;
            finish();
            return false;
        }
        if (c == '%') {
            do {
                c = readChar();
            } while (c >= 0 && c != '\r' && c != '\n');
            continue;
        }
        if (!isPdfWhiteSpace(c)) break;
    }

    store(c);
    if (c == '(') {
        bool backslash = false;
        while ((c = readChar()) >= 0) {
            store(c);
            if (c == ')' && !backslash) break;
            backslash = c == '\\';
        }
    } else if (c == '<') {
        while ((c = readChar()) >= 0) {
            // White space inside a hex string is dropped: "<00 41>" becomes "<0041>".
            if (isPdfWhiteSpace(c)) continue;
            store(c);
            if (c == '>') break;
        }
    } else if (c != '[' && c != ']') {
        // Brackets stand alone as one-byte tokens; others run up to white space or a delimiter, so
        // "/Name[" gives "/Name", then "[".
        while ((c = lookChar()) >= 0 && !isPdfWhiteSpace(c) && !isPdfDelimiter(c))
            store(readChar());
    }
    finish();
    return true;
}
