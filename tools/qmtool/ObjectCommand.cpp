// qmtool object FILE NUM [GEN] [--raw|--decoded] [--owner P] [--user P]: prints one object as the engine
// loads it (a stream as its dictionary and "stream"); --raw and --decoded write a stream's data, before
// or after its filters, to standard output instead. For comparison with qpdf --show-object=N
// (--raw-stream-data, --filtered-stream-data).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/SecurityHandler.h"
#include "engine/stream/Stream.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/PasswordOptions.h"

namespace {

const char* usage = "object FILE NUM [GEN] [--raw|--decoded] [--owner P] [--user P]";

bool parseNumber(const std::string& text, int* value) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n < 0 || n > INT32_MAX) return false;
    *value = int(n);
    return true;
}

void writeStream(Stream* stream) {
    stream->reset();
    unsigned char buffer[4096];
    for (int n; (n = stream->readBlock(buffer, sizeof(buffer))) > 0;)
        std::fwrite(buffer, 1, size_t(n), stdout);
    stream->close();
}

int objectCommand(const std::vector<std::string>& args) {
    std::string path;
    std::vector<int> numbers;
    enum { printObject, rawData, decodedData } mode = printObject;
    qmtool::PasswordOptions passwords;
    for (size_t i = 0; i < args.size(); ++i) {
        if (passwords.take(args, &i)) continue;
        int value;
        if (args[i] == "--raw") {
            mode = rawData;
        } else if (args[i] == "--decoded") {
            mode = decodedData;
        } else if (path.empty()) {
            path = args[i];
        } else if (numbers.size() < 2 && parseNumber(args[i], &value)) {
            numbers.push_back(value);
        } else {
            numbers.clear();
            break;
        }
    }
    if (path.empty() || numbers.empty()) {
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
        if (document.errorCode() == PdfDocument::errorEncrypted)
            std::fprintf(stderr, "qmtool: %s: not decrypted (error %d): strings and streams are as stored\n",
                         path.c_str(), int(document.errorCode()));
        int number = numbers[0];
        int generation = 0;
        if (numbers.size() > 1)
            generation = numbers[1];
        else if (number < table->size() && table->entry(number).type == CrossReferenceType::Uncompressed)
            generation = table->entry(number).generation;
        else
            table->isUnlistedCrossReferenceStream(number, &generation);

        PdfObject object;
        table->loadObject(number, generation, &object);
        int status = 0;
        // Stream data is written only for streams; anything else is printed, as qpdf does.
        if (mode == printObject || !object.isStream()) {
            if (object.isStream()) {
                PdfObject dictionary;
                if (Dictionary* d = object.getStream()->dictionary())
                    dictionary.initSharedDictionary(d);
                else
                    dictionary.initNull();
                dictionary.print(stdout);
                dictionary.release();
                std::printf(" stream\n");
            } else {
                object.print(stdout);
                std::printf("\n");
            }
            if (object.isNull()) status = 1;
        } else {
            writeStream(mode == rawData ? object.getStream()->undecodedStream() : object.getStream());
        }
        object.release();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmtool: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
}

} // namespace

QMTOOL_COMMAND("object", usage, objectCommand);
