// The shrinking of a failing script.
#include "shrink.h"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

namespace Tessary::Host {

namespace {

class Shrinker {
public:
    Shrinker(ScriptLines lines, const ShrinkRules& rules) : rules_(rules) {
        shrunk_.lines = std::move(lines);
    }

    Shrunk run() {
        removeChunks();
        shortenFrames();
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

    // The fewest frames of a `frame N [STEP]` line that still fail: a
    // search between 1 and N.
    void shortenFrames() {
        for (std::string& line : shrunk_.lines) {
            if (spent() || line.rfind("frame ", 0) != 0) {
                continue;
            }
            std::istringstream words(line.substr(6));
            long count = 0;
            std::string step;
            if (!(words >> count) || count <= 1) {
                continue;
            }
            words >> step;
            const auto frameLine = [&step](long frames) {
                return step.empty() ? fmt::format("frame {}", frames)
                                    : fmt::format("frame {} {}", frames, step);
            };
            long low = 1;
            long high = count; // fails with `high` frames
            while (low < high && !spent()) {
                const long middle = low + (high - low) / 2;
                const std::string original = line;
                line = frameLine(middle);
                if (stillFails(shrunk_.lines)) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
                line = original;
            }
            line = frameLine(high);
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
        if (line.rfind("plugin reload", 0) == 0) {
            reloaded = true;
        } else if (!reloaded && line.rfind("try ", 0) == 0) {
            set.push_back(secondWord(line));
        } else if (line.rfind("expect ", 0) == 0 &&
                   std::find(set.begin(), set.end(), secondWord(line)) == set.end()) {
            return false;
        }
    }
    return true;
}

} // namespace Tessary::Host
