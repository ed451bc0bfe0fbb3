#pragma once

#include <cstdint>

#include "engine/core/ByteString.h"
#include "engine/core/SecurityHandler.h"

// The password-based standard security handler, revisions 2 and 3 (and version 4 with RC4 or AES-128
// crypt filters, read as revision 3).
class StandardSecurityHandler final : public SecurityHandler {
public:
    // Reads the encryption dictionary; trailer (may be null) gives the file identifier.
    StandardSecurityHandler(PdfDocument* document, PdfObject* encryptionDictionary, Dictionary* trailer);
    ~StandardSecurityHandler() override;

    bool isOk() const { return ok; }

    Credentials* promptCredentials() override { return nullptr; }
    bool tryCredentials(Credentials* credentials) override;
    int32_t permissionFlags() override { return permissions; }
    bool ownerPasswordMatched() override { return ownerMatched; }
    const unsigned char* fileKey() override { return key; }
    int32_t fileKeyLength() override { return keyLength; }
    int32_t encryptionVersion() override { return version; }
    CipherKind cipherKind() override { return cipher; }
    CipherKind stringCipherKind() override { return stringCipher; }
    int32_t encryptionRevision() const { return revision; }
    bool encryptsMetadata() const { return encryptMetadata; }

protected:
    SecurityFailure parameterFailure() override { return ok ? SecurityFailure::none : badParameters; }

private:
    int32_t permissions = 0;
    bool ownerMatched = false;
    unsigned char key[16] = {};
    int32_t keyLength = 0;
    int32_t version = 0;
    int32_t revision = 0;
    CipherKind cipher = CipherKind::RC4;
    CipherKind stringCipher = CipherKind::RC4;
    bool encryptMetadata = true;
    ByteString ownerKey;
    ByteString userKey;
    ByteString fileIdentifier;
    bool ok = false;
    SecurityFailure badParameters = SecurityFailure::malformed;
};

// The password tests of revisions 2 and 3. O and U hold 32 bytes, keyLength is 5..16. fileKey receives
// the derived key (keyLength bytes are used).

// True when userPassword (null: the empty password) matches U.
bool checkUserPassword(int32_t version, int32_t revision, int32_t keyLength, const ByteString& ownerKey,
                       const ByteString& userKey, int32_t permissions, const ByteString& fileIdentifier,
                       const ByteString* userPassword, unsigned char fileKey[16], bool encryptMetadata);

// The Latin-1 bytes of a password whose bytes are UTF-8 with every character in U+0000..U+00FF and at
// least one beyond ASCII; false (latin1 untouched) otherwise.
bool latin1FromUtf8(const ByteString* password, ByteString* latin1);

// Tries the owner password first (setting *ownerMatched when it opens the document), then the user password.
bool deriveFileKey(int32_t version, int32_t revision, int32_t keyLength, const ByteString& ownerKey,
                   const ByteString& userKey, int32_t permissions, const ByteString& fileIdentifier,
                   const ByteString* ownerPassword, const ByteString* userPassword, unsigned char fileKey[16],
                   bool encryptMetadata, bool* ownerMatched);
