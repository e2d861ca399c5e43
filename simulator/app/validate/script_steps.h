// The steps the catalogue's scripts are made of: values a variable takes
// and values past it, the game in each of its states, every way a user
// handles an item of the page, and a random step from a seed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_facts.h"

namespace Tessary::Host {

// A canvas size tried, from a single pixel to a 4K screen.
struct CanvasSize {
    int width;
    int height;
};
std::span<const CanvasSize> canvasSizes();

// splitmix64: the same numbers from a seed on every system.
class Steps {
public:
    explicit Steps(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // From 0 to count - 1.
    std::size_t below(std::size_t count) { return count == 0 ? 0 : next() % count; }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::uint64_t state_;
};

// The seed of the test named `name`: each test's steps its own.
std::uint64_t mixSeed(std::uint64_t seed, std::string_view name);

// A value line that may be refused: a refusal is said and the script goes on.
std::string setLine(const ValidatedVariable& variable, const std::string& value);
// Values the variable takes: its default, its limits, its words.
std::vector<std::string> goodValues(const ValidatedVariable& variable);
// Values past what the variable takes, or in odd forms.
std::vector<std::string> oddValues(const ValidatedVariable& variable);

// A game of two cars, car 0 flipping and jumping in turn: what the drawable
// draws in each of its states.
void drawEachState(std::vector<std::string>& lines);
void startGame(std::vector<std::string>& lines);
// Every way a user handles one item of the page.
void handleItem(std::vector<std::string>& lines, const ValidatedLabel& label);
// One step of a random sequence.
void randomStep(std::vector<std::string>& lines, const PluginFacts& facts, Steps& steps,
                const std::string& library);

} // namespace Tessary::Host
