#pragma once

#include <cstdint>

// AES-128 decryption (FIPS 197), run as the equivalent inverse cipher.
struct AesDecryptionKey {
    // Round keys in decryption order: words 0-3 are applied first; rounds 1-9 have passed through
    // the inverse MixColumns.
    uint32_t words[44];
};

void aesExpandDecryptionKey(const unsigned char key[16], AesDecryptionKey* schedule);
// Decrypts one 16-byte block in place (no chaining).
void aesDecryptBlock(const AesDecryptionKey& schedule, unsigned char block[16]);
