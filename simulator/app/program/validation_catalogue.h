// The tests --validate runs: what a plugin showed of itself (its variables,
// its page's labels), and from it each test's console script, at a level of
// strictness and from a seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tessary::Host {

// A variable as `help NAME` tells of it.
struct ValidatedVariable {
    std::string name;
    std::string value;
    std::string defaultValue;
    std::optional<double> least;
    std::optional<double> most;
    std::vector<std::string> words; // the words it takes, when it lists them
    bool colour = false;
    bool number = false;
};

// A text of the settings screen, and which of its name it is (from 1).
struct ValidatedLabel {
    std::string text;
    int ordinal = 1;
    // The texts a click on it showed (a popup's), each tried to close it.
    std::vector<ValidatedLabel> popup;
};

// What a plugin showed of itself when it was loaded on its own.
struct PluginFacts {
    std::string name; // the plugin's name, as `plugin list` gives it
    std::vector<ValidatedVariable> variables;
    std::vector<ValidatedLabel> labels;
};

// How a test's script is judged.
enum class TestCheck {
    Contract, // --check-plugin on the library; no script
    Run,      // one strict run that must end with status 0
    Twice,    // two runs whose traces must be the same
};

struct ValidationTest {
    std::string name;
    TestCheck check = TestCheck::Run;
    std::vector<std::string> lines;   // the script
    bool besideSkyvane = false;       // Skyvane's library loaded first
    bool heldValues = false;          // `expect` lines to be filled with the values held
    std::vector<std::string> options; // given to the run beside the script
};

struct CatalogueEntry {
    const char* name;
    int level; // the least strictness that runs it
    const char* what;
};

// A label as a script names it: "TEXT", and N when it is not the first.
std::string labelWord(const ValidatedLabel& label);

// Every test, in the order they run.
const std::vector<CatalogueEntry>& validationCatalogue();
// The lines of a `help NAME` answer read back; none when it is no such line.
std::optional<ValidatedVariable> parseVariableHelp(const std::string& line);
// The tests of a level, made from the facts and the seed. `library` is the
// plugin's path as a script names it (`plugin load`).
std::vector<ValidationTest> makeValidationTests(const PluginFacts& facts, int strictness,
                                                std::uint64_t seed, const std::string& library);

} // namespace Tessary::Host
