// The explorer's first scripts and its changes to kept ones.
#include "explore_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "catalogue.h"
#include "coverage_map.h"
#include "explore_values.h"
#include "script_line.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

std::vector<std::vector<std::string>> ScriptMutator::seeds() const {
    std::vector<std::vector<std::string>> scripts;
    for (const ValidatedVariable& variable : facts_.variables) {
        std::vector<std::string> lines;
        for (const std::string& value : goodValues(variable)) {
            lines.push_back(setLine(variable, value));
            lines.emplace_back("frame");
        }
        scripts.push_back(std::move(lines));
    }
    std::vector<std::string> game;
    startGame(game);
    drawEachState(game);
    scripts.push_back(std::move(game));
    for (const PageView& view : facts_.views) {
        std::vector<std::string> lines{"settings open"};
        reachView(lines, view);
        for (const ValidatedLabel& label : view.labels) {
            lines.push_back("try click " + labelWord(label));
        }
        lines.emplace_back("frame");
        scripts.push_back(std::move(lines));
    }
    return scripts;
}

std::string ScriptMutator::valueLine(const ExploreDictionary& dictionary, Steps& steps) const {
    const ValidatedVariable& variable = facts_.variables[steps.below(facts_.variables.size())];
    std::vector<std::string> values;
    switch (steps.below(4)) {
    case 0:
        values = goodValues(variable);
        break;
    case 1:
        values = oddValues(variable);
        break;
    default:
        values = steps.chance(50) ? dictionary.numbers : dictionary.texts;
        if (values.empty()) {
            values = dictionary.bytes;
        }
        break;
    }
    if (values.empty()) {
        values = goodValues(variable);
    }
    return setLine(variable, pick(values, steps));
}

std::string ScriptMutator::clickLine(Steps& steps, std::vector<std::string>& reach) const {
    const PageView& view = facts_.views[steps.below(facts_.views.size())];
    const std::vector<ValidatedLabel>& items = view.labels.empty() ? facts_.labels : view.labels;
    if (steps.chance(30)) {
        reach.emplace_back("settings open");
        reachView(reach, view);
    }
    return "try click " + labelWord(items[steps.below(items.size())]);
}

// A run of up to four lines from `at` repeated after itself.
bool ScriptMutator::repeatRun(std::vector<std::string>& lines, std::size_t at, Steps& steps) {
    if (lines.empty()) {
        return false;
    }
    const std::size_t from = std::min(at, lines.size() - 1);
    const std::size_t count = 1 + steps.below(std::min<std::size_t>(4, lines.size() - from));
    std::vector<std::string> run(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                 lines.begin() + static_cast<std::ptrdiff_t>(from + count));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(from + count), run.begin(), run.end());
    return true;
}

// A click's item changed for another of the view it is in, the last click
// half the time: where the script's clicks have got furthest.
bool ScriptMutator::changeClick(std::vector<std::string>& lines, Steps& steps) const {
    std::vector<std::size_t> clicks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("try click ", 0) == 0 || lines[i].rfind("click ", 0) == 0) {
            clicks.push_back(i);
        }
    }
    if (clicks.empty() || facts_.views.empty()) {
        return false;
    }
    std::string& line =
        lines[steps.chance(50) ? clicks.back() : clicks[steps.below(clicks.size())]];
    const std::string word = line.substr(line.find("click ") + 6);
    const std::vector<ValidatedLabel>* items = nullptr;
    for (const PageView& view : facts_.views) {
        for (const ValidatedLabel& label : view.labels) {
            if (labelWord(label) == word) {
                items = &view.labels;
            }
        }
    }
    if (items == nullptr) {
        const PageView& view = facts_.views[steps.below(facts_.views.size())];
        items = view.labels.empty() ? &facts_.labels : &view.labels;
    }
    if (items->empty()) {
        return false;
    }
    line = "try click " + labelWord((*items)[steps.below(items->size())]);
    return true;
}

// A value line kept alone: the other values of its variable taken out,
// which leaves the count of what its handler does with this one.
bool ScriptMutator::thinValues(std::vector<std::string>& lines, Steps& steps) {
    std::vector<std::size_t> values;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t start = 0;
        if (quotedValue(lines[i], start)) {
            values.push_back(i);
        }
    }
    if (values.empty()) {
        return false;
    }
    const std::size_t kept = values[steps.below(values.size())];
    const std::string name = lines[kept].substr(0, lines[kept].find(" \""));
    std::vector<std::string> thinned;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == kept || lines[i].rfind(name + " \"", 0) != 0) {
            thinned.push_back(lines[i]);
        }
    }
    if (thinned.size() == lines.size()) {
        return false;
    }
    lines = std::move(thinned);
    return true;
}

// Its wanted operand where the run gave the other, or one of two texts
// compared for the other.
bool ScriptMutator::followGuide(std::vector<std::string>& lines, const ExploreGuide& guide,
                                Steps& steps) const {
    for (int tries = 0; tries < 8; ++tries) {
        const bool text = !guide.texts.empty() && (guide.pairs.empty() || steps.chance(30));
        if (text ? followText(lines, guide.texts[steps.below(guide.texts.size())], steps)
                 : followPair(lines, guide.pairs[steps.below(guide.pairs.size())], steps)) {
            return true;
        }
    }
    return false;
}

void ScriptMutator::changeOnce(std::vector<std::string>& lines,
                               const std::vector<std::string>& other, const ExploreGuide& guide,
                               Steps& steps) const {
    const ExploreDictionary& dictionary = guide.dictionary;
    // Where a line goes: often at the end (before a last frame), where the
    // script's state is the furthest it got; else anywhere.
    const bool lastFrame = !lines.empty() && readScriptLine(lines.back()).frames().has_value();
    const std::size_t at =
        steps.chance(40) ? lines.size() - (lastFrame ? 1 : 0) : steps.below(lines.size() + 1);
    // A third of the changes follow a comparison the parent's run took the
    // other way.
    if ((!guide.pairs.empty() || !guide.texts.empty()) && steps.chance(33) &&
        followGuide(lines, guide, steps)) {
        return;
    }
    switch (steps.below(12)) {
    case 0: { // a random step put in
        std::vector<std::string> step;
        randomStep(step, facts_, steps, library_);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), step.begin(), step.end());
        return;
    }
    case 1: // a line deleted
        if (lines.size() > 1) {
            lines.erase(lines.begin() +
                        static_cast<std::ptrdiff_t>(std::min(at, lines.size() - 1)));
            return;
        }
        break;
    case 2: // a run of lines repeated
        if (repeatRun(lines, at, steps)) {
            return;
        }
        break;
    case 3: // spliced: this script's start and the other's end
        if (!other.empty()) {
            const std::size_t from = steps.below(other.size());
            lines.resize(at);
            lines.insert(lines.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.end());
            return;
        }
        break;
    case 4: // a value set
        if (!facts_.variables.empty()) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                         valueLine(dictionary, steps));
            return;
        }
        break;
    case 5: // a page's item clicked
        if (!facts_.views.empty() && !facts_.labels.empty()) {
            std::vector<std::string> added;
            const std::string click = clickLine(steps, added);
            added.push_back(click);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                         added.end());
            return;
        }
        break;
    case 6:
    case 7: // a text's bytes changed
        for (int tries = 0; tries < 4 && !lines.empty(); ++tries) {
            if (changeText(lines[steps.below(lines.size())], dictionary, steps)) {
                return;
            }
        }
        break;
    case 8: // a number changed: a count, a flag, a size, a frame
        for (int tries = 0; tries < 4 && !lines.empty(); ++tries) {
            if (changeNumber(lines[steps.below(lines.size())], dictionary, steps)) {
                return;
            }
        }
        break;
    case 9: // a value set alone
        if (thinValues(lines, steps)) {
            return;
        }
        break;
    case 10: // a click on another item of its view
        if (changeClick(lines, steps)) {
            return;
        }
        break;
    default: // frames played
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     fmt::format("frame {} 0.1", 1 + steps.below(steps.chance(10) ? 3000 : 8)));
        return;
    }
    std::vector<std::string> step;
    randomStep(step, facts_, steps, library_);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), step.begin(), step.end());
}

std::vector<std::string> ScriptMutator::mutate(const std::vector<std::string>& parent,
                                               const std::vector<std::string>& other,
                                               const ExploreGuide& guide, Steps& steps) const {
    std::vector<std::string> lines = parent;
    const int changes = 1 + static_cast<int>(steps.below(steps.chance(70) ? 2 : 6));
    for (int i = 0; i < changes; ++i) {
        changeOnce(lines, other, guide, steps);
    }
    finishScript(lines);
    return lines;
}

void ScriptMutator::finishScript(std::vector<std::string>& lines) {
    if (lines.size() > kMostScriptLines) {
        lines.resize(kMostScriptLines);
    }
    // A line a change made that the host refuses (a flag of 7) is said and
    // passed over: the script goes on, and only the plugin's faults end it.
    // The frames a run draws are bounded, so that a run takes a fraction of
    // a second however much a plugin draws: a frame line past the bound is
    // cut to what is left of it.
    long frames = 0;
    for (std::string& line : lines) {
        const ScriptLine read = readScriptLine(line);
        if (const auto counted = read.frames()) {
            const long kept = std::clamp(kMostRunFrames - frames, 1L, counted->count);
            frames += kept;
            if (kept != counted->count) {
                line = frameLine(true, kept, counted->step);
                continue;
            }
        }
        if (!read.comment && !read.command.empty() && !read.tried) {
            line.insert(0, "try ");
        }
    }
    if (lines.empty() || !readScriptLine(lines.back()).frames()) {
        lines.emplace_back("frame"); // what was set, drawn
    }
}

std::vector<std::vector<std::string>>
ScriptMutator::firstScripts(std::uint64_t seed, const std::string& library,
                            std::vector<std::vector<std::string>> corpus) const {
    std::vector<std::vector<std::string>> scripts;
    const ScriptInputs inputs{.facts = facts_, .strictness = 5, .seed = seed, .library = library};
    for (const ValidationTest& test : makeValidationTests(inputs)) {
        if (test.check != TestCheck::Contract && !test.besideSkyvane && !test.heldValues &&
            test.options.empty() && test.lines.size() <= kMostScriptLines) {
            scripts.push_back(test.lines);
        }
    }
    for (std::vector<std::string>& lines : seeds()) {
        scripts.push_back(std::move(lines));
    }
    for (std::vector<std::string>& lines : corpus) {
        scripts.push_back(std::move(lines));
    }
    return scripts;
}

} // namespace Tessary::Host
