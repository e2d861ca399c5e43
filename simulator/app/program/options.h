// The program's options, declared once in a table (name, argument, help and
// what it sets) that makes both the parser and the usage text; and the
// checks between them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screen_features.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class ScreenFeatures;

struct Options {
    std::vector<std::filesystem::path> plugins;
    std::optional<std::filesystem::path> data;
    std::optional<std::filesystem::path> config;
    bool noConfig = false;
    bool strict = false;
    bool watch = false;
    std::optional<std::filesystem::path> expect;
    bool expectUpdate = false;
    std::optional<std::filesystem::path> record;
    std::optional<std::filesystem::path> events;
    std::optional<std::string> trace; // a script, "-" for standard input
    bool window = false;
    std::optional<std::string> run;
    std::optional<std::filesystem::path> frames;
    std::optional<std::filesystem::path> expectFrames;
    std::optional<int> frameTolerance;
    std::optional<std::filesystem::path> sheet;
    std::optional<std::filesystem::path> animation;
    std::optional<int> sheetColumns;
    std::optional<double> callbackTimeout;
    bool profile = false;
    bool keepPluginsMapped = false;
    std::optional<std::filesystem::path> profileJson;
    std::optional<std::filesystem::path> profileCalls;
    std::optional<std::filesystem::path> verdictFile; // the run's verdict as a record
    Budgets budgets;

    int benchFrames = 0;
    std::optional<std::filesystem::path> checkPlugin;
    std::optional<std::filesystem::path> validate;
    int strictness = 5;
    std::optional<int> strictnessHelp; // 0: every level
    std::optional<std::uint64_t> seed;
    int repeat = 1;
    std::string invokedAs;              // the program's name as it was run (its first word)
    std::uint64_t mostOutputMiB = 1024; // what a test's run may write on each output
    std::vector<std::string> disabled;
    std::optional<std::filesystem::path> validateOut;
    std::optional<std::filesystem::path> report;
    std::optional<double> explore; // seconds
    std::optional<std::filesystem::path> exploreLibrary;
    int jobs = 1;
    std::optional<std::filesystem::path> exploreCorpus;
    bool keepGoing = false;
    // Where an instrumented plugin keeps what it reached (an explorer's run).
    std::optional<std::filesystem::path> coverageMap;
    std::optional<int> forkServer; // the channel's descriptor
    bool scriptServer = false;     // each script asked for on standard input run here
    bool help = false;
    bool version = false;
    std::vector<std::string> given; // the options given, by name, in order
};

// The kinds of run, each made by its own option (or by standard input): an
// option that does nothing in a run is refused there.
enum RunKind : unsigned {
    kScript = 1U << 0U,   // --trace SCRIPT, or a script on standard input
    kConsole = 1U << 1U,  // the interactive console at a terminal
    kWindow = 1U << 2U,   // --window
    kBench = 1U << 3U,    // --bench-frames N
    kCheck = 1U << 4U,    // --check-plugin LIBRARY
    kValidate = 1U << 5U, // --validate LIBRARY, or --strictness-help
    kExplore = 1U << 6U,  // --explore SECONDS LIBRARY
    kHostRuns = kScript | kConsole | kWindow | kBench,
    kAllRuns = kHostRuns | kCheck | kValidate | kExplore,
};

// One option: its name, value and help, and the rules on it, which refuse
// what it cannot take effect with.
// Whether an option names a file the run reads or writes: no two of them
// may be one file. `Expected` is read, or written anew with --expect-update.
enum class FileRole { None, Input, Output, Expected };

struct OptionRow {
    const char* name;
    const char* argument = nullptr;       // none: the option takes no value
    const char* help = nullptr;           // lines of help; none: hidden from --help and the manual
    unsigned runs = 0;                    // the runs (RunKind) it does something in
    const char* needs = nullptr;          // options of which one must be given too ("a|b")
    const char* needsWhy = nullptr;       // the refusal when none of them is
    const char* elsewhere = nullptr;      // what it does, said when it is refused in a run
    ScreenNeed screen = ScreenNeed::None; // the screen feature it needs
    FileRole file = FileRole::None;
    // Where its value goes: a switch, a path or a text as given, or a
    // setter of its own that reads and checks the value.
    bool Options::*flag = nullptr;
    std::optional<std::filesystem::path> Options::*path = nullptr;
    std::optional<std::string> Options::*text = nullptr;
    Status (*set)(Options& options, const std::string& value) = nullptr;
};

// Sets the option of `row` to `value` (empty for a switch).
Status setOption(const OptionRow& row, Options& options, const std::string& value);
// The file an option of `row` names in `options`, when it names one.
std::optional<std::filesystem::path> namedFile(const OptionRow& row, const Options& options);
// The words that give `options`' value of the option named `name` again
// (["--data", "DIR"]); none when it is not set. For the options a run passes
// on to the runs it starts.
std::vector<std::string> optionWords(const Options& options, std::string_view name);
// The options that give the run's budgets back, as its rows read them
// ("--budget-longest", "drawable=2000,page=2000"...).
std::vector<std::string> budgetWords(const Options& options);

// Every option, in the order --help lists them.
std::span<const OptionRow> optionTable();
// The rows of --explore's options.
std::span<const OptionRow> exploreOptions();

// What the run does, as the options and standard input decide.
enum class Mode { Script, Console, Window, Bench };
Mode modeOf(const Options& options, bool inputIsTerminal);

// The options of a command line (without the program's name), or the one
// line that says why they cannot be read.
Result<Options> parseOptions(const std::vector<std::string>& arguments);
// What --help prints.
std::string usage();
// The checks between options: one that cannot take effect (with the others
// given, or in this build) is refused, never dropped.
Status checkOptions(const Options& options, const ScreenFeatures& features, bool inputIsTerminal);

} // namespace Tessary::Host
