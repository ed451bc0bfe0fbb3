/*
 * Derives a key per object by hashing the file key with the object's number and generation, then
 * decrypts the input on demand. reset() must run before the first read: it rewinds the input and
 * sets up the cipher state. RC4 data then passes byte by byte, with one decrypted byte of
 * lookahead in pending. AES data passes through the 16-byte output buffer, which fillAesBlock()
 * refills once outputPosition reaches 16.
 */
#include "engine/stream/DecryptingStream.h"

#include <cstring>
#include <strings.h>

#include "engine/core/Md5.h"
#include "engine/core/Rc4.h"

namespace {
// "sAlT", appended to the object key input for AES.
constexpr unsigned char aesSalt[4] = {0x73, 0x41, 0x6c, 0x54};
} // namespace

DecryptingStream::DecryptingStream(Stream* input, const unsigned char* fileKey, CipherKind cipher, int fileKeyLength,
                                   int objectNumber, int objectGeneration)
    : DecodeFilter(input), cipher(cipher) {
    if (fileKeyLength < 0) fileKeyLength = 0;
    if (fileKeyLength > 16) fileKeyLength = 16;
    unsigned char keyInput[16 + 5 + 4];
    std::memcpy(keyInput, fileKey, size_t(fileKeyLength));
    int n = fileKeyLength;
    // Least significant byte first, three bytes of number and two of generation: object 258 gives
    // 02 01 00.
    keyInput[n++] = (unsigned char)objectNumber;
    keyInput[n++] = (unsigned char)(objectNumber >> 8);
    keyInput[n++] = (unsigned char)(objectNumber >> 16);
    keyInput[n++] = (unsigned char)objectGeneration;
    keyInput[n++] = (unsigned char)(objectGeneration >> 8);
    if (cipher == CipherKind::AES128) {
        std::memcpy(keyInput + n, aesSalt, 4);
        n += 4;
    }
    md5Digest(keyInput, n, key);
    explicit_bzero(keyInput, sizeof keyInput);
    // A 5-byte file key gives 10 key bytes; the digest's 16 are the ceiling. Only RC4 setup uses
    // this length.
    keyLength = fileKeyLength + 5 < 16 ? fileKeyLength + 5 : 16;
}

DecryptingStream::~DecryptingStream() {
    // explicit_bzero, since a plain memset of a dying object may be optimised away.
    explicit_bzero(key, sizeof key);
    explicit_bzero(rc4State, sizeof rc4State);
    explicit_bzero(&aesKey, sizeof aesKey);
}

void DecryptingStream::reset() {
    input->reset();
    if (cipher == CipherKind::RC4) {
        rc4Init(key, keyLength, rc4State);
        rc4X = rc4Y = 0;
        pending = -1;
        return;
    }
    aesExpandDecryptionKey(key, &aesKey);
    // The first block is the initialisation vector; a short one still seeds the chain.
    std::memset(previousBlock, 0, sizeof previousBlock);
    for (int i = 0; i < 16; ++i) {
        int c = input->readChar();
        if (c < 0) break;
        previousBlock[i] = (unsigned char)c;
    }
    outputPosition = 16;
}

bool DecryptingStream::fillAesBlock() {
    unsigned char block[16];
    for (int got = 0; got < 16;) {
        int n = input->readBlock(block + got, 16 - got);
        if (n <= 0) return false; // an incomplete final block is dropped
        got += n;
    }
    unsigned char cipherBlock[16];
    // Decryption works in place, so the ciphertext is saved first: the next block is XORed with
    // it.
    std::memcpy(cipherBlock, block, 16);
    aesDecryptBlock(aesKey, block);
    for (int i = 0; i < 16; ++i) output[i] = block[i] ^ previousBlock[i];
    std::memcpy(previousBlock, cipherBlock, 16);
    outputPosition = 0;
    if (input->peekChar() < 0) {
        // The last block carries the padding count. A count outside 1..16 is not padding: keep the block.
        int padding = output[15];
        if (padding >= 1 && padding <= 16) {
            // Shifts the data to the buffer's end so that 16 still means empty: padding 5 moves 11
            // bytes to output[5..15]. Padding 16 leaves nothing to read.
            std::memmove(output + padding, output, size_t(16 - padding));
            outputPosition = padding;
        }
    }
    return true;
}

int DecryptingStream::readChar() {
    if (cipher == CipherKind::RC4) {
        int c = peekChar();
        pending = -1;
        return c;
    }
    while (outputPosition >= 16)
        if (!fillAesBlock()) return -1;
    return output[outputPosition++];
}

int DecryptingStream::peekChar() {
    if (cipher == CipherKind::RC4) {
        if (pending < 0) {
            int c = input->readChar();
            if (c < 0) return -1;
            // Decrypting advances the key stream, so the byte is kept: a second peek must not step
            // it again.
            pending = rc4NextByte(rc4State, &rc4X, &rc4Y, (unsigned char)c);
        }
        return pending;
    }
    while (outputPosition >= 16)
        if (!fillAesBlock()) return -1;
    return output[outputPosition];
}

int DecryptingStream::readBlock(unsigned char* buffer, int size) {
    int n = 0;
    if (cipher == CipherKind::RC4) {
        if (pending >= 0 && size > 0) {
            buffer[n++] = (unsigned char)pending;
            pending = -1;
        }
        int got = n < size ? input->readBlock(buffer + n, size - n) : 0;
        for (int i = n; i < n + got; ++i) buffer[i] = rc4NextByte(rc4State, &rc4X, &rc4Y, buffer[i]);
        return n + got;
    }
    while (n < size) {
        if (outputPosition >= 16 && !fillAesBlock()) break;
        // A block that was all padding succeeds but is empty; go round again.
        if (outputPosition >= 16) continue;
        int count = 16 - outputPosition < size - n ? 16 - outputPosition : size - n;
        std::memcpy(buffer + n, output + outputPosition, size_t(count));
        outputPosition += count;
        n += count;
    }
    return n;
}
