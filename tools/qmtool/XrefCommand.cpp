// qmtool xref FILE [--objects] [--owner P] [--user P]: the cross-reference table as the engine reads it,
// one line per object in use: "num gen kind offset-or-stream index", for comparison with qpdf --show-xref.
// With --objects each line is "num gen JSON" instead, every object loaded (cross-reference streams the
// table leaves out too) and written in the form of qpdf --json=2 (name bytes as JSON escapes, strings as
// "b:" and hexadecimal bytes, streams as their dictionary), so that a script can compare what both read.
// --data adds to each stream the CRC-32 and length of its raw (undecoded) data as "raw": "CRC:LENGTH",
// and of its decoded data as "decoded".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/SecurityHandler.h"
#include "engine/stream/Stream.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/PasswordOptions.h"

namespace {

const char* usage = "xref FILE [--objects [--data]] [--owner P] [--user P]";

bool withData = false;

// "CRC:LENGTH" of everything the stream gives.
std::string dataDigest(Stream* stream) {
    stream->reset();
    unsigned char buffer[4096];
    uLong crc = crc32(0, nullptr, 0);
    long long length = 0;
    for (int n; (n = stream->readBlock(buffer, sizeof(buffer))) > 0; length += n)
        crc = crc32(crc, buffer, uInt(n));
    stream->close();
    char text[48];
    std::snprintf(text, sizeof(text), "%08lx:%lld", static_cast<unsigned long>(crc), length);
    return text;
}

void writeJsonText(const char* text) {
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20 || c > 0x7e)
            std::printf("\\u%04x", c);
        else
            std::putchar(c);
    }
}

void writeJson(const PdfObject& object, int depth) {
    // Deeper values are cut: the parser bounds nesting anyway.
    if (depth > 200) {
        std::printf("null");
        return;
    }
    PdfObject element;
    switch (object.getKind()) {
    case PdfObjectKind::Bool:
        std::printf(object.getBool() ? "true" : "false");
        break;
    case PdfObjectKind::Int:
        std::printf("%d", object.getInt());
        break;
    case PdfObjectKind::Real:
        std::printf("%.17g", object.getReal());
        break;
    case PdfObjectKind::String: {
        std::printf("\"b:");
        const ByteString* text = object.getString();
        for (int32_t i = 0; i < text->length(); ++i)
            std::printf("%02x", static_cast<unsigned char>(text->charAt(i)));
        std::printf("\"");
        break;
    }
    case PdfObjectKind::Name: {
        std::printf("\"/");
        for (const char* p = object.getName(); *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
                std::printf("\\u%04x", c);
            else
                std::putchar(c);
        }
        std::printf("\"");
        break;
    }
    case PdfObjectKind::Array:
        std::printf("[");
        for (int32_t i = 0; i < object.getArray()->length(); ++i) {
            if (i) std::printf(",");
            writeJson(*object.getArray()->getUnresolved(i, &element), depth + 1);
            element.release();
        }
        std::printf("]");
        break;
    case PdfObjectKind::Dictionary:
        std::printf("{");
        for (int32_t i = 0; i < object.getDictionary()->length(); ++i) {
            if (i) std::printf(",");
            PdfObject key;
            key.initName(object.getDictionary()->keyAt(i));
            writeJson(key, depth + 1);
            key.release();
            std::printf(":");
            writeJson(*object.getDictionary()->valueAtNoFetch(i, &element), depth + 1);
            element.release();
        }
        std::printf("}");
        break;
    case PdfObjectKind::Stream: {
        std::printf("{\"stream\":{\"dict\":");
        Dictionary* dictionary = object.getStream()->dictionary();
        if (dictionary)
            element.initSharedDictionary(dictionary);
        else
            element.initDictionary(nullptr);
        writeJson(element, depth + 1);
        element.release();
        if (withData) {
            std::printf(",\"raw\":\"%s\"", dataDigest(object.getStream()->undecodedStream()).c_str());
            std::printf(",\"decoded\":\"%s\"", dataDigest(object.getStream()).c_str());
        }
        std::printf("}}");
        break;
    }
    case PdfObjectKind::Ref:
        std::printf("\"%d %d R\"", object.getRefNum(), object.getRefGen());
        break;
    case PdfObjectKind::Command:
        std::printf("\"command:");
        writeJsonText(object.getCommand());
        std::printf("\"");
        break;
    default:
        std::printf("null");
        break;
    }
}

int xrefCommand(const std::vector<std::string>& args) {
    std::string path;
    bool objects = false;
    qmtool::PasswordOptions passwords;
    for (size_t i = 0; i < args.size(); ++i) {
        if (passwords.take(args, &i)) continue;
        if (args[i] == "--data") {
            withData = true;
        } else if (args[i] == "--objects") {
            objects = true;
        } else if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "usage: qmtool %s\n", usage);
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: qmtool %s\n", usage);
        return 2;
    }
    try {
        PdfDocument document(new ByteString(path.c_str()), passwords.owner.get(), passwords.user.get());
        passwords.wipe();
        CrossReferenceTable* table = document.xref();
        if (!table || !table->isOk()) {
            std::fprintf(stderr, "qmtool: %s: no usable cross-reference table (error %d)\n", path.c_str(),
                         int(document.errorCode()));
            return 1;
        }
        // Without the key the objects still load, but as stored: say so rather than pass them off as read.
        if (objects && document.errorCode() == PdfDocument::errorEncrypted)
            std::fprintf(stderr, "qmtool: %s: not decrypted (error %d): strings and streams are as stored\n",
                         path.c_str(), int(document.errorCode()));
        for (int32_t n = 0; n < table->size(); ++n) {
            const CrossReferenceEntry& e = table->entry(n);
            int streamGeneration = 0;
            bool unlistedStream = table->isUnlistedCrossReferenceStream(n, &streamGeneration);
            if (objects && (e.type != CrossReferenceType::Free || unlistedStream)) {
                int generation = unlistedStream ? streamGeneration
                                 : e.type == CrossReferenceType::Uncompressed ? e.generation
                                                                               : 0;
                PdfObject object;
                table->loadObject(n, generation, &object);
                std::printf("%d %d ", n, generation);
                writeJson(object, 0);
                std::printf("\n");
                object.release();
            } else if (objects) {
            } else if (e.type == CrossReferenceType::Uncompressed)
                std::printf("%d %d uncompressed %u -\n", n, e.generation, e.offset);
            else if (e.type == CrossReferenceType::Compressed)
                std::printf("%d 0 compressed %u %d\n", n, e.offset, e.generation);
        }
        if (table->wasRebuilt())
            std::fprintf(stderr, "qmtool: %s: table rebuilt by scanning the file\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmtool: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
}

} // namespace

QMTOOL_COMMAND("xref", usage, xrefCommand);
