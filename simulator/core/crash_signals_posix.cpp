// Fatal signals on POSIX: a handler on a stack of its own, and what it may
// call (writes and an exit that allocate and lock nothing).
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "tessary_sim/platform.h"

namespace Tessary::Host::Platform {

namespace {

FatalSignalHandler fatalHandler = nullptr;

void onSignal(int signal, siginfo_t* /*info*/, void* /*context*/) {
    // The disposition is the default again (SA_RESETHAND): when the handler
    // declines, the signal is raised again and does what it would have done.
    if (fatalHandler != nullptr && fatalHandler(signal)) {
        return;
    }
    ::raise(signal);
}

} // namespace

void onFatalSignal(FatalSignalHandler handler) {
    fatalHandler = handler;
    // A stack of its own, for a fault that is a stack overflow: mapped, not
    // allocated, so that its pages cost nothing until a signal uses them.
    static const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    static void* const stack =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t alternate{};
        alternate.ss_sp = stack;
        alternate.ss_size = size;
        ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

const char* signalName(int signal) noexcept {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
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
    while (!text.empty()) {
        const ssize_t written = ::write(2, text.data(), text.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void exitNow(int status) noexcept {
    ::_exit(status);
}

} // namespace Tessary::Host::Platform
