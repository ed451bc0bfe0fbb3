#pragma once

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/stream/MemorySourceStream.h"

namespace fonttest {

// A fresh directory under the temporary folder, removed with the object.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-fonts-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const {
        std::string full = file(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

    std::string path;
};

// Points HOME at an empty directory so that no settings file of the user is read.
class IsolatedHome {
  public:
    IsolatedHome() {
        const char* old = std::getenv("HOME");
        hadHome = old != nullptr;
        if (old) oldHome = old;
        setenv("HOME", home.path.c_str(), 1);
    }
    ~IsolatedHome() {
        if (hadHome)
            setenv("HOME", oldHome.c_str(), 1);
        else
            unsetenv("HOME");
    }
    TempDir home;

  private:
    bool hadHome = false;
    std::string oldHome;
};

// Ghostscript's folder of Adobe's CMap resources, where the engine looks when the settings register
// none; empty when Ghostscript is not installed.
inline std::string systemCMapDirectory() {
    glob_t found;
    std::string path;
    if (glob("/usr/share/ghostscript/*/Resource/CMap", 0, nullptr, &found) == 0) path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

// A memory stream over text (kept alive by the caller).
inline MemorySourceStream memoryStream(const std::string& text) {
    return MemorySourceStream(text.data(), 0, static_cast<int64_t>(text.size()), nullptr);
}

} // namespace fonttest
