/*
 * Holds the default stream operations, the shared parts of source streams and decode filters, and
 * the code that builds a filter chain from a stream dictionary. applyFilters() starts from the raw
 * stream and passes each filter name to createDecodeFilter(), which wraps the stream so far in a
 * new decoder. Reading from the outermost stream then pulls data up through the chain, while calls
 * such as close() and dictionary() are handed down it to the source. Each filter owns its input,
 * so deleting the outermost one deletes the whole chain.
 */
#include "engine/stream/Stream.h"

#include "engine/core/ByteString.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"
#include "engine/stream/EndOfDataStream.h"

#include "engine/stream/ASCIIHexDecodeStream.h"
#include "engine/stream/ASCII85DecodeStream.h"
#include "engine/stream/LZWDecodeStream.h"
#include "engine/stream/RunLengthDecodeStream.h"
#include "engine/stream/CCITTFaxDecodeStream.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/stream/FlateDecodeStream.h"
#include "engine/stream/JBIG2DecodeStream.h"
#include "engine/stream/JPXDecodeStream.h"

namespace {

// Real files stack two or three filters; a longer chain is hostile and would nest decoders without end.
constexpr int32_t maxFilterChain = 16;

}  // namespace

int Stream::readRawChar() {
    reportError(-1, "Internal: called readRawChar() on a stream without a predictor");
    return -1;
}

// An empty line gives an empty string, not null. A longer line is split: with size 4, "abcdef"
// comes back as "abc" and then "def". When exactly size - 1 characters fit, the line end stays
// unread and the next call returns an empty line.
char* Stream::readLine(char* buffer, int size) {
    if (peekChar() == -1) return nullptr;
    int count = 0;
    if (size > 1) {
        while (count < size - 1) {
            int c = readChar();
            if (c == -1 || c == '\n') break;
            if (c == '\r') {
                // Peeks first, so that after a lone CR the first character of the next line is not
                // lost.
                if (peekChar() == '\n') readChar();
                break;
            }
            buffer[count++] = static_cast<char>(c);
        }
    }
    if (size > 0) buffer[count] = '\0';
    return buffer;
}

ByteString* Stream::postScriptFilter(int, const char*) { return new ByteString(); }

int Stream::readBlock(unsigned char* buffer, int size) {
    int count = 0;
    while (count < size) {
        int c = readChar();
        if (c == -1) break;
        buffer[count++] = static_cast<unsigned char>(c);
    }
    return count;
}

// Filters are applied in array order, so the last name becomes the outermost stream: for
// ASCII85Decode then FlateDecode, Flate reads from ASCII85, which reads from this stream. Without
// a dictionary or a Filter entry the result is this stream itself, so the caller can't assume a
// new object.
Stream* Stream::applyFilters(PdfObject* dictionaryObject) {
    if (!dictionaryObject || !dictionaryObject->isDictionary()) return this;
    Dictionary* dictionary = dictionaryObject->getDictionary();
    Stream* stream = this;

    PdfObject filter;
    PdfObject parameters;
    dictionary->lookup("Filter", &filter);
    if (filter.isNull()) {
        // The object is released before it is used again for the second lookup.
        filter.release();
        dictionary->lookup("F", &filter);
    }
    dictionary->lookup("DecodeParms", &parameters);
    if (parameters.isNull()) {
        parameters.release();
        dictionary->lookup("DP", &parameters);
    }

    if (filter.isName()) {
        stream = createDecodeFilter(filter.getName(), stream, &parameters);
    } else if (filter.isArray()) {
        PdfArray* names = filter.getArray();
        for (int32_t i = 0; i < names->length(); ++i) {
            // Sixteen filters are accepted. At the seventeenth name the chain is capped with an
            // end-of-data stream, which takes over the filters built so far, so the caller still
            // gets one stream to delete.
            if (i == maxFilterChain) {
                reportError(getPosition(), "Too many filters in stream ({0:d})", names->length());
                stream = new EndOfDataStream(stream);
                break;
            }
            PdfObject name;
            PdfObject elementParameters;
            names->get(i, &name);
            // Parameters are paired with filters by index. If they are not an array, each filter
            // of the array gets a null object and so its defaults.
            if (parameters.isArray()) {
                parameters.getArray()->get(i, &elementParameters);
            } else {
                elementParameters.initNull();
            }
            if (name.isName()) {
                stream = createDecodeFilter(name.getName(), stream, &elementParameters);
            } else {
                reportError(getPosition(), "Bad filter name in stream");
                // The chain goes on after a bad name, but the later filters wrap a stream that is
                // already at its end.
                stream = new EndOfDataStream(stream);
            }
            name.release();
            elementParameters.release();
        }
    } else if (!filter.isNull()) {
        // The stream is returned undecoded in this case.
        reportError(getPosition(), "Bad 'Filter' attribute in stream");
    }

    filter.release();
    parameters.release();
    return stream;
}

SourceStream::SourceStream(PdfObject* dictionaryObject) {
    if (dictionaryObject) {
        // Ownership moves here: the caller's object is replaced by a fresh one, so the dictionary
        // is released once, by the destructor.
        dictObject = *dictionaryObject;
        *dictionaryObject = PdfObject();
    }
    // Makes a missing dictionary a proper null object, whether the pointer was null or the object
    // was empty.
    if (dictObject.isNone()) dictObject.initNull();
}

SourceStream::~SourceStream() { dictObject.release(); }

Dictionary* SourceStream::dictionary() {
    return dictObject.isDictionary() ? dictObject.getDictionary() : nullptr;
}

DecodeFilter::~DecodeFilter() { delete input; }

void DecodeFilter::close() { input->close(); }

// Passed down to the input, so the position counts encoded bytes of the source and not decoded
// ones.
int64_t DecodeFilter::getPosition() { return input->getPosition(); }

// Reports the call and leaves the position as it was. Decoded data can only be read forwards;
// reset() starts it again.
void DecodeFilter::setPosition(int64_t, int) {
    reportError(-1, "Internal: called setPosition() on a decode filter");
}

SourceStream* DecodeFilter::baseStream() { return input->baseStream(); }

Stream* DecodeFilter::undecodedStream() { return input->undecodedStream(); }

Dictionary* DecodeFilter::dictionary() { return input->dictionary(); }

namespace {

// Reads the decode parameters: an entry counts only when it has the expected kind.
class FilterParameters {
public:
    // Only borrows the dictionary, so the parameters object must outlive this one. Anything but a
    // dictionary leaves the pointer null, and each getter then gives its fallback.
    explicit FilterParameters(PdfObject* parameters)
        : dictionary(parameters && parameters->isDictionary() ? parameters->getDictionary() : nullptr) {}

    int integer(const char* key, int fallback) const {
        if (!dictionary) return fallback;
        PdfObject value;
        dictionary->lookup(key, &value);
        // An entry of another type, such as a real number, counts as absent. The value is copied
        // out before the object is released.
        int result = value.isInt() ? value.getInt() : fallback;
        value.release();
        return result;
    }

    bool boolean(const char* key, bool fallback) const {
        if (!dictionary) return fallback;
        PdfObject value;
        dictionary->lookup(key, &value);
        bool result = value.isBool() ? value.getBool() : fallback;
        value.release();
        return result;
    }

    // The resolved entry, or a null object.
    PdfObject* object(const char* key, PdfObject* destination) const {
        if (!dictionary) return destination->initNull();
        return dictionary->lookup(key, destination);
    }

private:
    Dictionary* dictionary;
};

// The match is exact and case-sensitive; a null abbreviation means that the filter has only its
// full name.
bool named(const char* name, const char* full, const char* abbreviation) {
    return std::strcmp(name, full) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

}  // namespace

// Every path returns a new stream that takes over input, so the caller must go on with the result
// and not delete input itself.
Stream* createDecodeFilter(const char* name, Stream* input, PdfObject* parameters) {
    FilterParameters params(parameters);

    if (named(name, "ASCIIHexDecode", "AHx")) {
        return new ASCIIHexDecodeStream(input);
    }
    if (named(name, "ASCII85Decode", "A85")) {
        return new ASCII85DecodeStream(input);
    }
    if (named(name, "LZWDecode", "LZW")) {
        return new LZWDecodeStream(input, params.integer("Predictor", 1), params.integer("Columns", 1),
                                   params.integer("Colors", 1), params.integer("BitsPerComponent", 8),
                                   params.integer("EarlyChange", 1));
    }
    if (named(name, "RunLengthDecode", "RL")) {
        return new RunLengthDecodeStream(input);
    }
    if (named(name, "CCITTFaxDecode", "CCF")) {
        return new CCITTFaxDecodeStream(input, params.integer("K", 0), params.boolean("EndOfLine", false),
                                        params.boolean("EncodedByteAlign", false), params.integer("Columns", 1728),
                                        params.integer("Rows", 0), params.boolean("EndOfBlock", true),
                                        params.boolean("BlackIs1", false));
    }
    if (named(name, "DCTDecode", "DCT")) {
        // The fallback of -1 lets the decoder tell a missing entry from an explicit 0.
        return new DCTDecodeStream(input, params.integer("ColorTransform", -1));
    }
    if (named(name, "FlateDecode", "Fl")) {
        return new FlateDecodeStream(input, params.integer("Predictor", 1), params.integer("Columns", 1),
                                     params.integer("Colors", 1), params.integer("BitsPerComponent", 8));
    }
    if (named(name, "JBIG2Decode", nullptr)) {
        PdfObject globals;
        params.object("JBIG2Globals", &globals);
        Stream* stream = new JBIG2DecodeStream(input, &globals);
        globals.release();
        return stream;
    }
    if (named(name, "JPXDecode", nullptr)) {
        return new JPXDecodeStream(input);
    }
    // The position is read before input is handed over. The data then reads as empty instead of
    // passing on bytes that are still encoded.
    reportError(input->getPosition(), "Unknown filter '{0:s}'", name);
    return new EndOfDataStream(input);
}
