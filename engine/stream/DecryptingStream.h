#pragma once

#include <cstdint>

#include "engine/core/Aes128.h"
#include "engine/core/CipherKind.h"
#include "engine/core/DecryptionHook.h"
#include "engine/stream/Stream.h"

// Decrypts one object's string or stream data with the key derived for that object (number and
// generation) from the document's file key. Owns its input.
class DecryptingStream final : public DecodeFilter {
public:
    // fileKey holds keyLength bytes (at most 16 are used).
    DecryptingStream(Stream* input, const unsigned char* fileKey, CipherKind cipher, int keyLength, int objectNumber,
                     int objectGeneration);
    ~DecryptingStream() override;

    StreamKind kind() override { return streamOther; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    int readBlock(unsigned char* buffer, int size) override;
    bool isBinary(bool lastIsBinary = true) override { return input->isBinary(lastIsBinary); }
    // Decrypted data counts as the undecoded data.
    Stream* undecodedStream() override { return this; }

    // The per-object key (for tests).
    const unsigned char* objectKey() const { return key; }
    int objectKeyLength() const { return keyLength; }

private:
    // AES: decrypts the next block into the output buffer; false at end of data.
    bool fillAesBlock();

    CipherKind cipher;
    unsigned char key[16];
    int keyLength;

    // RC4
    unsigned char rc4State[256];
    unsigned char rc4X = 0;
    unsigned char rc4Y = 0;
    int pending = -1;

    // AES
    AesDecryptionKey aesKey;
    unsigned char previousBlock[16];
    unsigned char output[16];
    int outputPosition = 16; // 16: empty
};

// The parser's decryption hook: a DecryptingStream for each object's strings and streams.
class DecryptingStreamHook final : public DecryptionHook {
public:
    Stream* decryptingStream(Stream* input, const DecryptionContext& context) override {
        if (context.cipher == CipherKind::none) return input;
        return new DecryptingStream(input, context.fileKey, context.cipher, context.keyLength, context.objectNumber,
                                    context.objectGeneration);
    }
};
