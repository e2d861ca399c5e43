// The explorer's scripts: the first ones, from the catalogue and what the
// plugin showed of itself, and the changes made to a kept script to make the
// next: lines inserted, deleted, repeated and spliced; a value moved to a
// limit, past it or to an odd form; a text's bytes changed, with the
// operands of the plugin's own comparisons as a dictionary; the game's cars
// and flags, the canvas and the frames; the page's items in every view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage_map.h"
#include "plugin_facts.h"
#include "script_steps.h"

namespace Tessary::Host {

// The most frames one explored run draws, all its frame lines together.
inline constexpr long kMostRunFrames = 3000;

// The values the plugin was seen comparing with, as a script gives them.
struct ExploreDictionary {
    std::vector<std::string> bytes;   // single characters (printable)
    std::vector<std::string> numbers; // whole numbers and reals
    std::vector<std::string> texts;   // runs of characters compared one after another
    bool empty() const { return bytes.empty() && numbers.empty() && texts.empty(); }
};
// The dictionary of a map's words.
ExploreDictionary dictionaryOf(const CoverageWord* words, std::size_t count);

// What a change is guided by: the plugin's dictionary, and the comparisons
// of the parent's run whose operands differed.
struct ExploreGuide {
    const ExploreDictionary& dictionary;
    const std::vector<CoveragePair>& pairs;
    const std::vector<std::pair<std::string, std::string>>& texts;
};

class ScriptMutator {
public:
    ScriptMutator(const PluginFacts& facts, std::string library)
        : facts_(facts), library_(std::move(library)) {}

    // The first scripts: one a variable through its values, the game in its
    // states, each view's items clicked.
    std::vector<std::vector<std::string>> seeds() const;
    // A new script from `parent`, `other` a second kept one to splice in.
    std::vector<std::string> mutate(const std::vector<std::string>& parent,
                                    const std::vector<std::string>& other,
                                    const ExploreGuide& guide, Steps& steps) const;

    // Every line under `try`, a frame at the end, and no more than the most
    // lines.
    static void finishScript(std::vector<std::string>& lines);
    // An exploring's first scripts: the catalogue's that a run of the plugin
    // alone takes, the seeds, then `corpus` (kept by an earlier exploring)
    // last, so that it is changed first.
    std::vector<std::vector<std::string>>
    firstScripts(std::uint64_t seed, const std::string& library,
                 std::vector<std::vector<std::string>> corpus) const;
    // Every way the comparisons of a run of `lines` show: each pair's wanted
    // operand at each place the run gave the other, each text compared for
    // the other. Made once for each script kept, before random changes.
    std::vector<std::vector<std::string>>
    followEach(const std::vector<std::string>& lines, const std::vector<CoveragePair>& pairs,
               const std::vector<std::pair<std::string, std::string>>& texts, Steps& steps) const;

private:
    void changeOnce(std::vector<std::string>& lines, const std::vector<std::string>& other,
                    const ExploreGuide& guide, Steps& steps) const;
    std::string valueLine(const ExploreDictionary& dictionary, Steps& steps) const;
    std::string clickLine(Steps& steps, std::vector<std::string>& reach) const;
    bool changeText(std::string& line, const ExploreDictionary& dictionary, Steps& steps) const;
    bool changeNumber(std::string& line, const ExploreDictionary& dictionary, Steps& steps) const;
    bool followGuide(std::vector<std::string>& lines, const ExploreGuide& guide,
                     Steps& steps) const;
    std::vector<std::string>
    defaultsFollowed(const std::vector<std::string>& lines, const std::vector<CoveragePair>& pairs,
                     const std::vector<std::pair<std::string, std::string>>& texts) const;
    static bool thinValues(std::vector<std::string>& lines, Steps& steps);
    bool changeClick(std::vector<std::string>& lines, Steps& steps) const;
    static bool repeatRun(std::vector<std::string>& lines, std::size_t at, Steps& steps);
    // The operand a comparison wanted put where the run gave the other.
    static bool followPair(std::vector<std::string>& lines, const CoveragePair& pair, Steps& steps);
    // One of two texts compared put where the run gave the other.
    static bool followText(std::vector<std::string>& lines,
                           const std::pair<std::string, std::string>& texts, Steps& steps);

    const PluginFacts& facts_;
    std::string library_;
};

// The most lines a script grows to.
inline constexpr std::size_t kMostScriptLines = 100;

} // namespace Tessary::Host
