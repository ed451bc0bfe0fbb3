/*
 * Overwrites secrets with explicit_bzero, a write that optimisation may not drop.
 */
#include "frontend/SecretText.h"

#include <string.h>

void wipeSecret(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}
