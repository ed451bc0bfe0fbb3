#pragma once

#include <cstdint>

// The cipher an encrypted document uses for its strings and streams.
enum class CipherKind : int32_t {
    RC4 = 0,
    AES128 = 1, // CBC, with the initialisation vector in front of the data
    none = 2,   // the Identity crypt filter: the data is stored as it is
};
