// The program, run by tests.
#include "support/program.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "support/files.h"

namespace skyvane::test {

const std::string& programPath() {
    static const std::string path = std::string(SKYVANE_BIN_DIR) + "/tessary-sim";
    return path;
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

Outcome runProgram(const std::string& arguments, const std::string& outFile, bool noConfig) {
    static std::atomic<int> runs{0};
    const std::string tag = std::to_string(++runs);
    const auto out = scratchFile("program-" + tag + ".out");
    const auto err = scratchFile("program-" + tag + ".err");
    const std::string command = programPath() + (noConfig ? " --no-config " : " ") + arguments +
                                " > " + (outFile.empty() ? out.string() : outFile) + " 2> " +
                                err.string();
    Outcome outcome;
    // Under AddressSanitizer the leak checker stops every thread at exit to
    // read their stacks; now and then its own tracer faults while doing so
    // (seen in a run that rendered, whose driver's threads live until exit)
    // and the run fails after the program has done all it was asked. That is
    // the checker failing, not a leak (a leak is reported as "detected memory
    // leaks"): such a run is made once more, and the test sees the second.
    constexpr const char* checkerFailed = "LeakSanitizer has encountered a fatal error";
    for (int attempt = 0; attempt < 2; ++attempt) {
        outcome.status = shell(command);
        outcome.out = outFile.empty() ? readFile(out) : std::string();
        outcome.err = readFile(err);
        if (outcome.status == 0 || outcome.err.find(checkerFailed) == std::string::npos) {
            break;
        }
        std::fprintf(stderr, "(the leak checker failed at the end of a run; run again: %s)\n",
                     arguments.c_str());
    }
    return outcome;
}

PlantedFault::PlantedFault(const std::string& fault) {
#if defined(_WIN32)
    ::_putenv_s("FAULTY_PLUGIN", fault.c_str());
#else
    ::setenv("FAULTY_PLUGIN", fault.c_str(), 1);
#endif
}

PlantedFault::~PlantedFault() {
#if defined(_WIN32)
    ::_putenv_s("FAULTY_PLUGIN", "");
#else
    ::unsetenv("FAULTY_PLUGIN");
#endif
}

} // namespace skyvane::test
