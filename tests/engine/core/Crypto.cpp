#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Aes128.h"
#include "engine/core/Md5.h"
#include "engine/core/Rc4.h"
#include "engine/stream/DecryptingStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string toHex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

TEST(Md5, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the 56- and 64-byte padding boundaries.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const Case& c : cases) {
        unsigned char digest[16];
        md5Digest(reinterpret_cast<const unsigned char*>(c.input.data()), int64_t(c.input.size()), digest);
        EXPECT_EQ(toHex(digest, 16), c.digest) << "length " << c.input.size();
    }
}

TEST(Md5, OutputMayAliasInput) {
    unsigned char buffer[16] = {'a', 'b', 'c'};
    md5Digest(buffer, 3, buffer);
    EXPECT_EQ(toHex(buffer, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Rc4, KnownVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const Case& c : cases) {
        std::string data = c.plain;
        rc4Crypt(reinterpret_cast<const unsigned char*>(c.key), int(std::strlen(c.key)),
                 reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
        EXPECT_EQ(toHex(reinterpret_cast<const unsigned char*>(data.data()), data.size()), c.cipher) << c.key;
    }
}

TEST(Aes128, Fips197Vectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const Case& c : cases) {
        AesDecryptionKey schedule;
        aesExpandDecryptionKey(fromHex(c.key).data(), &schedule);
        std::vector<unsigned char> block = fromHex(c.cipher);
        aesDecryptBlock(schedule, block.data());
        EXPECT_EQ(toHex(block.data(), 16), c.plain);
    }
}

// Reads the whole decrypted stream. The vectors were made with an independent AES-CBC and RC4 from file
// key 00..0f (AES) or 01..05 (RC4), object 5 generation 0.
// blockSize 0 reads byte by byte, otherwise in blocks of that size.
std::string decryptAll(const std::vector<unsigned char>& data, const std::vector<unsigned char>& fileKey,
                       CipherKind cipher, int* keyLength = nullptr, int blockSize = 0) {
    PdfObject none;
    none.initNull();
    auto* source = new MemorySourceStream(reinterpret_cast<const char*>(data.data()), 0, int64_t(data.size()), &none);
    DecryptingStream stream(source, fileKey.data(), cipher, int(fileKey.size()), 5, 0);
    if (keyLength) *keyLength = stream.objectKeyLength();
    stream.reset();
    std::string out;
    if (blockSize == 0) {
        for (int c; (c = stream.readChar()) >= 0;) out += char(c);
    } else {
        // Starts with a peek so that a pending byte is taken over by the bulk read.
        stream.peekChar();
        std::vector<unsigned char> block(static_cast<size_t>(blockSize));
        for (int n; (n = stream.readBlock(block.data(), blockSize)) > 0;) out.append(block.begin(), block.begin() + n);
    }
    EXPECT_EQ(stream.peekChar(), -1);
    return out;
}

const char* const ivHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

TEST(DecryptingStream, AesCbcAndPadding) {
    std::vector<unsigned char> key = fromHex("000102030405060708090a0b0c0d0e0f");
    struct Case {
        const char* name;
        std::string dataHex;
        std::string expected;
    };
    const std::string twoBlocks =
        "2a5e0020542abb238bd7b1635b52e08b5cb8866eae8dc247773a99d0bf371d8c68b492ca2b2cd80d086be8a02c34f4d7";
    const Case cases[] = {
        // The last block is all padding.
        {"two blocks and padding", ivHex + twoBlocks, "Quillmark AES test: two blocks!!"},
        {"short with padding 3", std::string(ivHex) + "6e1e612c90fe356c948915c2a5b87274", "thirteen byte"},
        // An incomplete final block is dropped; the block before it is then not the last one.
        {"truncated", ivHex + twoBlocks.substr(0, twoBlocks.size() - 10), "Quillmark AES test: two blocks!!"},
        // A padding count of 0 is not padding: the block is kept whole.
        {"padding byte 0", std::string(ivHex) + "59f5424f0f0a85e129508d7ec5ba8ffc2316b9c3b38e7415158debdbc7885498",
         std::string("0123456789abcdefxxxxxxxxxxxxxxx") + '\0'},
        {"only the vector", ivHex, ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        for (int blockSize : {0, 1, 7, 16, 4096})
            EXPECT_EQ(decryptAll(fromHex(c.dataHex), key, CipherKind::AES128, nullptr, blockSize), c.expected)
                << c.name << ", blocks of " << blockSize;
}

TEST(DecryptingStream, Rc4ObjectKey) {
    // Object 5 with a 5-byte key: MD5 over 10 bytes, used with length 10.
    int keyLength = 0;
    EXPECT_EQ(decryptAll(fromHex("c9effccc3aac6f256463187a19166bca"), fromHex("0102030405"), CipherKind::RC4, &keyLength),
              "Hello RC4 stream");
    EXPECT_EQ(keyLength, 10);
    for (int blockSize : {1, 5, 4096})
        EXPECT_EQ(decryptAll(fromHex("c9effccc3aac6f256463187a19166bca"), fromHex("0102030405"), CipherKind::RC4, nullptr,
                             blockSize),
                  "Hello RC4 stream");
}

TEST(DecryptingStream, ResetRestartsTheCipher) {
    std::vector<unsigned char> data = fromHex("c9effccc3aac6f256463187a19166bca");
    std::vector<unsigned char> key = fromHex("0102030405");
    PdfObject none;
    none.initNull();
    auto* source = new MemorySourceStream(reinterpret_cast<const char*>(data.data()), 0, int64_t(data.size()), &none);
    DecryptingStream stream(source, key.data(), CipherKind::RC4, 5, 5, 0);
    stream.reset();
    EXPECT_EQ(stream.peekChar(), 'H');
    EXPECT_EQ(stream.readChar(), 'H');
    EXPECT_EQ(stream.readChar(), 'e');
    stream.reset();
    EXPECT_EQ(stream.readChar(), 'H');
}

} // namespace
