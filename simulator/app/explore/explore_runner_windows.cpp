// The runs of a job on Windows: no fork, so each run is a process of its
// own that loads the plugin (in a job object that ends what it starts).
#include <fmt/format.h>

#include "child_process.h"
#include "explore_runner.h"
#include "stop_signals.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

class ProcessRunner final : public ExploreRunner {
public:
    ProcessRunner(const ChildSetup& setup, fs::path folder, std::unique_ptr<CoverageMap> map)
        : ExploreRunner(setup, std::move(folder), std::move(map)) {}

    Outcome run(const std::vector<std::string>& lines) override {
        Outcome refused;
        if (!writeScript(lines, refused)) {
            return refused;
        }
        const RunFiles files{
            .output = file(".out"), .errors = file(".err"), .verdict = file(".verdict")};
        std::vector<std::string> arguments = hostArguments();
        arguments.insert(arguments.end(), {"--verdict-file", shownPath(files.verdict), "--trace",
                                           shownPath(file(".sim"))});
        map_->clearCounters();
        const auto ended = runChild(setup_.program, arguments, files.output, files.errors,
                                    runLimit(), setup_.mostOutput, &stopSignal);
        return readOutcome(ended, files, runLimit(), setup_.mostOutput);
    }
    bool forks() const noexcept override { return false; }
};

} // namespace

Result<std::unique_ptr<ExploreRunner>> ExploreRunner::start(const ChildSetup& setup,
                                                            const fs::path& folder) {
    auto map = CoverageMap::create(folder / "coverage.map");
    if (!map) {
        return fail(map.error());
    }
    return std::unique_ptr<ExploreRunner>(
        std::make_unique<ProcessRunner>(setup, folder, std::move(map).value()));
}

} // namespace Tessary::Host
