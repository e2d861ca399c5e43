// The shrink of an exploring's failure: the predicate is a run in the job's
// runner that fails the same way (its kind, status and steady message); the
// shortest script is confirmed in a process of its own, as its replay runs,
// and written to the failures' folder under `name`. A stop while it shrinks
// leaves the script as it was found.
#pragma once

#include <string>

#include "child_runs.h"
#include "explore_runner.h"
#include "explore_state.h"
#include "failure_scripts.h"
#include "report.h"

namespace Tessary::Host {

TestResult shrinkFinding(const FoundFailure& failure, ExploreRunner& runner,
                         const std::string& name, const FailureScripts& scripts,
                         const ChildRuns& children);

} // namespace Tessary::Host
