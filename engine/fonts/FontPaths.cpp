#include "engine/fonts/FontPaths.h"

#include <sys/stat.h>

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

bool isRegularFile(const char* path) {
    struct stat info;
    return path && *path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

FILE* openRegularFile(const char* path) {
    if (!path || !*path) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    struct stat info;
    // Checked on the open file, so that a swap between test and open cannot slip a device in.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
