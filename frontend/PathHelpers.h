#pragma once

#include <string>

// The parts of a path as the report names them: dir is everything up to and including the last '/', name the
// final component up to its last '.', ext the rest (with the dot, empty when the name has none).
struct PathParts {
    std::string dir;
    std::string name;
    std::string ext;
};

PathParts splitPath(const std::string& path);

// The absolute, lexically normalised form of path; the file need not exist. Empty when it cannot be formed.
std::string absolutePath(const std::string& path);

// The extension of the final component is ".pdf", in any case.
bool hasPdfExtension(const std::string& path);

// A regular file (a symbolic link to one counts); folders, FIFOs and devices are not.
bool isRegularFile(const std::string& path);

// A regular file that can be opened for reading.
bool isReadableFile(const std::string& path);

// The path names a folder that can be entered.
bool folderExists(const std::string& path);

// Creates every missing folder of the chain: each prefix of path that ends before a '/', then path itself
// when it does not end in '/'. Existing folders are left alone; failures are left to whoever writes there.
void createFolderChain(const std::string& path);

// The folder of the running program with a trailing '/', then name.
std::string pathBesideProgram(const std::string& name);

// The system refuses the name as too long (a path or one of its components).
bool nameTooLong(const std::string& path);

// Replaces the file at path with bytes: they go to a new hidden file beside it, which is renamed over path
// only once it is complete, so an earlier file stays whole until then. 0 on success, else the errno of the
// step that failed (the new file is then removed).
int replaceFileWhole(const std::string& path, const std::string& bytes);

// CR and LF would break the line structure of the report.
bool holdsLineBreak(const std::string& text);
