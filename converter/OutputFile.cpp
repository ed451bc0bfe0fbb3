#include "converter/OutputFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The process's file-creation mask, read without changing it (umask() can only be read by setting it,
// which would race with any other thread creating a file).
mode_t currentUmask() {
    if (FILE* status = fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && fgets(line, sizeof line, status))
            found = sscanf(line, "Umask: %o", &mask) == 1;
        fclose(status);
        if (found)
            return mode_t(mask);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

bool OutputFile::openFile(const std::string& path) {
    discard();
    bytes_.clear();
    error_ = 0;
    if (path.empty())
        return false;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden, and with a suffix no output type uses, so a half-written file is never taken for a page.
    // A long name is shortened so that the temporary name still fits the file system's limit.
    constexpr size_t kNameRoom = 200;
    std::string pattern = folder + "." + name.substr(0, kNameRoom) + ".XXXXXX.part";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkstemps(buffer.data(), 5);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    fd_ = fd;
    path_ = path;
    tempPath_ = buffer.data();
    memory_ = false;
    return true;
}

bool OutputFile::openMemory() {
    discard();
    bytes_.clear();
    error_ = 0;
    int fd = memfd_create("quillmark-image", MFD_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    fd_ = fd;
    memory_ = true;
    return true;
}

FILE* OutputFile::stream() {
    if (!stream_ && fd_ >= 0) {
        int fd = dup(fd_);
        if (fd < 0) {
            error_ = errno;
            return nullptr;
        }
        stream_ = fdopen(fd, "w+b");
        if (!stream_) {
            error_ = errno;
            close(fd);
        }
    }
    return stream_;
}

int OutputFile::dupDescriptor() const { return fd_ >= 0 ? dup(fd_) : -1; }

bool OutputFile::commit() {
    if (fd_ < 0)
        return false;
    // Each step keeps the first reason anything failed; a write that failed before (seen by ferror) left
    // its reason in errno, which callers clear before they write.
    auto check = [this](bool done) {
        if (!done && error_ == 0)
            error_ = errno ? errno : EIO;
        return done;
    };
    bool ok = true;
    if (stream_) {
        ok = check(fflush(stream_) == 0 && !ferror(stream_));
        ok = check(fclose(stream_) == 0) && ok;
        stream_ = nullptr;
    }
    if (ok && memory_) {
        off_t size = lseek(fd_, 0, SEEK_END);
        ok = check(size >= 0 && lseek(fd_, 0, SEEK_SET) == 0);
        if (ok) {
            bytes_.resize(size_t(size));
            size_t done = 0;
            while (ok && done < bytes_.size()) {
                ssize_t n = read(fd_, bytes_.data() + done, bytes_.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                ok = check(n > 0);
                done += ok ? size_t(n) : 0;
            }
        }
    }
    if (ok && !memory_) {
        // mkstemps makes the file private; the output gets the permissions of any new file.
        ok = check(fchmod(fd_, 0666 & ~currentUmask()) == 0);
    }
    ok = check(close(fd_) == 0) && ok;
    fd_ = -1;
    if (!memory_) {
        if (ok)
            ok = check(rename(tempPath_.c_str(), path_.c_str()) == 0);
        if (!ok)
            unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (!ok)
        bytes_.clear();
    return ok;
}

void OutputFile::discard() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
        if (!memory_)
            unlink(tempPath_.c_str());
    }
    tempPath_.clear();
}
