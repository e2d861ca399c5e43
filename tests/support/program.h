// The program, run by tests as its users run it: through a POSIX shell, with
// its exit status and what it wrote.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace skyvane::test {

// The program under test.
const std::string& programPath();

// Runs a shell command; its exit status, or -1 when a signal ended it.
int shell(const std::string& command);

struct Outcome {
    int status = -1;
    std::string out; // standard output, unless it went to a file of the caller's
    std::string err;
};

// A failing test's view of a run: its status and the end of what it wrote on
// each stream, so the message shows the program's own words.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// Runs a shell command; its status and both of its outputs.
Outcome runCommand(const std::string& command);

// Runs a shell command (its own redirects, `exec` before the program that is
// to take the signal) and sends it `signal` as soon as `reached` holds,
// asked again and again while it runs; then waits for its end. Its exit
// status, 128 + N when signal N ended it. The wait is for the event however
// slow the machine is; the test's own timeout bounds it.
int signalledWhen(const std::string& command, int signal, const std::function<bool()>& reached);

// A word the shell reads back as `text`.
std::string shellQuoted(const std::string& text);

// The shell command that runs `command` (itself a shell command) on a
// virtual X server of its own, 1280 x 800 at 24 bits.
std::string onVirtualDisplay(const std::string& command);

// Runs the program with `arguments` (shell words) and --no-config unless
// `config` is false; standard output goes to `outFile` when one is named.
Outcome runProgram(const std::string& arguments, const std::string& outFile = {},
                   bool noConfig = true);

// The fault fixture's planted fault (FAULTY_PLUGIN) for the programs run
// while the object lives, and none after.
class PlantedFault {
public:
    explicit PlantedFault(const std::string& fault);
    ~PlantedFault();
    PlantedFault(const PlantedFault&) = delete;
    PlantedFault& operator=(const PlantedFault&) = delete;
};

} // namespace skyvane::test
