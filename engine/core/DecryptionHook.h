#pragma once

#include <cstdint>

#include "engine/core/CipherKind.h"

class Stream;

// The decryption context of the object being read: the document's file key (null when the file is not
// encrypted), the ciphers of its streams and of its strings, and the object's number and generation.
struct DecryptionContext {
    const unsigned char* fileKey = nullptr;
    CipherKind cipher = CipherKind::RC4;
    CipherKind stringCipher = CipherKind::RC4;
    int keyLength = 0;
    int objectNumber = 0;
    int objectGeneration = 0;
};

// What the parser calls to decrypt an encrypted document's strings and stream data. The document installs
// one on its cross-reference table once the security handler has given it a file key.
class DecryptionHook {
  public:
    virtual ~DecryptionHook() = default;
    // A stream that yields input decrypted for the object of context; it takes input over.
    virtual Stream* decryptingStream(Stream* input, const DecryptionContext& context) = 0;
};
