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

// The column where an option's help starts, and how wide its lines may be before one is broken.
constexpr std::size_t kHelpColumn = 20;
// Counted without the column in front: a full line is 20 + 66 = 86 characters wide.
constexpr std::size_t kHelpWidth = 66;

// A file the run reads or writes, named by its option (without its dashes).
struct NamedFile {
    // Points at the name in the option table, which lives until the program ends, so nothing is
    // copied.
    const char* option;
    fs::path file;
};

// The files the run writes and those it reads: no two may be one file, or
// an output would loop into, interleave with or clobber another.
Status checkFiles(const Options& options, Mode mode) {
    // Sorted by what this run does with each file. Two inputs may be the same file, so inputs are
    // never compared with one another.
    std::vector<NamedFile> outputs;
    std::vector<NamedFile> inputs;
    for (const OptionRow& row : optionTable()) {
        // Empty when the row names no file or its option was not given.
        const std::optional<fs::path> file = namedFile(row, options);
        if (!file) {
            continue;
        }
        // The file of --expect changes sides: it is read for the comparison, but with
        // --expect-update the trace is stored in it, and then it may not be a file that another
        // option reads or writes.
        const bool written = row.file == FileRole::Output ||
                             (row.file == FileRole::Expected && options.expectUpdate);
        (written ? outputs : inputs).push_back({row.name, *file});
    }
    // The expected trace stored anew is written last, at the run's end: it
    // is named after the outputs that are written as the run goes.
    std::stable_partition(outputs.begin(), outputs.end(), [](const NamedFile& output) {
        // In the table --expect stands before --record and --events. Moved to the end, it becomes
        // the second name in a message, as in "--record and --expect name one file", while the
        // others keep their order.
        return std::string_view(output.option) != "expect";
    });
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Starting after `i` compares each pair once and no file with itself.
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (sameFile(outputs[i].file, outputs[j].file)) {
                return fail(fmt::format("--{} and --{} name one file: each writes its own",
                                        outputs[i].option, outputs[j].option));
            }
        }
        for (const NamedFile& input : inputs) {
            // For example --trace a.txt --record a.txt: the recording would empty the script while
            // it is being read.
            if (sameFile(outputs[i].file, input.file)) {
                return fail(fmt::format("--{} writes its file anew: not the file of --{}",
                                        outputs[i].option, input.option));
            }
        }
        // A script read from standard input.
        if (mode == Mode::Script && (!options.trace || *options.trace == "-") &&
            Platform::isStandardInput(outputs[i].file)) {
            // This catches a shell redirection that no option shows, such as --record a.txt with
            // standard input taken from a.txt. It matters only when the script comes from standard
            // input, so not when --trace names a file.
            return fail(fmt::format("--{} writes its file anew: not the file standard input reads",
                                    outputs[i].option));
        }
    }
    return {};
}

} // namespace

// A row says where its value goes by the one member it fills, tried in the order flag, path, text,
// set. Only a `set` function can refuse a value; the others store it as it is. A flag ignores
// `value`, and a row that fills none of the four succeeds without storing anything.
Status setOption(const OptionRow& row, Options& options, const std::string& value) {
    if (row.flag != nullptr) {
        options.*row.flag = true;
    } else if (row.path != nullptr) {
        options.*row.path = pathFromUtf8(value);
    } else if (row.text != nullptr) {
        options.*row.text = value;
    } else if (row.set != nullptr) {
        return row.set(options, value);
    }
    return {};
}

// The role is asked first, so a path whose row has the role None is not reported, even when it was
// given. A row with a role but filled by a `set` function gives nothing either, as its value
// cannot be read back from here.
std::optional<fs::path> namedFile(const OptionRow& row, const Options& options) {
    if (row.file == FileRole::None) {
        return std::nullopt;
    }
    if (row.path != nullptr) {
        // Already optional: it is empty when the option was not given.
        return options.*row.path;
    }
    // A script named as text: "-" is standard input, no file.
    if (row.text != nullptr && options.*row.text && *(options.*row.text) != "-") {
        return pathFromUtf8(*(options.*row.text));
    }
    return std::nullopt;
}

// The reverse of setOption: gives the words that would set the option to its present value again,
// for instance "--trace" and "a.txt". The list is empty for an option not given, for an unknown
// name, and for a row filled by a `set` function, such as --plugin, whose stored form the table
// does not know.
std::vector<std::string> optionWords(const Options& options, std::string_view name) {
    for (const OptionRow& row : optionTable()) {
        if (name != row.name) {
            continue;
        }
        const std::string option = fmt::format("--{}", row.name);
        if (row.flag != nullptr) {
            // A flag is a single word, and one that is off has no word at all: there is no option
            // that turns it off again.
            return options.*row.flag ? std::vector<std::string>{option}
                                     : std::vector<std::string>{};
        }
        if (row.path != nullptr && options.*row.path) {
            return {option, utf8(*(options.*row.path))};
        }
        if (row.text != nullptr && options.*row.text) {
            return {option, *(options.*row.text)};
        }
    }
    return {};
}

// Budgets are set through functions, so optionWords cannot give them back; this writes them out in
// the form NAME=LIMIT,NAME=LIMIT that the budget options take.
std::vector<std::string> budgetWords(const Options& options) {
    std::vector<std::string> words;
    const auto add = [&words](std::string_view option, const std::vector<Budget>& budgets) {
        // An option without budgets is left out altogether, since parseOptions refuses an empty
        // value.
        if (budgets.empty()) {
            return;
        }
        std::string list;
        for (const Budget& budget : budgets) {
            // The comma goes in front of each entry but the first. The limit passes through a
            // float, so it keeps about seven significant digits.
            list += fmt::format("{}{}={}", list.empty() ? "" : ",", budget.callback,
                                formatFloat(static_cast<float>(budget.limit)));
        }
        words.push_back(fmt::format("--{}", option));
        words.push_back(list);
    };
    add("budget", options.budgets.time);
    add("budget-longest", options.budgets.longest);
    for (const CountedResource& resource : kCountedResources) {
        if (!resource.budget.empty()) {
            // setCountedBudget stored the list under the resource's place in kCountedResources;
            // countedIndex has to lead to the same place.
            add(resource.budget, options.budgets.counts[countedIndex(resource.counted)]);
        }
    }
    return words;
}

// The order decides between options given together: a benchmark comes before a window, and both
// before a script. With --window and --trace the mode is Window, and checkOptions then refuses
// --trace. Without any of them, a terminal gets the console and other input is run as a script.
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
    for (const OptionRow& option : optionTable()) {
        if (option.help == nullptr) {
            continue; // hidden: between the program and its own children
        }
        std::string left = fmt::format("  --{}", option.name);
        if (option.argument != nullptr) {
            left += fmt::format(" {}", option.argument);
        }
        // At 20 characters or more no space would be left before the help. "  --sheet-columns N"
        // has 19 and keeps its help beside it; "  --expect-frames DIR" has 21 and stands alone.
        if (left.size() >= kHelpColumn) { // the help on lines of its own
            text += left + '\n';
            left.clear();
        }
        // Pads to the column. After the clear above this gives 20 spaces, so the first help line
        // needs no case of its own.
        left.resize(kHelpColumn, ' ');
        // Help texts name the frame files and the budgeted callbacks by
        // their one spelling; a line made longer by them is broken.
        const std::string filled = fmt::format(
            fmt::runtime(option.help), fmt::arg("frame", kFrameFilePattern),
            fmt::arg("diff", kFrameDiffPattern), fmt::arg("callbacks", budgetedCallbacks()));
        // A view into `filled`, which must stay alive through the loop. As help texts are format
        // strings, a brace meant as text has to be doubled in the table, or fmt throws.
        std::string_view help = filled;
        for (bool first = true; !help.empty(); first = false) {
            // Up to the next line break, or to the end of the text for the last line.
            std::size_t end = std::min(help.find('\n'), help.size());
            bool broken = false;
            if (end > kHelpWidth) {
                // The last space at or before the width. With a line break at 80 and a space at
                // 60, the line is cut at 60 and the remaining 19 characters make a line of their
                // own. The next line of the text is not pulled up to fill it.
                end = help.rfind(' ', kHelpWidth);
                broken = end != std::string_view::npos;
                // A line without a space to break at is printed whole, too wide as it is.
                end = broken ? end : std::min(help.find('\n'), help.size());
            }
            text += first ? left : std::string(kHelpColumn, ' ');
            text += help.substr(0, end);
            text += '\n';
            // Also drops the line break or the space at which the line was cut. The bound matters
            // at the end of the text, where there is no such character.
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

// Reads the words from left to right and stops at the first error. Only what one option and its
// value show is checked here; whether the options fit together is left to checkOptions, which
// works from the list `given` made here.
Result<Options> parseOptions(const std::vector<std::string>& arguments) {
    // getopt_long's table, made from ours: each option's value is its index.
    std::vector<option> table;
    const std::span<const OptionRow> rows = optionTable();
    for (const OptionRow& row : rows) {
        // The number returned for an option is its row's place plus 256, so --trace, the first
        // row, is 256. This keeps it apart from the characters that getopt_long returns itself:
        // 'h', 'V', ':' and '?' all lie below 256.
        table.push_back({row.name, row.argument != nullptr ? required_argument : no_argument,
                         nullptr, static_cast<int>(&row - rows.data()) + 256});
    }
    // getopt_long has no length for its table and reads until an entry of zeros.
    table.push_back({nullptr, 0, nullptr, 0});
    // The first word is the program's name, which getopt_long skips.
    std::vector<std::string> words{"tessary-sim"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // getopt_long wants pointers to characters it may write to, and it may reorder them. They
    // point into `words`, which may not grow from here on.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options options;
    std::vector<const OptionRow*> given;
    ::opterr = 0; // the messages are ours
    ::optind = 1;
    // The parser's place is kept in global variables, so it was set to the first word above; a
    // second call would otherwise go on where the last one ended. It also means that two parses
    // cannot run at the same time.
    int found = 0;
    // The colon that starts the short options makes a missing value come back as ':' and not as
    // '?', so the two errors can be told apart.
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
        // The same row in the same table: optionTable gives one table for the program's life, so
        // places and addresses agree.
        const OptionRow& row = rows[static_cast<std::size_t>(found - 256)];
        const std::string value = ::optarg != nullptr ? ::optarg : "";
        // A value joined with nothing after the sign, as in --trace=, arrives here as an empty
        // text. Refusing it for all rows spares each `set` function that case.
        if (row.argument != nullptr && value.empty()) {
            return fail(fmt::format("--{} needs a value, not an empty one", row.name));
        }
        // An option given twice would keep one of the two values silently;
        // --plugin alone adds one more each time.
        const bool repeats = std::string_view(row.name) == "plugin";
        // Options without an argument may be repeated, since setting a flag twice changes nothing.
        // Rows are compared by address, which the fixed table allows.
        if (!repeats && row.argument != nullptr &&
            std::find(given.begin(), given.end(), &row) != given.end()) {
            return fail(fmt::format("--{} is given twice", row.name));
        }
        given.push_back(&row);
        // Recorded by the row's full name, also when the user wrote an unambiguous beginning of
        // it, which getopt_long accepts. checkOptions looks rows up by this name.
        options.given.emplace_back(row.name);
        if (Status set = setOption(row, options, value); !set) {
            return fail(set.error());
        }
        // --explore SECONDS LIBRARY: the library follows.
        if (std::string_view(row.name) == "explore") {
            // The next word must be there, not be empty and not look like an option; --explore 60
            // --jobs 4 is thus refused here and does not take "--jobs" for a library.
            if (::optind >= argc || std::string_view(argv[::optind]).rfind("-", 0) == 0 ||
                argv[::optind][0] == '\0') {
                return fail("--explore takes SECONDS and a plugin LIBRARY");
            }
            options.exploreLibrary = pathFromUtf8(argv[::optind]);
            // Moves getopt_long past the library, or it would be reported as an unexpected
            // argument at the end.
            ++::optind;
        }
        // --strictness-help [N]: a level may follow.
        if (std::string_view(row.name) == "strictness-help" && ::optind < argc) {
            // The level is optional, so a next word that is no number is left alone: an option is
            // parsed in its turn, other text is refused after the loop. A number is always taken
            // as the level, and 11 is an error.
            if (const auto level = parseInt(argv[::optind]); level) {
                if (*level < 1 || *level > 10) {
                    return fail("--strictness-help takes a level from 1 to 10");
                }
                options.strictnessHelp = *level;
                ++::optind;
            }
        }
        // An error before --help or --version still wins, as the words are read in order.
        if (options.help || options.version) {
            return options; // it leaves at once, whatever follows
        }
    }
    // getopt_long moves words that belong to no option behind the others, so one left anywhere on
    // the line is found here.
    if (::optind < argc) {
        return fail(fmt::format("unexpected argument {}", argv[::optind]));
    }
    return options;
}

namespace {

// Asks what was written on the command line, not what value an option holds, so defaults do not
// count as given.
bool isGiven(const Options& options, std::string_view name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// Whether one of "a|b" is given.
bool anyGiven(const Options& options, std::string_view names) {
    // For "window|bench-frames" the first round tests the 6 characters of "window" and removes 7
    // with the bar; the second finds no bar and tests the rest.
    while (!names.empty()) {
        const std::size_t bar = std::min(names.find('|'), names.size());
        if (isGiven(options, names.substr(0, bar))) {
            return true;
        }
        names.remove_prefix(std::min(bar + 1, names.size()));
    }
    return false;
}

// Says which single bit of a row's `runs` this run is. The runs that do their work alone are asked
// for before the modes, so --check-plugin with --validate is a kCheck run, in which --validate is
// then refused.
RunKind runKindOf(const Options& options, bool inputIsTerminal) {
    if (options.checkPlugin) {
        return kCheck;
    }
    // Listing the tests counts as a validator's run, although no library is named.
    if (options.validate || options.strictnessHelp) {
        return kValidate;
    }
    if (options.explore) {
        return kExplore;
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
    // The row's own words in `elsewhere` are used only for a window or a script; the other runs
    // have a fixed sentence, which names the option that made the run.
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
    case kExplore:
        return fmt::format("--explore runs scripts of its own ({} does nothing with it)", name);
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
    // Without --trace the user may not know why this is a script at all, for instance when --watch
    // is given in a pipeline, so the message explains it.
    if (!options.trace) {
        why += "; standard input is not a terminal, so it is run as a script";
    }
    return why;
}

} // namespace

// Returns the first rule broken, so the order of the checks is the order of what the user is told.
// For one option it is: can this build do it, is the option it needs there, does it work in this
// kind of run.
Status checkOptions(const Options& options, const ScreenFeatures& features, bool inputIsTerminal) {
    const RunKind run = runKindOf(options, inputIsTerminal);
    // The rules each option carries, in the order the options were given.
    for (const std::string& name : options.given) {
        const std::span<const OptionRow> rows = optionTable();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const OptionRow& candidate) {
            return name == candidate.name;
        });
        if (row == rows.end()) {
            continue;
        }
        // The texts are picked by the number of the ScreenNeed value, so they must follow the
        // order of that enum. The first is empty and unused, as None does not get here.
        if (row->screen != ScreenNeed::None && !features.has(row->screen)) {
            static constexpr const char* kWhat[] = {"", "pictures", "animations", "window",
                                                    "file watching"};
            return fail(fmt::format("--{} is the Linux build's: this build has no {}", row->name,
                                    kWhat[static_cast<int>(row->screen)]));
        }
        // A row with `needs` must have `needsWhy` too, as it is the whole message. This comes
        // before the check of the run because it says more: --run alone is told which options it
        // needs, not just that it does nothing in a script.
        if (row->needs != nullptr && !anyGiven(options, row->needs)) {
            return fail(row->needsWhy);
        }
        // `runs` has one bit for each kind of run. For --watch it is kConsole | kWindow, which
        // shares no bit with kScript, so a script refuses it.
        if ((row->runs & run) == 0) {
            return fail(refusalIn(*row, run, options));
        }
    }
    // What no one row can say.
    if (options.config && options.noConfig) {
        return fail("--config and --no-config do not go together");
    }
    if (options.animation) {
        // Put in lower case before the comparison, so that FILE.WEBP is accepted. The characters
        // go through unsigned char because std::tolower is undefined for negative values, which
        // bytes beyond ASCII may have as plain char.
        std::string extension = utf8(options.animation->extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".webp") {
            return fail("--animation writes an animated WebP picture: name it FILE.webp");
        }
    }
    // sameFile compares the places and not the texts, so two spellings of one folder can be
    // caught. The rule holds with --expect-update as well.
    if (options.expectFrames && options.frames &&
        sameFile(*options.expectFrames, *options.frames)) {
        return fail("--expect-frames and --frames name one folder: the frames would be "
                    "compared with themselves");
    }
    if (options.keepPluginsMapped && options.watch) {
        return fail("--keep-plugins-mapped and --watch: a rebuild would write over a library "
                    "that is mapped, and its reload would get the old one");
    }
    // Last, because it looks at the file system and its messages make sense only for options that
    // fit the run. The mode is needed to know whether the script comes from standard input.
    return checkFiles(options, modeOf(options, inputIsTerminal));
}

} // namespace Tessary::Host
