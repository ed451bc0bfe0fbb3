#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/DecryptionHook.h"
#include "engine/stream/Stream.h"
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

namespace parsetest {

struct PdfObjectText {
    int number;
    std::string body; // what stands between "N 0 obj" and "endobj"
};

// A PDF with a classic table at exact offsets; trailerEntries go into the trailer after Size.
inline std::string buildPdf(const std::vector<PdfObjectText>& objects, const std::string& trailerEntries) {
    std::string out = "%PDF-1.4\n";
    int size = 1;
    std::vector<std::pair<int, size_t>> offsets;
    for (const auto& object : objects) {
        offsets.emplace_back(object.number, out.size());
        out += std::to_string(object.number) + " 0 obj\n" + object.body + "\nendobj\n";
        size = std::max(size, object.number + 1);
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        size_t offset = 0;
        for (const auto& [number, at] : offsets)
            if (number == n) offset = at;
        std::snprintf(line, sizeof(line), "%010zu %05d %c \n", offset, 0, offset ? 'n' : 'f');
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Everything a stream reads from its reset, closing it afterwards.
inline std::string streamData(Stream* stream) {
    stream->reset();
    std::string out;
    for (int c; (c = stream->readChar()) >= 0;)
        out.push_back(char(c));
    stream->close();
    return out;
}

// Records the decryption contexts and "decrypts" by adding the object number to every byte, so what was
// decrypted shows.
class ShiftHook : public DecryptionHook {
  public:
    class ShiftStream : public DecodeFilter {
      public:
        ShiftStream(Stream* input, int shift) : DecodeFilter(input), shift(shift) {}
        StreamKind kind() override { return streamOther; }
        void reset() override { input->reset(); }
        int readChar() override {
            int c = input->readChar();
            return c < 0 ? c : (c + shift) & 0xff;
        }
        int peekChar() override {
            int c = input->peekChar();
            return c < 0 ? c : (c + shift) & 0xff;
        }
        bool isBinary(bool last) override { return input->isBinary(last); }

      private:
        int shift;
    };

    Stream* decryptingStream(Stream* input, const DecryptionContext& context) override {
        contexts.push_back(context);
        return new ShiftStream(input, context.objectNumber);
    }
    std::vector<DecryptionContext> contexts;
};

} // namespace parsetest
