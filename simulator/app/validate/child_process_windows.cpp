// Child processes with CreateProcessW.
#include <windows.h>

#include <chrono>

#include <fmt/format.h>

#include "child_process.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it has
// blanks or quotes, backslashes doubled before a quote.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto at = argument.begin();; ++at) {
        std::size_t backslashes = 0;
        while (at != argument.end() && *at == L'\\') {
            ++at;
            ++backslashes;
        }
        if (at == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*at == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *at;
    }
    line += L'"';
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

HANDLE openInherited(const std::filesystem::path& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A job for one child: closed when the child is done, or with this process
// however it ends, it ends the child and all it started.
HANDLE childJob() {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    return job;
}

} // namespace

std::wstring commandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
    std::wstring line;
    appendArgument(line, program.wstring());
    for (const std::string& argument : arguments) {
        appendArgument(line, pathFromUtf8(argument).wstring());
    }
    return line;
}

void adoptOrphans() noexcept {
    // Each child's job holds what it starts (childJob).
}

void endLeftovers() noexcept {
    // Each child's job ended what it started as the child ended.
}

Result<ChildEnd> runChild(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& output, const std::filesystem::path& errors,
                          double limitSeconds, std::uintmax_t mostBytes,
                          const volatile std::sig_atomic_t* stop) {
    std::wstring line = commandLine(program, arguments);
    const Handle input(openInherited(L"NUL", false));
    const Handle out(openInherited(output, true));
    const Handle err(openInherited(errors, true));
    if (!input.valid() || !out.valid() || !err.valid()) {
        return fail(fmt::format("cannot run {}: its output files cannot be made", utf8(program)));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    const auto start = std::chrono::steady_clock::now();
    if (::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) == 0) {
        return fail(fmt::format("cannot run {}: error {}", utf8(program), ::GetLastError()));
    }
    const Handle child(process.hProcess);
    const Handle thread(process.hThread);
    // In a job of its own before it runs a line: the job's end is theirs.
    const Handle job(childJob());
    if (job.valid()) {
        ::AssignProcessToJobObject(job.get(), child.get());
    }
    ::ResumeThread(thread.get());
    ChildEnd end;
    // In slices, so that a stop signal ends the child at once.
    constexpr DWORD kSlice = 50;
    while (::WaitForSingleObject(child.get(), kSlice) == WAIT_TIMEOUT) {
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
        end.stopped = *stop != 0;
        end.killed = !end.stopped && ran.count() > limitSeconds;
        end.flooded = !end.stopped && !end.killed && grownPast(output, errors, mostBytes);
        if (end.stopped || end.killed || end.flooded) {
            ::TerminateProcess(child.get(), kExitKilled);
            ::WaitForSingleObject(child.get(), INFINITE);
            break;
        }
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child.get(), &code);
    end.status = static_cast<int>(code);
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return end;
}

} // namespace Tessary::Host
