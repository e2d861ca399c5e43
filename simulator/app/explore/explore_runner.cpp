// What the runners of every system share.
#include "explore_runner.h"

#include "child_process.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

std::vector<std::string> ExploreRunner::hostArguments() const {
    std::vector<std::string> arguments{
        "--plugin",           shownPath(setup_.library),
        "--no-config",        "--strict",
        "--callback-timeout", formatFloat(static_cast<float>(setup_.timeout)),
        "--coverage-map",     shownPath(map_->file())};
    arguments.insert(arguments.end(), setup_.passedOn.begin(), setup_.passedOn.end());
    return arguments;
}

Result<std::unique_ptr<ExploreRunner>> ExploreRunner::start(const ChildSetup& setup,
                                                            const std::filesystem::path& folder) {
    auto map = CoverageMap::create(folder / "coverage.map");
    if (!map) {
        return fail(map.error());
    }
    std::unique_ptr<ExploreRunner> runner =
        makeExploreRunner(setup, folder, std::move(map).value());
    if (Status launched = runner->launch(); !launched) {
        return fail(launched.error());
    }
    return runner;
}

RunFiles ExploreRunner::runFiles() const {
    return {.output = file(".out"), .errors = file(".err"), .verdict = file(".verdict")};
}

std::filesystem::path ExploreRunner::file(const char* extension) const {
    return folder_ / (std::string("run") + extension);
}

bool ExploreRunner::writeScript(const std::vector<std::string>& lines, Outcome& refused) const {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    if (Status written = writeFileAtomically(file(".sim"), text); !written) {
        refused.status = kExitFailed;
        refused.message = written.error();
        refused.signature = "cannot write";
        return false;
    }
    return true;
}

Outcome ExploreRunner::confirm(const std::vector<std::string>& lines) {
    Outcome refused;
    if (!writeScript(lines, refused)) {
        return refused;
    }
    const RunFiles files = runFiles();
    std::vector<std::string> arguments = hostArguments();
    arguments.insert(arguments.end(), {"--verdict-file", shownPath(files.verdict), "--trace",
                                       shownPath(file(".sim"))});
    map_->clearCounters();
    const auto ended = runChild(setup_.program, arguments, files.output, files.errors, runLimit(),
                                setup_.mostOutput, &stopSignal);
    return readOutcome(ended, files, runLimit(), setup_.mostOutput);
}

} // namespace Tessary::Host
