/*
 * Takes paths apart as plain text and asks the file system about them through stat, which follows
 * symbolic links. Results come back as values and nothing is printed here; createFolderChain gives
 * no result at all. replaceFileWhole uses splitPath to put its temporary file in the destination's
 * own folder, because rename works only within one file system.
 */
#include "frontend/PathHelpers.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

PathParts splitPath(const std::string& path) {
    PathParts parts;
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.dir = path.substr(0, nameStart);
    size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: "/a.b/c" gives name "c" and an empty ext, while
    // "/a/.rc" gives an empty name and ext ".rc".
    if (dot == std::string::npos || dot < nameStart) {
        parts.name = path.substr(nameStart);
    } else {
        parts.name = path.substr(nameStart, dot - nameStart);
        parts.ext = path.substr(dot);
    }
    return parts;
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return std::string();
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) return std::string();
    return full.lexically_normal().string();
}

bool hasPdfExtension(const std::string& path) {
    std::string ext = splitPath(path).ext;
    return ext.size() == 4 && strcasecmp(ext.c_str(), ".pdf") == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isReadableFile(const std::string& path) {
    // Tested before opening, because opening a FIFO for reading would block until a writer
    // appears.
    if (!isRegularFile(path)) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool folderExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void createFolderChain(const std::string& path) {
    // The search starts at 1 so that the root slash is not taken for an empty folder name.
    // "/a/b/c" makes "/a", "/a/b" and then "/a/b/c".
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
    if (!path.empty() && path.back() != '/') mkdir(path.c_str(), 0777);
}

std::string pathBesideProgram(const std::string& name) {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return name;
        // readlink cuts a long result silently, so a completely filled buffer may be incomplete
        // and is retried at twice the size.
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string program(buffer.data(), static_cast<size_t>(length));
            return program.substr(0, program.rfind('/') + 1) + name;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool nameTooLong(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) != 0 && errno == ENAMETOOLONG;
}

int replaceFileWhole(const std::string& path, const std::string& bytes) {
    const PathParts parts = splitPath(path);
    const std::string name = path.substr(parts.dir.size());
    struct stat info;
    if (name.empty() || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return EISDIR;
    // A name no output uses, shortened so that it still fits the file system's limit; O_EXCL never
    // follows a link another user placed there.
    const std::string stem = parts.dir + "." + name.substr(0, 200) + "." + std::to_string(getpid()) + ".";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = stem + std::to_string(attempt) + ".part";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another number; any other failure would repeat.
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int error = 0;
    for (size_t done = 0; !error && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that accepts nothing counts as EIO, otherwise the loop would never end.
        if (n <= 0) error = n < 0 ? errno : EIO;
        done += n > 0 ? size_t(n) : 0;
    }
    // close can report a delayed write error, so it is checked before the rename; an earlier error
    // takes precedence.
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) unlink(temporary.c_str());
    return error;
}

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }
