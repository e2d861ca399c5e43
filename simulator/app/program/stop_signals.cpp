// SIGINT and SIGTERM, recorded for an orderly stop.
#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Tessary::Host {

volatile std::sig_atomic_t stopSignal = 0;

namespace {

int wakeUp[2] = {-1, -1};

void recordStopSignal(int signal) {
    const int saved = errno;
    stopSignal = signal;
    if (wakeUp[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
    }
    errno = saved;
}

} // namespace

void installStopSignals() {
    if (wakeUp[0] < 0 && ::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeUp[0] = wakeUp[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = recordStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a read waiting for input returns
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr); // the terminal went away
}

int stopSignalDescriptor() {
    return wakeUp[0];
}

void drainStopSignalDescriptor() {
    char bytes[64];
    while (wakeUp[0] >= 0 && ::read(wakeUp[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace Tessary::Host
