/*
 * Finds the home directory, joins and splits paths as text, creates temporary files and reads text
 * lines. Paths are worked out lexically: no symbolic link is followed and the target need not
 * exist.
 */
#include "engine/core/FileHelpers.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

ByteString homeDirectory() {
    // An empty HOME counts as unset.
    const char* home = std::getenv("HOME");
    if (home && *home) return ByteString(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return ByteString(entry->pw_dir);
    return ByteString(".");
}

// Absolute and lexically normalised: "." and empty parts dropped, ".." takes away the part before it.
static std::string normalisedAbsolute(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
        full = base + "/" + full;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    // For /a/b/../c the parts grow to a, b, then lose b and gain c, which gives /a/c. A .. at the
    // root removes nothing. A trailing slash brings i to full.size(), where substr still yields an
    // empty part, which is dropped.
    while (i <= full.size()) {
        size_t next = full.find('/', i);
        if (next == std::string::npos) next = full.size();
        std::string part = full.substr(i, next - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = next + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

ByteString& appendToPath(ByteString& path, const char* name) {
    std::string joined(path.cString(), size_t(path.length()));
    joined += "/";
    joined += name;
    std::string absolute = normalisedAbsolute(joined);
    path.clear().appendBuffer(absolute.data(), int32_t(absolute.size()));
    return path;
}

ByteString directoryOf(const char* path) {
    // A backslash counts only when there is no slash, and a colon only when there is neither.
    // a/b.pdf gives a, C:b.pdf gives C: with the colon kept, and /b.pdf gives an empty string.
    const char* separator = std::strrchr(path, '/');
    if (!separator) separator = std::strrchr(path, '\\');
    if (separator) return ByteString(path, int32_t(separator - path));
    if (const char* colon = std::strrchr(path, ':')) return ByteString(path, int32_t(colon - path + 1));
    return ByteString();
}

bool openTemporaryFile(ByteString& name, FILE*& file, const char* mode, const char* extension) {
    file = nullptr;
    const char* directory = std::getenv("TMPDIR");
    if (!directory || !*directory) directory = "/tmp";
    std::string pattern = std::string(directory) + "/quillmark-XXXXXX";
    int suffixLength = 0;
    if (extension) {
        pattern += extension;
        suffixLength = int(std::strlen(extension));
    }
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // mkstemps replaces the six X in place, hence the writable copy, and needs suffixLength to
    // find them in front of the extension.
    int fd = mkstemps(buffer.data(), suffixLength);  // mode 0600, created exclusively
    if (fd < 0) return false;
    FILE* opened = fdopen(fd, mode);
    if (!opened) {
        // fdopen did not take the descriptor over, so it is closed here and the new file removed;
        // name is left as it was.
        close(fd);
        unlink(buffer.data());
        return false;
    }
    name.clear().appendCString(buffer.data());
    file = opened;
    return true;
}

char* readTextLine(char* buffer, int32_t size, FILE* file) {
    if (size <= 1) {
        if (size == 1) buffer[0] = 0;
        return nullptr;
    }
    int32_t n = 0;
    while (n < size - 1) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::fgetc(file);
            // An LF that no longer fits in the buffer is pushed back and comes out as the next
            // call's line. Another byte after the CR is pushed back too, as it starts the next
            // line.
            if (next == '\n' && n < size - 1) {
                buffer[n++] = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
            break;
        }
    }
    buffer[n] = 0;
    return n > 0 ? buffer : nullptr;
}
