#include "engine/core/Rc4.h"

void rc4Init(const unsigned char* key, int keyLength, unsigned char state[256]) {
    for (int i = 0; i < 256; ++i) state[i] = (unsigned char)i;
    if (keyLength <= 0) return;
    unsigned char j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (unsigned char)(j + state[i] + key[i % keyLength]);
        unsigned char t = state[i];
        state[i] = state[j];
        state[j] = t;
    }
}

unsigned char rc4NextByte(unsigned char state[256], unsigned char* x, unsigned char* y, unsigned char c) {
    unsigned char x1 = (unsigned char)(*x + 1);
    unsigned char y1 = (unsigned char)(*y + state[x1]);
    unsigned char t = state[x1];
    state[x1] = state[y1];
    state[y1] = t;
    *x = x1;
    *y = y1;
    return (unsigned char)(c ^ state[(unsigned char)(state[x1] + state[y1])]);
}

void rc4Crypt(const unsigned char* key, int keyLength, unsigned char* data, int length) {
    unsigned char state[256];
    unsigned char x = 0, y = 0;
    rc4Init(key, keyLength, state);
    for (int i = 0; i < length; ++i) data[i] = rc4NextByte(state, &x, &y, data[i]);
}
