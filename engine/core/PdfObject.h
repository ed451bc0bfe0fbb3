#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engine/core/ByteString.h"

class PdfArray;
class Dictionary;
class Stream;
class CrossReferenceTable;

enum class PdfObjectKind : int32_t {
    Bool = 0,
    Int = 1,
    Real = 2,
    String = 3,
    Name = 4,
    Null = 5,
    Array = 6,
    Dictionary = 7,
    Stream = 8,
    Ref = 9,
    Command = 10,
    Error = 11,
    EndOfData = 12,
    None = 13,
};

// The engine's tagged value. It is copied bit for bit and has no destructor: what it owns (string, name,
// command text, one reference to an array, dictionary or stream) is given back by release(), which
// leaves kind None. The init functions expect an object of kind None.
class PdfObject {
public:
    PdfObject* initBool(bool value) {
        kind = PdfObjectKind::Bool;
        payload.boolean = value;
        return this;
    }
    PdfObject* initInt(int32_t value) {
        kind = PdfObjectKind::Int;
        payload.integer = value;
        return this;
    }
    PdfObject* initReal(double value) {
        kind = PdfObjectKind::Real;
        payload.real = value;
        return this;
    }
    // Takes over the string.
    PdfObject* initString(ByteString* value);
    // Copies the text.
    PdfObject* initName(const char* name);
    PdfObject* initNull() { return setKind(PdfObjectKind::Null); }
    PdfObject* initArray(CrossReferenceTable* table);
    PdfObject* initDictionary(CrossReferenceTable* table);
    // Holds the dictionary with a new reference.
    PdfObject* initSharedDictionary(Dictionary* dictionary);
    // Takes over the caller's reference to the stream.
    PdfObject* initStream(Stream* stream);
    PdfObject* initRef(int32_t num, int32_t gen) {
        kind = PdfObjectKind::Ref;
        payload.ref.num = num;
        payload.ref.gen = gen;
        return this;
    }
    // Copies the text.
    PdfObject* initCommand(const char* command);
    PdfObject* initError() { return setKind(PdfObjectKind::Error); }
    PdfObject* initEOF() { return setKind(PdfObjectKind::EndOfData); }

    // Copies into destination: strings and texts are copied, arrays, dictionaries and streams shared.
    PdfObject* duplicate(PdfObject* destination) const;
    // A reference (with a table) becomes the loaded object; anything else is duplicated.
    PdfObject* resolve(CrossReferenceTable* table, PdfObject* destination) const;
    void release();

    PdfObjectKind getKind() const { return kind; }
    const char* kindName() const;
    void print(FILE* file) const;

    bool isBool() const { return kind == PdfObjectKind::Bool; }
    bool isInt() const { return kind == PdfObjectKind::Int; }
    bool isReal() const { return kind == PdfObjectKind::Real; }
    bool isNum() const { return kind == PdfObjectKind::Int || kind == PdfObjectKind::Real; }
    bool isString() const { return kind == PdfObjectKind::String; }
    bool isName() const { return kind == PdfObjectKind::Name; }
    bool isNull() const { return kind == PdfObjectKind::Null; }
    bool isArray() const { return kind == PdfObjectKind::Array; }
    bool isDictionary() const { return kind == PdfObjectKind::Dictionary; }
    bool isStream() const { return kind == PdfObjectKind::Stream; }
    bool isRef() const { return kind == PdfObjectKind::Ref; }
    bool isCommand() const { return kind == PdfObjectKind::Command; }
    bool isError() const { return kind == PdfObjectKind::Error; }
    bool isEOF() const { return kind == PdfObjectKind::EndOfData; }
    bool isNone() const { return kind == PdfObjectKind::None; }
    bool isName(const char* name) const {
        return kind == PdfObjectKind::Name && std::strcmp(payload.text, name) == 0;
    }
    bool isCommand(const char* command) const {
        return kind == PdfObjectKind::Command && std::strcmp(payload.text, command) == 0;
    }

    // Getters expect the matching kind.
    bool getBool() const { return payload.boolean; }
    int32_t getInt() const { return payload.integer; }
    double getReal() const { return payload.real; }
    double getNum() const { return kind == PdfObjectKind::Int ? payload.integer : payload.real; }
    ByteString* getString() const { return payload.string; }
    const char* getName() const { return payload.text; }
    PdfArray* getArray() const { return payload.array; }
    Dictionary* getDictionary() const { return payload.dictionary; }
    Stream* getStream() const { return payload.stream; }
    int32_t getRefNum() const { return payload.ref.num; }
    int32_t getRefGen() const { return payload.ref.gen; }
    const char* getCommand() const { return payload.text; }

private:
    PdfObject* setKind(PdfObjectKind newKind) {
        kind = newKind;
        return this;
    }

    PdfObjectKind kind = PdfObjectKind::None;
    union {
        bool boolean;
        int32_t integer;
        double real;
        ByteString* string;
        char* text;  // name or command, from copyCString
        PdfArray* array;
        Dictionary* dictionary;
        Stream* stream;
        struct {
            int32_t num;
            int32_t gen;
        } ref;
    } payload = {};
};

static_assert(sizeof(PdfObject) == 16, "PdfObject is a 16-byte value");
static_assert(std::is_trivially_copyable_v<PdfObject>, "PdfObject is copied bit for bit");

// Stream reference counting, kept out of line so this header needs no stream header.
void streamIncRef(Stream* stream);
// Drops one reference; deletes the stream and gives true when it was the last.
bool streamDecRefAndDelete(Stream* stream);

// Loads object num/gen through the table into destination (a null object when it cannot be loaded).
PdfObject* loadIndirectObject(CrossReferenceTable* table, int num, int gen, PdfObject* destination);

#include "engine/core/Dictionary.h"
#include "engine/core/PdfArray.h"
