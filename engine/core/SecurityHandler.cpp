#include "engine/core/SecurityHandler.h"

#include <strings.h>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/StandardSecurityHandler.h"

namespace {
// How often a handler that can ask for passwords is asked again.
constexpr int maxPrompts = 3;
} // namespace

void wipeByteString(ByteString* password) {
    if (password && password->length() > 0)
        explicit_bzero(const_cast<char*>(password->cString()), size_t(password->length()));
}

SecurityHandler* SecurityHandler::make(PdfDocument* document, PdfObject* encryptionDictionary, Dictionary* trailer,
                                       SecurityFailure* failure) {
    SecurityFailure dummy;
    if (!failure) failure = &dummy;
    *failure = SecurityFailure::none;
    if (!encryptionDictionary->isDictionary()) {
        reportError(-1, "Encryption dictionary is not a dictionary");
        *failure = SecurityFailure::malformed;
        return nullptr;
    }
    PdfObject filter;
    encryptionDictionary->getDictionary()->lookup("Filter", &filter);
    bool standard = filter.isName("Standard");
    if (!standard) {
        if (filter.isName())
            reportError(-1, "Unsupported security handler '{0:s}'", filter.getName());
        else
            reportError(-1, "Encryption dictionary has no security handler name");
        *failure = SecurityFailure::unsupported;
    }
    filter.release();
    if (!standard) return nullptr;
    return new StandardSecurityHandler(document, encryptionDictionary, trailer);
}

bool SecurityHandler::authenticate(const ByteString* ownerPassword, const ByteString* userPassword) {
    Credentials* credentials = nullptr;
    if (ownerPassword || userPassword) credentials = createCredentials(ownerPassword, userPassword);
    bool authorised = tryCredentials(credentials);
    if (credentials) releaseCredentials(credentials);
    for (int prompts = 0; !authorised && prompts < maxPrompts; ++prompts) {
        credentials = promptCredentials();
        if (!credentials) break;
        authorised = tryCredentials(credentials);
        releaseCredentials(credentials);
    }
    if (authorised) {
        lastFailure = SecurityFailure::none;
        return true;
    }
    lastFailure = parameterFailure();
    if (lastFailure == SecurityFailure::none) {
        lastFailure = SecurityFailure::wrongPassword;
        reportError(-1, "Incorrect password");
    }
    return false;
}

Credentials* SecurityHandler::createCredentials(const ByteString* ownerPassword, const ByteString* userPassword) {
    auto* credentials = new Credentials;
    if (ownerPassword) credentials->ownerPassword = new ByteString(*ownerPassword);
    if (userPassword) credentials->userPassword = new ByteString(*userPassword);
    return credentials;
}

void SecurityHandler::releaseCredentials(Credentials* credentials) {
    wipeByteString(credentials->ownerPassword);
    wipeByteString(credentials->userPassword);
    delete credentials->ownerPassword;
    delete credentials->userPassword;
    delete credentials;
}
