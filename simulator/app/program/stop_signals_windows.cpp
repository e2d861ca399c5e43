// Ctrl+C, Ctrl+Break and the console window closing, turned into an orderly
// stop on Windows: the handler only records it, as the POSIX handlers do.
#include <windows.h>

#include "stop_signals.h"

namespace Tessary::Host {

volatile std::sig_atomic_t stopSignal = 0;

namespace {

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopSignal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    return TRUE;
}

} // namespace

void installStopSignals() {
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int stopSignalDescriptor() {
    return -1;
}

void drainStopSignalDescriptor() {}

} // namespace Tessary::Host
