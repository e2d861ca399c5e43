// The runs of one of the explorer's jobs: each script run by tessary-sim with
// the plugin, its coverage map shared. On Linux a fork server loads the
// plugin once and forks each run from it; elsewhere each run is a process of
// its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_runs.h"
#include "coverage_map.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class ExploreRunner {
public:
    // A job's runs: its files in `folder`, its map there too.
    static Result<std::unique_ptr<ExploreRunner>> start(const ChildSetup& setup,
                                                        const std::filesystem::path& folder);
    virtual ~ExploreRunner() = default;

    // One run of `lines`; its counters in map() until the next.
    virtual Outcome run(const std::vector<std::string>& lines) = 0;
    // One run of `lines` as a replay of it runs: a process of its own, a
    // fresh load of the plugin, whatever the runs share.
    Outcome confirm(const std::vector<std::string>& lines);
    // Whether each run loads the plugin from a server's one load.
    virtual bool forks() const noexcept = 0;
    // The job's server started; what it said when it would not start.
    virtual Status launch() = 0;
    // What the user is told once of how the runs are made; empty for nothing.
    const std::string& note() const noexcept { return note_; }
    CoverageMap& map() noexcept { return *map_; }

protected:
    ExploreRunner(const ChildSetup& setup, std::filesystem::path folder,
                  std::unique_ptr<CoverageMap> map)
        : setup_(setup), folder_(std::move(folder)), map_(std::move(map)) {}
    // The program's arguments for the plugin's runs, without the script.
    std::vector<std::string> hostArguments() const;
    // Writes the script; false (and the outcome says why) when it cannot.
    bool writeScript(const std::vector<std::string>& lines, Outcome& refused) const;
    std::filesystem::path file(const char* extension) const;
    // The files a run writes: its output, errors and verdict.
    RunFiles runFiles() const;
    // Far past any one call's timeout: a run that goes on past it is killed.
    double runLimit() const noexcept { return std::max(10.0, setup_.timeout * 4); }

    const ChildSetup& setup_;
    const std::filesystem::path folder_;
    std::unique_ptr<CoverageMap> map_;
    std::string note_;
};

// The system's runner of a job (its server not started yet).
std::unique_ptr<ExploreRunner> makeExploreRunner(const ChildSetup& setup,
                                                 const std::filesystem::path& folder,
                                                 std::unique_ptr<CoverageMap> map);

} // namespace Tessary::Host
