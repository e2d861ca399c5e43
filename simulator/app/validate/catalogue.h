// The catalogue of --validate: each test declared once, with its name, its
// level, what it checks, how it is judged, its flags and the function that
// writes its script. The level help, --disable, the runner and the guide's
// table (a test holds it to the declarations) all read these declarations.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_facts.h"

namespace Tessary::Host {

// How a test's script is judged.
enum class TestCheck {
    Contract, // --check-plugin on the library; no script
    Run,      // one strict run that must end with status 0
    Twice,    // two runs whose traces must be the same
};

// What a test's script is written from.
struct ScriptInputs {
    const PluginFacts& facts;
    int strictness;
    std::uint64_t seed;
    const std::string& library; // the plugin's path as a script names it (`plugin load`)
};

struct TestDeclaration {
    std::string_view name;
    int level;             // the least strictness that runs it
    std::string_view what; // what it checks, in the words of --strictness-help
    TestCheck check = TestCheck::Run;
    bool besideSkyvane = false; // Skyvane's library loaded first
    bool heldValues = false;    // `expect` lines filled with the values the host held
    std::span<const char* const> options = {}; // given to its runs beside the script
    // Writes the script of the test named `name` (the declaration's, or a
    // copy's); none for the contract, which runs no script.
    std::vector<std::string> (*script)(const ScriptInputs& inputs, std::string_view name) = nullptr;
    // How many runs of the test a level makes, each with a script of its
    // own, named NAME-1, NAME-2... when there is more than one; none: one.
    int (*copies)(int strictness) = nullptr;
};

// A test as it runs: made from its declaration at a level and a seed.
struct ValidationTest {
    std::string name;
    TestCheck check = TestCheck::Run;
    std::vector<std::string> lines; // the script
    bool besideSkyvane = false;
    bool heldValues = false;
    std::vector<std::string> options;
};

// Every test, in the order they run.
std::span<const TestDeclaration> validationCatalogue();
// Whether `name` names a test of the catalogue, or a copy of one ("random-3").
bool isTestName(std::string_view name);
// The tests a level runs, their scripts written from `inputs`.
std::vector<ValidationTest> makeValidationTests(const ScriptInputs& inputs);
// Lists the tests of a level (0: every level) and what each checks.
void printCatalogue(int level);

} // namespace Tessary::Host
