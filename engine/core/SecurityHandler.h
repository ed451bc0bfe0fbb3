#pragma once

#include <cstdint>

#include "engine/core/ByteString.h"
#include "engine/core/CipherKind.h"
#include "engine/core/PdfObject.h"

class PdfDocument;

// Why a document's security handler did not open it.
enum class SecurityFailure : int32_t {
    none = 0,
    wrongPassword = 1, // the passwords match neither O nor U
    malformed = 2,     // the encryption dictionary is missing or has impossible values
    unsupported = 3,   // another handler, or a version or revision this engine does not read (AES-256)
};

// Owner and user password, each an owned copy or null. The copies are wiped when released.
struct Credentials {
    ByteString* ownerPassword = nullptr;
    ByteString* userPassword = nullptr;
};

// Erases a password's bytes in place.
void wipeByteString(ByteString* password);

// Authorises an encrypted document with passwords and then gives the file key and the parameters that
// the parser and the decrypting stream need.
class SecurityHandler {
public:
    explicit SecurityHandler(PdfDocument* document) : document(document) {}
    virtual ~SecurityHandler() = default;
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    // The handler the encryption dictionary names (only Standard is known), or null after a report;
    // *failure then says why. trailer gives the file identifier (ID) and may be null.
    static SecurityHandler* make(PdfDocument* document, PdfObject* encryptionDictionary, Dictionary* trailer,
                                 SecurityFailure* failure = nullptr);

    // True when the document may be read. Without passwords the handler tries the empty user password.
    bool authenticate(const ByteString* ownerPassword, const ByteString* userPassword);
    // After a failed authenticate: why.
    SecurityFailure failure() const { return lastFailure; }

    virtual Credentials* createCredentials(const ByteString* ownerPassword, const ByteString* userPassword);
    // Asks the user; null when the handler cannot ask.
    virtual Credentials* promptCredentials() = 0;
    virtual void releaseCredentials(Credentials* credentials);
    // True when the credentials (may be null) open the document; then the file key is set.
    virtual bool tryCredentials(Credentials* credentials) = 0;
    virtual int32_t permissionFlags() = 0;
    virtual bool ownerPasswordMatched() = 0;
    virtual const unsigned char* fileKey() = 0;
    virtual int32_t fileKeyLength() = 0;
    virtual int32_t encryptionVersion() = 0;
    // The cipher of streams, and of strings (they may differ from version 4 on).
    virtual CipherKind cipherKind() = 0;
    virtual CipherKind stringCipherKind() { return cipherKind(); }

protected:
    // Why tryCredentials refuses before any password test (malformed or unsupported parameters).
    virtual SecurityFailure parameterFailure() { return SecurityFailure::none; }

    PdfDocument* document;

private:
    SecurityFailure lastFailure = SecurityFailure::none;
};
