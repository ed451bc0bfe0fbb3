#include "engine/core/PdfParser.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/stream/MemorySourceStream.h"
#include "engine/stream/Stream.h"

namespace {

// How far past the data a stream without its endstream keyword is widened.
constexpr int64_t missingEndstreamSlack = 5000;

} // namespace

PdfParser::PdfParser(CrossReferenceTable* table, PdfLexer* lexer, bool allowStreams)
    : table(table), lexer(lexer), allowStreams(allowStreams) {
    lexer->nextToken(&first);
    lexer->nextToken(&second);
}

PdfParser::~PdfParser() {
    first.release();
    second.release();
}

PdfObject* PdfParser::readObject(PdfObject* destination, const unsigned char* fileKey, CipherKind cipher,
                                 int keyLength, int objectNumber, int objectGeneration) {
    DecryptionContext context;
    context.fileKey = fileKey;
    context.cipher = cipher;
    context.stringCipher = cipher;
    context.keyLength = keyLength;
    context.objectNumber = objectNumber;
    context.objectGeneration = objectGeneration;
    return readObjectAt(destination, context, 0);
}

PdfObject* PdfParser::readObjectAt(PdfObject* destination, const DecryptionContext& context, int depth) {
    if (inlineImageState == 2) {
        first.release();
        second.release();
        lexer->nextToken(&first);
        lexer->nextToken(&second);
        inlineImageState = 0;
    }

    if ((first.isCommand("[") || first.isCommand("<<")) && depth >= maxNesting) {
        reportError(lexer->position(), "Objects nested too deeply");
        advance();
        return destination->initError();
    }

    if (first.isCommand("[")) {
        advance();
        destination->initArray(table);
        while (!first.isCommand("]") && !first.isEOF()) {
            PdfObject element;
            readObjectAt(&element, context, depth + 1);
            destination->getArray()->append(&element);
        }
        if (first.isEOF()) reportError(lexer->position(), "End of file inside array");
        advance();
        return destination;
    }

    if (first.isCommand("<<")) {
        advance();
        destination->initDictionary(table);
        // The Contents string of a signature dictionary is not encrypted, and whether this is one shows
        // only once the dictionary is read: the string waits undecrypted until then.
        ByteString* signatureContents = nullptr;
        while (!first.isCommand(">>") && !first.isEOF()) {
            if (!first.isName()) {
                reportError(lexer->position(), "Dictionary key must be a name object");
                advance();
                continue;
            }
            char* key = copyCString(first.getName());
            advance();
            if (first.isEOF() || first.isError()) {
                freeMemory(key);
                break;
            }
            if (!signatureContents && decryptsStrings(context) && first.isString() &&
                std::strcmp(key, "Contents") == 0) {
                freeMemory(key);
                signatureContents = first.getString()->clone();
                advance();
                continue;
            }
            PdfObject value;
            readObjectAt(&value, context, depth + 1);
            destination->getDictionary()->add(key, &value);
        }
        if (first.isEOF()) reportError(lexer->position(), "End of file inside dictionary");
        if (signatureContents) {
            Dictionary* dictionary = destination->getDictionary();
            PdfObject type, byteRange;
            dictionary->lookupNoFetch("Type", &type);
            dictionary->lookupNoFetch("ByteRange", &byteRange);
            bool signature = type.isName("Sig") || !byteRange.isNull();
            type.release();
            byteRange.release();
            PdfObject contents;
            if (signature) {
                contents.initString(signatureContents);
            } else {
                contents.initString(decryptString(*signatureContents, context));
                delete signatureContents;
            }
            dictionary->add(copyCString("Contents"), &contents);
        }
        if (allowStreams && second.isCommand("stream")) {
            PdfObject dictionaryObject = *destination;
            *destination = PdfObject();
            Stream* stream = buildStream(&dictionaryObject, context);
            if (stream)
                destination->initStream(stream);
            else
                destination->initError();
        } else {
            advance();
        }
        return destination;
    }

    if (first.isInt()) {
        int32_t number = first.getInt();
        advance();
        if (first.isInt() && second.isCommand("R")) {
            destination->initRef(number, first.getInt());
            advance();
            advance();
        } else {
            destination->initInt(number);
        }
        return destination;
    }

    if (first.isString() && decryptsStrings(context)) {
        destination->initString(decryptString(*first.getString(), context));
        advance();
        return destination;
    }

    first.duplicate(destination);
    advance();
    return destination;
}

void PdfParser::advance() {
    if (inlineImageState > 0) {
        inlineImageState = inlineImageState == 1 ? 2 : 0;
    } else if (second.isCommand("ID")) {
        lexer->readChar(); // the white-space byte after ID
        inlineImageState = 1;
    }
    first.release();
    first = second;
    second = PdfObject();
    if (inlineImageState > 0)
        second.initNull();
    else
        lexer->nextToken(&second);
}

DecryptionHook* PdfParser::decryptionHook() {
    return table ? table->decryptionHook() : nullptr;
}

ByteString* PdfParser::decryptString(const ByteString& text, const DecryptionContext& context) {
    DecryptionHook* hook = decryptionHook();
    if (!hook) {
        reportError(lexer->position(), "No decryption available for an encrypted string");
        return text.clone();
    }
    PdfObject noDictionary;
    noDictionary.initNull();
    Stream* source = new MemorySourceStream(text.cString(), 0, text.length(), &noDictionary);
    std::unique_ptr<Stream> decrypted(hook->decryptingStream(source, context));
    auto* result = new ByteString();
    decrypted->reset();
    unsigned char buffer[256];
    for (int n; (n = decrypted->readBlock(buffer, sizeof(buffer))) > 0;)
        result->appendBuffer(reinterpret_cast<const char*>(buffer), n);
    decrypted->close();
    return result;
}

namespace {

// Whether the endstream keyword follows position, after white space.
bool endstreamAt(Stream* stream, int64_t position) {
    stream->setPosition(position);
    int c = stream->readChar();
    for (int skipped = 0; PdfLexer::isWhitespace(c) && skipped < 64; ++skipped)
        c = stream->readChar();
    for (const char* p = "endstream"; *p; ++p, c = stream->readChar())
        if (c != *p) return false;
    return true;
}

// The first endstream keyword at or after position in the source, -1 when there is none.
int64_t findEndstream(SourceStream* source, int64_t position) {
    static const char keyword[] = "endstream";
    const int keywordLength = int(sizeof(keyword)) - 1;
    PdfObject noDictionary;
    noDictionary.initNull();
    std::unique_ptr<SourceStream> scan(source->makeSubStream(position, false, 0, &noDictionary));
    scan->reset();
    // A keyword may run across blocks: the last bytes of a block are kept for the next one.
    unsigned char buffer[4096 + 16];
    int carried = 0;
    int64_t bufferPosition = position;
    int64_t found = -1;
    for (;;) {
        int n = scan->readBlock(buffer + carried, 4096);
        if (n <= 0) break;
        int total = carried + n;
        for (int i = 0; i + keywordLength <= total; ++i)
            if (buffer[i] == 'e' && std::memcmp(buffer + i, keyword, size_t(keywordLength)) == 0) {
                found = bufferPosition + i;
                break;
            }
        if (found >= 0) break;
        carried = std::min(total, keywordLength - 1);
        std::memmove(buffer, buffer + total - carried, size_t(carried));
        bufferPosition += total - carried;
    }
    scan->close();
    return found;
}

} // namespace

Stream* PdfParser::buildStream(PdfObject* dictionaryObject, const DecryptionContext& context) {
    // The data begins after the end of line that follows the stream keyword.
    lexer->skipToNextLine();
    Stream* current = lexer->currentStream();
    int64_t start = lexer->position();

    PdfObject lengthObject;
    dictionaryObject->getDictionary()->lookup("Length", &lengthObject);
    bool haveLength = lengthObject.isInt();
    int64_t length = haveLength ? lengthObject.getInt() : 0;
    lengthObject.release();
    if (!current) {
        dictionaryObject->release();
        return nullptr;
    }
    // A length past the end of the file (or a negative one) would have the lexer wait for data that is
    // not there and the stream claim bytes that do not exist.
    SourceStream* base = current->baseStream();
    base->setPosition(0, -1);
    int64_t fileEnd = base->getPosition();
    auto clampLength = [&](int64_t value) {
        if (value < 0) return int64_t(0);
        return start + value > fileEnd ? std::max<int64_t>(fileEnd - start, 0) : value;
    };
    if (haveLength && clampLength(length) != length) {
        reportError(start, "Stream length runs past the end of the file");
        length = clampLength(length);
    }

    // A Length that does not end at the endstream keyword is wrong: the data then runs to the endstream
    // line the scan recorded, or else to the next endstream (or endobj) keyword. The end of line before it
    // is kept, as other readers keep it: it may be data.
    // Where endstream is not at the start of a line, the next recorded line belongs to a later stream,
    // so the nearer of the two ends counts.
    int64_t end = -1;
    // The table's recorded ends are positions in its file, so they serve only streams of the same kind.
    bool inTableFile = table && base->kind() == table->fileStream()->kind();
    if (!table && recoverLengths && !(haveLength && endstreamAt(current, start + length)))
        end = findEndstream(base, start);
    if (inTableFile && !(haveLength && endstreamAt(current, start + length))) {
        int64_t lineEnd, keywordEnd, objectEnd;
        if (table->findStreamEnd(start, &lineEnd)) end = lineEnd;
        if (table->findEndstreamKeyword(start, &keywordEnd) && (end < 0 || keywordEnd < end))
            end = keywordEnd;
        // Without endstream the data stops at the end of the object.
        if (table->findEndobjKeyword(start, &objectEnd) && (end < 0 || objectEnd < end)) end = objectEnd;
    }
    if (end >= 0) {
        reportError(start, haveLength ? "Stream length does not end at 'endstream'"
                                      : "Bad 'Length' attribute in stream");
        length = end - start;
        haveLength = true;
    }
    if (!haveLength) {
        reportError(start, "Bad 'Length' attribute in stream");
        dictionaryObject->release();
        return nullptr;
    }

    current->setPosition(start + length);
    advance();
    advance();
    if (first.isCommand("endstream")) {
        advance();
    } else {
        reportError(lexer->position(), "Missing 'endstream'");
        if (end < 0) length = clampLength(length + missingEndstreamSlack);
    }

    Stream* stream = base->makeSubStream(start, true, length, dictionaryObject);
    if (decryptsStreams(context)) {
        if (DecryptionHook* hook = decryptionHook())
            stream = hook->decryptingStream(stream, context);
        else
            reportError(start, "No decryption available for an encrypted stream");
    }
    // The filters read the dictionary through the stream, which now holds it.
    PdfObject filterDictionary;
    if (Dictionary* dictionary = stream->dictionary())
        filterDictionary.initSharedDictionary(dictionary);
    else
        filterDictionary.initNull();
    stream = stream->applyFilters(&filterDictionary);
    filterDictionary.release();
    return stream;
}
