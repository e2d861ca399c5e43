// The program never reports a failure as success: options that cannot take
// effect, scripts that cannot be read, a trace or pictures that cannot be
// written all end the run with a clear message and a failing status.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch.h"

using skyvane::test::scratchFile;
using skyvane::test::scratchFolder;
using testing::HasSubstr;

namespace {

// The status stays -1 unless the program exited by itself, so a run that was killed can't match an
// expected 0, 1 or 2.
struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program through the shell with `arguments`; standard output goes
// where `out` says.
Outcome runProgram(const std::string& arguments, const std::string& out = "/dev/null") {
    const auto err = scratchFile("program.err");
    // The shell splits this line at spaces, so one string can carry several options, but a path
    // inside it must hold no spaces or shell characters. Each run's `2>` empties the error file
    // first, so it has to be read before the next run.
    const std::string command = std::string(SKYVANE_BIN_DIR) + "/tessary-sim --no-config " +
                                arguments + " > " + out + " 2> " + err.string();
    const int status = std::system(command.c_str());
    Outcome outcome;
    // std::system returns a wait status, not the exit code: an exit with 2 arrives as 512 on
    // Linux, and WEXITSTATUS turns it back into 2.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    outcome.err.assign(std::istreambuf_iterator<char>(in), {});
    return outcome;
}

// The temporary stream closes at the end of its statement, so the text is on disk before the
// program opens the returned path.
std::string script(const std::string& name, const std::string& text) {
    const auto file = scratchFile(name);
    std::ofstream(file) << text;
    return file.string();
}

} // namespace

TEST(ProgramFailures, EndTheRunWithAMessageAndAFailingStatus) {
    const std::string road = std::string(SKYVANE_SOURCE_DIR) + "/tests/scenarios/road.sim";
    const auto blocked = scratchFile("blocked-frames");
    std::filesystem::create_directories(blocked / "frame-00001.png"); // a folder where a frame goes
    struct Case {
        std::string arguments;
        std::string out;
        int status;
        std::string message;
    };
    // The script() calls run while this list is built, so those files exist before the first run.
    // /dev/zero never yields a newline, so only the length limit ends that read; /dev/full refuses
    // every write as if the disk were full.
    const std::vector<Case> cases{
        {"--run " + road, "/dev/null", 2, "--run needs --window"},
        {"--bench-frames 3 --trace " + road, "/dev/null", 2, "--bench-frames runs on its own"},
        {"--window --frames " + blocked.string(), "/dev/null", 2,
         "--frames and --sheet write headless pictures"},
        {"--sheet x.png --trace " + road, "/dev/null", 2, "--sheet needs --frames DIR"},
        {"--trace " + scratchFolder().string(), "/dev/null", 2, "it is a folder"},
        {"--trace /proc/self/mem", "/dev/null", 2,
         "cannot read /proc/self/mem: Input/output error"},
        {"--trace " + script("zero.sim", "exec /dev/zero\n"), "/dev/null", 2,
         "zero.sim:1: /dev/zero:1: line longer than 1048576 bytes"},
        {"--trace " + road, "/dev/full", 1, "cannot write the trace to standard output"},
        {"--frames " + blocked.string() + " --trace " + road, "/dev/null", 2,
         "frames: cannot write " + (blocked / "frame-00001.png").string() + ": Is a directory"},
        {"--trace " + script("shot.sim", "frame\nscreenshot /dev/full\n"), "/dev/null", 2,
         "shot.sim:2: cannot write /dev/full: No space left on device"},
        {"--plugin libc.so.6 --trace " + road, "/dev/null", 1,
         "cannot load plugin ./libc.so.6: ./libc.so.6: cannot open shared object file"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runProgram(c.arguments, c.out);
        // EXPECT rather than ASSERT, so one failing case doesn't hide the later ones.
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.arguments;
    }
}

TEST(ProgramFailures, AScreenshotBeforeAnyFrameShowsTheEmptyScreen) {
    const auto shot = scratchFile("first.png");
    const Outcome outcome =
        runProgram("--trace " + script("first.sim", "screenshot " + shot.string() + "\n"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // file_size throws if the picture is missing, which fails the test too; the bound rules out an
    // empty or barely started file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}
