#pragma once

#include <cstdint>

// MD5 (RFC 1321) of length bytes; digest may be the same buffer as bytes.
void md5Digest(const unsigned char* bytes, int64_t length, unsigned char digest[16]);
