#pragma once

#include "engine/stream/Stream.h"

// A run of another stream, read where its owner left it (inline image data, objects of an object
// stream). The source is not owned, and is neither reset nor positioned here.
class EmbeddedSourceStream final : public SourceStream {
public:
    // length counts only when limited. Takes over *dictionaryObject.
    EmbeddedSourceStream(Stream* source, PdfObject* dictionaryObject, bool limited, int64_t length);

    StreamKind kind() override { return source->kind(); }
    void reset() override {}
    void close() override {}
    int readChar() override;
    int peekChar() override;
    int64_t getPosition() override { return source->getPosition(); }
    void setPosition(int64_t position, int direction = 0) override; // an error here

    SourceStream* makeSubStream(int64_t start, bool limited, int64_t length, PdfObject* dictionaryObject) override;
    int64_t startOffset() override;
    void moveStart(int64_t delta) override;

private:
    Stream* source;
    bool limited;
    int64_t remaining;
};
