// The runs of a job through a fork server (tessary-sim --fork-server): the
// plugin loaded once, each run forked from it, asked for on a socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "child_process.h"
#include "explore_runner.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The seconds a server has to load the plugin and say it is ready.
constexpr double kLoadSeconds = 60;

class ForkServerRunner final : public ExploreRunner {
public:
    ForkServerRunner(const ChildSetup& setup, fs::path folder, std::unique_ptr<CoverageMap> map)
        : ExploreRunner(setup, std::move(folder), std::move(map)) {}
    ~ForkServerRunner() override { stop(); }
    ForkServerRunner(const ForkServerRunner&) = delete;
    ForkServerRunner& operator=(const ForkServerRunner&) = delete;

    Status launch() override;
    Outcome run(const std::vector<std::string>& lines) override;
    bool forks() const noexcept override { return !alone_; }

private:
    void stop() noexcept;
    // A line from the server within `seconds`; none at its end or past them.
    std::optional<std::string> readLine(double seconds);
    bool send(const std::string& text);

    int channel_ = -1;
    pid_t server_ = -1;
    std::string pending_;
    bool alone_ = false; // each run a process of its own: the load leaves threads
};

Status ForkServerRunner::launch() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return fail(fmt::format("cannot start a fork server: {}", std::strerror(errno)));
    }
    std::vector<std::string> words{setup_.program.string()};
    for (const std::string& word : hostArguments()) {
        words.push_back(word);
    }
    words.insert(words.end(), {"--fork-server", "3"});
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = childEnvironment();
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    const std::string out = file(".server-out").string();
    const std::string err = file(".server-err").string();
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    int spawned = 0;
    {
        // Kept for the job's life: an end of another run's leftovers leaves it.
        const std::unique_lock<std::mutex> held = lockChildren();
        spawned = ::posix_spawn(&server_, argv[0], &actions, &attributes, argv.data(),
                                environment.data());
        if (spawned == 0) {
            keepChild(server_, true, held);
        }
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    channel_ = ends[0];
    if (spawned != 0) {
        server_ = -1;
        return fail(fmt::format("cannot run {}: {}", utf8(setup_.program), std::strerror(spawned)));
    }
    const std::optional<std::string> ready = readLine(kLoadSeconds);
    if (ready && ready->rfind("threads ", 0) == 0) {
        stop(); // it ends by itself
        alone_ = true;
        note_ = fmt::format("the plugin's load leaves {} of its own running, which a run "
                            "forked from one load would not have: each run is a process of "
                            "its own",
                            ready->substr(8) == "1" ? std::string("a thread")
                                                    : ready->substr(8) + " threads");
        return {};
    }
    if (ready != "ready") {
        stop();
        Result<std::string> said = readFileWhole(err, std::uintmax_t{1} << 20U);
        std::string why = said ? *said : std::string();
        while (!why.empty() && why.back() == '\n') {
            why.pop_back();
        }
        return fail(why.empty() ? std::string("the plugin's fork server did not start")
                                : why.substr(why.rfind('\n') + 1));
    }
    return {};
}

void ForkServerRunner::stop() noexcept {
    if (channel_ >= 0) {
        ::close(channel_);
        channel_ = -1;
    }
    if (server_ > 0) {
        // It unloads the plugin at the channel's end; one that does not is killed.
        const Clock::time_point start = Clock::now();
        while (::waitpid(server_, nullptr, WNOHANG) == 0) {
            if (Clock::now() - start > std::chrono::seconds(2)) {
                ::kill(-server_, SIGKILL);
                ::waitpid(server_, nullptr, 0);
                break;
            }
            ::usleep(2000);
        }
        keepChild(server_, false, lockChildren());
        server_ = -1;
    }
}

std::optional<std::string> ForkServerRunner::readLine(double seconds) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const double left = seconds - std::chrono::duration<double>(Clock::now() - start).count();
        if (left <= 0 || stopSignal != 0) {
            return std::nullopt;
        }
        pollfd wait{channel_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, std::min(50, static_cast<int>(left * 1000) + 1));
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(channel_, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ForkServerRunner::send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote =
            ::send(channel_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

Outcome ForkServerRunner::run(const std::vector<std::string>& lines) {
    if (alone_) {
        return confirm(lines);
    }
    Outcome refused;
    if (!writeScript(lines, refused)) {
        return refused;
    }
    const RunFiles files = runFiles();
    map_->clearCounters();
    const Clock::time_point start = Clock::now();
    if (channel_ < 0) {
        if (Status started = launch(); !started || alone_) {
            if (alone_) {
                return confirm(lines);
            }
            return readOutcome(fail(started.error()), files, runLimit(), setup_.mostOutput);
        }
    }
    const std::string request =
        fmt::format("run\t{}\t{}\t{}\t{}\n", file(".sim").string(), files.output.string(),
                    files.errors.string(), files.verdict.string());
    std::optional<std::string> started = send(request) ? readLine(10) : std::nullopt;
    if (!started || started->rfind("started ", 0) != 0) {
        stop(); // started again at the next run
        return readOutcome(fail("the plugin's fork server ended"), files, runLimit(),
                           setup_.mostOutput);
    }
    const pid_t child = static_cast<pid_t>(std::strtol(started->c_str() + 8, nullptr, 10));
    ChildEnd end;
    std::optional<std::string> ended;
    for (;;) {
        ended = readLine(0.05);
        if (ended || channel_ < 0) {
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
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            ended = readLine(10);
            break;
        }
        if (::kill(server_, 0) != 0) {
            break; // the server went
        }
    }
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ended || ended->rfind("ended ", 0) != 0) {
        stop();
        return readOutcome(fail("the plugin's fork server ended"), files, runLimit(),
                           setup_.mostOutput);
    }
    end.status = static_cast<int>(std::strtol(ended->c_str() + 6, nullptr, 10));
    return readOutcome(end, files, runLimit(), setup_.mostOutput);
}

} // namespace

std::unique_ptr<ExploreRunner> makeExploreRunner(const ChildSetup& setup, const fs::path& folder,
                                                 std::unique_ptr<CoverageMap> map) {
    return std::make_unique<ForkServerRunner>(setup, folder, std::move(map));
}

} // namespace Tessary::Host
