// The runs of a job on Windows, which has no fork: a script server
// (tessary-sim --script-server) runs one script after another, each in a
// session of its own that loads the plugin anew, in a job object that ends
// what it starts. A run that crashes ends the server with the run's own
// status, and the next run starts another. A run that leaves a process of
// its own behind has the server ended, so that the next one does not meet
// it. A finding is run once more as a process of its own, as its replay
// will be.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "child_process.h"
#include "explore_runner.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The seconds a server has to start and say it is ready.
constexpr double kLoadSeconds = 60;

// Handles made inheritable for one launch at a time: another job's server,
// started at the same moment, must not hold this one's pipes.
std::mutex launching;

void closeHandle(HANDLE& handle) noexcept {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
    }
    handle = nullptr;
}

class ServerRunner final : public ExploreRunner {
public:
    ServerRunner(const ChildSetup& setup, fs::path folder, std::unique_ptr<CoverageMap> map)
        : ExploreRunner(setup, std::move(folder), std::move(map)) {}
    ~ServerRunner() override { stop(); }
    ServerRunner(const ServerRunner&) = delete;
    ServerRunner& operator=(const ServerRunner&) = delete;

    Status launch() override;
    Outcome run(const std::vector<std::string>& lines) override;
    bool forks() const noexcept override { return false; }

private:
    void stop() noexcept;
    void kill() noexcept;
    void readAnswers(HANDLE from);
    // A line from the server within `seconds`; none at its end or past them.
    std::optional<std::string> readLine(double seconds);
    bool send(const std::string& text);
    Outcome ended(const RunFiles& files, Clock::time_point start);

    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE requests_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable said_;
    std::string pending_; // what the server wrote, not read yet
    bool over_ = false;   // its answers ended
};

Status ServerRunner::launch() {
    std::vector<std::string> arguments = hostArguments();
    arguments.emplace_back("--script-server");
    std::wstring line = commandLine(setup_.program, arguments);
    SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE requestsRead = nullptr;
    HANDLE answersRead = nullptr;
    HANDLE answersWrite = nullptr;
    if (::CreatePipe(&requestsRead, &requests_, &plain, 0) == 0 ||
        ::CreatePipe(&answersRead, &answersWrite, &plain, 0) == 0) {
        closeHandle(requestsRead);
        closeHandle(requests_);
        return fail(fmt::format("cannot start a script server: error {}", ::GetLastError()));
    }
    HANDLE errors = ::CreateFileW(file(".server-err").wstring().c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &plain, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    if (job_ != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    PROCESS_INFORMATION started{};
    BOOL made = FALSE;
    {
        const std::lock_guard<std::mutex> lock(launching);
        for (HANDLE handle : {requestsRead, answersWrite, errors}) {
            ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = requestsRead;
        startup.hStdOutput = answersWrite;
        startup.hStdError = errors;
        made = ::CreateProcessW(setup_.program.wstring().c_str(), line.data(), nullptr, nullptr,
                                TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
        for (HANDLE handle : {requestsRead, answersWrite, errors}) {
            ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
        }
    }
    const DWORD why = ::GetLastError();
    closeHandle(requestsRead);
    closeHandle(answersWrite);
    closeHandle(errors);
    if (made == 0) {
        closeHandle(answersRead);
        closeHandle(requests_);
        closeHandle(job_);
        return fail(fmt::format("cannot run {}: error {}", utf8(setup_.program), why));
    }
    process_ = started.hProcess;
    if (job_ != nullptr) {
        ::AssignProcessToJobObject(job_, process_);
    }
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.clear();
        over_ = false;
    }
    reader_ = std::thread([this, answersRead] { readAnswers(answersRead); });
    if (readLine(kLoadSeconds) != "ready") {
        stop();
        Result<std::string> said = readFileWhole(file(".server-err"), std::uintmax_t{1} << 20U);
        std::string text = said ? *said : std::string();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return fail(text.empty() ? std::string("the plugin's script server did not start")
                                 : text.substr(text.rfind('\n') + 1));
    }
    return {};
}

void ServerRunner::readAnswers(HANDLE from) {
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.append(buffer, got);
        said_.notify_all();
    }
    ::CloseHandle(from);
    const std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
    said_.notify_all();
}

std::optional<std::string> ServerRunner::readLine(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(seconds));
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (over_ || stopSignal != 0 || Clock::now() >= until) {
            return std::nullopt;
        }
        said_.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(50)));
    }
}

bool ServerRunner::send(const std::string& text) {
    DWORD wrote = 0;
    return requests_ != nullptr &&
           ::WriteFile(requests_, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) !=
               0 &&
           wrote == text.size();
}

void ServerRunner::kill() noexcept {
    if (job_ != nullptr) {
        ::TerminateJobObject(job_, kExitKilled);
    }
    if (process_ != nullptr) {
        ::TerminateProcess(process_, kExitKilled);
        ::WaitForSingleObject(process_, INFINITE);
    }
}

void ServerRunner::stop() noexcept {
    // The end of its requests ends it; one that does not go is ended.
    closeHandle(requests_);
    if (process_ != nullptr && ::WaitForSingleObject(process_, 2000) != WAIT_OBJECT_0) {
        kill();
    }
    if (job_ != nullptr) {
        ::TerminateJobObject(job_, kExitKilled); // what its runs left
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    closeHandle(process_);
    closeHandle(job_);
}

Outcome ServerRunner::run(const std::vector<std::string>& lines) {
    Outcome refused;
    if (!writeScript(lines, refused)) {
        return refused;
    }
    const RunFiles files = runFiles();
    map_->clearCounters();
    const std::string request =
        fmt::format("run\t{}\t{}\t{}\t{}\n", shownPath(file(".sim")), shownPath(files.output),
                    shownPath(files.errors), shownPath(files.verdict));
    // A server that ended after the last run (a thread left behind) is
    // started again, once.
    for (int tries = 0; tries < 2; ++tries) {
        if (process_ == nullptr) {
            if (Status started = launch(); !started) {
                return readOutcome(fail(started.error()), files, runLimit(), setup_.mostOutput);
            }
        }
        const Clock::time_point start = Clock::now();
        const std::optional<std::string> started = send(request) ? readLine(10) : std::nullopt;
        if (started && started->rfind("started ", 0) == 0) {
            return ended(files, start);
        }
        stop();
    }
    return readOutcome(fail("the plugin's script server ended"), files, runLimit(),
                       setup_.mostOutput);
}

Outcome ServerRunner::ended(const RunFiles& files, Clock::time_point start) {
    ChildEnd end;
    std::optional<std::string> answer;
    for (;;) {
        answer = readLine(0.05);
        if (answer) {
            break;
        }
        const double ran = std::chrono::duration<double>(Clock::now() - start).count();
        const bool over = ran > runLimit();
        const bool flooded =
            !over && ran > 1 && grownPast(files.output, files.errors, setup_.mostOutput);
        if (over || flooded || stopSignal != 0) {
            end.killed = over;
            end.flooded = flooded;
            end.stopped = stopSignal != 0;
            kill();
            break;
        }
        if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
            answer = readLine(0.5); // its last words, if it said them
            break;
        }
    }
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (answer && answer->rfind("ended ", 0) == 0) {
        end.status = static_cast<int>(std::strtol(answer->c_str() + 6, nullptr, 10));
        // What the run started that still runs would be in the next one.
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
        if (job_ != nullptr &&
            ::QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &counts,
                                        sizeof counts, nullptr) != 0 &&
            counts.ActiveProcesses > 1) {
            stop();
        }
    } else {
        // The run ended the server (a crash ends it with the run's status),
        // or it was ended here.
        DWORD code = kExitKilled;
        if (process_ != nullptr) {
            ::WaitForSingleObject(process_, INFINITE);
            ::GetExitCodeProcess(process_, &code);
        }
        end.status =
            end.killed || end.flooded || end.stopped ? kExitKilled : static_cast<int>(code);
        stop();
    }
    return readOutcome(end, files, runLimit(), setup_.mostOutput);
}

// A run as its own process, as a replay runs it.
} // namespace

std::unique_ptr<ExploreRunner> makeExploreRunner(const ChildSetup& setup, const fs::path& folder,
                                                 std::unique_ptr<CoverageMap> map) {
    return std::make_unique<ServerRunner>(setup, folder, std::move(map));
}

} // namespace Tessary::Host
