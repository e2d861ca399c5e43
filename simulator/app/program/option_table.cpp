// The program's options, each declared once: its name, value and help, the
// runs it works in, what it needs, whether it names a file, and where its
// value goes. The parser, the usage text, the manual's test and the checks
// between options all read this table.
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "options.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// A budget option's value read into `budgets`.
Status setBudgets(std::vector<Budget>& budgets, const char* option, const std::string& value) {
    // Filled by parseBudgets only when it refuses the value; an empty string means that the whole
    // list was read.
    std::string error;
    // The list is replaced, not added to, and this happens before the error is looked at. After a
    // refusal it holds whatever parseBudgets returned, so a caller must stop on the failed Status
    // and not use the budgets.
    budgets = parseBudgets(value, error);
    if (!error.empty()) {
        return fail(fmt::format("--{}: {}", option, error));
    }
    return {};
}

// Every option, in the order --help lists them: those before the budgets of
// the counted resources, then those after them.
const OptionRow kOptionsBeforeBudgets[] = {
    {.name = "trace",
     .argument = "SCRIPT",
     .help = "run SCRIPT (console lines; - for standard input) and print\n"
             "every event on standard output",
     .runs = kScript,
     .file = FileRole::Input,
     .text = &Options::trace},
    {.name = "window",
     .help = "open a window: game view, settings screen (F1), console",
     .runs = kWindow,
     .screen = ScreenNeed::Window,
     .flag = &Options::window},
    {.name = "run",
     .argument = "SCRIPT",
     .help = "with --window: console lines to run once the window is up;\n"
             "with --bench-frames: those that set the game up first",
     .runs = kWindow | kBench,
     .needs = "window|bench-frames",
     .needsWhy = "--run needs --window or --bench-frames (a script without a window: "
                 "--trace SCRIPT)",
     .file = FileRole::Input,
     .text = &Options::run},
    {.name = "frames",
     .argument = "DIR",
     .help = "write every rendered frame as DIR/{frame}",
     .runs = kScript | kConsole,
     .elsewhere = "writes headless pictures, not the window's",
     .screen = ScreenNeed::Pictures,
     .path = &Options::frames},
    {.name = "sheet",
     .argument = "FILE",
     .help = "at the end, write a contact sheet of the frames written,\n"
             "each labelled with its frame number and game time",
     .runs = kScript | kConsole,
     .needs = "frames",
     .needsWhy = "--sheet needs --frames DIR: the sheet is made of the frames written",
     .elsewhere = "writes headless pictures, not the window's",
     .screen = ScreenNeed::Pictures,
     .file = FileRole::Output,
     .path = &Options::sheet},
    {.name = "animation",
     .argument = "FILE",
     .help = "write the frames as an animated WebP picture, each frame shown\n"
             "for as long as the game time moves on to the next",
     .runs = kScript | kConsole,
     .elsewhere = "writes headless pictures, not the window's",
     .screen = ScreenNeed::Animation,
     .file = FileRole::Output,
     .path = &Options::animation},
    {.name = "sheet-columns",
     .argument = "N",
     .help = "the contact sheet's cells a row (1 to 64; default 4)",
     .runs = kScript | kConsole,
     .needs = "sheet",
     .needsWhy = "--sheet-columns needs --sheet FILE",
     .set = [](Options& o, const std::string& v) -> Status {
         // The limit is also spelled out in the help and in the refusal below, as plain text.
         // Raise it in all three places together.
         constexpr int kMostColumns = 64;
         // parseInt gives nothing for text that is no number, so that test comes first and the
         // value is read only when there is one. Of the numbers, 0 and 65 are refused, 1 and 64
         // are taken.
         const auto columns = parseInt(v);
         if (!columns || *columns < 1 || *columns > kMostColumns) {
             return fail("--sheet-columns takes a count from 1 to 64");
         }
         o.sheetColumns = *columns;
         return {};
     }},
    {.name = "plugin",
     .argument = "LIBRARY",
     .help = "a plugin to load; given again, one more, loaded in that order\n"
             "(default: libskyvane.so beside this program, or in\n"
             "../" TESSARY_SIM_LIBDIR "/ when installed)",
     .runs = kHostRuns,
     .set = [](Options& o, const std::string& v) -> Status {
         // Appending keeps the order of the command line, which is the order of loading.
         // parseOptions lets an option with a value come twice only when its name is "plugin", so
         // a new name for this row has to be changed there as well, or a second plugin would be
         // refused.
         o.plugins.push_back(pathFromUtf8(v));
         return {};
     }},
    {.name = "data",
     .argument = "DIR",
     .help = "the host's data folder (default: data/ beside this program, or\n"
             "../share/tessary-sim/data/ when installed)",
     .runs = kHostRuns | kValidate | kExplore,
     .path = &Options::data},
    {.name = "config",
     .argument = "FILE",
     .help = "the configuration file (default: config.cfg in the data folder;\n"
             "installed: ~/.config/tessary-sim/config.cfg)",
     .runs = kHostRuns,
     .file = FileRole::Input,
     .path = &Options::config},
    {.name = "no-config",
     .help = "neither read nor write a configuration file",
     .runs = kHostRuns,
     .flag = &Options::noConfig},
    {.name = "expect",
     .argument = "FILE",
     .help = "with --trace: compare the trace with FILE; on a difference,\n"
             "show where the traces part and exit with status 1",
     .runs = kScript,
     .needs = "trace",
     .needsWhy = "--expect compares the trace of a script: it needs --trace SCRIPT",
     .file = FileRole::Expected,
     .path = &Options::expect},
    {.name = "expect-frames",
     .argument = "DIR",
     .help = "with --frames: compare every frame written with DIR's frame\n"
             "of the same name; for each that differs, write a picture of\n"
             "where beside it ({diff}) and exit with status 1",
     .runs = kScript | kConsole,
     .needs = "frames",
     .needsWhy = "--expect-frames compares the frames written: it needs --frames DIR",
     .path = &Options::expectFrames},
    {.name = "frame-tolerance",
     .argument = "N",
     .help = "how far a colour channel (0 to 255) may differ before\n"
             "--expect-frames counts the pixel as changed (default 0)",
     .runs = kScript | kConsole,
     .needs = "expect-frames",
     .needsWhy = "--frame-tolerance needs --expect-frames DIR",
     .set = [](Options& o, const std::string& v) -> Status {
         // Two channel values from 0 to 255 differ by 255 at most. A tolerance of 255 would let
         // every difference pass and the comparison could not fail; at 254 a channel that went
         // from 0 to 255 still counts as changed.
         constexpr int kMostTolerance = 254;
         const auto tolerance = parseInt(v);
         // Unlike the other counts of this table, 0 is a valid value here: it asks for pixels that
         // are exactly equal.
         if (!tolerance || *tolerance < 0 || *tolerance > kMostTolerance) {
             return fail("--frame-tolerance takes a count from 0 to 254");
         }
         o.frameTolerance = *tolerance;
         return {};
     }},
    {.name = "expect-update",
     .help = "with --expect: write the trace to FILE instead; with\n"
             "--expect-frames: store this run's frames in DIR instead",
     .runs = kScript | kConsole,
     .needs = "expect|expect-frames",
     .needsWhy = "--expect-update needs --expect FILE or --expect-frames DIR: where to store",
     .flag = &Options::expectUpdate},
    {.name = "watch",
     .help = "with the interactive console or --window: reload a plugin\n"
             "when its library file is replaced (a rebuild)",
     .runs = kConsole | kWindow,
     .elsewhere = "reloads the plugin while a console or a window runs, not a script",
     .screen = ScreenNeed::Watch,
     .flag = &Options::watch},
    {.name = "keep-plugins-mapped",
     .help = "load plugin libraries from their own files and keep them\n"
             "mapped until the program exits, so that AddressSanitizer's\n"
             "reports at the end name their functions (no private copy:\n"
             "do not rebuild a plugin while it runs)",
     .runs = kHostRuns,
     .flag = &Options::keepPluginsMapped},
    {.name = "record",
     .argument = "FILE",
     .help = "write what drives the session as a script FILE: the lines\n"
             "run, and in a window its frames, mouse, keys and the car;\n"
             "--trace FILE replays it",
     .runs = kScript | kConsole | kWindow,
     .file = FileRole::Output,
     .path = &Options::record},
    {.name = "events",
     .argument = "FILE",
     .help = "write the session's trace (every event, as --trace prints\n"
             "them) to FILE too, with the console or --window as well",
     .runs = kScript | kConsole | kWindow,
     .file = FileRole::Output,
     .path = &Options::events},
    {.name = "strict",
     .help = "a value refused in a script or the configuration file stops\n"
             "the run with FILE:LINE and exit status 2; a plugin that\n"
             "throws fails it with status 3",
     .runs = kHostRuns,
     .flag = &Options::strict},
    {.name = "callback-timeout",
     .argument = "S",
     .help = "end the run when a call into a plugin has not returned after\n"
             "S seconds: the plugin and the call named, what was written\n"
             "kept, exit status 124 (with --validate: each test's; default 10;\n"
             "with --check-plugin: its library's loading and its object's)",
     .runs = kHostRuns | kCheck | kValidate | kExplore,
     .set = [](Options& o, const std::string& v) -> Status {
         // 86400 seconds. The limit also turns away "inf", which strtod reads as a number.
         constexpr double kLongest = 24.0 * 60 * 60;
         char* end = nullptr;
         // strtod stops at the first character it cannot use and leaves `end` there, so "5s" gives
         // 5 with `end` on the "s". Only the comparison with the end of the text tells a whole
         // number from a number with something after it.
         const double seconds = std::strtod(v.c_str(), &end);
         // An empty value needs its own test, because strtod then leaves `end` at the start, which
         // is also the end. The comparison is written as !(seconds > 0) so that "nan" is refused
         // too: each comparison with NaN is false, and seconds <= 0 would let it through.
         if (v.empty() || end != v.c_str() + v.size() || !(seconds > 0) || seconds > kLongest) {
             return fail("--callback-timeout takes seconds above 0, a day at most");
         }
         o.callbackTimeout = seconds;
         return {};
     }},
    {.name = "profile",
     .help = "at the end, a table on standard error of what each call into\n"
             "a plugin cost: calls, median, 99th percentile and longest\n"
             "time, heap allocations, bytes, locks and system calls a call\n"
             "(in a window, the last second's figures under the game view;\n"
             "with --validate, those of every test's run)",
     .runs = kHostRuns | kValidate,
     .flag = &Options::profile},
    {.name = "profile-json",
     .argument = "FILE",
     .help = "the same figures as JSON, for a CI to keep and compare",
     .runs = kHostRuns | kValidate,
     .file = FileRole::Output,
     .path = &Options::profileJson},
    {.name = "profile-calls",
     .argument = "FILE",
     .help = "every profiled call, a line each (its callback, stage, µs and\n"
             "counts), for figures of one's own or to merge runs",
     .runs = kHostRuns,
     .file = FileRole::Output,
     .path = &Options::profileCalls},
    // Hidden: how the validator's children tell it their verdicts.
    {.name = "verdict-file",
     .argument = "FILE",
     .runs = kHostRuns,
     .file = FileRole::Output,
     .path = &Options::verdictFile},
    {.name = "budget",
     .argument = "BUDGETS",
     .help = "with --strict: fail the run (status 3) when a callback's 99th\n"
             "percentile passes its budget in µs: drawable=200,page=2000\n"
             "(CALLBACK {callbacks})",
     .runs = kScript | kConsole | kBench | kValidate,
     .needs = "strict|validate",
     .needsWhy = "--budget fails a run under --strict: give --strict",
     .set = [](Options& o, const std::string& v) -> Status {
         // The option's name goes along for the message alone: a refusal then reads "--budget:
         // ..." with the reason parseBudgets gave.
         return setBudgets(o.budgets.time, "budget", v);
     }},
    {.name = "budget-longest",
     .argument = "BUDGETS",
     .help = "with --strict: the same when one call of a callback after\n"
             "warm-up takes more than its budget in µs of processor time\n"
             "(what the call's code ran, whatever else the machine ran)",
     .runs = kScript | kConsole | kBench | kValidate,
     .needs = "strict|validate",
     .needsWhy = "--budget-longest fails a run under --strict: give --strict",
     .set = [](Options& o, const std::string& v) -> Status {
         // Same syntax as --budget but a list of its own, so a callback may have a limit in both
         // and neither replaces the other.
         return setBudgets(o.budgets.longest, "budget-longest", v);
     }},
    // Here the budgets of the counted resources, a row each (countedBudgets).
};

// The last two rows must stay --version and --help: allOptions puts the rows of --explore in front
// of the last two by counting from the end. A row added after --help would end up between them and
// shift that place.
const OptionRow kOptionsAfterBudgets[] = {
    {.name = "bench-frames",
     .argument = "N",
     .help = "render N frames of the game view headless as fast as it can,\n"
             "with the plugin's drawable and without, and print both rates",
     .runs = kBench,
     .screen = ScreenNeed::Pictures,
     .set = [](Options& o, const std::string& v) -> Status {
         // There is no upper limit but that of parseInt.
         const auto count = parseInt(v);
         // Zero has to be refused here, since modeOf takes benchFrames > 0 as the sign of a
         // benchmark. An accepted --bench-frames 0 would pass for a run without the option and
         // start a window, console or script instead.
         if (!count || *count < 1) {
             return fail("--bench-frames takes a positive count");
         }
         o.benchFrames = *count;
         return {};
     }},
    {.name = "check-plugin",
     .argument = "LIBRARY",
     .help = "check a plugin library against the host's contract (its\n"
             "descriptor, its exports, what it takes from the host, its\n"
             "object's base class) and leave: status 0 when it keeps it",
     .runs = kCheck,
     .path = &Options::checkPlugin},
    {.name = "validate",
     .argument = "LIBRARY",
     .help = "run a catalogue of tests against a plugin library, each in a\n"
             "process of its own, and print one line a test; a failing\n"
             "test's steps are shrunk to a script that replays the fault;\n"
             "status 0 when every test passes, 1 when one fails",
     .runs = kValidate,
     .file = FileRole::Input,
     .path = &Options::validate},
    {.name = "strictness",
     .argument = "N",
     .help = "with --validate: how hard to try (1 to 10; default 5):\n"
             "higher levels run more tests and longer random sequences",
     .runs = kValidate,
     .needs = "validate|strictness-help",
     .needsWhy = "--strictness needs --validate LIBRARY",
     .set = [](Options& o, const std::string& v) -> Status {
         // The levels go from 1 to 10, the same range that parseOptions checks by itself for the
         // level after --strictness-help. A change of the range belongs in both places.
         const auto level = parseInt(v);
         if (!level || *level < 1 || *level > 10) {
             return fail("--strictness takes a level from 1 to 10");
         }
         o.strictness = *level;
         return {};
     }},
    {.name = "strictness-help",
     .help = "list the tests of --validate, the level that runs each and\n"
             "what it checks, and leave; a level after it (--strictness-help 7)\n"
             "lists what that level runs",
     .runs = kValidate,
     .set = [](Options& o, const std::string&) -> Status {
         // Zero stands for the option without a level, which is why levels start at 1. The row
         // takes no argument, so the value is unused; parseOptions looks at the next word itself
         // after this call and writes a level over the 0, as with --strictness-help 7.
         o.strictnessHelp = 0;
         return {};
     }},
    {.name = "seed",
     .argument = "N",
     .help = "with --validate or --explore: the seed of the random steps\n"
             "(default: one chosen and printed); the same seed runs the\n"
             "same tests",
     .runs = kValidate | kExplore,
     .needs = "validate|explore",
     .needsWhy = "--seed needs --validate LIBRARY or --explore SECONDS LIBRARY",
     .set = [](Options& o, const std::string& v) -> Status {
         // A seed uses all 64 bits, more than parseInt's range is relied on for here, so strtoull
         // reads it.
         char* end = nullptr;
         // strtoull sets errno when the number is too large but does not clear it when all is
         // well. Without this line an error left by an earlier call would refuse a good seed.
         errno = 0;
         // Base 10 is fixed, so "010" is ten and not octal eight, and "0x10" stops at the "x" and
         // is refused as not read to its end.
         const unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
         // The sign is looked at in the text because strtoull accepts one: "-1" would come back as
         // 18446744073709551615 without an error. A number one above that largest value returns
         // the largest value and sets errno to ERANGE, so errno is the only thing that tells the
         // two apart.
         if (v.empty() || v[0] == '-' || v[0] == '+' || end != v.c_str() + v.size() || errno != 0) {
             return fail("--seed takes a whole number from 0 to 18446744073709551615");
         }
         o.seed = seed;
         return {};
     }},
    {.name = "repeat",
     .argument = "N",
     .help = "with --validate: run the catalogue N times (1 to 1000), the\n"
             "random tests with the next seed each time",
     .runs = kValidate,
     .needs = "validate",
     .needsWhy = "--repeat needs --validate LIBRARY",
     .set = [](Options& o, const std::string& v) -> Status {
         // The help and the refusal name this limit in words too.
         constexpr int kMostRepeats = 1000;
         const auto count = parseInt(v);
         // Zero is refused as well: the catalogue is run at least once.
         if (!count || *count < 1 || *count > kMostRepeats) {
             return fail("--repeat takes a count from 1 to 1000");
         }
         o.repeat = *count;
         return {};
     }},
    {.name = "most-output",
     .argument = "MIB",
     .help = "with --validate or --explore: stop a test's run that writes\n"
             "more than MIB MiB on its standard output or error (1 to\n"
             "1048576; default 1024), a failure of the plugin's: its runs\n"
             "write their outputs in the temporary folder",
     .runs = kValidate | kExplore,
     .needs = "validate|explore",
     .needsWhy = "--most-output needs --validate LIBRARY or --explore SECONDS LIBRARY",
     .set = [](Options& o, const std::string& v) -> Status {
         // 1 << 20 is 1048576, the number in the help and in the refusal. As bytes this is 2 to
         // the power 40, which a 64-bit count holds with ease but a 32-bit one does not.
         constexpr int kMostMiB = 1 << 20;
         const auto count = parseInt(v);
         if (!count || *count < 1 || *count > kMostMiB) {
             return fail("--most-output takes MiB from 1 to 1048576");
         }
         // The cast to an unsigned type comes after the range check. A negative count cast first
         // would turn into a huge limit.
         o.mostOutputMiB = static_cast<std::uint64_t>(*count);
         return {};
     }},
    {.name = "disable",
     .argument = "NAMES",
     .help = "with --validate: leave out these tests (NAME,NAME...)",
     .runs = kValidate,
     .needs = "validate",
     .needsWhy = "--disable needs --validate LIBRARY",
     .set = [](Options& o, const std::string& v) -> Status {
         // A view that shrinks from the front as names are taken. It points into `v`, which
         // outlives the loop.
         std::string_view names = v;
         while (!names.empty()) {
             // find gives npos when no comma is left; the smaller of that and the size makes the
             // last name end where the text ends.
             const std::size_t comma = std::min(names.find(','), names.size());
             // An empty name is refused: ",a" at once, "a,,b" on its second round, when ",b" is
             // left. A comma at the very end is accepted, since after "a," nothing is left and the
             // loop stops. Whether a test of the name exists is not checked here.
             if (comma == 0) {
                 return fail("--disable takes test names parted by commas");
             }
             o.disabled.emplace_back(names.substr(0, comma));
             // Takes the name and its comma off. For "a,b" the first round removes two characters
             // and leaves "b"; the second would remove two again, and the bound by the size keeps
             // it to the one there is, because remove_prefix past the end is undefined.
             names.remove_prefix(std::min(comma + 1, names.size()));
         }
         return {};
     }},
    {.name = "validate-out",
     .argument = "DIR",
     .help = "with --validate or --explore: where failing scripts go\n"
             "(default validate-out/ in the current folder)",
     .runs = kValidate | kExplore,
     .needs = "validate|explore",
     .needsWhy = "--validate-out needs --validate LIBRARY or --explore SECONDS LIBRARY",
     .path = &Options::validateOut},
    {.name = "report",
     .argument = "FILE",
     .help = "with --validate: write a report of every test, JUnit XML for\n"
             "FILE.xml, JSON for FILE.json; with --explore, of the edges\n"
             "each function of the plugin has and how many were reached",
     .runs = kValidate | kExplore,
     .needs = "validate|explore",
     .needsWhy = "--report needs --validate LIBRARY or --explore SECONDS LIBRARY",
     .file = FileRole::Output,
     .path = &Options::report},
    {.name = "version",
     .help = "print the version and leave",
     .runs = kAllRuns,
     .flag = &Options::version},
    {.name = "help", .help = "print this and leave", .runs = kAllRuns, .flag = &Options::help},
};

// The budget of counted resource `kind`: its row of the counted resources
// says its option and help.
template <std::size_t kind> Status setCountedBudget(Options& options, const std::string& value) {
    // The kind is a template parameter and not an argument because a row's `set` is a plain
    // function pointer, which can carry no value of its own. Each kind thus gets its own function.
    // budgetWords reads the same list through countedIndex, so that index must equal the
    // resource's place in kCountedResources.
    return setBudgets(options.budgets.counts[kind], kCountedResources[kind].budget.data(), value);
}

// Makes the rows of the counted resources at compile-time known indexes: the sequence 0, 1, 2 and
// so on is unpacked into one call of `add` for each kind, from left to right, so the rows follow
// the order of kCountedResources. A loop could not do this, as setCountedBudget needs its kind as
// a constant.
template <std::size_t... kinds>
std::vector<OptionRow> countedBudgets(std::index_sequence<kinds...>) {
    std::vector<OptionRow> rows;
    // Takes the setter as a parameter because inside the lambda `kind` is an ordinary value, no
    // longer usable as a template argument.
    const auto add = [&rows](std::size_t kind, Status (*set)(Options&, const std::string&)) {
        const CountedResource& resource = kCountedResources[kind];
        // A resource without a budget option gets no row. budgetWords skips the same resources by
        // the same test.
        if (resource.budget.empty()) {
            return;
        }
        // The refusal without --strict, made once for the program's life.
        static std::deque<std::string> refusals;
        // The row below keeps a bare pointer to this text, so the string may not move or be
        // destroyed. A deque leaves its elements in place when one is added at the end; a vector
        // would move them as it grows, and the text of a short string moves with it.
        refusals.push_back(
            fmt::format("--{} fails a run under --strict: give --strict", resource.budget));
        // OptionRow holds C strings, while the resource's texts are handed over by data() alone,
        // without their length. They must therefore end in a null character and last as long as
        // the table does, as string literals do.
        rows.push_back({.name = resource.budget.data(),
                        .argument = "BUDGETS",
                        .help = resource.budgetHelp.data(),
                        .runs = kScript | kConsole | kBench | kValidate,
                        .needs = "strict|validate",
                        .needsWhy = refusals.back().c_str(),
                        .set = set});
    };
    (add(kinds, &setCountedBudget<kinds>), ...);
    return rows;
}

// Joins the parts of the table in the order that --help prints them. That order also decides which
// option a message of checkFiles names first when two outputs share a file.
std::vector<OptionRow> allOptions() {
    std::vector<OptionRow> rows(std::begin(kOptionsBeforeBudgets), std::end(kOptionsBeforeBudgets));
    const std::vector<OptionRow> budgets =
        countedBudgets(std::make_index_sequence<kCountedKinds>());
    // Appended before the rows that follow the budgets, so that the counted budgets stand right
    // after --budget and --budget-longest.
    rows.insert(rows.end(), budgets.begin(), budgets.end());
    rows.insert(rows.end(), std::begin(kOptionsAfterBudgets), std::end(kOptionsAfterBudgets));
    // --explore's, before --version and --help.
    const std::span<const OptionRow> explore = exploreOptions();
    // The end is counted once the last part is in place, so two rows back is the place of
    // --version. Before that part is added the same expression would point into the budgets.
    rows.insert(rows.end() - 2, explore.begin(), explore.end());
    return rows;
}

} // namespace

// The table is built at the first call and then stays as it is. Callers rely on this: parseOptions
// uses a row's place as its number and compares rows by their address, and spans of the table are
// taken again and again, so it must neither be rebuilt nor grow afterwards.
std::span<const OptionRow> optionTable() {
    static const std::vector<OptionRow> rows = allOptions();
    return rows;
}

} // namespace Tessary::Host
