// The shrinking of a failing script.
#include "shrink.h"

#include <algorithm>

#include "script_line.h"

namespace Tessary::Host {

namespace {

class Shrinker {
public:
    Shrinker(ScriptLines lines, const ShrinkRules& rules) : rules_(rules) {
        shrunk_.lines = std::move(lines);
    }

    // The passes in turn until none makes the script any shorter.
    Shrunk run() {
        constexpr int kMostRounds = 8;
        for (int round = 0; round < kMostRounds && !spent(); ++round) {
            const ScriptLines before = shrunk_.lines;
            removeChunks();
            replaceWithFrames();
            mergeFrames();
            shortenFrames();
            if (shrunk_.lines == before) {
                break;
            }
        }
        return std::move(shrunk_);
    }

private:
    bool spent() {
        if (!shrunk_.cutShort && rules_.spent && rules_.spent(shrunk_.runs)) {
            shrunk_.cutShort = true;
        }
        return shrunk_.cutShort;
    }
    bool stillFails(const ScriptLines& candidate) {
        ++shrunk_.runs;
        return rules_.stillFails(candidate);
    }
    bool holdsPinned(std::size_t from, std::size_t to) const {
        const ScriptLines& lines = shrunk_.lines;
        return rules_.pinned &&
               std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(from),
                           lines.begin() + static_cast<std::ptrdiff_t>(to),
                           [this](const std::string& line) { return rules_.pinned(line); });
    }

    void removeChunks() {
        ScriptLines& lines = shrunk_.lines;
        for (std::size_t chunk = std::max<std::size_t>(lines.size() / 2, 1); !spent();) {
            bool removed = false;
            for (std::size_t at = 0; at < lines.size() && !spent();) {
                const std::size_t end = std::min(at + chunk, lines.size());
                ScriptLines candidate;
                candidate.reserve(lines.size());
                candidate.insert(candidate.end(), lines.begin(),
                                 lines.begin() + static_cast<std::ptrdiff_t>(at));
                candidate.insert(candidate.end(), lines.begin() + static_cast<std::ptrdiff_t>(end),
                                 lines.end());
                if (!holdsPinned(at, end) && !candidate.empty() && stillFails(candidate)) {
                    lines = std::move(candidate);
                    removed = true;
                } else {
                    at += chunk;
                }
            }
            if (chunk == 1 && !removed) {
                break;
            }
            chunk = std::max<std::size_t>(chunk / 2, 1);
        }
    }

    // A line the failure needs only for the frame it takes (a click, a
    // value set, a key) becomes a plain frame, which the merge then takes
    // into its neighbours.
    void replaceWithFrames() {
        ScriptLines& lines = shrunk_.lines;
        for (std::string& line : lines) {
            const ScriptLine read = readScriptLine(line);
            if (spent() || read.comment || read.command.empty() || read.frames() ||
                (rules_.pinned && rules_.pinned(line))) {
                continue;
            }
            const std::string original = line;
            line = frameLine(read.tried, 1, {});
            if (!stillFails(lines)) {
                line = original;
            }
        }
    }

    // Neighbouring frame lines of one step become one line of their frames
    // added up.
    void mergeFrames() {
        ScriptLines& lines = shrunk_.lines;
        for (std::size_t at = 0; at + 1 < lines.size() && !spent();) {
            const ScriptLine first = readScriptLine(lines[at]);
            const ScriptLine second = readScriptLine(lines[at + 1]);
            const auto a = first.frames();
            const auto b = second.frames();
            if (!a || !b || a->step != b->step) {
                ++at;
                continue;
            }
            ScriptLines candidate = lines;
            candidate[at] = frameLine(first.tried && second.tried, a->count + b->count, a->step);
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            if (stillFails(candidate)) {
                lines = std::move(candidate);
            } else {
                ++at;
            }
        }
    }

    // The fewest frames of a `frame N [STEP]` line (after `try` too) that
    // still fail: a search between 1 and N.
    void shortenFrames() {
        for (std::string& line : shrunk_.lines) {
            const ScriptLine read = readScriptLine(line);
            const auto frames = read.frames();
            if (spent() || !frames || frames->count <= 1) {
                continue;
            }
            const bool tried = read.tried;
            const std::string step(frames->step);
            long low = 1;
            long high = frames->count; // fails with `high` frames
            const std::string original = line;
            while (low < high && !spent()) {
                const long middle = low + (high - low) / 2;
                line = frameLine(tried, middle, step);
                if (stillFails(shrunk_.lines)) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
                line = original;
            }
            if (high != frames->count) {
                line = frameLine(tried, high, step);
            }
        }
    }

    const ShrinkRules& rules_;
    Shrunk shrunk_;
};

} // namespace

Shrunk shrinkScript(ScriptLines lines, const ShrinkRules& rules) {
    return Shrinker(std::move(lines), rules).run();
}

namespace {

// The second word of a line: a variable's name after "try" or "expect".
std::string_view secondWord(std::string_view line) {
    const std::size_t start = line.find(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = line.substr(start + 1);
    return rest.substr(0, rest.find(' '));
}

} // namespace

// Whether each value a round trip expects back was set before the reload:
// an `expect` of a value never set fails on a plugin without the fault too.
bool expectsFollowTheirValues(const ScriptLines& lines) {
    std::vector<std::string_view> set;
    bool reloaded = false;
    for (const std::string& line : lines) {
        const ScriptLine read = readScriptLine(line);
        if (read.command == "plugin" && read.arguments.rfind("reload", 0) == 0) {
            reloaded = true;
        } else if (!reloaded && read.tried) {
            set.push_back(secondWord(line));
        } else if (!read.tried && read.command == "expect" &&
                   std::find(set.begin(), set.end(), secondWord(line)) == set.end()) {
            return false;
        }
    }
    return true;
}

} // namespace Tessary::Host
