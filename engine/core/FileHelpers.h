#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/core/ByteString.h"

// $HOME, else the password database's entry for the user, else ".".
ByteString homeDirectory();
// Replaces path by the absolute, normalised form of path + "/" + name; returns path.
ByteString& appendToPath(ByteString& path, const char* name);
// Everything before the last "/" (else the last backslash); else up to and including the last ":".
ByteString directoryOf(const char* path);
// Creates a new file of mode 0600 in $TMPDIR (else /tmp), exclusively, with the extension (may be null)
// at the end of its name; opens it with mode (as for fdopen). The caller removes the file.
bool openTemporaryFile(ByteString& name, FILE*& file, const char* mode, const char* extension);
// One line with its ending (LF, CR or CR LF), at most size - 1 bytes and a NUL; null when nothing was read.
char* readTextLine(char* buffer, int32_t size, FILE* file);
