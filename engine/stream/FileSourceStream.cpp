/*
 * Serves bytes from a range of a file through a small buffer that refill() loads with pread at an
 * explicit offset. The logical position is bufferOffset plus the distance of next from buffer, so
 * every jump must empty the buffer and set bufferOffset together.
 */
#include "engine/stream/FileSourceStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>

FileSourceStream::FileSourceStream(FILE* file, int64_t start, bool limited, int64_t length,
                                   PdfObject* dictionaryObject)
    : SourceStream(dictionaryObject),
      file(file),
      start(start < 0 ? 0 : start),
      limited(limited),
      length(length < 0 ? 0 : length),
      bufferOffset(this->start) {
    // Keeps start + length representable.
    if (this->length > INT64_MAX - this->start) this->length = INT64_MAX - this->start;
}

FileSourceStream::~FileSourceStream() { close(); }

void FileSourceStream::reset() {
    next = end = buffer;
    bufferOffset = start;
}

// Reads go through pread, so the file's own position is never moved and there is nothing to restore.
void FileSourceStream::close() {}

bool FileSourceStream::refill() {
    // Steps over the bytes just consumed; after a jump the buffer is empty and this adds nothing.
    bufferOffset += end - buffer;
    next = end = buffer;
    int64_t wanted = bufferSize;
    if (limited) {
        int64_t left = start + length - bufferOffset;
        if (left <= 0) return false;
        wanted = std::min(wanted, left);
    }
    ssize_t count;
    // A signal may interrupt the call before any byte is read; that is no end of data.
    do {
        count = pread(fileno(file), buffer, static_cast<size_t>(wanted), static_cast<off_t>(bufferOffset));
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return false;
    end = buffer + count;
    return true;
}

void FileSourceStream::setPosition(int64_t position, int direction) {
    if (direction >= 0) {
        bufferOffset = position < 0 ? 0 : position;
    } else {
        if (fileSize < 0) {
            struct stat info;
            // A failed fstat counts as size 0, which sends positions from the end to offset 0.
            fileSize = fstat(fileno(file), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
        }
        // In a file of 1000 bytes, position 100 from the end gives offset 900.
        bufferOffset = position < 0 || position > fileSize ? 0 : fileSize - position;
    }
    next = end = buffer;
}

int FileSourceStream::readBlock(unsigned char* destination, int size) {
    int copied = 0;
    while (copied < size) {
        if (next >= end) {
            int left = size - copied;
            if (left < bufferSize) {
                if (!refill()) break;
            } else {
                // Large reads skip the buffer.
                bufferOffset += end - buffer;
                next = end = buffer;
                int64_t wanted = left;
                // The range's end must be enforced here as well, since this path bypasses
                // refill().
                if (limited) wanted = std::min(wanted, start + length - bufferOffset);
                if (wanted <= 0) break;
                ssize_t count;
                do {
                    count = pread(fileno(file), destination + copied, static_cast<size_t>(wanted),
                                  static_cast<off_t>(bufferOffset));
                } while (count < 0 && errno == EINTR);
                if (count <= 0) break;
                bufferOffset += count;
                // A short read is not the end: the loop asks again until size is met or nothing
                // comes.
                copied += static_cast<int>(count);
                continue;
            }
        }
        int count = static_cast<int>(std::min<int64_t>(end - next, size - copied));
        std::memcpy(destination + copied, next, static_cast<size_t>(count));
        next += count;
        copied += count;
    }
    return copied;
}

SourceStream* FileSourceStream::makeSubStream(int64_t subStart, bool subLimited, int64_t subLength,
                                              PdfObject* dictionaryObject) {
    auto* sub = new FileSourceStream(file, subStart, subLimited, subLength, dictionaryObject);
    sub->fileSize = fileSize;
    return sub;
}

void FileSourceStream::moveStart(int64_t delta) {
    // Saturates instead of overflowing. The length is kept unless it no longer fits, so the end of
    // a limited range moves along: 100 to 150 moved by 10 becomes 110 to 160.
    start = delta > INT64_MAX - start ? INT64_MAX : start + delta;
    if (start < 0) start = 0;
    if (length > INT64_MAX - start) length = INT64_MAX - start;
    next = end = buffer;
    bufferOffset = start;
}
