// Fatal signals on Windows, through the C runtime's signals, and what a
// handler may call.
#include <windows.h>
#include <io.h>
#include <tlhelp32.h>

#include <algorithm>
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
    // The C runtime has set the default action back before calling this; the
    // handler stays for a fault on another thread while one is said.
    std::signal(signal, onSignal);
    FatalFault fault;
    fault.signal = signal;
    // The C runtime keeps the exception it turned into this signal: where the
    // code ran, and what an access violation touched.
    const auto* pointers = static_cast<const EXCEPTION_POINTERS*>(_pxcptinfoptrs);
    if (signal != SIGABRT && pointers != nullptr && pointers->ExceptionRecord != nullptr) {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        fault.instruction = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
            fault.address = static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
            fault.addressKnown = true;
        }
        fault.stackOverflow = record.ExceptionCode == EXCEPTION_STACK_OVERFLOW;
    }
    if (fatalHandler != nullptr && fatalHandler(fault)) {
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void onFatalSignal(FatalSignalHandler handler) {
    fatalHandler = handler;
    for (const int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) {
        std::signal(signal, onSignal);
    }
}

const char* takeBackFatalSignals() noexcept {
    if (fatalHandler == nullptr) {
        return nullptr;
    }
    const char* taken = nullptr;
    for (const int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) {
        if (std::signal(signal, onSignal) != onSignal && taken == nullptr) {
            taken = signalName(signal);
        }
    }
    return taken;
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
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "a fatal signal";
    }
}

namespace {

void writeNow(DWORD which, std::string_view text) noexcept {
    const HANDLE handle = ::GetStdHandle(which);
    while (!text.empty()) {
        DWORD written = 0;
        if (::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ==
                0 ||
            written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

} // namespace

void writeErrorNow(std::string_view text) noexcept {
    writeNow(STD_ERROR_HANDLE, text);
}

void writeOutputNow(std::string_view text) noexcept {
    writeNow(STD_OUTPUT_HANDLE, text);
}

namespace {

ExitHandler exitHandler = nullptr;

void onProcessExit() {
    if (exitHandler != nullptr) {
        exitHandler(-1); // the C runtime does not tell exit's status
    }
}

} // namespace

void onExit(ExitHandler handler) {
    exitHandler = handler;
    std::atexit(onProcessExit);
}

void endAfterGraphics(int status) noexcept {
    // Under Wine a process whose last thread has ended has a second to end
    // on the system's side before the Wine server kills it (SIGKILL). That
    // side's end runs the graphics driver's own teardown (its rasterizer's
    // threads joined, its compiler's globals destroyed), which took longer
    // than the second on a loaded machine: the run ended with 137, its
    // outputs written. With every output flushed and closed, the process
    // ends at once, and nothing is left for that teardown to do.
    std::fflush(nullptr);
    exitNow(status);
}

std::size_t callers(std::uintptr_t* addresses, std::size_t most) noexcept {
    void* frames[62];
    const USHORT found =
        ::RtlCaptureStackBackTrace(0, static_cast<DWORD>(most < 62 ? most : 62), frames, nullptr);
    for (USHORT i = 0; i < found; ++i) {
        addresses[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
    }
    return found;
}

std::size_t moduleOf(std::uintptr_t address, char* name, std::size_t size,
                     std::uintptr_t& start) noexcept {
    HMODULE module = nullptr;
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(address), &module) == 0) {
        return 0;
    }
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 0;
    }
    const char* file = path + length;
    while (file > path && file[-1] != '\\' && file[-1] != '/') {
        --file;
    }
    const std::size_t kept = std::min<std::size_t>(path + length - file, size);
    std::memcpy(name, file, kept);
    start = reinterpret_cast<std::uintptr_t>(module);
    return kept;
}

std::uintptr_t threadNumber() noexcept {
    return ::GetCurrentThreadId();
}

void flushStandardOutputNow() noexcept {
    std::fflush(stdout);
}

void haltThread(std::uintptr_t number) noexcept {
    const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, static_cast<DWORD>(number));
    if (thread != nullptr) {
        ::SuspendThread(thread); // returns once the thread is suspended
        ::CloseHandle(thread);
    }
}

void removeNow(const char* /*path*/) noexcept {
    // A loaded library's file cannot be removed here; the next run sweeps it.
}

std::uint64_t processNumber() {
    return ::GetCurrentProcessId();
}

std::size_t threadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD own = ::GetCurrentProcessId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more != FALSE;
         more = ::Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == own ? 1 : 0;
    }
    ::CloseHandle(snapshot);
    return count;
}

bool processRuns(std::uint64_t number) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(number));
    if (process == nullptr) {
        return ::GetLastError() == ERROR_ACCESS_DENIED; // one of another user's
    }
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

void waitForEver() noexcept {
    for (;;) {
        ::Sleep(INFINITE);
    }
}

void exitNow(int status) noexcept {
    // Ended outright: the way out through the C runtime calls each DLL's
    // detach under the loader's lock, which a thread stopped in a plugin's
    // constructors (a hang as its library loads) holds for ever. What the
    // run wrote was flushed before.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::_exit(status);
}

} // namespace Tessary::Host::Platform
