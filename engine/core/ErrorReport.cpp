/*
 * Sends each report to stderr, to one process-wide hook, or to both, and returns before formatting
 * when neither wants it. An ErrorCapture installs itself as the hook and remembers the hook and
 * capture it replaced, so captures nest like a stack and must end in the reverse order of their
 * creation.
 */
#include "engine/core/ErrorReport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/ByteString.h"

static std::atomic<ErrorHook> errorHook{nullptr};
static std::atomic<bool> quietFlag{false};
static ErrorCapture* activeCapture = nullptr;

// The environment is read once, at the first report; changing the variable later has no effect.
static bool printRequested() {
    static const bool requested = [] {
        const char* value = std::getenv("QUILLMARK_ERRORS");
        return value && std::strcmp(value, "1") == 0;
    }();
    return requested;
}

void setErrorQuiet(bool quiet) { quietFlag.store(quiet, std::memory_order_relaxed); }
bool errorQuiet() { return quietFlag.load(std::memory_order_relaxed); }

ErrorHook setErrorHook(ErrorHook hook) { return errorHook.exchange(hook); }

void reportError(int64_t position, const char* format, ...) {
    ErrorHook hook = errorHook.load(std::memory_order_acquire);
    bool print = printRequested() && !errorQuiet();
    if (!hook && !print) return;
    ByteString message;
    va_list args;
    va_start(args, format);
    message.appendFormattedV(format, args);
    va_end(args);
    if (print) std::fprintf(stderr, "Error (%lld): %s\n", static_cast<long long>(position), message.cString());
    if (hook) hook(position, message.cString());
}

ErrorCapture::ErrorCapture() : previousHook(nullptr), previousCapture(activeCapture) {
    // Set before the hook is installed, so that collect() finds this capture from the first report
    // on.
    activeCapture = this;
    previousHook = setErrorHook(&ErrorCapture::collect);
}

ErrorCapture::~ErrorCapture() {
    setErrorHook(previousHook);
    activeCapture = previousCapture;
}

void ErrorCapture::collect(int64_t position, const char* message) {
    if (!activeCapture) return;
    activeCapture->collected.emplace_back(message);
    activeCapture->collectedPositions.push_back(position);
}
