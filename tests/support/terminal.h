// The program on a pseudo-terminal, as a person at a terminal runs it: keys
// sent, output read until an expected text appears, signals, exit status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace skyvane::test {

// Why the user nobody could not run the program with `home` as its home
// (a parent folder of either that nobody may not enter, say); empty when it
// can, or when the tests do not run as root.
std::string unreachableForNobody(const std::filesystem::path& home);

class Terminal {
public:
    // Without a configuration file unless `config` names one; `config` may
    // also be other options, blank-separated, starting with "--". `asNobody`:
    // run by the user nobody when the test runs as root, for whom permission
    // bits hold. An empty `home` leaves HOME unset.
    explicit Terminal(const std::filesystem::path& home, const std::string& config = {},
                      bool asNobody = false);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void signal(int number);

    // Sends once the line editor reads keys one by one (the terminal out of
    // canonical mode): a Ctrl+C or Ctrl+D typed earlier reaches the
    // terminal's own line discipline instead, as it would for a person who
    // types before the prompt is up.
    void sendToEditor(const std::string& text);
    // Waits until the terminal is in canonical mode, as while a
    // command runs, or out of it, as while the editor reads.
    void waitForCanonical(bool canonical);
    void send(const std::string& text);
    // Reads until `text` has appeared since the last wait; false when the
    // program ends first or after a limit far above any step's need.
    bool waitFor(const std::string& text);
    // The program's exit status, once it ends; one still running far past
    // any need is killed.
    int exitStatus();

    const std::string& seen() const { return seen_; }

private:
    int master_ = -1;
    pid_t child_ = -1;
    std::string seen_;
    std::size_t from_ = 0;
};

} // namespace skyvane::test
