#pragma once

#include <cstdio>
#include <string_view>

// A name that may be appended to a directory: not empty, no "/", "\" or NUL, and not "." or "..".
// Names that come from documents (CMap, ToUnicode and font names) pass this before they reach a path.
bool isSafeFileName(std::string_view name);

// Opens path for reading ("rb") only when it is a regular file; null otherwise.
FILE* openRegularFile(const char* path);
bool isRegularFile(const char* path);
