/*
 * Splits one stream, or an array of streams read one after another, into PDF tokens. nextToken
 * skips blanks and comments, then picks a reader by the first character; the readers take their
 * input through readChar and peekChar. readChar moves on to the next stream when one runs out,
 * whereas peekChar stays within the current one. The position is shared state, so each call
 * continues where the last one stopped.
 */
#include "engine/core/PdfLexer.h"

#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/stream/Stream.h"

namespace {

// Character classes: 1 white space, 2 delimiter, 0 regular.
constexpr unsigned char W = 1;
constexpr unsigned char D = 2;

// Gives -1 for the end of input too, so a peeked character can be passed in unchecked.
int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Integer tokens saturate instead of wrapping: a huge count or offset must not turn into a small or
// negative one.
constexpr int64_t integerLimit = int64_t(INT32_MAX) + 1;
// Reals stop growing here, far past any coordinate, so that long digit runs stay finite.
constexpr double realLimit = 1e300;

} // namespace

// clang-format off
const unsigned char PdfLexer::charClass[256] = {
    W, 0, 0, 0, 0, 0, 0, 0, 0, W, W, 0, W, W, 0, 0, // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10
    W, 0, 0, 0, 0, D, 0, 0, D, D, 0, 0, 0, 0, 0, D, // 0x20  % ( ) /
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, 0, D, 0, // 0x30  < >
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, 0, D, 0, 0, // 0x50  [ ]
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, 0, D, 0, 0, // 0x70  { }
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

PdfLexer::PdfLexer(CrossReferenceTable* table, Stream* stream) {
    current.initStream(stream);
    streams = new PdfArray(table);
    ownsStreams = true;
    PdfObject second;
    // The list and current each hold their own reference to the stream, since both are released
    // separately.
    current.duplicate(&second);
    streams->append(&second);
    stream->reset();
}

PdfLexer::PdfLexer(CrossReferenceTable* table, PdfObject* object) {
    if (object->isStream()) {
        streams = new PdfArray(table);
        ownsStreams = true;
        PdfObject copy;
        object->duplicate(&copy);
        streams->append(&copy);
    } else if (object->isArray()) {
        // The caller's array is used directly and no reference is taken, so it must outlive the
        // lexer.
        streams = object->getArray();
    } else {
        // Callers check the kind first; an empty list keeps the lexer usable if one does not.
        streams = new PdfArray(table);
        ownsStreams = true;
    }
    openStream(0);
}

PdfLexer::~PdfLexer() {
    // The open stream is closed while the list that also refers to it still exists. The list is
    // deleted only when its last reference goes.
    closeCurrent();
    if (ownsStreams && streams->decRef() == 0) delete streams;
}

void PdfLexer::closeCurrent() {
    if (current.isStream()) current.getStream()->close();
    current.release();
}

// Makes element index (or the first stream after it) current; none left leaves current of kind None.
void PdfLexer::openStream(int index) {
    closeCurrent();
    // The loop runs on the member itself, so it ends at the stream found and readChar can continue
    // from the index after it.
    for (streamIndex = index; streamIndex < streams->length(); ++streamIndex) {
        streams->get(streamIndex, &current);
        if (current.isStream()) {
            current.getStream()->reset();
            return;
        }
        // Elements that do not resolve to a stream are passed over.
        current.release();
    }
}

int PdfLexer::readChar() {
    // A loop rather than a single retry, because the next stream may be empty as well.
    while (current.isStream()) {
        int c = current.getStream()->readChar();
        if (c >= 0) return c;
        openStream(streamIndex + 1);
    }
    return -1;
}

// Does not move to the next stream. Numbers, names and keywords look ahead with it, so they end at
// a stream boundary: "12" closing one stream and "3" opening the next are two tokens.
int PdfLexer::peekChar() {
    return current.isStream() ? current.getStream()->peekChar() : -1;
}

// Gives -1 once no stream is current.
int64_t PdfLexer::position() {
    return current.isStream() ? current.getStream()->getPosition() : -1;
}

void PdfLexer::skipToNextLine() {
    for (;;) {
        int c = readChar();
        if (c < 0 || c == '\n') return;
        if (c == '\r') {
            // CR followed by LF is one line end, so both are taken; a lone CR ends the line too.
            if (peekChar() == '\n') readChar();
            return;
        }
    }
}

// Characters that cannot start a token give an error object, but they have been consumed, so the
// next call makes progress. The end of input gives an EOF object on each further call.
PdfObject* PdfLexer::nextToken(PdfObject* destination) {
    int c;
    for (;;) {
        c = readChar();
        if (c < 0) return destination->initEOF();
        if (c == '%') {
            do {
                c = readChar();
            } while (c >= 0 && c != '\r' && c != '\n');
            if (c < 0) return destination->initEOF();
            continue;
        }
        if (!isWhitespace(c)) break;
    }

    if ((c >= '0' && c <= '9') || c == '-' || c == '.') return readNumber(c, destination);
    switch (c) {
    case '(':
        return readLiteralString(destination);
    case '<':
        // One character of lookahead separates a dictionary opening from a hex string.
        if (peekChar() == '<') {
            readChar();
            return destination->initCommand("<<");
        }
        return readHexString(destination);
    case '>':
        if (peekChar() == '>') {
            readChar();
            return destination->initCommand(">>");
        }
        reportError(position(), "Illegal character '>'");
        return destination->initError();
    case ')':
    case '{':
    case '}':
        reportError(position(), "Illegal character '{0:c}'", c);
        return destination->initError();
    case '[':
        return destination->initCommand("[");
    case ']':
        return destination->initCommand("]");
    case '/':
        return readName(destination);
    default:
        return readKeyword(c, destination);
    }
}

// Gives an integer without a decimal point and a real with one. The digits are gathered both ways
// at once, because the point shows up only after them.
PdfObject* PdfLexer::readNumber(int first, PdfObject* destination) {
    bool negative = first == '-';
    int64_t integer = 0;
    double real = 0;
    int c = first;
    if (first >= '0' && first <= '9') {
        integer = first - '0';
        real = integer;
    }
    if (first != '.') {
        for (c = peekChar(); c >= '0' && c <= '9'; c = peekChar()) {
            readChar();
            // Growth stops at four times the limit: far inside 64 bits, yet still large enough for
            // the saturation tests below.
            if (integer < 4 * integerLimit) integer = integer * 10 + (c - '0');
            if (real < realLimit) real = real * 10 + (c - '0');
        }
        if (c != '.') {
            // 32-bit fields written unsigned (a P of 4294967292 for -4) keep their value as a real;
            // anything larger saturates.
            if (!negative && integer >= integerLimit && integer < 2 * integerLimit) return destination->initReal(double(integer));
            // For example 5000000000 gives INT32_MAX and -5000000000 gives INT32_MIN, while
            // 3000000000 has already been returned as a real. A lone minus sign gives 0.
            int32_t value;
            if (negative)
                value = integer >= integerLimit ? INT32_MIN : int32_t(-integer);
            else
                value = integer >= integerLimit ? INT32_MAX : int32_t(integer);
            return destination->initInt(value);
        }
        readChar();
    }
    // The weight of the next digit: 12.34 is built as 12 + 3 * 0.1 + 4 * 0.01.
    double fraction = 0.1;
    for (;;) {
        c = peekChar();
        // A minus sign among the decimals is reported and skipped, so 1.2-3 reads as 1.23. Before
        // the point it ends the number instead.
        if (c == '-') {
            reportError(position(), "Badly formatted number");
            readChar();
            continue;
        }
        if (c < '0' || c > '9') break;
        readChar();
        real += (c - '0') * fraction;
        fraction *= 0.1;
    }
    return destination->initReal(negative ? -real : real);
}

// Reads up to the parenthesis that balances the opening one, which nextToken has consumed. Input
// that ends early is reported and gives the text read so far.
PdfObject* PdfLexer::readLiteralString(PdfObject* destination) {
    ByteString* text = new ByteString();
    char chunk[128];
    int used = 0;
    // Bytes collect in a small buffer, so the string grows by blocks of 128 rather than byte by
    // byte.
    auto store = [&](int byte) {
        if (used == int(sizeof(chunk))) {
            text->appendBuffer(chunk, used);
            used = 0;
        }
        chunk[used++] = char(byte);
    };
    // Balanced inner parentheses are part of the text: (a(b)c) takes the depth through 1, 2, 1, 0
    // and gives a(b)c.
    int depth = 1;
    for (;;) {
        int c = readChar();
        if (c < 0) {
            reportError(position(), "Unterminated string");
            break;
        }
        if (c == '(') {
            ++depth;
            store(c);
        } else if (c == ')') {
            if (--depth == 0) break;
            store(c);
        } else if (c == '\\') {
            c = readChar();
            if (c < 0) {
                reportError(position(), "Unterminated string");
                break;
            }
            switch (c) {
            // A backslash at a line end joins the lines: neither it nor the line end is stored.
            case '\n':
                break;
            case '\r':
                if (peekChar() == '\n') readChar();
                break;
            case 'b':
                store(8);
                break;
            case 'f':
                store(12);
                break;
            case 'n':
                store(10);
                break;
            case 'r':
                store(13);
                break;
            case 't':
                store(9);
                break;
            default:
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    // At most two more octal digits follow, peeked first so that another character
                    // stays in the text. \053 gives 43, and \777 = 511 is cut to 255.
                    for (int i = 0; i < 2; ++i) {
                        int d = peekChar();
                        if (d < '0' || d > '7') break;
                        readChar();
                        value = value * 8 + (d - '0');
                    }
                    store(value & 0xff);
                } else {
                    // For any other character only the backslash is dropped. Escaped parentheses
                    // come through here, so they do not change the depth.
                    store(c);
                }
                break;
            }
        } else {
            store(c);
        }
    }
    // Adds the rest of the buffer, which is flushed above only when full.
    text->appendBuffer(chunk, used);
    return destination->initString(text);
}

PdfObject* PdfLexer::readHexString(PdfObject* destination) {
    ByteString* text = new ByteString();
    // Holds the first digit of a pair, or -1 between pairs.
    int high = -1;
    for (;;) {
        int c = readChar();
        if (c == '>') break;
        if (c < 0) {
            reportError(position(), "Unterminated hex string");
            break;
        }
        if (isWhitespace(c)) continue;
        int nibble = hexValue(c);
        if (nibble < 0) {
            reportError(position(), "Illegal character <{0:02x}> in hex string", c);
            // A bad character counts as digit 0, so it still takes its place in a pair.
            nibble = 0;
        }
        if (high < 0) {
            high = nibble;
        } else {
            text->appendChar(char((high << 4) | nibble));
            high = -1;
        }
    }
    // An odd last digit is completed with 0: <901FA> gives the bytes 90, 1F, A0.
    if (high >= 0) text->appendChar(char(high << 4));
    return destination->initString(text);
}

// The slash is already consumed and not stored; a slash with nothing after it gives an empty name.
PdfObject* PdfLexer::readName(PdfObject* destination) {
    char buffer[maxTokenLength + 1];
    int length = 0;
    for (;;) {
        int c = peekChar();
        // Tested before any # is decoded, so an encoded blank or delimiter belongs to the name:
        // A#20B gives "A B".
        if (c < 0 || isWhitespace(c) || isDelimiter(c)) break;
        readChar();
        if (c == '#') {
            int high = hexValue(peekChar());
            // A # without a hex digit after it stays as an ordinary character.
            if (high >= 0) {
                readChar();
                int second = peekChar();
                int low = hexValue(second);
                // The second character is consumed even when it is no hex digit; it then counts as
                // 0, so #4G gives the byte 40 hex.
                if (second >= 0) readChar();
                if (low < 0) {
                    reportError(position(), "Illegal digit in hex char in name");
                    low = 0;
                }
                c = (high << 4) | low;
            }
        }
        // The character that does not fit is already consumed and lost; what follows it is read as
        // the next token.
        if (length == maxTokenLength) {
            reportError(position(), "Name token too long");
            break;
        }
        buffer[length++] = char(c);
    }
    buffer[length] = '\0';
    return destination->initName(buffer);
}

// Only regular characters get here, as nextToken deals with blanks and delimiters itself. Whatever
// is not exactly true, false or null becomes a command, "True" included.
PdfObject* PdfLexer::readKeyword(int first, PdfObject* destination) {
    char buffer[maxTokenLength + 1];
    int length = 0;
    buffer[length++] = char(first);
    for (;;) {
        int c = peekChar();
        if (!isRegular(c)) break;
        readChar();
        // The buffer has one byte more than the limit, for the terminator.
        if (length == maxTokenLength) {
            reportError(position(), "Command token too long");
            break;
        }
        buffer[length++] = char(c);
    }
    buffer[length] = '\0';
    if (std::strcmp(buffer, "true") == 0) return destination->initBool(true);
    if (std::strcmp(buffer, "false") == 0) return destination->initBool(false);
    if (std::strcmp(buffer, "null") == 0) return destination->initNull();
    return destination->initCommand(buffer);
}
