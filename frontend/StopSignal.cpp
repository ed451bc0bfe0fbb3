/*
 * Keeps the latest stop signal in a flag that ordinary code polls.
 */
#include "frontend/StopSignal.h"

#include <csignal>

namespace {

volatile sig_atomic_t received = 0;

void noteSignal(int signal) { received = signal; }

}  // namespace

void catchStopSignals() {
    struct sigaction action {};
    // Without SA_RESTART, a blocking call can return EINTR when a signal arrives.
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return received; }
