// The shrink of an exploring's failure in its job's runner, to a script as
// short as the failure allows, confirmed in a process of its own, and
// written with its replay.
#include "explore_shrink.h"

#include <chrono>

#include "explore_values.h"
#include "shrink.h"
#include "stop_signals.h"

namespace Tessary::Host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMostShrinkRuns = 400;
constexpr double kMostShrinkSeconds = 120.0;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TestResult shrinkFinding(const FoundFailure& failure, ExploreRunner& runner,
                         const std::string& name, const FailureScripts& scripts,
                         const ChildRuns& children) {
    ValidationTest test{.name = name, .lines = failure.lines};
    TestResult result{.name = test.name, .passed = false, .message = failure.outcome.message};
    const Clock::time_point start = Clock::now();
    const std::string& signature = failure.outcome.signature;
    const ShrinkRules rules{
        .stillFails =
            [&](const ScriptLines& candidate) {
                const Outcome outcome = runner.run(candidate);
                return outcome.failed() && outcome.signature == signature;
            },
        .pinned = nullptr,
        .spent =
            [&](int runs) {
                return runs >= kMostShrinkRuns || secondsSince(start) > kMostShrinkSeconds ||
                       stopSignal != 0;
            },
    };
    Shrunk shrunk = shrinkScript(failure.lines, rules);
    shortenValues(shrunk, rules);
    const Outcome last = runner.confirm(shrunk.lines);
    if (stopSignal != 0) {
        // Stopped while it shrank (or confirmed): what the runs said then is
        // the stop's, not the plugin's. The script stays as it was found.
        scripts.write(test, failure.lines, failure.outcome,
                      {.before = failure.lines.size(), .pending = true}, children, result);
        result.details += "  (a stop came while it was shrunk: written as found)\n";
        return result;
    }
    const bool recurred = last.failed() && last.signature == signature;
    const Outcome& shown = recurred ? last : failure.outcome;
    if (!recurred) {
        shrunk.lines = failure.lines;
    }
    result.errors = shown.errors;
    scripts.write(test, shrunk.lines, shown,
                  {.before = failure.lines.size(),
                   .runs = shrunk.runs + 1,
                   .seconds = secondsSince(start),
                   .recurred = recurred},
                  children, result);
    return result;
}

} // namespace Tessary::Host
