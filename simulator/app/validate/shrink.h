// A failing script made shorter while it still fails the same way: a
// function over a "does it still fail" predicate and nothing else, so that
// it can be driven by made-up failures in a unit test as by child runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Tessary::Host {

using ScriptLines = std::vector<std::string>;

struct ShrinkRules {
    // Whether a shorter script still fails as the whole one did.
    std::function<bool(const ScriptLines& candidate)> stillFails;
    // A line that must stay, what the failure's meaning rests on (a round
    // trip's reload); none: any line may go.
    std::function<bool(std::string_view line)> pinned;
    // Whether the shrink must stop where it is, asked before each run with
    // the runs made so far (runs or time spent, a stop signal); none: never.
    std::function<bool(int runs)> spent;
};

struct Shrunk {
    ScriptLines lines;     // the shortest script that failed
    int runs = 0;          // of the predicate
    bool cutShort = false; // stopped by `spent` before it was done
};

// Chunks of lines taken out, halving the chunk down to single lines; each
// line the failure needs only for its frame made a plain frame; neighbouring
// frame lines of one step merged; each `frame N [STEP]` (after `try` too) as
// few frames as still fail; these passes again until none shortens it.
Shrunk shrinkScript(ScriptLines lines, const ShrinkRules& rules);

// Whether each value a round trip expects back (`expect NAME ...` after the
// `plugin reload`) was set before the reload (`try NAME ...`): an `expect` of
// a value never set fails on any plugin, the fault's or not.
bool expectsFollowTheirValues(const ScriptLines& lines);

} // namespace Tessary::Host
