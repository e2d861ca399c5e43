// Child processes with posix_spawn.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "child_process.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

extern char** environ;

namespace Tessary::Host {

namespace {

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// The children this process keeps across runs (a fork server, a run under
// way), which an end of leftovers leaves.
std::mutex keptMutex;
std::set<long> kept;

// This process's children as a walk of every process finds them: where the
// system lists no thread's children.
std::vector<long> childrenByWalk() {
    std::vector<long> children;
    const pid_t self = ::getpid();
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* stat = std::fopen(path, "r");
        if (stat == nullptr) {
            continue;
        }
        char text[512] = {};
        const std::size_t read = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        // "PID (NAME) STATE PPID ...": the name may hold anything.
        const char* close = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (read > 0 && close != nullptr &&
            std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
            children.push_back(pid);
        }
    }
    ::closedir(processes);
    return children;
}

// This process's children, ended ones not reaped yet among them: the ones it
// started and the orphans that came to it (adoptOrphans), as each of its
// threads' list of children gives them (a read a thread, where a walk of
// every process would read hundreds of files after each run).
std::vector<long> childrenNow() {
    std::vector<long> children;
    bool listed = false;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            char path[320];
            std::snprintf(path, sizeof path, "/proc/self/task/%.255s/children", entry->d_name);
            FILE* file = std::fopen(path, "r");
            if (file == nullptr) {
                continue; // a thread gone since, or a system without the lists
            }
            listed = true;
            for (long pid = 0; std::fscanf(file, "%ld", &pid) == 1;) {
                children.push_back(pid);
            }
            std::fclose(file);
        }
        ::closedir(tasks);
    }
    return listed ? children : childrenByWalk();
}

} // namespace

std::vector<std::string> childEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).rfind(std::string(Platform::kParentVariable) + "=", 0) !=
            0) {
            variables.emplace_back(*variable);
        }
    }
    variables.push_back(fmt::format("{}={}", Platform::kParentVariable, ::getpid()));
    return variables;
}

void endLeftovers() noexcept {
    const std::lock_guard<std::mutex> lock(keptMutex);
    for (int round = 0; round < 20; ++round) {
        bool left = false;
        for (const long child : childrenNow()) {
            if (kept.count(child) != 0) {
                continue;
            }
            ::kill(static_cast<pid_t>(child), SIGKILL);
            // Reaped by its number alone: a kept child's end is its owner's.
            left = ::waitpid(static_cast<pid_t>(child), nullptr, WNOHANG) == 0 || left;
        }
        if (!left) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::unique_lock<std::mutex> lockChildren() {
    return std::unique_lock<std::mutex>(keptMutex);
}

void keepChild(long pid, bool keep, const std::unique_lock<std::mutex>& /*held*/) {
    if (keep) {
        kept.insert(pid);
    } else {
        kept.erase(pid);
    }
}

void keepChildrenNow() {
    const std::lock_guard<std::mutex> lock(keptMutex);
    for (const long child : childrenNow()) {
        kept.insert(child);
    }
}

void adoptOrphans() noexcept {
#if defined(__linux__)
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

Result<ChildEnd> runChild(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& output, const std::filesystem::path& errors,
                          double limitSeconds, std::uintmax_t mostBytes,
                          const volatile std::sig_atomic_t* stop) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    SpawnActions actions;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC; // kept open across exec
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 1, output.c_str(), kCreate, 0644);
    ::posix_spawn_file_actions_addopen(actions.get(), 2, errors.c_str(), kCreate, 0644);
    // The child leads a process group of its own: a kill at the limit ends
    // whatever it started too.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> variables = childEnvironment();
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int spawned = 0;
    {
        // Kept while it runs: another thread's end of leftovers leaves it.
        const std::unique_lock<std::mutex> held = lockChildren();
        spawned = ::posix_spawn(&child, argv[0], actions.get(), &attributes, argv.data(),
                                environment.data());
        if (spawned == 0) {
            keepChild(child, true, held);
        }
    }
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return fail(fmt::format("cannot run {}: {}", utf8(program), std::strerror(spawned)));
    }
    ChildEnd end;
    int status = 0;
    for (auto wait = std::chrono::milliseconds(1);;) {
        // Seen ended but not reaped yet: while the child is a zombie its
        // number, and so its group's, is no one else's.
        siginfo_t ended{};
        const int seen =
            ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (seen == 0 && ended.si_pid == child) {
            break;
        }
        if (seen < 0 && errno != EINTR) {
            return fail(fmt::format("cannot wait for {}: {}", utf8(program), std::strerror(errno)));
        }
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
        if (!end.killed && !end.stopped && ran.count() > limitSeconds) {
            ::kill(-child, SIGKILL);
            end.killed = true;
        }
        // The child leads a group of its own, which a signal sent to the
        // terminal's group does not reach: it goes with the run.
        if (!end.killed && !end.stopped && *stop != 0) {
            ::kill(-child, SIGKILL);
            end.stopped = true;
        }
        if (!end.killed && !end.stopped && !end.flooded && grownPast(output, errors, mostBytes)) {
            ::kill(-child, SIGKILL);
            end.flooded = true;
        }
        std::this_thread::sleep_for(wait);
        wait = std::min(wait * 2, std::chrono::milliseconds(20));
    }
    ::kill(-child, SIGKILL); // what the child left running in its group
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    keepChild(child, false, lockChildren());
    endLeftovers(); // and what left the group

    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : kExitSignalBase + WTERMSIG(status);
    return end;
}

} // namespace Tessary::Host
