// The program's options.
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "frame_files.h"
#include "screen_features.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// A budget option's value read into `budgets`.
Status setBudgets(std::vector<Budget>& budgets, const char* option, const std::string& value) {
    std::string error;
    budgets = parseBudgets(value, error);
    if (!error.empty()) {
        return fail(fmt::format("--{}: {}", option, error));
    }
    return {};
}

// Every option, in the order --help lists them.
const OptionRow
    kOptions
        [] =
            {
                {"trace", "SCRIPT",
                 "run SCRIPT (console lines; - for standard input) and print\n"
                 "every event on standard output",
                 /*runs=*/kScript,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.trace = v;
                     return {};
                 }},
                {"window", nullptr, "open a window: game view, settings screen (F1), console",
                 /*runs=*/kWindow,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/true,
                 [](Options& o, const std::string&) -> Status {
                     o.window = true;
                     return {};
                 }},
                {"run", "SCRIPT", "with --window: console lines to run once the window is up",
                 /*runs=*/kWindow,
                 /*needs=*/"window",
                 /*needsWhy=*/"--run needs --window (a script without a window: --trace SCRIPT)",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.run = v;
                     return {};
                 }},
                {"frames", "DIR", "write every rendered frame as DIR/{frame}",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/"writes headless pictures, not the window's", /*screen=*/true,
                 [](Options& o, const std::string& v) -> Status {
                     o.frames = pathFromUtf8(v);
                     return {};
                 }},
                {"sheet", "FILE",
                 "at the end, write a contact sheet of the frames written,\n"
                 "each labelled with its frame number and game time",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/"frames",
                 /*needsWhy=*/"--sheet needs --frames DIR: the sheet is made of the frames written",
                 /*elsewhere=*/"writes headless pictures, not the window's", /*screen=*/true,
                 [](Options& o, const std::string& v) -> Status {
                     o.sheet = pathFromUtf8(v);
                     return {};
                 }},
                {"animation", "FILE",
                 "write the frames as an animated WebP picture, each frame shown\n"
                 "for as long as the game time moves on to the next",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/"writes headless pictures, not the window's", /*screen=*/true,
                 [](Options& o, const std::string& v) -> Status {
                     o.animation = pathFromUtf8(v);
                     return {};
                 }},
                {"sheet-columns", "N", "the contact sheet's cells a row (1 to 64; default 4)",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/"sheet", /*needsWhy=*/"--sheet-columns needs --sheet FILE",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     constexpr int kMostColumns = 64;
                     const auto columns = parseInt(v);
                     if (!columns || *columns < 1 || *columns > kMostColumns) {
                         return fail("--sheet-columns takes a count from 1 to 64");
                     }
                     o.sheetColumns = *columns;
                     return {};
                 }},
                {"plugin", "LIBRARY",
                 "a plugin to load; given again, one more, loaded in that order\n"
                 "(default: libskyvane.so beside this program, or in\n"
                 "../" TESSARY_SIM_LIBDIR "/ when installed)",
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.plugins.push_back(pathFromUtf8(v));
                     return {};
                 }},
                {"data", "DIR",
                 "the host's data folder (default: data/ beside this program, or\n"
                 "../share/tessary-sim/data/ when installed)",
                 /*runs=*/kHostRuns | kValidate,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.data = pathFromUtf8(v);
                     return {};
                 }},
                {"config", "FILE",
                 "the configuration file (default: config.cfg in the data folder;\n"
                 "installed: ~/.config/tessary-sim/config.cfg)",
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.config = pathFromUtf8(v);
                     return {};
                 }},
                {"no-config", nullptr, "neither read nor write a configuration file",
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.noConfig = true;
                     return {};
                 }},
                {"expect", "FILE",
                 "with --trace: compare the trace with FILE; on a difference,\n"
                 "show where the traces part and exit with status 1",
                 /*runs=*/kScript,
                 /*needs=*/"trace",
                 /*needsWhy=*/"--expect compares the trace of a script: it needs --trace SCRIPT",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.expect = pathFromUtf8(v);
                     return {};
                 }},
                {"expect-frames", "DIR",
                 "with --frames: compare every frame written with DIR's frame\n"
                 "of the same name; for each that differs, write a picture of\n"
                 "where beside it ({diff}) and exit with status 1",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/"frames",
                 /*needsWhy=*/"--expect-frames compares the frames written: it needs --frames DIR",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.expectFrames = pathFromUtf8(v);
                     return {};
                 }},
                {"frame-tolerance", "N",
                 "how far a colour channel (0 to 255) may differ before\n"
                 "--expect-frames counts the pixel as changed (default 0)",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/"expect-frames",
                 /*needsWhy=*/"--frame-tolerance needs --expect-frames DIR",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     constexpr int kMostTolerance = 254;
                     const auto tolerance = parseInt(v);
                     if (!tolerance || *tolerance < 0 || *tolerance > kMostTolerance) {
                         return fail("--frame-tolerance takes a count from 0 to 254");
                     }
                     o.frameTolerance = *tolerance;
                     return {};
                 }},
                {"expect-update", nullptr,
                 "with --expect: write the trace to FILE instead; with\n"
                 "--expect-frames: store this run's frames in DIR instead",
                 /*runs=*/kScript | kConsole,
                 /*needs=*/"expect|expect-frames",
                 /*needsWhy=*/
                 "--expect-update needs --expect FILE or --expect-frames DIR: where to store",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.expectUpdate = true;
                     return {};
                 }},
                {"watch", nullptr,
                 "with the interactive console or --window: reload a plugin\n"
                 "when its library file is replaced (a rebuild)",
                 /*runs=*/kConsole | kWindow,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/"reloads the plugin while a console or a window runs, not a script",
                 /*screen=*/true,
                 [](Options& o, const std::string&) -> Status {
                     o.watch = true;
                     return {};
                 }},
                {"keep-plugins-mapped", nullptr,
                 "load plugin libraries from their own files and keep them\n"
                 "mapped until the program exits, so that AddressSanitizer's\n"
                 "reports at the end name their functions (no private copy:\n"
                 "do not rebuild a plugin while it runs)",
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.keepPluginsMapped = true;
                     return {};
                 }},
                {"record", "FILE",
                 "write what drives the session as a script FILE: the lines\n"
                 "run, and in a window its frames, mouse, keys and the car;\n"
                 "--trace FILE replays it",
                 /*runs=*/kScript | kConsole | kWindow,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.record = pathFromUtf8(v);
                     return {};
                 }},
                {"events", "FILE",
                 "write the session's trace (every event, as --trace prints\n"
                 "them) to FILE too, with the console or --window as well",
                 /*runs=*/kScript | kConsole | kWindow,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.events = pathFromUtf8(v);
                     return {};
                 }},
                {"strict", nullptr,
                 "a value refused in a script or the configuration file stops\n"
                 "the run with FILE:LINE and exit status 2; a plugin that\n"
                 "throws fails it with status 3",
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.strict = true;
                     return {};
                 }},
                {"callback-timeout", "S",
                 "end the run when a call into a plugin has not returned after\n"
                 "S seconds: the plugin and the call named, what was written\n"
                 "kept, exit status 124 (with --validate: each test's; default 10)",
                 /*runs=*/kHostRuns | kValidate,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     constexpr double kLongest = 24.0 * 60 * 60;
                     char* end = nullptr;
                     const double seconds = std::strtod(v.c_str(), &end);
                     if (v.empty() || end != v.c_str() + v.size() || !(seconds > 0) ||
                         seconds > kLongest) {
                         return fail("--callback-timeout takes seconds above 0, a day at most");
                     }
                     o.callbackTimeout = seconds;
                     return {};
                 }},
                {"profile", nullptr,
                 "at the end, a table on standard error of what each call into\n"
                 "a plugin cost: calls, median, 99th percentile and longest\n"
                 "time, heap allocations, bytes, locks and system calls a call\n"
                 "(in a window, the last second's figures under the game view;\n"
                 "with --validate, those of every test's run)",
                 /*runs=*/kHostRuns | kValidate,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.profile = true;
                     return {};
                 }},
                {"profile-json", "FILE", "the same figures as JSON, for a CI to keep and compare",
                 /*runs=*/kHostRuns | kValidate,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.profileJson = pathFromUtf8(v);
                     return {};
                 }},
                {"profile-calls", "FILE",
                 "every profiled call, a line each (its callback, stage, µs and\n"
                 "counts), for figures of one's own or to merge runs",
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.profileCalls = pathFromUtf8(v);
                     return {};
                 }},
                // Hidden: how the validator's children tell it their verdicts.
                {"verdict-file", "FILE", nullptr,
                 /*runs=*/kHostRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.verdictFile = pathFromUtf8(v);
                     return {};
                 }},
                {"budget", "BUDGETS",
                 "with --strict: fail the run (status 3) when a callback's 99th\n"
                 "percentile passes its budget in µs: drawable=200,page=2000\n"
                 "(CALLBACK drawable, page, AttachGuiContext, handler, onLoad\n"
                 "or onUnload)",
                 /*runs=*/kScript | kConsole | kBench,
                 /*needs=*/"strict",
                 /*needsWhy=*/"--budget fails a run under --strict: give --strict",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     return setBudgets(o.budgets.time, "budget", v);
                 }},
                {"budget-allocations", "BUDGETS",
                 "with --strict: fail the run (status 3) when one call of a\n"
                 "callback after warm-up makes more than N heap allocations",
                 /*runs=*/kScript | kConsole | kBench,
                 /*needs=*/"strict",
                 /*needsWhy=*/"--budget-allocations fails a run under --strict: give --strict",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     return setBudgets(o.budgets.allocations, "budget-allocations", v);
                 }},
                {"budget-locks", "BUDGETS",
                 "with --strict: the same for lock acquisitions (a mutex locked)",
                 /*runs=*/kScript | kConsole | kBench,
                 /*needs=*/"strict",
                 /*needsWhy=*/"--budget-locks fails a run under --strict: give --strict",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     return setBudgets(o.budgets.locks, "budget-locks", v);
                 }},
                {"budget-system-calls", "BUDGETS",
                 "with --strict: the same for system calls (those --profile\n"
                 "counts)",
                 /*runs=*/kScript | kConsole | kBench,
                 /*needs=*/"strict",
                 /*needsWhy=*/"--budget-system-calls fails a run under --strict: give --strict",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     return setBudgets(o.budgets.systemCalls, "budget-system-calls", v);
                 }},
                {"bench-frames", "N",
                 "render N frames of the game view headless as fast as it can,\n"
                 "with the plugin's drawable and without, and print both rates",
                 /*runs=*/kBench,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/true,
                 [](Options& o, const std::string& v) -> Status {
                     const auto count = parseInt(v);
                     if (!count || *count < 1) {
                         return fail("--bench-frames takes a positive count");
                     }
                     o.benchFrames = *count;
                     return {};
                 }},
                {"check-plugin", "LIBRARY",
                 "check a plugin library against the host's contract (its\n"
                 "descriptor, its exports, what it takes from the host, its\n"
                 "object's base class) and leave: status 0 when it keeps it",
                 /*runs=*/kCheck,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.checkPlugin = pathFromUtf8(v);
                     return {};
                 }},
                {"validate", "LIBRARY",
                 "run a catalogue of tests against a plugin library, each in a\n"
                 "process of its own, and print one line a test; a failing\n"
                 "test's steps are shrunk to a script that replays the fault;\n"
                 "status 0 when every test passes, 1 when one fails",
                 /*runs=*/kValidate,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.validate = pathFromUtf8(v);
                     return {};
                 }},
                {"strictness", "N",
                 "with --validate: how hard to try (1 to 10; default 5):\n"
                 "higher levels run more tests and longer random sequences",
                 /*runs=*/kValidate,
                 /*needs=*/"validate|strictness-help",
                 /*needsWhy=*/"--strictness needs --validate LIBRARY",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     const auto level = parseInt(v);
                     if (!level || *level < 1 || *level > 10) {
                         return fail("--strictness takes a level from 1 to 10");
                     }
                     o.strictness = *level;
                     return {};
                 }},
                {"strictness-help", nullptr,
                 "list the tests of --validate, the level that runs each and\n"
                 "what it checks, and leave; a level after it (--strictness-help 7)\n"
                 "lists what that level runs",
                 /*runs=*/kValidate,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.strictnessHelp = 0;
                     return {};
                 }},
                {"seed", "N",
                 "with --validate: the seed of the random steps (default: one\n"
                 "chosen and printed); the same seed runs the same tests",
                 /*runs=*/kValidate,
                 /*needs=*/"validate", /*needsWhy=*/"--seed needs --validate LIBRARY",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     char* end = nullptr;
                     errno = 0;
                     const unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
                     if (v.empty() || v[0] == '-' || v[0] == '+' || end != v.c_str() + v.size() ||
                         errno != 0) {
                         return fail("--seed takes a whole number from 0 to 18446744073709551615");
                     }
                     o.seed = seed;
                     return {};
                 }},
                {"repeat", "N",
                 "with --validate: run the catalogue N times (1 to 1000), the\n"
                 "random tests with the next seed each time",
                 /*runs=*/kValidate,
                 /*needs=*/"validate", /*needsWhy=*/"--repeat needs --validate LIBRARY",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     constexpr int kMostRepeats = 1000;
                     const auto count = parseInt(v);
                     if (!count || *count < 1 || *count > kMostRepeats) {
                         return fail("--repeat takes a count from 1 to 1000");
                     }
                     o.repeat = *count;
                     return {};
                 }},
                {"disable", "NAMES", "with --validate: leave out these tests (NAME,NAME...)",
                 /*runs=*/kValidate,
                 /*needs=*/"validate", /*needsWhy=*/"--disable needs --validate LIBRARY",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     std::string_view names = v;
                     while (!names.empty()) {
                         const std::size_t comma = std::min(names.find(','), names.size());
                         if (comma == 0) {
                             return fail("--disable takes test names parted by commas");
                         }
                         o.disabled.emplace_back(names.substr(0, comma));
                         names.remove_prefix(std::min(comma + 1, names.size()));
                     }
                     return {};
                 }},
                {"validate-out", "DIR",
                 "with --validate: where failing tests' scripts go (default\n"
                 "validate-out/ in the current folder)",
                 /*runs=*/kValidate,
                 /*needs=*/"validate", /*needsWhy=*/"--validate-out needs --validate LIBRARY",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.validateOut = pathFromUtf8(v);
                     return {};
                 }},
                {"report", "FILE",
                 "with --validate: write a report of every test, JUnit XML for\n"
                 "FILE.xml, JSON for FILE.json",
                 /*runs=*/kValidate,
                 /*needs=*/"validate", /*needsWhy=*/"--report needs --validate LIBRARY",
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string& v) -> Status {
                     o.report = pathFromUtf8(v);
                     return {};
                 }},
                {"version", nullptr, "print the version and leave",
                 /*runs=*/kAllRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.version = true;
                     return {};
                 }},
                {"help", nullptr, "print this and leave",
                 /*runs=*/kAllRuns,
                 /*needs=*/nullptr, /*needsWhy=*/nullptr,
                 /*elsewhere=*/nullptr, /*screen=*/false,
                 [](Options& o, const std::string&) -> Status {
                     o.help = true;
                     return {};
                 }},
};

// The column where an option's help starts.
constexpr std::size_t kHelpColumn = 20;

// A file the run reads or writes, named by its option.
struct NamedFile {
    const char* option;
    fs::path file;
};

// The files the run writes and those it reads: no two may be one file, or
// an output would loop into, interleave with or clobber another.
Status checkFiles(const Options& options, Mode mode) {
    std::vector<NamedFile> outputs;
    std::vector<NamedFile> inputs;
    const auto add = [](std::vector<NamedFile>& to, const char* option,
                        const std::optional<fs::path>& file) {
        if (file) {
            to.push_back({option, *file});
        }
    };
    add(outputs, "--record", options.record);
    add(outputs, "--events", options.events);
    add(outputs, "--sheet", options.sheet);
    add(outputs, "--animation", options.animation);
    add(outputs, "--report", options.report);
    add(outputs, "--profile-json", options.profileJson);
    add(outputs, "--profile-calls", options.profileCalls);
    add(outputs, "--verdict-file", options.verdictFile);
    add(inputs, "--validate", options.validate);
    add(options.expectUpdate ? outputs : inputs, "--expect", options.expect);
    if (options.trace && *options.trace != "-") {
        inputs.push_back({"--trace", pathFromUtf8(*options.trace)});
    }
    if (options.run) {
        inputs.push_back({"--run", pathFromUtf8(*options.run)});
    }
    // The configuration file is read at start and written by writeconfig.
    add(inputs, "--config", options.config);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (sameFile(outputs[i].file, outputs[j].file)) {
                return fail(fmt::format("{} and {} name one file: each writes its own",
                                        outputs[i].option, outputs[j].option));
            }
        }
        for (const NamedFile& input : inputs) {
            if (sameFile(outputs[i].file, input.file)) {
                return fail(fmt::format("{} writes its file anew: not the file of {}",
                                        outputs[i].option, input.option));
            }
        }
        // A script read from standard input.
        if (mode == Mode::Script && (!options.trace || *options.trace == "-") &&
            Platform::isStandardInput(outputs[i].file)) {
            return fail(fmt::format("{} writes its file anew: not the file standard input reads",
                                    outputs[i].option));
        }
    }
    return {};
}

} // namespace

Mode modeOf(const Options& options, bool inputIsTerminal) {
    if (options.benchFrames > 0) {
        return Mode::Bench;
    }
    if (options.window) {
        return Mode::Window;
    }
    return !options.trace && inputIsTerminal ? Mode::Console : Mode::Script;
}

std::string usage() {
    std::string text = "usage: tessary-sim [OPTIONS]\n"
                       "\n"
                       "Loads a plugin the way the Tessary host does and runs it.\n"
                       "\n";
    for (const OptionRow& option : kOptions) {
        if (option.help == nullptr) {
            continue; // hidden: between the program and its own children
        }
        std::string left = fmt::format("  --{}", option.name);
        if (option.argument != nullptr) {
            left += fmt::format(" {}", option.argument);
        }
        if (left.size() >= kHelpColumn) { // the help on lines of its own
            text += left + '\n';
            left.clear();
        }
        left.resize(kHelpColumn, ' ');
        // Help texts name the frame files by their one spelling.
        const std::string filled =
            fmt::format(fmt::runtime(option.help), fmt::arg("frame", kFrameFilePattern),
                        fmt::arg("diff", kFrameDiffPattern));
        std::string_view help = filled;
        for (bool first = true; !help.empty(); first = false) {
            const std::size_t end = std::min(help.find('\n'), help.size());
            text += first ? left : std::string(kHelpColumn, ' ');
            text += help.substr(0, end);
            text += '\n';
            help.remove_prefix(std::min(end + 1, help.size()));
        }
    }
    text += "\n"
            "An option's value may follow it or be joined to it: --trace FILE, --trace=FILE.\n"
            "\n"
            "Without --trace or --window, a terminal gets the interactive console and any\n"
            "other standard input is run as a script with its trace printed.\n";
    return text;
}

Result<Options> parseOptions(const std::vector<std::string>& arguments) {
    // getopt_long's table, made from ours: each option's value is its index.
    std::vector<option> table;
    for (const OptionRow& row : kOptions) {
        table.push_back({row.name, row.argument != nullptr ? required_argument : no_argument,
                         nullptr, static_cast<int>(&row - kOptions) + 256});
    }
    table.push_back({nullptr, 0, nullptr, 0});
    std::vector<std::string> words{"tessary-sim"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options options;
    std::vector<const OptionRow*> given;
    ::opterr = 0; // the messages are ours
    ::optind = 1;
    int found = 0;
    while ((found = ::getopt_long(argc, argv.data(), ":hV", table.data(), nullptr)) != -1) {
        if (found == 'h' || found == 'V') {
            (found == 'h' ? options.help : options.version) = true;
            return options; // it leaves at once, whatever follows
        }
        if (found == ':') {
            return fail(fmt::format("option {} needs a value", argv[::optind - 1]));
        }
        if (found < 256) {
            return fail(fmt::format("unknown option {}", argv[::optind - 1]));
        }
        const OptionRow& row = kOptions[found - 256];
        const std::string value = ::optarg != nullptr ? ::optarg : "";
        if (row.argument != nullptr && value.empty()) {
            return fail(fmt::format("--{} needs a value, not an empty one", row.name));
        }
        // An option given twice would keep one of the two values silently;
        // --plugin alone adds one more each time.
        const bool repeats = std::string_view(row.name) == "plugin";
        if (!repeats && row.argument != nullptr &&
            std::find(given.begin(), given.end(), &row) != given.end()) {
            return fail(fmt::format("--{} is given twice", row.name));
        }
        given.push_back(&row);
        options.given.emplace_back(row.name);
        if (Status set = row.set(options, value); !set) {
            return fail(set.error());
        }
        // --strictness-help [N]: a level may follow.
        if (std::string_view(row.name) == "strictness-help" && ::optind < argc) {
            if (const auto level = parseInt(argv[::optind]); level) {
                if (*level < 1 || *level > 10) {
                    return fail("--strictness-help takes a level from 1 to 10");
                }
                options.strictnessHelp = *level;
                ++::optind;
            }
        }
        if (options.help || options.version) {
            return options; // it leaves at once, whatever follows
        }
    }
    if (::optind < argc) {
        return fail(fmt::format("unexpected argument {}", argv[::optind]));
    }
    return options;
}

std::span<const OptionRow> optionTable() {
    return kOptions;
}

namespace {

bool isGiven(const Options& options, std::string_view name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// Whether one of "a|b" is given.
bool anyGiven(const Options& options, std::string_view names) {
    while (!names.empty()) {
        const std::size_t bar = std::min(names.find('|'), names.size());
        if (isGiven(options, names.substr(0, bar))) {
            return true;
        }
        names.remove_prefix(std::min(bar + 1, names.size()));
    }
    return false;
}

RunKind runKindOf(const Options& options, bool inputIsTerminal) {
    if (options.checkPlugin) {
        return kCheck;
    }
    if (options.validate || options.strictnessHelp) {
        return kValidate;
    }
    switch (modeOf(options, inputIsTerminal)) {
    case Mode::Bench:
        return kBench;
    case Mode::Window:
        return kWindow;
    case Mode::Console:
        return kConsole;
    case Mode::Script:
        break;
    }
    return kScript;
}

// Why an option does nothing in a run: the option that made the run, or what
// standard input made of it.
std::string refusalIn(const OptionRow& row, RunKind run, const Options& options) {
    const std::string name = fmt::format("--{}", row.name);
    switch (run) {
    case kCheck:
        return fmt::format("--check-plugin runs on its own: it checks one library and leaves "
                           "({} does nothing with it)",
                           name);
    case kBench:
        return fmt::format("--bench-frames runs on its own ({} does nothing with it)", name);
    case kValidate:
        return fmt::format("--validate runs tests of its own ({} does nothing with it)", name);
    case kWindow:
        return row.elsewhere != nullptr ? fmt::format("{} {}", name, row.elsewhere)
                                        : fmt::format("{} does nothing with --window", name);
    case kConsole:
        return fmt::format("{} does nothing at the interactive console", name);
    default:
        break;
    }
    std::string why = row.elsewhere != nullptr ? fmt::format("{} {}", name, row.elsewhere)
                                               : fmt::format("{} does nothing in a script", name);
    if (!options.trace) {
        why += "; standard input is not a terminal, so it is run as a script";
    }
    return why;
}

} // namespace

Status checkOptions(const Options& options, const ScreenFeatures& features, bool inputIsTerminal) {
    const RunKind run = runKindOf(options, inputIsTerminal);
    // The rules each option carries, in the order the options were given.
    for (const std::string& name : options.given) {
        const auto row =
            std::find_if(std::begin(kOptions), std::end(kOptions),
                         [&](const OptionRow& candidate) { return name == candidate.name; });
        if (row == std::end(kOptions)) {
            continue;
        }
        if (row->screen && !features.available()) {
            return fail(fmt::format("--{} is the Linux build's: this build has no pictures, "
                                    "window or file watching",
                                    row->name));
        }
        if (row->needs != nullptr && !anyGiven(options, row->needs)) {
            return fail(row->needsWhy);
        }
        if ((row->runs & run) == 0) {
            return fail(refusalIn(*row, run, options));
        }
    }
    // What no one row can say.
    if (options.config && options.noConfig) {
        return fail("--config and --no-config do not go together");
    }
    if (options.animation) {
        std::string extension = utf8(options.animation->extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".webp") {
            return fail("--animation writes an animated WebP picture: name it FILE.webp");
        }
    }
    if (options.expectFrames && options.frames &&
        sameFile(*options.expectFrames, *options.frames)) {
        return fail("--expect-frames and --frames name one folder: the frames would be "
                    "compared with themselves");
    }
    if (options.keepPluginsMapped && options.watch) {
        return fail("--keep-plugins-mapped and --watch: a rebuild would write over a library "
                    "that is mapped, and its reload would get the old one");
    }
    return checkFiles(options, modeOf(options, inputIsTerminal));
}

} // namespace Tessary::Host
