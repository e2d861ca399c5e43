// The program, run by tests as its users run it: through a POSIX shell, with
// its exit status and what it wrote.
#pragma once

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
