#pragma once

#include <string>
#include <vector>

#include "engine/core/Dictionary.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfArray.h"
#include "engine/stream/MemorySourceStream.h"
#include "engine/stream/Stream.h"

namespace streamtest {

// Everything the stream gives after a reset, through readChar.
inline std::string readAll(Stream* stream) {
    stream->reset();
    std::string out;
    for (int c; (c = stream->readChar()) != -1;) out.push_back(static_cast<char>(c));
    return out;
}

// The same through readBlock in pieces of the given size.
inline std::string readAllBlocks(Stream* stream, int piece) {
    stream->reset();
    std::string out;
    std::vector<unsigned char> buffer(static_cast<size_t>(piece));
    for (int n; (n = stream->readBlock(buffer.data(), piece)) > 0;) out.append(buffer.begin(), buffer.begin() + n);
    return out;
}

// Builds a dictionary from name/object pairs; the objects are taken over.
struct DictionaryBuilder {
    Dictionary* dictionary = new Dictionary(nullptr);

    DictionaryBuilder& add(const char* key, PdfObject value) {
        dictionary->add(copyCString(key), &value);
        return *this;
    }
    DictionaryBuilder& name(const char* key, const char* value) {
        PdfObject object;
        object.initName(value);
        return add(key, object);
    }
    DictionaryBuilder& integer(const char* key, int value) {
        PdfObject object;
        object.initInt(value);
        return add(key, object);
    }
    // A dictionary object holding the dictionary (this builder's reference moves into it).
    PdfObject object() {
        PdfObject result;
        result.initSharedDictionary(dictionary);
        dictionary->decRef();
        dictionary = nullptr;
        return result;
    }
};

inline PdfObject nameObject(const char* name) {
    PdfObject object;
    object.initName(name);
    return object;
}

inline PdfObject arrayObject(std::vector<PdfObject> elements) {
    PdfObject object;
    object.initArray(nullptr);
    for (PdfObject& element : elements) object.getArray()->append(&element);
    return object;
}

// A memory stream over a copy of bytes that it frees itself.
inline MemorySourceStream* memoryStream(const std::string& bytes, PdfObject* dictionaryObject = nullptr) {
    char* copy = static_cast<char*>(allocMemory(static_cast<int32_t>(bytes.size() + 1)));
    std::memcpy(copy, bytes.data(), bytes.size());
    auto* stream = new MemorySourceStream(copy, 0, static_cast<int64_t>(bytes.size()), dictionaryObject);
    stream->ownsBuffer = true;
    return stream;
}

}  // namespace streamtest
