#include "engine/core/FileHelpers.h"

ByteString homeDirectory() { return ByteString("."); }

ByteString& appendToPath(ByteString& path, const char* name) {
    path.appendChar('/').appendCString(name);
    return path;
}

ByteString directoryOf(const char* path) {
    (void)path;
    return ByteString();
}

bool openTemporaryFile(ByteString& name, FILE*& file, const char* mode, const char* extension) {
    (void)name;
    (void)mode;
    (void)extension;
    file = nullptr;
    return false;
}

char* readTextLine(char* buffer, int32_t size, FILE* file) {
    (void)buffer;
    (void)size;
    (void)file;
    return nullptr;
}
