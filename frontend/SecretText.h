#pragma once

#include <string>

// Overwrites the whole buffer of a string that held a secret (its spare capacity included, which keeps
// stale bytes after erasing or shortening) and empties it.
void wipeSecret(std::string& text);
