// The program on a pseudo-terminal.
#include "support/terminal.h"

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/program.h"

namespace skyvane::test {

namespace {

// How long a wait may last before the test gives up: far above what any
// step needs on a loaded machine. A wait ends at its event, never at this.
constexpr std::chrono::seconds kPatience{120};

// Whether the child has ended, without reaping it.
bool ended(pid_t child) {
    // With WNOHANG, waitid also returns 0 when the child is still running, leaving si_pid at its
    // initial 0; comparing the ID tells the cases apart. WNOWAIT leaves the status to be collected
    // by exitStatus or the destructor.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

constexpr uid_t kNobody = 65534;

} // namespace

// Tries the access in a forked child, because a process that has given up root this way cannot
// take it back. The child's exit status carries the answer.
std::string unreachableForNobody(const std::filesystem::path& home) {
    if (::getuid() != 0) {
        return {};
    }
    const std::string program = programPath();
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go before the user: once setuid has dropped root, the process may no longer
        // change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(1);
        }
        if (::access(program.c_str(), X_OK) != 0) {
            ::_exit(2);
        }
        ::_exit(::access(home.c_str(), W_OK | X_OK) != 0 ? 3 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "a child to check what nobody may reach could not be run";
    }
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 1:
        return "the tests cannot become the user nobody";
    case 2:
        return "the user nobody cannot run " + program + " (a parent folder is closed to it)";
    default:
        return "the user nobody cannot write in " + home.string() +
               " (a parent folder is closed to it)";
    }
}

Terminal::Terminal(const std::filesystem::path& home, const std::string& config, bool asNobody) {
    // The child gets the terminal as its standard streams and controlling terminal; the parent
    // keeps the master end, to type on and read from.
    child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
        // A test not running as root skips the switch and runs the program as its own user.
        if (asNobody && ::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(126);
        }
        if (home.empty()) {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", home.c_str(), 1);
        }
        ::setenv("TERM", "dumb", 1);
        const std::string& program = programPath();
        if (config.rfind("--", 0) == 0) { // other options, blank-separated
            std::vector<char*> arguments{const_cast<char*>(program.c_str()),
                                         const_cast<char*>("--no-config")};
            // strtok writes terminators into the text it splits, so it works on a copy.
            // `arguments` points into that copy, which must live until execv. Words split at
            // blanks only; quotes have no effect.
            std::string words = config;
            for (char* word = std::strtok(words.data(), " "); word != nullptr;
                 word = std::strtok(nullptr, " ")) {
                arguments.push_back(word);
            }
            arguments.push_back(nullptr);
            ::execv(program.c_str(), arguments.data());
        } else if (config.empty()) {
            ::execl(program.c_str(), program.c_str(), "--no-config", static_cast<char*>(nullptr));
        } else {
            ::execl(program.c_str(), program.c_str(), "--config", config.c_str(),
                    static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
}

void Terminal::signal(int number) {
    ::kill(child_, number);
}

Terminal::~Terminal() {
    // After exitStatus has collected the child, `child_` is -1, which kill would take as every
    // process it may signal. Otherwise the child is killed and reaped, leaving no zombie.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ::close(master_);
}

void Terminal::sendToEditor(const std::string& text) {
    waitForCanonical(false);
    send(text);
}

// Polls the terminal's settings through the master end. It returns no result: the wait also ends
// when the child has ended, the settings cannot be read or the deadline passes.
void Terminal::waitForCanonical(bool canonical) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    termios mode{};
    while (::tcgetattr(master_, &mode) == 0 && ((mode.c_lflag & ICANON) != 0) != canonical &&
           !ended(child_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Terminal::send(const std::string& text) {
    // A short write fails the test too. The assertion leaves only this function, so the caller
    // goes on.
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The search starts at `from_`, just past the previous match, so one appearance does not satisfy
// two waits. With "> a", a newline and "> " seen, two waits for "> " match at 0 and 4, moving
// `from_` to 2 and then 6. Text already read is found without reading again.
bool Terminal::waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (seen_.find(text, from_) == std::string::npos) {
        // Recomputed on each round, so output that keeps arriving without the text cannot extend
        // the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        // Reading the master end fails on Linux once the program's side is closed, so an error
        // counts as the end of output, like 0.
        if (got <= 0) {
            return seen_.find(text, from_) != std::string::npos;
        }
        seen_.append(buffer, static_cast<std::size_t>(got));
    }
    from_ = seen_.find(text, from_) + text.size();
    return true;
}

int Terminal::exitStatus() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool killed = false;
    while (::waitpid(child_, &status, WNOHANG) == 0) {
        if (!killed && std::chrono::steady_clock::now() >= deadline) {
            ::kill(child_, SIGKILL);
            // The kill is sent once; the loop goes on until waitpid collects the child.
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The process ID may be reused once the child is reaped, so it is forgotten here.
    child_ = -1;
    // Death by a signal gives a value below -100, such as -109 for signal 9, which no exit status
    // of 0 to 255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
}

} // namespace skyvane::test
