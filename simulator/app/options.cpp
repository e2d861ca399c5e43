// The program's options.
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "screen_features.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// Turns the command line's words into an Options value, builds the help text, picks the run's mode
// and refuses options that do not fit together. One table, kOptions, drives both the parsing and
// the help: a row holds an option's name, its help and the function that stores its value.
// parseOptions comes first and judges each value on its own; checkOptions then judges the filled
// Options as a whole, asks modeOf which mode results, and ends by comparing the files. Errors
// travel back as failed Status or Result values, so nothing is printed here.
struct OptionSpec {
    // Written without the leading dashes: getopt_long matches the bare name, and usage and the
    // messages put the dashes in front.
    const char* name;
    const char* argument; // none: the option takes no value
    // Lines are parted by a newline with none at the end; usage indents each one, so the text
    // itself carries no padding.
    const char* help;     // lines of help
    // A plain function pointer, so the table's lambdas can capture nothing and must reach
    // everything through options. An option without an argument gets an empty string here.
    Status (*set)(Options& options, const std::string& value);
};

// Every option, in the order --help lists them.
const OptionSpec kOptions[] = {
    {"trace", "SCRIPT",
     "run SCRIPT (console lines; - for standard input) and print\n"
     "every event on standard output",
     [](Options& o, const std::string& v) -> Status {
         // Kept as text rather than made a path, because "-" stands for standard input; checkFiles
         // turns it into a path once that case is ruled out.
         o.trace = v;
         return {};
     }},
    {"window", nullptr, "open a window: game view, settings screen (F1), console",
     [](Options& o, const std::string&) -> Status {
         o.window = true;
         return {};
     }},
    {"run", "SCRIPT", "with --window: console lines to run once the window is up",
     [](Options& o, const std::string& v) -> Status {
         o.run = v;
         return {};
     }},
    {"frames", "DIR", "write every rendered frame as DIR/frame-NNNNN.png",
     [](Options& o, const std::string& v) -> Status {
         o.frames = pathFromUtf8(v);
         return {};
     }},
    {"sheet", "FILE",
     "at the end, write a contact sheet of the frames written,\n"
     "each labelled with its frame number and game time",
     [](Options& o, const std::string& v) -> Status {
         o.sheet = pathFromUtf8(v);
         return {};
     }},
    {"animation", "FILE",
     "write the frames as an animated WebP picture, each frame shown\n"
     "for as long as the game time moves on to the next",
     [](Options& o, const std::string& v) -> Status {
         o.animation = pathFromUtf8(v);
         return {};
     }},
    {"sheet-columns", "N", "the contact sheet's cells a row (1 to 64; default 4)",
     [](Options& o, const std::string& v) -> Status {
         constexpr int kMostColumns = 64;
         const auto columns = parseInt(v);
         // parseInt's result is tested before it is read, so text that is no number and a count
         // out of range end in the same message: 0 and 65 are refused, 1 and 64 pass.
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
     [](Options& o, const std::string& v) -> Status {
         // Appends where the other setters assign, which is why parseOptions exempts this option
         // from its check for repeats.
         o.plugins.push_back(pathFromUtf8(v));
         return {};
     }},
    {"data", "DIR",
     "the host's data folder (default: data/ beside this program, or\n"
     "../share/tessary-sim/data/ when installed)",
     [](Options& o, const std::string& v) -> Status {
         o.data = pathFromUtf8(v);
         return {};
     }},
    {"config", "FILE",
     "the configuration file (default: config.cfg in the data folder;\n"
     "installed: ~/.config/tessary-sim/config.cfg)",
     [](Options& o, const std::string& v) -> Status {
         o.config = pathFromUtf8(v);
         return {};
     }},
    {"no-config", nullptr, "neither read nor write a configuration file",
     [](Options& o, const std::string&) -> Status {
         o.noConfig = true;
         return {};
     }},
    {"expect", "FILE",
     "with --trace: compare the trace with FILE; on a difference,\n"
     "show where the traces part and exit with status 1",
     [](Options& o, const std::string& v) -> Status {
         o.expect = pathFromUtf8(v);
         return {};
     }},
    {"expect-frames", "DIR",
     "with --frames: compare every frame written with DIR's frame\n"
     "of the same name; for each that differs, write a picture of\n"
     "where beside it (frame-NNNNN.diff.png) and exit with status 1",
     [](Options& o, const std::string& v) -> Status {
         o.expectFrames = pathFromUtf8(v);
         return {};
     }},
    {"frame-tolerance", "N",
     "how far a colour channel (0 to 255) may differ before\n"
     "--expect-frames counts the pixel as changed (default 0)",
     [](Options& o, const std::string& v) -> Status {
         constexpr int kMostTolerance = 254;
         const auto tolerance = parseInt(v);
         // Zero is allowed and asks for an exact match. Two channel values differ by 255 at most,
         // so even at 254 black against full brightness still lies beyond the tolerance.
         if (!tolerance || *tolerance < 0 || *tolerance > kMostTolerance) {
             return fail("--frame-tolerance takes a count from 0 to 254");
         }
         o.frameTolerance = *tolerance;
         return {};
     }},
    {"expect-update", nullptr,
     "with --expect: write the trace to FILE instead; with\n"
     "--expect-frames: store this run's frames in DIR instead",
     [](Options& o, const std::string&) -> Status {
         o.expectUpdate = true;
         return {};
     }},
    {"watch", nullptr,
     "with the interactive console or --window: reload a plugin\n"
     "when its library file is replaced (a rebuild)",
     [](Options& o, const std::string&) -> Status {
         o.watch = true;
         return {};
     }},
    {"record", "FILE",
     "write what drives the session as a script FILE: the lines\n"
     "run, and in a window its frames, mouse, keys and the car;\n"
     "--trace FILE replays it",
     [](Options& o, const std::string& v) -> Status {
         o.record = pathFromUtf8(v);
         return {};
     }},
    {"events", "FILE",
     "write the session's trace (every event, as --trace prints\n"
     "them) to FILE too, with the console or --window as well",
     [](Options& o, const std::string& v) -> Status {
         o.events = pathFromUtf8(v);
         return {};
     }},
    {"strict", nullptr,
     "a value refused in a script or the configuration file stops\n"
     "the run with FILE:LINE and exit status 2; a plugin that\n"
     "throws fails it with status 3",
     [](Options& o, const std::string&) -> Status {
         o.strict = true;
         return {};
     }},
    {"bench-frames", "N",
     "render N frames of the game view headless as fast as it can,\n"
     "with the plugin's drawable and without, and print both rates",
     [](Options& o, const std::string& v) -> Status {
         const auto count = parseInt(v);
         // Zero has to be refused: modeOf and checkOptions take a benchFrames above 0 as the sign
         // that the option was given.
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
     [](Options& o, const std::string& v) -> Status {
         o.checkPlugin = pathFromUtf8(v);
         return {};
     }},
    {"version", nullptr, "print the version and leave",
     [](Options& o, const std::string&) -> Status {
         o.version = true;
         return {};
     }},
    {"help", nullptr, "print this and leave",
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
    // Both lists hold only files that were named on the command line, each with its option so that
    // a message can say which two collide.
    std::vector<NamedFile> outputs;
    std::vector<NamedFile> inputs;
    const auto add = [](std::vector<NamedFile>& to, const char* option,
                        const std::optional<fs::path>& file) {
        // An option that was not given adds nothing, so the comparisons below need no test for
        // missing files.
        if (file) {
            to.push_back({option, *file});
        }
    };
    add(outputs, "--record", options.record);
    add(outputs, "--events", options.events);
    add(outputs, "--sheet", options.sheet);
    add(outputs, "--animation", options.animation);
    // With --expect-update the expected trace is written instead of read, so it changes sides and
    // must then differ from the other outputs and from the inputs too.
    add(options.expectUpdate ? outputs : inputs, "--expect", options.expect);
    if (options.trace && *options.trace != "-") {
        inputs.push_back({"--trace", pathFromUtf8(*options.trace)});
    }
    if (options.run) {
        inputs.push_back({"--run", pathFromUtf8(*options.run)});
    }
    // The configuration file is read at start and written by writeconfig.
    add(inputs, "--config", options.config);
    // Starting j at i + 1 takes each pair of outputs once: with three outputs the pairs are 0-1,
    // 0-2 and 1-2. Inputs are compared with outputs but not with one another, since reading one
    // file twice spoils nothing.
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

// The order of the tests is the order of precedence: a bench count wins over a window, and a
// window over console or script. checkOptions calls this for its own checks, so a change here also
// changes which combinations are refused.
Mode modeOf(const Options& options, bool inputIsTerminal) {
    if (options.benchFrames > 0) {
        return Mode::Bench;
    }
    if (options.window) {
        return Mode::Window;
    }
    // The console needs both no --trace and a terminal. A script given by --trace therefore runs
    // as one even when started from a terminal.
    return !options.trace && inputIsTerminal ? Mode::Console : Mode::Script;
}

std::string usage() {
    std::string text = "usage: tessary-sim [OPTIONS]\n"
                       "\n"
                       "Loads a plugin the way the Tessary host does and runs it.\n"
                       "\n";
    for (const OptionSpec& option : kOptions) {
        std::string left = fmt::format("  --{}", option.name);
        if (option.argument != nullptr) {
            left += fmt::format(" {}", option.argument);
        }
        // "  --trace SCRIPT" is 16 characters and shares its line with the help. "
        // --frame-tolerance N" is 21, past the column, so it gets a line to itself and left is
        // emptied for the padding below.
        if (left.size() >= kHelpColumn) { // the help on lines of its own
            text += left + '\n';
            left.clear();
        }
        // Pads a short name up to the help column; a name already printed above has left an empty
        // string, which becomes 20 spaces.
        left.resize(kHelpColumn, ' ');
        std::string_view help = option.help;
        for (bool first = true; !help.empty(); first = false) {
            // The last line has no newline, so find returns npos and min brings that down to the
            // end of the text.
            const std::size_t end = std::min(help.find('\n'), help.size());
            text += first ? left : std::string(kHelpColumn, ' ');
            text += help.substr(0, end);
            text += '\n';
            // Steps over the newline as well, but never past the end, which remove_prefix does not
            // allow. For "ab\ncd" it removes 3 characters, then 2, and the loop ends.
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

// The arguments come without the program's name. getopt_long keeps its position in global
// variables, so two calls must not run at the same time. The result is only parsed; whether the
// options fit together is left to checkOptions.
Result<Options> parseOptions(const std::vector<std::string>& arguments) {
    // getopt_long's table, made from ours: each option's value is its index.
    std::vector<option> table;
    for (const OptionSpec& spec : kOptions) {
        // Adding 256 keeps the values clear of the character codes getopt_long also returns, such
        // as 'h', ':' and '?'. The first row, trace, gets 256 and window 257. The index comes from
        // the row's address, so spec has to stay a reference into kOptions, not a copy.
        table.push_back({spec.name, spec.argument != nullptr ? required_argument : no_argument,
                         nullptr, static_cast<int>(&spec - kOptions) + 256});
    }
    // getopt_long finds the end of its table by a row of zeros.
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt_long starts at index 1, so a program name has to fill index 0 or the first real
    // argument would be skipped.
    std::vector<std::string> words{"tessary-sim"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // The pointers lead into the strings of words, so words must be complete before this loop
        // and stay unchanged until parsing ends.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options options;
    std::vector<const OptionSpec*> given;
    ::opterr = 0; // the messages are ours
    ::optind = 1;
    int found = 0;
    // The leading colon in ":hV" makes a missing value come back as ':' instead of '?', which lets
    // the two errors have messages of their own.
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
        // Undoes the offset given when the table was built: 257 leads back to row 1, window.
        const OptionSpec& spec = kOptions[found - 256];
        // optarg is null for an option without a value, and a std::string must not be made from a
        // null pointer.
        const std::string value = ::optarg != nullptr ? ::optarg : "";
        // Catches "--trace=" and an empty quoted word, which getopt_long accepts as values.
        if (spec.argument != nullptr && value.empty()) {
            return fail(fmt::format("--{} needs a value, not an empty one", spec.name));
        }
        // An option given twice would keep one of the two values silently;
        // --plugin alone adds one more each time.
        const bool repeats = std::string_view(spec.name) == "plugin";
        // Rows are told apart by their address in kOptions. An option without a value may be
        // repeated, since setting its flag again changes nothing.
        if (!repeats && spec.argument != nullptr &&
            std::find(given.begin(), given.end(), &spec) != given.end()) {
            return fail(fmt::format("--{} is given twice", spec.name));
        }
        given.push_back(&spec);
        // The setter may refuse the value, as for --sheet-columns 65; parsing stops at the first
        // such error.
        if (Status set = spec.set(options, value); !set) {
            return fail(set.error());
        }
        // Words are taken in order, so an error before --help is still reported, while one after
        // it is not reached.
        if (options.help || options.version) {
            return options; // it leaves at once, whatever follows
        }
    }
    // Whatever is left once the options are used up is a plain word, and the program takes none;
    // the first of them is named.
    if (::optind < argc) {
        return fail(fmt::format("unexpected argument {}", argv[::optind]));
    }
    return options;
}

// Expects the Options that parseOptions filled. The first rule broken decides the message, so the
// order of the tests matters to the user, and some later tests lean on earlier ones.
// inputIsTerminal is needed because the mode depends on it.
Status checkOptions(const Options& options, const ScreenFeatures& features, bool inputIsTerminal) {
    if (options.checkPlugin && (!options.plugins.empty() || options.trace || options.window ||
                                options.benchFrames > 0 || options.record || options.events ||
                                options.expect || options.frames || options.expectFrames)) {
        return fail("--check-plugin runs on its own: it checks one library and leaves");
    }
    // Asked early, so that a build lacking these features says so before any advice on how to
    // combine their options.
    if (!features.available() && (options.window || options.frames || options.sheet ||
                                  options.animation || options.benchFrames > 0 || options.watch)) {
        return fail("this build has no pictures, window or file watching (--window, --frames, "
                    "--sheet, --animation, --bench-frames and --watch are the Linux build's)");
    }
    if (options.trace && options.window) {
        return fail("--trace and --window do not go together");
    }
    if (options.run && !options.window) {
        return fail("--run needs --window (a script without a window: --trace SCRIPT)");
    }
    if (options.benchFrames > 0 && (options.trace || options.window)) {
        return fail("--bench-frames runs on its own, without --trace or --window");
    }
    if (options.window && (options.frames || options.sheet || options.animation)) {
        return fail("--frames, --sheet and --animation write headless pictures, not the "
                    "window's");
    }
    if (options.animation) {
        // Compared in lower case, so "Run.WEBP" passes. The lambda takes an unsigned char because
        // tolower is undefined for negative values, which the bytes of non-ASCII names can be.
        std::string extension = utf8(options.animation->extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".webp") {
            return fail("--animation writes an animated WebP picture: name it FILE.webp");
        }
    }
    if (options.watch && options.trace) {
        return fail("--watch reloads the plugin while a console or a window runs, not a "
                    "script");
    }
    if (options.benchFrames > 0 && (options.record || options.events)) {
        return fail("--bench-frames runs on its own, without --record or --events");
    }
    if (options.config && options.noConfig) {
        return fail("--config and --no-config do not go together");
    }
    // As --trace and --window were refused together above, this also rules out --expect in a
    // window.
    if (options.expect && !options.trace) {
        return fail("--expect compares the trace of a script: it needs --trace SCRIPT");
    }
    // Either one is enough, as each names a place to store to: a trace file or a folder of frames.
    if (options.expectUpdate && !options.expect && !options.expectFrames) {
        return fail("--expect-update needs --expect FILE or --expect-frames DIR: where to "
                    "store");
    }
    if (options.expectFrames && !options.frames) {
        return fail("--expect-frames compares the frames written: it needs --frames DIR");
    }
    if (options.frameTolerance && !options.expectFrames) {
        return fail("--frame-tolerance needs --expect-frames DIR");
    }
    if (options.expectFrames && options.frames &&
        sameFile(*options.expectFrames, *options.frames)) {
        return fail("--expect-frames and --frames name one folder: the frames would be "
                    "compared with themselves");
    }
    if (options.sheetColumns && !options.sheet) {
        return fail("--sheet-columns needs --sheet FILE");
    }
    // --frames was refused with --window above, so a sheet cannot be asked of a window either.
    if (options.sheet && !options.frames) {
        return fail("--sheet needs --frames DIR: the sheet is made of the frames written");
    }
    // --trace with --watch has been refused by now; this catches input that comes from a pipe or a
    // file, where modeOf answers Script although no script was named.
    if (options.watch && !options.window && modeOf(options, inputIsTerminal) != Mode::Console) {
        return fail("--watch reloads the plugin while a console or a window runs; standard "
                    "input is not a terminal");
    }
    // Comes last because it compares files on disk, while most tests above look only at which
    // options were given; the mode tells it whether standard input is read as a script.
    return checkFiles(options, modeOf(options, inputIsTerminal));
}

} // namespace Tessary::Host
