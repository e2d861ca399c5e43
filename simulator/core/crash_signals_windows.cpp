// Fatal signals on Windows, through the C runtime's signals, and what a
// handler may call.
#include <windows.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tessary_sim/platform.h"

namespace Tessary::Host::Platform {

namespace {

FatalSignalHandler fatalHandler = nullptr;

void onSignal(int signal) {
    // The C runtime has set the default action back before calling this.
    if (fatalHandler != nullptr && fatalHandler(signal)) {
        return;
    }
    std::raise(signal);
}

} // namespace

void onFatalSignal(FatalSignalHandler handler) {
    fatalHandler = handler;
    for (const int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) {
        std::signal(signal, onSignal);
    }
}

const char* signalName(int signal) noexcept {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "a fatal signal";
    }
}

void writeErrorNow(std::string_view text) noexcept {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    while (!text.empty()) {
        DWORD written = 0;
        if (::WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ==
                0 ||
            written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

void exitNow(int status) noexcept {
    ::_exit(status);
}

} // namespace Tessary::Host::Platform
