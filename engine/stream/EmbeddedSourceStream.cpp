/*
 * Forwards reads to a borrowed source, counting them down when limited, while calls that would
 * reposition or subdivide it only report an error.
 */
#include "engine/stream/EmbeddedSourceStream.h"

#include "engine/core/ErrorReport.h"

EmbeddedSourceStream::EmbeddedSourceStream(Stream* source, PdfObject* dictionaryObject, bool limited, int64_t length)
    : SourceStream(dictionaryObject), source(source), limited(limited), remaining(length < 0 ? 0 : length) {}

int EmbeddedSourceStream::readChar() {
    if (limited) {
        if (remaining <= 0) return -1;
        // Counted before the read, so a source that ends early still uses up the allowance.
        --remaining;
    }
    return source->readChar();
}

int EmbeddedSourceStream::peekChar() {
    if (limited && remaining <= 0) return -1;
    return source->peekChar();
}

void EmbeddedSourceStream::setPosition(int64_t, int) {
    reportError(-1, "Internal: called setPosition() on an embedded stream");
}

SourceStream* EmbeddedSourceStream::makeSubStream(int64_t, bool, int64_t, PdfObject* dictionaryObject) {
    reportError(-1, "Internal: called makeSubStream() on an embedded stream");
    // The caller has handed over its reference, so the failing path must release it too.
    if (dictionaryObject) dictionaryObject->release();
    return nullptr;
}

int64_t EmbeddedSourceStream::startOffset() {
    reportError(-1, "Internal: called startOffset() on an embedded stream");
    return 0;
}

void EmbeddedSourceStream::moveStart(int64_t) {
    reportError(-1, "Internal: called moveStart() on an embedded stream");
}
