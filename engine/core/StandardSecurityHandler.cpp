#include "engine/core/StandardSecurityHandler.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Md5.h"
#include "engine/core/PdfArray.h"
#include "engine/core/Rc4.h"

namespace {

// The padding string of the standard security handler.
constexpr unsigned char passwordPadding[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
};

constexpr int minKeyLength = 5;
constexpr int maxKeyLength = 16;

void padPassword(const ByteString* password, unsigned char out[32]) {
    int n = password ? password->length() : 0;
    if (n > 32) n = 32;
    if (n > 0) std::memcpy(out, password->cString(), size_t(n));
    std::memcpy(out + n, passwordPadding, size_t(32 - n));
}

// RC4 of data (32 bytes) 20 times, with the key bytes XOR 19 down to 0.
void rc4TwentyRounds(const unsigned char* key, int keyLength, unsigned char* data) {
    unsigned char roundKey[16];
    for (int i = 19; i >= 0; --i) {
        for (int j = 0; j < keyLength; ++j) roundKey[j] = (unsigned char)(key[j] ^ i);
        rc4Crypt(roundKey, keyLength, data, 32);
    }
    explicit_bzero(roundKey, sizeof roundKey);
}

// An integer entry, resolved; false when absent or not an integer.
bool lookupInt(Dictionary* dictionary, const char* key, int32_t* value) {
    PdfObject object;
    dictionary->lookup(key, &object);
    bool found = object.isInt();
    if (found) *value = object.getInt();
    object.release();
    return found;
}

// P is a 32-bit field; some producers write it unsigned (4294967292 for -4), which reads as a real
// when it does not fit a signed integer.
bool lookupPermissions(Dictionary* dictionary, int32_t* value) {
    PdfObject object;
    dictionary->lookup("P", &object);
    bool found = object.isInt();
    if (found) {
        *value = object.getInt();
    } else if (object.isReal() && object.getReal() >= -2147483648.0 && object.getReal() < 4294967296.0 &&
               object.getReal() == std::floor(object.getReal())) {
        *value = int32_t(uint32_t(int64_t(object.getReal())));
        found = true;
    }
    object.release();
    return found;
}

} // namespace

bool checkUserPassword(int32_t version, int32_t revision, int32_t keyLength, const ByteString& ownerKey,
                       const ByteString& userKey, int32_t permissions, const ByteString& fileIdentifier,
                       const ByteString* userPassword, unsigned char fileKey[16], bool encryptMetadata) {
    (void)version;
    if (keyLength < 1 || keyLength > maxKeyLength || ownerKey.length() < 32 || userKey.length() < 32) return false;
    std::vector<unsigned char> input(size_t(32 + 32 + 4 + fileIdentifier.length() + 4));
    size_t n = 0;
    padPassword(userPassword, input.data());
    n += 32;
    std::memcpy(input.data() + n, ownerKey.cString(), 32);
    n += 32;
    for (int i = 0; i < 4; ++i) input[n++] = (unsigned char)(uint32_t(permissions) >> (8 * i));
    if (fileIdentifier.length() > 0) std::memcpy(input.data() + n, fileIdentifier.cString(), size_t(fileIdentifier.length()));
    n += size_t(fileIdentifier.length());
    if (!encryptMetadata)
        for (int i = 0; i < 4; ++i) input[n++] = 0xff;
    md5Digest(input.data(), int64_t(n), fileKey);
    explicit_bzero(input.data(), input.size());

    unsigned char test[32];
    std::memcpy(test, userKey.cString(), 32);
    bool matches = false;
    if (revision == 3) {
        for (int i = 0; i < 50; ++i) md5Digest(fileKey, keyLength, fileKey);
        rc4TwentyRounds(fileKey, keyLength, test);
        std::vector<unsigned char> expectedInput(size_t(32 + fileIdentifier.length()));
        std::memcpy(expectedInput.data(), passwordPadding, 32);
        if (fileIdentifier.length() > 0)
            std::memcpy(expectedInput.data() + 32, fileIdentifier.cString(), size_t(fileIdentifier.length()));
        unsigned char expected[16];
        md5Digest(expectedInput.data(), int64_t(expectedInput.size()), expected);
        matches = std::memcmp(test, expected, 16) == 0;
    } else if (revision == 2) {
        rc4Crypt(fileKey, keyLength, test, 32);
        matches = std::memcmp(test, passwordPadding, 32) == 0;
    }
    explicit_bzero(test, sizeof test);
    return matches;
}

bool deriveFileKey(int32_t version, int32_t revision, int32_t keyLength, const ByteString& ownerKey,
                   const ByteString& userKey, int32_t permissions, const ByteString& fileIdentifier,
                   const ByteString* ownerPassword, const ByteString* userPassword, unsigned char fileKey[16],
                   bool encryptMetadata, bool* ownerMatched) {
    *ownerMatched = false;
    if (keyLength < 1 || keyLength > maxKeyLength || ownerKey.length() < 32) return false;
    if (ownerPassword) {
        unsigned char digest[32];
        padPassword(ownerPassword, digest);
        md5Digest(digest, 32, digest);
        if (revision == 3)
            for (int i = 0; i < 50; ++i) md5Digest(digest, 16, digest);
        unsigned char candidate[32];
        std::memcpy(candidate, ownerKey.cString(), 32);
        if (revision == 2)
            rc4Crypt(digest, keyLength, candidate, 32);
        else
            rc4TwentyRounds(digest, keyLength, candidate);
        // The candidate is the (padded) user password that O hides.
        ByteString hiddenUserPassword(reinterpret_cast<const char*>(candidate), 32);
        bool matched = checkUserPassword(version, revision, keyLength, ownerKey, userKey, permissions, fileIdentifier,
                                         &hiddenUserPassword, fileKey, encryptMetadata);
        wipeByteString(&hiddenUserPassword);
        explicit_bzero(candidate, sizeof candidate);
        explicit_bzero(digest, sizeof digest);
        if (matched) {
            *ownerMatched = true;
            return true;
        }
    }
    return checkUserPassword(version, revision, keyLength, ownerKey, userKey, permissions, fileIdentifier,
                             userPassword, fileKey, encryptMetadata);
}

StandardSecurityHandler::StandardSecurityHandler(PdfDocument* document, PdfObject* encryptionDictionary,
                                                 Dictionary* trailer)
    : SecurityHandler(document) {
    if (!encryptionDictionary->isDictionary()) {
        reportError(-1, "Malformed encryption information");
        return;
    }
    Dictionary* dictionary = encryptionDictionary->getDictionary();
    int32_t v = 0, r = 0, p = 0;
    if (!lookupInt(dictionary, "V", &v) || !lookupInt(dictionary, "R", &r) || !lookupPermissions(dictionary, &p)) {
        reportError(-1, "Malformed encryption information");
        return;
    }
    version = v;
    revision = r;
    permissions = p;
    cipher = CipherKind::RC4;
    stringCipher = CipherKind::RC4;
    encryptMetadata = true;

    // Bits, except that revision 2 always has 40.
    int32_t lengthBits = 40;
    int32_t length = 0;
    if (revision != 2 && lookupInt(dictionary, "Length", &length)) lengthBits = length;
    // Integer division toward zero keeps 0 and negative lengths out of 5..16 below.
    int32_t bytes = lengthBits / 8;

    if (version == 4 && revision == 4) {
        // Strings and streams each name a crypt filter (absent: Identity, nothing encrypted); the key
        // length comes from the first that encrypts.
        PdfObject cf;
        dictionary->lookup("CF", &cf);
        bool filtersOk = true;
        bool lengthTaken = false;
        for (int i = 0; i < 2 && filtersOk; ++i) {
            CipherKind* kind = i == 0 ? &cipher : &stringCipher;
            PdfObject name;
            dictionary->lookup(i == 0 ? "StmF" : "StrF", &name);
            if (name.isNull() || name.isName("Identity")) {
                *kind = CipherKind::none;
            } else if (!name.isName() || !cf.isDictionary()) {
                filtersOk = false;
            } else {
                PdfObject filter, method;
                cf.getDictionary()->lookup(name.getName(), &filter);
                if (filter.isDictionary()) filter.getDictionary()->lookup("CFM", &method);
                if (method.isName("V2") || method.isName("AESV2") || method.isName("None")) {
                    *kind = method.isName("AESV2") ? CipherKind::AES128
                            : method.isName("V2")  ? CipherKind::RC4
                                                   : CipherKind::none;
                    int32_t filterLength = 0;
                    // Written as bytes by most producers, as bits by some: above 16 it can only be bits.
                    if (*kind != CipherKind::none && !lengthTaken &&
                        lookupInt(filter.getDictionary(), "Length", &filterLength)) {
                        bytes = filterLength > maxKeyLength ? filterLength / 8 : filterLength;
                        lengthTaken = true;
                    }
                } else {
                    filtersOk = false;
                }
                method.release();
                filter.release();
            }
            name.release();
        }
        cf.release();
        if (filtersOk) {
            version = 2;
            revision = 3;
        }
        PdfObject metadataFlag;
        dictionary->lookup("EncryptMetadata", &metadataFlag);
        if (metadataFlag.isBool()) encryptMetadata = metadataFlag.getBool();
        metadataFlag.release();
    }

    // Checked before O and U: a revision 5 or 6 file has longer O and U and should read as unsupported.
    if (!((version == 1 || version == 2) && (revision == 2 || revision == 3))) {
        reportError(-1, "Unsupported encryption version {0:d} and revision {1:d}", v, r);
        badParameters = SecurityFailure::unsupported;
        return;
    }

    PdfObject o, u;
    dictionary->lookup("O", &o);
    dictionary->lookup("U", &u);
    bool keysOk = o.isString() && u.isString() && o.getString()->length() == 32 && u.getString()->length() == 32;
    if (keysOk) {
        ownerKey = *o.getString();
        userKey = *u.getString();
    }
    o.release();
    u.release();
    if (!keysOk) {
        reportError(-1, "Malformed encryption information");
        return;
    }
    // Longer keys than an MD5 digest are taken as 16 bytes (qpdf reads such files the same way); one
    // below 5 bytes cannot come from a valid file.
    if (bytes > maxKeyLength) bytes = maxKeyLength;
    if (bytes < minKeyLength) {
        reportError(-1, "Encryption key length {0:d} is out of range", lengthBits);
        return;
    }
    keyLength = bytes;

    if (trailer) {
        PdfObject id;
        trailer->lookup("ID", &id);
        if (id.isArray()) {
            PdfObject first;
            id.getArray()->get(0, &first);
            if (first.isString()) fileIdentifier = *first.getString();
            first.release();
        }
        id.release();
    }
    ok = true;
}

StandardSecurityHandler::~StandardSecurityHandler() { explicit_bzero(key, sizeof key); }

bool latin1FromUtf8(const ByteString* password, ByteString* latin1) {
    if (!password) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(password->cString());
    int32_t n = password->length();
    std::vector<char> out(size_t(n) + 1);
    int32_t length = 0;
    bool converted = false;
    bool representable = true;
    for (int32_t i = 0; i < n && representable; ++i) {
        if (p[i] < 0x80) {
            out[size_t(length++)] = char(p[i]);
        } else if ((p[i] == 0xc2 || p[i] == 0xc3) && i + 1 < n && (p[i + 1] & 0xc0) == 0x80) {
            // Two-byte sequences with these lead bytes are exactly U+0080..U+00FF.
            out[size_t(length++)] = char(((p[i] & 0x03) << 6) | (p[i + 1] & 0x3f));
            ++i;
            converted = true;
        } else {
            representable = false;
        }
    }
    if (converted && representable) *latin1 = ByteString(out.data(), length);
    explicit_bzero(out.data(), out.size());
    return converted && representable;
}

bool StandardSecurityHandler::tryCredentials(Credentials* credentials) {
    if (!ok) return false;
    const ByteString* owner = credentials ? credentials->ownerPassword : nullptr;
    const ByteString* user = credentials ? credentials->userPassword : nullptr;
    if (deriveFileKey(version, revision, keyLength, ownerKey, userKey, permissions, fileIdentifier, owner, user, key,
                      encryptMetadata, &ownerMatched))
        return true;
    // Passwords arrive as UTF-8, while these revisions compare the bytes the password has in PDFDocEncoding,
    // which agrees with Latin-1 for the letters people type.
    ByteString ownerLatin1, userLatin1;
    bool ownerConverted = latin1FromUtf8(owner, &ownerLatin1);
    bool userConverted = latin1FromUtf8(user, &userLatin1);
    bool matched = (ownerConverted || userConverted) &&
                   deriveFileKey(version, revision, keyLength, ownerKey, userKey, permissions, fileIdentifier,
                                 ownerConverted ? &ownerLatin1 : owner, userConverted ? &userLatin1 : user, key,
                                 encryptMetadata, &ownerMatched);
    wipeByteString(&ownerLatin1);
    wipeByteString(&userLatin1);
    return matched;
}
