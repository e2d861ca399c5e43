// The program, run by tests.
#include "support/program.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/files.h"

namespace skyvane::test {

const std::string& programPath() {
    static const std::string path = std::string(SKYVANE_BIN_DIR) + "/tessary-sim";
    return path;
}

// The decoded value is the shell's own exit code, so a command that ends with exit 3 gives 3
// rather than the raw wait status.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

namespace {

// The end of a long text, where a failure's reason is.
std::string lastPart(const std::string& text) {
    // The limit counts bytes: a text of 6500 gives a note of 500 bytes left out, then its last
    // 6000.
    constexpr std::size_t kShown = 6000;
    if (text.size() <= kShown) {
        return text;
    }
    return "[... " + std::to_string(text.size() - kShown) + " bytes before ...]\n" +
           text.substr(text.size() - kShown);
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << "exit status " << outcome.status << "\n";
    if (!outcome.out.empty()) {
        out << "--- standard output ---\n" << lastPart(outcome.out) << "\n";
    }
    if (!outcome.err.empty()) {
        out << "--- standard error ---\n" << lastPart(outcome.err) << "\n";
    }
    return out;
}

Outcome runCommand(const std::string& command) {
    // Numbers each call's pair of files, so calls from several threads do not overwrite each
    // other's output.
    static std::atomic<int> runs{0};
    const std::string tag = std::to_string(++runs);
    const auto out = scratchFile("command-" + tag + ".out");
    const auto err = scratchFile("command-" + tag + ".err");
    Outcome outcome;
    // The braces make the redirects cover the whole command, even several joined by semicolons.
    // The newline ends its last line, so the shell sees the closing brace as a word of its own.
    outcome.status = shell("{ " + command + "\n} > " + out.string() + " 2> " + err.string());
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
}

#if !defined(_WIN32)
// Polls the child without blocking until `reached` holds, signals it once, then blocks in waitpid.
// A child that ends first is not signalled, and its own status is returned.
int signalledWhen(const std::string& command, int signal, const std::function<bool()>& reached) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    bool sent = false;
    while (::waitpid(child, &status, sent ? 0 : WNOHANG) == 0) {
        if (reached()) {
            ::kill(child, signal);
            // From here waitpid gets no WNOHANG, so `reached` is not asked again and no second
            // signal is sent.
            sent = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A child ended by signal 2 gives 130, the shell's own convention.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing the quotes, adding an escaped one and opening them again: it's becomes 'it'\''s'. An
// empty text becomes '', still one word.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Quoting hands the whole command to the script as a single argument.
std::string onVirtualDisplay(const std::string& command) {
    return std::string(SKYVANE_SOURCE_DIR) + "/tests/support/virtual-display.sh " +
           shellQuoted(command);
}

// `arguments` and `outFile` go into the command unquoted, so a caller quotes words with blanks or
// special characters, as with shellQuoted.
Outcome runProgram(const std::string& arguments, const std::string& outFile, bool noConfig) {
    static std::atomic<int> runs{0};
    const std::string tag = std::to_string(++runs);
    const auto out = scratchFile("program-" + tag + ".out");
    const auto err = scratchFile("program-" + tag + ".err");
    const std::string command = programPath() + (noConfig ? " --no-config " : " ") + arguments +
                                " > " + (outFile.empty() ? out.string() : outFile) + " 2> " +
                                err.string();
    Outcome outcome;
    outcome.status = shell(command);
    // Output sent to the caller's file is not read back, so `out` stays empty then.
    outcome.out = outFile.empty() ? readFile(out) : std::string();
    outcome.err = readFile(err);
    return outcome;
}

// Changes this process's environment, which programs started afterwards inherit; one already
// running is unaffected.
PlantedFault::PlantedFault(const std::string& fault) {
#if defined(_WIN32)
    ::_putenv_s("FAULTY_PLUGIN", fault.c_str());
#else
    ::setenv("FAULTY_PLUGIN", fault.c_str(), 1);
#endif
}

// Removes the variable instead of restoring an earlier value, so of two overlapping objects the
// first to end clears it for both.
PlantedFault::~PlantedFault() {
#if defined(_WIN32)
    ::_putenv_s("FAULTY_PLUGIN", "");
#else
    ::unsetenv("FAULTY_PLUGIN");
#endif
}

} // namespace skyvane::test
