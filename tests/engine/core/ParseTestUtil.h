#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/PdfLexer.h"
#include "engine/core/PdfObject.h"
#include "engine/stream/MemorySourceStream.h"

namespace parsetest {

// A memory stream over text; the text must outlive the stream.
inline Stream* memoryStream(const std::string& text) {
    PdfObject noDictionary;
    noDictionary.initNull();
    return new MemorySourceStream(text.data(), 0, int64_t(text.size()), &noDictionary);
}

// A short description of an object, for comparing token and object sequences.
inline std::string describe(const PdfObject& object) {
    switch (object.getKind()) {
    case PdfObjectKind::Bool:
        return object.getBool() ? "true" : "false";
    case PdfObjectKind::Int:
        return "int:" + std::to_string(object.getInt());
    case PdfObjectKind::Real: {
        char text[64];
        std::snprintf(text, sizeof(text), "real:%g", object.getReal());
        return text;
    }
    case PdfObjectKind::String:
        return "str:" + std::string(object.getString()->view());
    case PdfObjectKind::Name:
        return std::string("name:") + object.getName();
    case PdfObjectKind::Command:
        return std::string("cmd:") + object.getCommand();
    case PdfObjectKind::Ref:
        return "ref:" + std::to_string(object.getRefNum()) + "/" + std::to_string(object.getRefGen());
    default:
        return object.kindName();
    }
}

// Every token of the text up to end of data.
inline std::vector<std::string> tokens(const std::string& text) {
    PdfLexer lexer(nullptr, memoryStream(text));
    std::vector<std::string> out;
    for (int guard = 0; guard < 10000; ++guard) {
        PdfObject token;
        lexer.nextToken(&token);
        bool end = token.isEOF();
        if (!end) out.push_back(describe(token));
        token.release();
        if (end) break;
    }
    return out;
}

// Everything printed by PdfObject::print.
inline std::string printed(const PdfObject& object) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    object.print(file);
    std::fclose(file);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

} // namespace parsetest
