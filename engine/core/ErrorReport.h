#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reports a problem in the input at a byte position (or -1). Normal runs print nothing and do not format
// the message; with QUILLMARK_ERRORS=1 in the environment (and the quiet flag off) it goes to stderr as
// "Error (POS): MESSAGE". The format uses the directives of ByteString::appendFormatted.
void reportError(int64_t position, const char* format, ...);

// The settings' quiet flag.
void setErrorQuiet(bool quiet);
bool errorQuiet();

// A hook receives every report, formatted. Returns the previous hook.
using ErrorHook = void (*)(int64_t position, const char* message);
ErrorHook setErrorHook(ErrorHook hook);

// Collects the reports made during its lifetime (for tests); restores the previous hook on destruction.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    const std::vector<std::string>& messages() const { return collected; }
    const std::vector<int64_t>& positions() const { return collectedPositions; }
    size_t count() const { return collected.size(); }
    void clear() {
        collected.clear();
        collectedPositions.clear();
    }

private:
    static void collect(int64_t position, const char* message);

    std::vector<std::string> collected;
    std::vector<int64_t> collectedPositions;
    ErrorHook previousHook;
    ErrorCapture* previousCapture;
};
