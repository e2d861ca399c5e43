// --script-server: each script asked for run in this process, one after
// another, each in a session of its own that loads the plugins anew and
// unloads them at its end; where a system has no fork, what saves the
// explorer a process for each run. Requests come on standard input, a line
// each, and answers go to what was standard output at the start:
//   ready                (the server is up)
//   run <TAB> SCRIPT <TAB> OUTPUT <TAB> ERRORS <TAB> VERDICT
//   started PID          (the run began; a run that ends the process, a
//                        crash, ends it with the run's own status)
//   ended STATUS         (its exit status)
// A run that leaves a thread of the plugin's behind ends the server after
// its answer: the next run must not meet it. The server ends at the end of
// its input.
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

#include "modes.h"
#include "options.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/run_verdict.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

#if defined(_WIN32)
int openFor(const std::string& file, bool write) {
    return ::_wopen(pathFromUtf8(file).wstring().c_str(),
                    write ? (_O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT)
                          : (_O_RDONLY | _O_BINARY | _O_NOINHERIT),
                    _S_IREAD | _S_IWRITE);
}
int readSome(int fd, char* into, unsigned size) {
    return ::_read(fd, into, size);
}
int writeSome(int fd, const char* from, unsigned size) {
    return ::_write(fd, from, size);
}
int duplicate(int fd) {
    return ::_dup(fd);
}
const char* const kNothing = "NUL";
#else
int openFor(const std::string& file, bool write) {
    return ::open(file.c_str(), write ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) : O_RDONLY,
                  0600);
}
int readSome(int fd, char* into, unsigned size) {
    return static_cast<int>(::read(fd, into, size));
}
int writeSome(int fd, const char* from, unsigned size) {
    return static_cast<int>(::write(fd, from, size));
}
int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}
const char* const kNothing = "/dev/null";
#endif

bool readLine(int channel, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        const int got = readSome(channel, &c, 1);
        if (got <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (c != '\r') {
            line += c;
        }
    }
}

bool writeAll(int channel, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const int wrote =
            writeSome(channel, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         from = tab + 1, tab = line.find('\t', from)) {
        parts.push_back(line.substr(from, tab - from));
    }
    parts.push_back(line.substr(from));
    return parts;
}

// `file` as the descriptor `target` (and, on Windows, as the system's
// handle of it, which a plugin's own writes and the crash report use).
bool redirect(const std::string& file, int target, bool write) {
    const int fd = openFor(file, write);
    if (fd < 0) {
        return false;
    }
#if defined(_WIN32)
    const bool done = ::_dup2(fd, target) == 0;
    ::_close(fd);
    static constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    ::SetStdHandle(kHandles[target], reinterpret_cast<HANDLE>(::_get_osfhandle(target)));
#else
    const bool done = ::dup2(fd, target) == target;
    ::close(fd);
#endif
    return done;
}

// The threads of this process.
std::size_t threads() {
#if defined(_WIN32)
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
#else
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        ++count;
    }
    return count;
#endif
}

void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

} // namespace

int runScriptServer(const Options& options, const std::function<int(const Options&)>& run) {
    // The answers' own descriptor, and the requests': each run's standard
    // streams are its files, and its input nothing.
    const int answers = duplicate(1);
    const int requests = duplicate(0);
    if (answers < 0 || requests < 0 || !redirect(kNothing, 0, false)) {
        std::cerr << "tessary-sim: --script-server: its channel cannot be opened\n";
        return kExitFailed;
    }
    if (!writeAll(answers, "ready\n")) {
        return kExitFailed;
    }
    const std::size_t ownThreads = threads();
    for (std::string line; readLine(requests, line);) {
        const std::vector<std::string> request = fields(line);
        if (request.size() != 5 || request[0] != "run") {
            std::cerr << "tessary-sim: --script-server: a request it cannot read\n";
            return kExitUsage;
        }
        flushAll();
        if (!redirect(request[2], 1, true) || !redirect(request[3], 2, true)) {
            return kExitFailed;
        }
        std::cout.clear();
        std::cerr.clear();
        if (!writeAll(answers, fmt::format("started {}\n", Platform::processNumber()))) {
            return kExitFailed;
        }
        int status = kExitFailed;
        if (Status opened = Verdict::open(request[4]); !opened) {
            std::cerr << "tessary-sim: --script-server: " << opened.error() << "\n";
        } else {
            Options once = options;
            once.scriptServer = false;
            once.trace = request[1];
            status = run(once);
            Verdict::finish(status);
            Verdict::close();
        }
        flushAll();
        // A thread of the plugin's still running would be in the next run.
        const bool leftBehind = threads() > ownThreads;
        if (!writeAll(answers, fmt::format("ended {}\n", status)) || leftBehind) {
            break;
        }
    }
    return kExitOk;
}

} // namespace Tessary::Host
