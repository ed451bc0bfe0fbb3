#pragma once

// RC4: the key schedule over a 256-byte permutation and one step of the key stream.
void rc4Init(const unsigned char* key, int keyLength, unsigned char state[256]);
// Returns c XOR the next key-stream byte; x and y start at 0.
unsigned char rc4NextByte(unsigned char state[256], unsigned char* x, unsigned char* y, unsigned char c);
// Encrypts or decrypts length bytes in place with a fresh key schedule.
void rc4Crypt(const unsigned char* key, int keyLength, unsigned char* data, int length);
