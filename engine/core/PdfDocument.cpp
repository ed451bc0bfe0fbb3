/*
 * Opens a PDF file and brings up its parts in a fixed order: stream, header, cross-reference
 * table, encryption, catalog. Each step relies on the ones before it, and the first that fails
 * leaves an error code and ok false. The outline is left until somebody asks for it.
 */
#include "engine/core/PdfDocument.h"

#include <charconv>
#include <cstring>
#include <sys/stat.h>

#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Outline.h"
#include "engine/stream/DecryptingStream.h"
#include "engine/stream/FileSourceStream.h"

namespace {

// The header may follow some garbage; it is looked for in the first kilobyte.
constexpr int headerSearchSize = 1024;
constexpr int signatureLength = 5;

bool isPdfWhitespace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

} // namespace

PdfDocument::PdfDocument(ByteString* fileName, const ByteString* ownerPassword, const ByteString* userPassword)
    : name(fileName) {
    // The name as given, then with its last component in lower and in upper case (the folders keep
    // their case: it matters here). Only a regular file is a document.
    auto openRegular = [this](const ByteString& candidate) {
        file.reset(std::fopen(candidate.cString(), "rb"));
        struct stat info;
        // Opening a directory for reading can succeed, so the type is checked on the open handle;
        // reset closes a rejected one.
        if (file && (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))) file.reset();
        return file != nullptr;
    };
    if (!openRegular(*name)) {
        const char* slash = std::strrchr(name->cString(), '/');
        // The slash belongs to the folder: for "/a/B.pdf" the length is 3 and the last component
        // is "B.pdf". Without a slash the folder is empty.
        const int32_t folderLength = slash ? int32_t(slash - name->cString()) + 1 : 0;
        const ByteString folder(name->cString(), folderLength);
        ByteString last(name->cString() + folderLength, name->length() - folderLength);
        ByteString lower(folder), upper(folder);
        // Lower-casing works on a copy, so that last still has its given form for the upper-case
        // attempt.
        lower.append(ByteString(last).toLower());
        upper.append(last.toUpper());
        if (!openRegular(lower)) openRegular(upper);
    }
    if (!file) {
        reportError(-1, "Couldn't open file '{0:t}'", name.get());
        error = errorOpenFile;
        return;
    }
    PdfObject noDictionary;
    noDictionary.initNull();
    stream.reset(new FileSourceStream(file.get(), 0, false, 0, &noDictionary));
    ok = setUp(ownerPassword, userPassword);
}

PdfDocument::~PdfDocument() {
    // Users go before what they use: outline and catalog rest on the table, the table on the
    // stream and the hook, and the stream on the file.
    documentOutline.reset();
    pageCatalog.reset();
    table.reset();
    stream.reset();
    decryption.reset();
    file.reset();
}

int32_t PdfDocument::numPages() const { return pageCatalog ? pageCatalog->numPages() : 0; }

bool PdfDocument::isEncrypted() const { return table && table->isEncrypted(); }

bool PdfDocument::ownerPasswordMatched() const { return table && table->ownerPasswordOk(); }

// The header check comes first because it moves the stream's start, on which the table's offsets
// depend. Encryption is settled before the catalog, so that the catalog is read through a table
// that can already decrypt.
bool PdfDocument::setUp(const ByteString* ownerPassword, const ByteString* userPassword) {
    stream->reset();
    checkHeader();

    table.reset(new CrossReferenceTable(stream.get()));
    if (!table->isOk()) {
        reportError(-1, "Couldn't read xref table");
        // A reason given by the table wins; a zero code falls back to errorDamaged.
        error = table->errorCode() ? table->errorCode() : errorDamaged;
        return false;
    }
    if (!checkEncryption(ownerPassword, userPassword)) {
        error = errorEncrypted;
        return false;
    }
    pageCatalog.reset(new Catalog(table.get()));
    if (!pageCatalog->isOk()) {
        reportError(-1, "Couldn't read page catalog");
        error = errorBadCatalog;
        return false;
    }
    return true;
}

Outline* PdfDocument::outline() const {
    // Built once and then kept; the document owns the result. Null is returned when setup failed,
    // as there may be no catalog to read.
    if (!documentOutline && ok) documentOutline.reset(new Outline(pageCatalog->outlines(), table.get()));
    return documentOutline.get();
}

void PdfDocument::checkHeader() {
    version = 0;
    unsigned char buffer[headerSearchSize];
    for (int i = 0; i < headerSearchSize; ++i) buffer[i] = (unsigned char)stream->readChar();
    buffer[headerSearchSize - 1] = 0;
    int at = -1;
    // The last position tried is 1018, so the five bytes compared stay short of the final one,
    // which was overwritten with zero.
    for (int i = 0; i <= headerSearchSize - signatureLength - 1 && at < 0; ++i)
        if (std::memcmp(buffer + i, "%PDF-", signatureLength) == 0) at = i;
    if (at < 0) {
        // A missing header is not fatal: version stays 0, the stream start is not moved and setup
        // goes on.
        reportError(-1, "May not be a PDF file (continuing anyway)");
        return;
    }
    // Offsets in the file count from the signature.
    stream->moveStart(at);
    const char* p = reinterpret_cast<const char*>(buffer) + at + signatureLength;
    // Blanks before the number are skipped, but a zero byte stops the skipping and leaves an empty
    // token.
    const char* end = reinterpret_cast<const char*>(buffer) + headerSearchSize - 1;
    while (p < end && isPdfWhitespace((unsigned char)*p) && *p) ++p;
    const char* tokenEnd = p;
    while (tokenEnd < end && !isPdfWhitespace((unsigned char)*tokenEnd)) ++tokenEnd;
    if (tokenEnd == p) {
        reportError(-1, "May not be a PDF file (continuing anyway)");
        return;
    }
    double value = 0;
    // Needs no terminator and ignores the locale. Text that is no number leaves value at 0, and
    // "1.4x" gives 1.4.
    std::from_chars(p, tokenEnd, value);
    version = value;
}

bool PdfDocument::checkEncryption(const ByteString* ownerPassword, const ByteString* userPassword) {
    Dictionary* trailer = table->trailerDictionary();
    if (!trailer) return true;
    PdfObject encrypt;
    trailer->lookup("Encrypt", &encrypt);
    // Without an Encrypt dictionary the document counts as unencrypted and needs no password.
    if (!encrypt.isDictionary()) {
        encrypt.release();
        return true;
    }
    std::unique_ptr<SecurityHandler> handler(SecurityHandler::make(this, &encrypt, trailer, &security));
    encrypt.release();
    if (!handler) return false;
    if (!handler->authenticate(ownerPassword, userPassword)) {
        security = handler->failure();
        return false;
    }
    // The hook is installed only once a password has been accepted. The document owns it and the
    // table merely points to it.
    decryption.reset(new DecryptingStreamHook());
    table->setDecryptionHook(decryption.get());
    table->setEncryption(handler->permissionFlags(), handler->ownerPasswordMatched(), handler->fileKey(),
                         handler->fileKeyLength(), handler->encryptionVersion(), handler->cipherKind());
    table->setStringCipher(handler->stringCipherKind());
    return true;
}
