/*
 * Builds, copies, frees and prints the engine's tagged value, whose kind decides which member of
 * the payload union is valid. The init functions fill an object, duplicate() makes a second
 * independent owner, and release() gives back what the kind says is held and resets it to None.
 * None of the functions that fill an object release its old content, so a reused object has to be
 * released first. resolve() builds on duplicate(), and print() calls itself for the elements of
 * containers.
 */
#include "engine/core/PdfObject.h"

#include "engine/core/Memory.h"

// Nothing is allocated here, so the order of the two assignments does not matter, unlike in the
// functions that copy or create their payload. The string is later deleted by release(), so the
// caller must not delete it too.
PdfObject* PdfObject::initString(ByteString* value) {
    kind = PdfObjectKind::String;
    payload.string = value;
    return this;
}

// The kind is set only after the copy succeeds; if copyCString() throws, the object stays None and
// release() has no stray pointer to free.
PdfObject* PdfObject::initName(const char* name) {
    payload.text = copyCString(name);
    kind = PdfObjectKind::Name;
    return this;
}

PdfObject* PdfObject::initArray(CrossReferenceTable* table) {
    payload.array = new PdfArray(table);
    kind = PdfObjectKind::Array;
    return this;
}

PdfObject* PdfObject::initDictionary(CrossReferenceTable* table) {
    payload.dictionary = new Dictionary(table);
    kind = PdfObjectKind::Dictionary;
    return this;
}

// The added reference is separate from the caller's, and each holder drops its own.
// PdfParser::buildStream() uses this to hold a stream's dictionary while the filters are applied.
PdfObject* PdfObject::initSharedDictionary(Dictionary* dictionary) {
    dictionary->incRef();
    payload.dictionary = dictionary;
    kind = PdfObjectKind::Dictionary;
    return this;
}

PdfObject* PdfObject::initStream(Stream* stream) {
    payload.stream = stream;
    kind = PdfObjectKind::Stream;
    return this;
}

PdfObject* PdfObject::initCommand(const char* command) {
    payload.text = copyCString(command);
    kind = PdfObjectKind::Command;
    return this;
}

PdfObject* PdfObject::duplicate(PdfObject* destination) const {
    // Copy the payload first: a throwing copy must leave the destination of kind None.
    switch (kind) {
    case PdfObjectKind::String: {
        ByteString* copy = payload.string->clone();
        destination->payload.string = copy;
        break;
    }
    case PdfObjectKind::Name:
    case PdfObjectKind::Command: {
        char* copy = copyCString(payload.text);
        destination->payload.text = copy;
        break;
    }
    case PdfObjectKind::Array:
        payload.array->incRef();
        destination->payload = payload;
        break;
    case PdfObjectKind::Dictionary:
        payload.dictionary->incRef();
        destination->payload = payload;
        break;
    case PdfObjectKind::Stream:
        streamIncRef(payload.stream);
        destination->payload = payload;
        break;
    // Kinds that own nothing, such as numbers, null and references, need only the union's bits;
    // for a reference that carries num and gen together.
    default:
        destination->payload = payload;
        break;
    }
    destination->kind = kind;
    return destination;
}

// Without a table a reference stays a reference, copied as it is. On either path the caller
// releases the destination.
PdfObject* PdfObject::resolve(CrossReferenceTable* table, PdfObject* destination) const {
    if (kind == PdfObjectKind::Ref && table) {
        return loadIndirectObject(table, payload.ref.num, payload.ref.gen, destination);
    }
    return duplicate(destination);
}

// A second call on the same object does nothing, because the kind is None by then. A bitwise copy
// still has its old kind and pointer, however, so just one of the copies may be released;
// PdfParser::advance() therefore resets second after assigning it to first.
void PdfObject::release() {
    switch (kind) {
    case PdfObjectKind::String:
        delete payload.string;
        break;
    case PdfObjectKind::Name:
    case PdfObjectKind::Command:
        freeMemory(payload.text);
        break;
    case PdfObjectKind::Array:
        if (payload.array->decRef() == 0) delete payload.array;
        break;
    case PdfObjectKind::Dictionary:
        if (payload.dictionary->decRef() == 0) delete payload.dictionary;
        break;
    case PdfObjectKind::Stream:
        streamDecRefAndDelete(payload.stream);
        break;
    default:
        break;
    }
    kind = PdfObjectKind::None;
}

// The table must keep the order of PdfObjectKind, as the kind's value is the index: Ref is 9 and
// gives "reference". The cast to unsigned turns a negative value into a huge one, so a single
// comparison catches both ends of the range.
const char* PdfObject::kindName() const {
    static const char* const names[] = {"boolean", "integer", "real",    "string",  "name",
                                        "null",    "array",   "dictionary", "stream", "reference",
                                        "command", "error",   "end of data", "none"};
    auto index = static_cast<uint32_t>(kind);
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "unknown";
}

void PdfObject::print(FILE* file) const {
    PdfObject element;
    switch (kind) {
    case PdfObjectKind::Bool:
        std::fputs(payload.boolean ? "true" : "false", file);
        break;
    case PdfObjectKind::Int:
        std::fprintf(file, "%d", payload.integer);
        break;
    case PdfObjectKind::Real: {
        ByteString text;
        text.appendFormatted("{0:.6g}", payload.real);
        std::fputs(text.cString(), file);
        break;
    }
    case PdfObjectKind::String:
        std::fputc('(', file);
        // Written by length, so a zero byte inside the string does not cut the output short.
        std::fwrite(payload.string->cString(), 1, static_cast<size_t>(payload.string->length()), file);
        std::fputc(')', file);
        break;
    case PdfObjectKind::Name:
        std::fprintf(file, "/%s", payload.text);
        break;
    case PdfObjectKind::Null:
        std::fputs("null", file);
        break;
    case PdfObjectKind::Array:
        std::fputc('[', file);
        for (int32_t i = 0; i < payload.array->length(); ++i) {
            if (i > 0) std::fputc(' ', file);
            payload.array->getUnresolved(i, &element)->print(file);
            // The same element object serves each round, so it must be back to None before the
            // next one fills it; otherwise what it holds would leak.
            element.release();
        }
        std::fputc(']', file);
        break;
    case PdfObjectKind::Dictionary:
        std::fputs("<<", file);
        for (int32_t i = 0; i < payload.dictionary->length(); ++i) {
            // Each entry brings its own leading space, so two entries come out as "<< /A 1 /B 2
            // >>" and an empty dictionary as "<< >>".
            std::fprintf(file, " /%s ", payload.dictionary->keyAt(i));
            payload.dictionary->valueAtNoFetch(i, &element)->print(file);
            element.release();
        }
        std::fputs(" >>", file);
        break;
    case PdfObjectKind::Stream:
        std::fputs("<stream>", file);
        break;
    case PdfObjectKind::Ref:
        std::fprintf(file, "%d %d R", payload.ref.num, payload.ref.gen);
        break;
    case PdfObjectKind::Command:
        std::fputs(payload.text, file);
        break;
    case PdfObjectKind::Error:
        std::fputs("<error>", file);
        break;
    case PdfObjectKind::EndOfData:
        std::fputs("<end of data>", file);
        break;
    case PdfObjectKind::None:
        std::fputs("<none>", file);
        break;
    }
}
