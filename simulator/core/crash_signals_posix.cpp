// Fatal signals on POSIX: a handler on a stack of its own, and what it may
// call (writes and an exit that allocate and lock nothing).
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "tessary_sim/platform.h"

namespace Tessary::Host::Platform {

namespace {

FatalSignalHandler fatalHandler = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// How near a faulting address lies to the stack pointer when the fault is
// the stack's end: a call or a frame's first write just past it.
constexpr std::uintptr_t kStackReach = 64 * 1024;

void onSignal(int signal, siginfo_t* info, void* context) {
    FatalFault fault;
    fault.signal = signal;
    if (signal == SIGSEGV || signal == SIGBUS) {
        fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        fault.addressKnown = true;
    }
#if defined(__x86_64__)
    const auto& registers = static_cast<const ucontext_t*>(context)->uc_mcontext;
    fault.instruction = static_cast<std::uintptr_t>(registers.gregs[REG_RIP]);
    const auto stack = static_cast<std::uintptr_t>(registers.gregs[REG_RSP]);
    // Not a jump to where nothing is mapped, which may lie next to a stack.
    fault.stackOverflow = signal == SIGSEGV && fault.address != fault.instruction &&
                          fault.address + kStackReach >= stack &&
                          fault.address <= stack + kStackReach;
#else
    static_cast<void>(context);
#endif
    if (fatalHandler != nullptr && fatalHandler(fault)) {
        return;
    }
    // Declined: the signal does what it would have done.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The signal that halts a thread, and whether the halted one has stopped.
const int kHaltSignal = SIGRTMIN;
std::atomic<bool> halted{false};

void onHalt(int /*signal*/) {
    halted.store(true);
    for (;;) {
        ::pause();
    }
}

} // namespace

void onFatalSignal(FatalSignalHandler handler) {
    fatalHandler = handler;
    // The unwinder is loaded now, not in the handler, where loading it would
    // allocate.
    void* warm[1];
    ::backtrace(warm, 1);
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
    // The handler stays for a fault on another thread while one is said; the
    // handler itself ends the process at a second fault of its own thread.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    struct sigaction halt {};
    halt.sa_handler = onHalt;
    sigfillset(&halt.sa_mask);
    ::sigaction(kHaltSignal, &halt, nullptr);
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
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a fatal signal";
    }
}

namespace {

void writeNow(int descriptor, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

void writeErrorNow(std::string_view text) noexcept {
    writeNow(2, text);
}

void writeOutputNow(std::string_view text) noexcept {
    writeNow(1, text);
}

const char* takeBackFatalSignals() noexcept {
    if (fatalHandler == nullptr) {
        return nullptr;
    }
    const char* taken = nullptr;
    for (const int signal : kFatalSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 ||
            ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == onSignal)) {
            continue;
        }
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        taken = taken != nullptr ? taken : signalName(signal);
    }
    return taken;
}

namespace {

ExitHandler exitHandler = nullptr;

void onProcessExit(int status, void* /*unused*/) {
    if (exitHandler != nullptr) {
        exitHandler(status);
    }
}

} // namespace

void onExit(ExitHandler handler) {
    exitHandler = handler;
    ::on_exit(onProcessExit, nullptr);
}

void endAfterGraphics(int /*status*/) noexcept {
    // The driver shut down with the window (its threads waited for): the
    // program ends as any other, its leak check included.
}

std::size_t callers(std::uintptr_t* addresses, std::size_t most) noexcept {
    constexpr int kMost = 64;
    void* frames[kMost];
    const int found = ::backtrace(frames, std::min<int>(kMost, static_cast<int>(most)));
    for (int i = 0; i < found; ++i) {
        addresses[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
    }
    return found > 0 ? static_cast<std::size_t>(found) : 0;
}

std::size_t moduleOf(std::uintptr_t address, char* name, std::size_t size,
                     std::uintptr_t& start) noexcept {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) {
        return 0;
    }
    const char* file = std::strrchr(info.dli_fname, '/');
    file = file != nullptr ? file + 1 : info.dli_fname;
    const std::size_t length = std::min(std::strlen(file), size);
    std::memcpy(name, file, length);
    start = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return length;
}

std::uintptr_t threadNumber() noexcept {
    return static_cast<std::uintptr_t>(::pthread_self());
}

void flushStandardOutputNow() noexcept {
    ::fflush_unlocked(stdout);
}

void haltThread(std::uintptr_t number) noexcept {
    if (::pthread_kill(static_cast<pthread_t>(number), kHaltSignal) != 0) {
        return;
    }
    // A thread stops within a scheduling round; one that has the signal
    // blocked never does, and is let be after a second.
    const timespec pause{0, 1000 * 1000};
    for (int waited = 0; waited < 1000 && !halted.load(); ++waited) {
        ::nanosleep(&pause, nullptr);
    }
}

void removeNow(const char* path) noexcept {
    if (::unlink(path) != 0) {
        ::rmdir(path);
    }
}

std::uint64_t processNumber() {
    return static_cast<std::uint64_t>(::getpid());
}

bool processRuns(std::uint64_t number) {
    return ::kill(static_cast<pid_t>(number), 0) == 0 || errno != ESRCH;
}

std::size_t threadCount() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        ++count;
    }
    return count;
}

void waitForEver() noexcept {
    for (;;) {
        ::pause();
    }
}

void exitNow(int status) noexcept {
    ::_exit(status);
}

} // namespace Tessary::Host::Platform
