/*
 * Decrypts single 16-byte AES blocks with tables that are built at compile time from the forward
 * S-box. A key is first expanded into a schedule, which can then serve many block calls, since
 * decryption only reads it. The expansion puts round keys in the order decryption uses them and
 * transforms the middle ones, so that a middle round comes down to four table lookups and XORs per
 * column. The tables are constant, so one call leaves nothing behind for the next.
 */
#include "engine/core/Aes128.h"

namespace {

constexpr unsigned char sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82,
    0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26,
    0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96,
    0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0,
    0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb,
    0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f,
    0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff,
    0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32,
    0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d,
    0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6,
    0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e,
    0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e,
    0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f,
    0xb0, 0x54, 0xbb, 0x16,
};

// Each entry is xtime of the one before, which is why 0x80 is followed by 0x1b and then 0x36.
constexpr unsigned char roundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Doubles a in the AES field: when the top bit is shifted out, 0x1b is XORed in to reduce the
// result to a byte, so 0x80 becomes 0x1b.
constexpr unsigned char xtime(unsigned char a) { return (unsigned char)((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

// Field product by shift and add: a is doubled for each bit of b and XORed in where the bit is
// set. For multiply(2, 9), bits 0 and 3 of 9 select 0x02 and 0x10, giving 0x12.
constexpr unsigned char multiply(unsigned char a, unsigned char b) {
    unsigned char result = 0;
    while (b) {
        if (b & 1) result ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return result;
}

struct Tables {
    unsigned char inverseSbox[256];
    unsigned char times9[256], times11[256], times13[256], times14[256];
    // Inverse SubBytes and inverse MixColumns of one byte in row r: round[r][x] is the column it adds.
    uint32_t round[4][256];
};

constexpr Tables makeTables() {
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        // The S-box is a permutation, so writing each index at its substitute fills all 256
        // entries: sbox[0] is 0x63, hence inverseSbox[0x63] is 0.
        t.inverseSbox[sbox[i]] = (unsigned char)i;
        t.times9[i] = multiply((unsigned char)i, 9);
        t.times11[i] = multiply((unsigned char)i, 11);
        t.times13[i] = multiply((unsigned char)i, 13);
        t.times14[i] = multiply((unsigned char)i, 14);
    }
    // A second loop is needed because inverseSbox is filled out of order and is complete only
    // after the first.
    for (int i = 0; i < 256; ++i) {
        unsigned char x = t.inverseSbox[i];
        uint32_t column = uint32_t(multiply(x, 14)) << 24 | uint32_t(multiply(x, 9)) << 16 |
                          uint32_t(multiply(x, 13)) << 8 | multiply(x, 11);
        // Row r's column is row 0's rotated right by r bytes: factors 14, 9, 13, 11 become 11, 14,
        // 9, 13 for row 1. Row 0 is handled apart because a 32-bit shift by 32 is undefined.
        for (int r = 0; r < 4; ++r) t.round[r][i] = r == 0 ? column : (column >> (8 * r)) | (column << (32 - 8 * r));
    }
    return t;
}

constexpr Tables tables = makeTables();

uint32_t subWord(uint32_t w) {
    return uint32_t(sbox[w >> 24]) << 24 | uint32_t(sbox[(w >> 16) & 0xff]) << 16 |
           uint32_t(sbox[(w >> 8) & 0xff]) << 8 | sbox[w & 0xff];
}

// Inverse MixColumns of one column held as a big-endian word.
uint32_t inverseMixColumn(uint32_t w) {
    unsigned char a0 = (unsigned char)(w >> 24), a1 = (unsigned char)(w >> 16), a2 = (unsigned char)(w >> 8),
                  a3 = (unsigned char)w;
    const Tables& t = tables;
    unsigned char b0 = t.times14[a0] ^ t.times11[a1] ^ t.times13[a2] ^ t.times9[a3];
    unsigned char b1 = t.times9[a0] ^ t.times14[a1] ^ t.times11[a2] ^ t.times13[a3];
    unsigned char b2 = t.times13[a0] ^ t.times9[a1] ^ t.times14[a2] ^ t.times11[a3];
    unsigned char b3 = t.times11[a0] ^ t.times13[a1] ^ t.times9[a2] ^ t.times14[a3];
    return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

} // namespace

void aesExpandDecryptionKey(const unsigned char key[16], AesDecryptionKey* schedule) {
    uint32_t w[44];
    for (int i = 0; i < 4; ++i)
        w[i] = uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 | uint32_t(key[4 * i + 2]) << 8 |
               key[4 * i + 3];
    for (int i = 4; i < 44; ++i) {
        uint32_t temp = w[i - 1];
        // The first word of each round key mixes in the previous word rotated left by one byte,
        // substituted, and XORed with a round constant in its top byte. Indexes run from 0 at i =
        // 4 to 9 at i = 40.
        if (i % 4 == 0) temp = subWord((temp << 8) | (temp >> 24)) ^ (uint32_t(roundConstants[i / 4 - 1]) << 24);
        w[i] = w[i - 4] ^ temp;
    }
    // Decryption order: round 10's key first, round 0's last.
    for (int round = 0; round <= 10; ++round)
        for (int c = 0; c < 4; ++c) {
            uint32_t word = w[4 * (10 - round) + c];
            // In the middle rounds the key is added after the inverse MixColumns built into the
            // tables, so it must have gone through the same linear step. The first and last keys
            // are added where no such step follows or precedes.
            schedule->words[4 * round + c] = (round == 0 || round == 10) ? word : inverseMixColumn(word);
        }
}

void aesDecryptBlock(const AesDecryptionKey& schedule, unsigned char block[16]) {
    // state[c] is column c as a big-endian word.
    uint32_t state[4];
    for (int c = 0; c < 4; ++c)
        state[c] = (uint32_t(block[4 * c]) << 24 | uint32_t(block[4 * c + 1]) << 16 |
                    uint32_t(block[4 * c + 2]) << 8 | block[4 * c + 3]) ^
                   schedule.words[c];
    const unsigned char* inv = tables.inverseSbox;
    // Inverse ShiftRows moves row r right by r columns: row r of column c comes from column c - r.
    const auto& t = tables.round;
    for (int round = 1; round < 10; ++round) {
        // The new columns go to a separate array because each one reads all four old columns. For
        // c = 0, rows 0 to 3 come from columns 0, 3, 2 and 1.
        uint32_t next[4];
        for (int c = 0; c < 4; ++c)
            next[c] = t[0][state[c] >> 24] ^ t[1][(state[(c + 3) & 3] >> 16) & 0xff] ^
                      t[2][(state[(c + 2) & 3] >> 8) & 0xff] ^ t[3][state[(c + 1) & 3] & 0xff] ^
                      schedule.words[4 * round + c];
        for (int c = 0; c < 4; ++c) state[c] = next[c];
    }
    // The last round has no inverse MixColumns.
    uint32_t shifted[4];
    for (int c = 0; c < 4; ++c)
        shifted[c] = uint32_t(inv[state[c] >> 24]) << 24 | uint32_t(inv[(state[(c + 3) & 3] >> 16) & 0xff]) << 16 |
                     uint32_t(inv[(state[(c + 2) & 3] >> 8) & 0xff]) << 8 | inv[state[(c + 1) & 3] & 0xff];
    for (int c = 0; c < 4; ++c) state[c] = shifted[c] ^ schedule.words[40 + c];
    for (int c = 0; c < 4; ++c) {
        block[4 * c] = (unsigned char)(state[c] >> 24);
        block[4 * c + 1] = (unsigned char)(state[c] >> 16);
        block[4 * c + 2] = (unsigned char)(state[c] >> 8);
        block[4 * c + 3] = (unsigned char)state[c];
    }
}
