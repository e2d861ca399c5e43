// The interactive console on a terminal: line editing, completion, errors that
// do not end it, history kept between sessions.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace {

// tessary-sim on a pseudo-terminal, as a person at a terminal runs it.
class Terminal {
public:
    explicit Terminal(const std::filesystem::path& home) {
        child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("TERM", "dumb", 1);
            const std::string program = std::string(SKYVANE_BIN_DIR) + "/tessary-sim";
            ::execl(program.c_str(), program.c_str(), "--no-config", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        ::close(master_);
    }

    void send(const std::string& text) {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Reads until `text` has appeared since the last wait, for at most 10 s.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen_.find(text, from_) == std::string::npos) {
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
            if (got <= 0) {
                return seen_.find(text, from_) != std::string::npos;
            }
            seen_.append(buffer, static_cast<std::size_t>(got));
        }
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }

    int exitStatus() {
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& seen() const { return seen_; }

private:
    int master_ = -1;
    pid_t child_ = -1;
    std::string seen_;
    std::size_t from_ = 0;
};

} // namespace

TEST(InteractiveConsole, EditsCompletesReportsAndRemembers) {
    const auto& home = skyvane::test::scratchFolder();
    {
        Terminal terminal(home);
        ASSERT_TRUE(terminal.waitFor("] ")) << terminal.seen();
        terminal.send("skyvane_fontsize 33\n");
        ASSERT_TRUE(terminal.waitFor("cvar skyvane_fontsize \"20\" -> \"33\"")) << terminal.seen();
        terminal.send("bogus\n");
        ASSERT_TRUE(terminal.waitFor("error: unknown command or variable \"bogus\""))
            << terminal.seen();
        // Tab completes the variable's name; the console goes on after the error.
        terminal.send("skyvane_fonts\t\n");
        ASSERT_TRUE(terminal.waitFor("console skyvane_fontsize \"33\"  # Change fontsize (1-100)."))
            << terminal.seen();
        terminal.send("frame 3\n");
        terminal.send("quit\n");
        EXPECT_EQ(terminal.exitStatus(), 0) << terminal.seen();
        // Frames are not echoed on a terminal: their canvas calls would drown it.
        EXPECT_EQ(terminal.seen().find("canvas GetSize"), std::string::npos);
    }
    std::ifstream history(home / ".tessary_sim_history");
    const std::string saved((std::istreambuf_iterator<char>(history)), {});
    // The line editor keeps its history with blanks written \040.
    EXPECT_NE(saved.find("skyvane_fontsize\\04033"), std::string::npos) << saved;
}
