#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/core/ByteString.h"
#include "engine/core/SecurityHandler.h"

class Catalog;
class CrossReferenceTable;
class DecryptionHook;
class FileSourceStream;
class Outline;
class OutputDevice;
using AbortCheckFunction = int (*)(void* data);

// One opened PDF file: header, cross-reference table, authorisation of an encrypted file, catalog with
// its pages, and the outline.
class PdfDocument {
public:
    enum ErrorCode : int32_t {
        errorNone = 0,
        errorOpenFile = 1,
        errorBadCatalog = 2,
        errorDamaged = 3,
        errorEncrypted = 4, // the passwords fail, or the security handler is not supported
    };

    // Takes the file name over. The passwords (each may be null) are only read during construction.
    PdfDocument(ByteString* fileName, const ByteString* ownerPassword, const ByteString* userPassword);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool isOk() const { return ok; }
    int32_t errorCode() const { return error; }
    // With errorEncrypted: whether the passwords failed or the handler is not supported.
    SecurityFailure securityFailure() const { return security; }

    const ByteString* fileName() const { return name.get(); }
    // The number after %PDF-, 0 when there was no header.
    double pdfVersion() const { return version; }
    CrossReferenceTable* xref() const { return table.get(); }
    Catalog* catalog() const { return pageCatalog.get(); }
    // Read on the first call: rendering never needs it, and a long document's outline is long.
    Outline* outline() const;
    int32_t numPages() const;
    // Draws page pageNumber (1 .. numPages(), which the caller guarantees) onto the device; resolutions in
    // dpi, rotation in degrees added to the page's own.
    void displayPage(OutputDevice* out, int32_t pageNumber, double hDPI, double vDPI, int rotate, bool useMediaBox,
                     bool crop, bool printing, AbortCheckFunction abortCheck = nullptr,
                     void* abortCheckData = nullptr);
    bool isEncrypted() const;
    bool ownerPasswordMatched() const;

private:
    bool setUp(const ByteString* ownerPassword, const ByteString* userPassword);
    void checkHeader();
    bool checkEncryption(const ByteString* ownerPassword, const ByteString* userPassword);

    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };

    // Declared first so that it is closed last, also when construction throws.
    std::unique_ptr<FILE, FileCloser> file;
    std::unique_ptr<ByteString> name;
    std::unique_ptr<FileSourceStream> stream;
    // The table holds the hook; it goes after the table.
    std::unique_ptr<DecryptionHook> decryption;
    double version = 0;
    std::unique_ptr<CrossReferenceTable> table;
    std::unique_ptr<Catalog> pageCatalog;
    mutable std::unique_ptr<Outline> documentOutline;
    bool ok = false;
    int32_t error = errorNone;
    SecurityFailure security = SecurityFailure::none;
};
