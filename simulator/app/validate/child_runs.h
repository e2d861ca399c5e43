// The runs of a test's script, each in a child tessary-sim, and what ended
// each: the record the child writes of its verdict (--verdict-file), its
// status, its trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "tessary_sim/result.h"
#include "tessary_sim/run_verdict.h"

namespace Tessary::Host {

class Profiler;

// How one run of a test ended.
struct Outcome {
    VerdictKind kind = VerdictKind::Passed;
    int status = 0;
    std::string message;   // what failed, as the run said it
    std::string signature; // the kind of failure: what a shrink must keep
    // Standard output: all of it, or where the run wrote more than the most
    // kept, its first and last lines (`cut`); how many bytes it wrote, and a
    // digest of all of them, to tell two runs apart.
    std::string trace;
    std::uint64_t wrote = 0;
    std::uint64_t digest = 0;
    bool cut = false;
    std::size_t head = 0; // of a cut trace, the bytes kept from its start
    std::string errors;   // the last lines of its standard error (4 KiB at most)
    double seconds = 0;
    bool overLimit = false; // killed at the run's own limit, its calls all in time
    bool failed() const { return status != 0 || !message.empty(); }
};

// What makes two failures the same: the verdict's kind and status, and its
// message without what varies from run to run (the script's line, the text
// a plugin threw, a fault's address, a count over a budget).
std::string failureSignature(const RunVerdict& verdict);

struct ChildEnd;

// The files a run writes.
struct RunFiles {
    std::filesystem::path output;
    std::filesystem::path errors;
    std::filesystem::path verdict; // its record of how it ended (--verdict-file)
};
// How a run ended, from what the system saw (`ended`, or why it could not
// run) and what it wrote; `limit`: the seconds it was given.
Outcome readOutcome(const Result<ChildEnd>& ended, const RunFiles& files, double limit,
                    std::uintmax_t mostOutput);

// This program's own file, and the program as a printed replay names it:
// by its name where it was found on the PATH (`invokedAs` holds no folder),
// by its own path where it was run from one.
struct OwnProgram {
    std::filesystem::path file;
    std::string replayed;
};
OwnProgram ownProgram(const std::string& invokedAs);

// Where the children run from and with what.
struct ChildSetup {
    std::filesystem::path program;        // this program's own file
    std::string replayed = "tessary-sim"; // the program as a replay line names it
    std::filesystem::path library;        // the plugin's, as given
    std::filesystem::path skyvane;        // the bundled plugin's, for the test beside it
    std::filesystem::path work;           // the run's own folder for scripts and outputs
    std::vector<std::string> passedOn;    // options of the validator's run each child gets too
    double timeout = 10;                  // --callback-timeout of each child
    std::uintmax_t mostOutput = std::uintmax_t{1} << 30U; // bytes a run may write on each output
};

class ChildRuns {
public:
    explicit ChildRuns(ChildSetup setup) : setup_(std::move(setup)) {}

    const ChildSetup& setup() const noexcept { return setup_; }
    // The calls' timeout of the runs from now on.
    double timeout() const noexcept { return setup_.timeout; }
    void setTimeout(double seconds) noexcept { setup_.timeout = seconds; }
    // From now on each run's calls are profiled and merged into `profile`
    // (none: no longer).
    void profileInto(Profiler* profile) noexcept { profile_ = profile; }

    // The program's arguments for a run of `test` with `script`.
    std::vector<std::string> hostArguments(const ValidationTest& test,
                                           const std::filesystem::path& script) const;
    // One run of `lines` as `test`'s script.
    Outcome run(const ValidationTest& test, const std::vector<std::string>& lines);
    // One judgement of the script: a run, or two whose traces must agree.
    Outcome judge(const ValidationTest& test, const std::vector<std::string>& lines);
    // Why a run's script could not be written in the run's folder (a full
    // disk); empty while every one could. A run that could not is none.
    const std::string& scratchError() const noexcept { return scratchError_; }

private:
    ChildSetup setup_;
    Profiler* profile_ = nullptr;
    int runs_ = 0;
    std::string scratchError_;
};

// The most of a run's standard output kept from its start, and from its end.
inline constexpr std::size_t kKeptOutputHead = std::size_t{1} << 20U;
inline constexpr std::size_t kKeptOutputTail = std::size_t{1} << 20U;

// A folder of the run's own in the temporary folder for its children's
// scripts and outputs, with room in it for a test's files; why it could not
// be had ("cannot write its scratch files in DIR: ...").
Result<std::filesystem::path> makeWorkFolder();
// Why a run cannot write its scratch files in `folder`.
std::string scratchRefusal(const std::filesystem::path& folder, const std::string& why);

// The text's lines, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
// A path as a line shows it: forward slashes on every system.
std::string shownPath(const std::filesystem::path& path);

} // namespace Tessary::Host
