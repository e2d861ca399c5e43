// The scripts of failing tests, written to --validate-out with the command
// that replays each. A file there that a test did not write (a folder of the
// user's scripts, a link to one) is never removed or written over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "child_runs.h"
#include "report.h"

namespace Tessary::Host {

// The first words of the script of an exploring's failure.
inline constexpr std::string_view kExploreScriptMark = "# tessary-sim --explore: ";

// One line of a message, in UTF-8: control characters shown as blanks.
std::string oneLine(std::string_view raw);

// The name "STEM-N" of a script in `folder`, N from `first` on, claimed by
// making its file (with the first line of an exploring's script, which the
// script replaces) where none is: two runs into one folder never take one
// name. A folder that takes no file gives "STEM-FIRST", which the script's
// write then says it cannot write.
std::string claimScriptName(const std::filesystem::path& folder, std::string_view stem,
                            std::size_t first);

class FailureScripts {
public:
    struct Setup {
        std::filesystem::path folder; // --validate-out
        std::filesystem::path work;   // the run's own folder, named in the children's words
        std::uint64_t seed = 0;
        int strictness = 5; // 0: an exploring's, which has none
    };
    explicit FailureScripts(Setup setup) : setup_(std::move(setup)) {}

    // A test that passed: its script of an earlier run goes.
    void forget(const std::string& name) const;
    // How the shrink of a failure went, for the script's comments.
    struct Shrink {
        std::size_t before = 0; // lines of the whole script
        int runs = 0;
        double seconds = 0;
        bool recurred = true; // the failure came back in the shrink's runs
        bool pending = false; // written as found, to be shrunk later (an exploring's)
    };
    // Writes `lines`, the failing script of `test`, and fills in `result`'s
    // message, script, replay and details. `children` gives the replay's
    // arguments.
    void write(const ValidationTest& test, const std::vector<std::string>& lines,
               const Outcome& failure, const Shrink& shrink, const ChildRuns& children,
               TestResult& result) const;

private:
    Setup setup_;
};

} // namespace Tessary::Host
