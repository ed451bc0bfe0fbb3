#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where an encoder's bytes go. A file target writes to a fresh temporary name in the same folder (created
// exclusively by mkstemps) and renames it over the output name only once everything was written, so the
// output file appears whole or not at all. A memory target writes to an anonymous in-memory file and
// gives the bytes back. Encoders that take a descriptor (libtiff) use dupDescriptor(); the others use
// stream().
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    bool openFile(const std::string& path);
    bool openMemory();
    bool isOpen() const { return fd_ >= 0; }

    // A buffered stream on the target, made on first use; null when it cannot be made.
    FILE* stream();
    // A new descriptor on the target (the caller closes it); -1 on failure.
    int dupDescriptor() const;

    // Flushes and checks every write, then renames the file into place (or reads the memory back).
    // False when anything failed; the target is then removed.
    bool commit();
    // Drops whatever was written.
    void discard();

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::string& temporaryPath() const { return tempPath_; }
    // The errno of the call that made openFile, openMemory, stream or commit fail; 0 when none did.
    int error() const { return error_; }

private:
    int fd_ = -1;
    FILE* stream_ = nullptr;
    bool memory_ = false;
    int error_ = 0;
    std::string path_, tempPath_;
    std::vector<uint8_t> bytes_;
};
