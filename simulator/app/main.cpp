// tessary-sim: loads a plugin the way the host does and runs it: a scripted
// trace, an interactive console, pictures of the screen or a real window.
// The Linux build has headless pictures, a window and a line editor; the
// Windows build has none of them.
#ifndef SKYVANE_SCREEN
#define SKYVANE_SCREEN 1
#endif

#include <getopt.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "exit_status.h"
#include "tessary_sim/utf8_path.h"
#include "expected_trace.h"
#include "interactive_console.h"
#if SKYVANE_SCREEN
#include "offscreen.h"
#include "pictures.h"
#include "plugin_watch.h"
#include "window_mode.h"
#endif
#include "session_record.h"
#include "stop_signals.h"
#include "tessary_sim/config_file.h"
#include "tessary_sim/events.h"
#include "tessary_sim/host.h"
#include "tessary_sim/stream_sink.h"
#include "tessary_sim/text_format.h"

namespace {

namespace fs = std::filesystem;
using Tessary::Host::Host;
using Tessary::Host::utf8;

using Tessary::Host::kExitFailed;
using Tessary::Host::kExitOk;
using Tessary::Host::kExitScriptError;
using Tessary::Host::kExitUsage;

// The text repeats values kept elsewhere: the default of 4 columns in Options, the limit of 64 in
// parseOptions, and the default paths of findLayout and userConfigFile. A change there needs one
// here.
const char* const kUsage =
    "usage: tessary-sim [OPTIONS]\n"
    "\n"
    "Loads a plugin the way the Tessary host does and runs it.\n"
    "\n"
    "  --trace SCRIPT    run SCRIPT (console lines; - for standard input) and print\n"
    "                    every event on standard output\n"
    "  --window          open a window: game view, settings screen (F1), console\n"
    "  --run SCRIPT      with --window: console lines to run once the window is up\n"
    "  --frames DIR      write every rendered frame as DIR/frame-NNNNN.png\n"
    "  --sheet FILE      at the end, write a contact sheet of the frames written,\n"
    "                    each labelled with its frame number and game time\n"
    "  --animation FILE  write the frames as an animated WebP picture, each frame shown\n"
    "                    for as long as the game time moves on to the next\n"
    "  --sheet-columns N the contact sheet's cells a row (1 to 64; default 4)\n"
    "  --plugin LIBRARY  a plugin to load; given again, one more, loaded in that order\n"
    "                    (default: libskyvane.so beside this program, or in\n"
    "                    ../lib/tessary-sim/ when installed)\n"
    "  --data DIR        the host's data folder (default: data/ beside this program, or\n"
    "                    ../share/tessary-sim/data/ when installed)\n"
    "  --config FILE     the configuration file (default: config.cfg in the data folder;\n"
    "                    installed: ~/.config/tessary-sim/config.cfg)\n"
    "  --no-config       neither read nor write a configuration file\n"
    "  --expect FILE     with --trace: compare the trace with FILE; on a difference,\n"
    "                    show where the traces part and exit with status 1\n"
    "  --expect-update   with --expect: write the trace to FILE instead\n"
    "  --watch           with the interactive console or --window: reload a plugin\n"
    "                    when its library file is replaced (a rebuild)\n"
    "  --record FILE     write what drives the session as a script FILE: the lines\n"
    "                    run, and in a window its frames, mouse, keys and the car;\n"
    "                    --trace FILE replays it\n"
    "  --events FILE     write the session's trace (every event, as --trace prints\n"
    "                    them) to FILE too, with the console or --window as well\n"
    "  --strict          a value refused in a script or the configuration file stops\n"
    "                    the run with FILE:LINE and exit status 2\n"
    "  --bench-frames N  render N frames of the game view headless as fast as it can,\n"
    "                    with the plugin's drawable and without, and print both rates\n"
    "  --version         print the version and leave\n"
    "  --help            print this and leave\n"
    "\n"
    "An option's value may follow it or be joined to it: --trace FILE, --trace=FILE.\n"
    "\n"
    "Without --trace or --window, a terminal gets the interactive console and any\n"
    "other standard input is run as a script with its trace printed.\n";

// The folder comes from the running executable, not from argv[0] or the working folder, so the
// plugin and data are found wherever the program is started from. The working folder is the
// fallback when the system does not tell.
fs::path programFolder() {
#if defined(_WIN32)
    // Room for the longest path Windows handles; the call gives back the length without the
    // closing zero, and the text is cut to it.
    std::wstring self(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(length);
    return length == 0 ? fs::current_path() : fs::path(self).parent_path();
#else
    std::error_code error;
    // The link leads to the executable's real file, so a program started through a symbolic link
    // still looks beside that file.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
#endif
}

#if defined(_WIN32)
constexpr const char* kPluginFile = "skyvane.dll";
#else
constexpr const char* kPluginFile = "libskyvane.so";
#endif

// Where the plugin and the data folder are: beside the program in a build
// tree, or where `cmake --install` puts them (bin/ and lib/tessary-sim/,
// share/tessary-sim/data).
struct Layout {
    fs::path plugin;
    fs::path data;
    // Tells main that the data folder belongs to an installation, which moves the default
    // configuration file to the user's folder.
    bool installed = false;
};

// A plugin beside the program wins over an installed one, so a build tree uses its own. If neither
// is there, the path beside the program is returned all the same, and loading it is what fails.
Layout findLayout(const fs::path& folder) {
    std::error_code error;
    const fs::path installedLibraries = folder / ".." / "lib" / "tessary-sim";
    if (!fs::exists(folder / kPluginFile, error) &&
        fs::exists(installedLibraries / kPluginFile, error)) {
        // Takes the `..` out of the path as text: a program in /usr/bin gives
        // /usr/lib/tessary-sim.
        return {(installedLibraries / kPluginFile).lexically_normal(),
                (folder / ".." / "share" / "tessary-sim" / "data").lexically_normal(), true};
    }
    return {folder / kPluginFile, folder / "data", false};
}

// $XDG_CONFIG_HOME/tessary-sim/config.cfg, or ~/.config/tessary-sim/config.cfg.
fs::path userConfigFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is passed over, as the variable has to hold an absolute path.
    if (xdg != nullptr && *xdg == '/') {
        return fs::path(xdg) / "tessary-sim" / "config.cfg";
    }
    const char* home = std::getenv("HOME");
    // An empty HOME counts as none; the file is then .config/tessary-sim/config.cfg under the
    // working folder.
    return fs::path(home != nullptr && *home != '\0' ? home : ".") / ".config" / "tessary-sim" /
           "config.cfg";
}

// The command line as parseOptions leaves it. An option not given is an empty optional, an empty
// text or path, or 0 for benchFrames; so `--trace ""` is the same as no --trace at all.
struct Options {
    std::vector<fs::path> plugins;
    fs::path data;
    std::optional<fs::path> config;
    bool noConfig = false;
    bool strict = false;
    bool watch = false;
    std::optional<fs::path> expect;
    bool expectUpdate = false;
    std::optional<fs::path> record;
    std::optional<fs::path> events;
    // Kept as typed rather than as a path, since `-` stands for standard input and the text also
    // serves as the script's name in messages.
    std::string trace;
    bool window = false;
    std::string run;
    std::optional<fs::path> frames;
    std::optional<fs::path> sheet;
    std::optional<fs::path> animation;
    int benchFrames = 0;
    int sheetColumns = 4;
    // The count alone cannot tell a typed 4 from the default, and --sheet-columns without --sheet
    // is refused.
    bool sheetColumnsGiven = false;
};

// Reads the options with glibc's getopt_long: `--opt value` and `--opt=value`
// both work. A bad option is one line and a pointer to --help.
bool parseOptions(int argc, char** argv, Options& options) {
    // The two options with a short form use their letter as value. The others start at 256, above
    // any character getopt_long can return, so they cannot be mistaken for a short option or for
    // its `:` and `?` answers.
    enum Option {
        kHelp = 'h',
        kVersion = 'V',
        kPlugin = 256,
        kData,
        kConfig,
        kNoConfig,
        kStrict,
        kExpect,
        kWatch,
        kExpectUpdate,
        kTrace,
        kWindow,
        kRun,
        kFrames,
        kSheet,
        kSheetColumns,
        kAnimation,
        kBenchFrames,
        kRecord,
        kEvents,
    };
    // The null third field makes getopt_long return the fourth one; the entry of zeros ends the
    // table. A new option needs a line here, a value above and a case below.
    static const struct option kLong[] = {
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {"plugin", required_argument, nullptr, kPlugin},
        {"data", required_argument, nullptr, kData},
        {"config", required_argument, nullptr, kConfig},
        {"no-config", no_argument, nullptr, kNoConfig},
        {"strict", no_argument, nullptr, kStrict},
        {"expect", required_argument, nullptr, kExpect},
        {"watch", no_argument, nullptr, kWatch},
        {"expect-update", no_argument, nullptr, kExpectUpdate},
        {"trace", required_argument, nullptr, kTrace},
        {"window", no_argument, nullptr, kWindow},
        {"run", required_argument, nullptr, kRun},
        {"frames", required_argument, nullptr, kFrames},
        {"sheet", required_argument, nullptr, kSheet},
        {"sheet-columns", required_argument, nullptr, kSheetColumns},
        {"animation", required_argument, nullptr, kAnimation},
        {"bench-frames", required_argument, nullptr, kBenchFrames},
        {"record", required_argument, nullptr, kRecord},
        {"events", required_argument, nullptr, kEvents},
        {nullptr, 0, nullptr, 0},
    };
    // Gives back false, so that a check can report and leave in one statement.
    const auto refuse = [](const std::string& why) {
        std::cerr << "tessary-sim: " << why << "\ntry 'tessary-sim --help'\n";
        return false;
    };
    ::opterr = 0; // the messages are ours
    int option = 0;
    // The colon at the start of the short options makes a missing value come back as `:` instead
    // of `?`, which gives it a message of its own.
    while ((option = ::getopt_long(argc, argv, ":hV", kLong, nullptr)) != -1) {
        switch (option) {
        case kHelp:
            std::cout << kUsage;
            // Leaves at once: options after this one are not looked at, while a bad one before it
            // has already been refused.
            std::exit(kExitOk);
        case kVersion:
            std::cout << "tessary-sim " << SKYVANE_VERSION << "\n";
            std::exit(kExitOk);
        case kPlugin:
            // This option gathers its values in the order given; for the others that take a value,
            // the last one given counts.
            options.plugins.push_back(Tessary::Host::pathFromUtf8(::optarg));
            break;
        case kData:
            options.data = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kConfig:
            options.config = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kNoConfig:
            options.noConfig = true;
            break;
        case kStrict:
            options.strict = true;
            break;
        case kExpect:
            options.expect = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kWatch:
            options.watch = true;
            break;
        case kExpectUpdate:
            options.expectUpdate = true;
            break;
        case kTrace:
            options.trace = ::optarg;
            break;
        case kWindow:
            options.window = true;
            break;
        case kRun:
            options.run = ::optarg;
            break;
        case kFrames:
            options.frames = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kSheet:
            options.sheet = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kAnimation:
            options.animation = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kRecord:
            options.record = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kEvents:
            options.events = Tessary::Host::pathFromUtf8(::optarg);
            break;
        case kSheetColumns: {
            constexpr int kMostColumns = 64;
            const auto columns = Tessary::Host::parseInt(::optarg);
            // Text that is no number gives an empty result and is refused like 0 or 65.
            if (!columns || *columns < 1 || *columns > kMostColumns) {
                return refuse("--sheet-columns takes a count from 1 to 64");
            }
            options.sheetColumns = *columns;
            options.sheetColumnsGiven = true;
            break;
        }
        case kBenchFrames: {
            const auto count = Tessary::Host::parseInt(::optarg);
            if (!count || *count < 1) {
                return refuse("--bench-frames takes a positive count");
            }
            options.benchFrames = *count;
            break;
        }
        case ':':
            // The option without a value was the last argument and getopt_long has stepped past
            // it, hence the one before optind.
            return refuse(std::string("option ") + argv[::optind - 1] + " needs a value");
        default:
            return refuse(std::string("unknown option ") + argv[::optind - 1]);
        }
    }
    // glibc moves arguments that are not options to the end, so a stray word is found here even if
    // options followed it.
    if (::optind < argc) {
        return refuse(std::string("unexpected argument ") + argv[::optind]);
    }
    // Options that could not take effect are refused, never dropped.
#if !SKYVANE_SCREEN
    if (options.window || options.frames || options.sheet || options.animation ||
        options.benchFrames > 0 || options.watch) {
        return refuse("this build has no pictures, window or file watching (--window, --frames, "
                      "--sheet, --animation, --bench-frames and --watch are the Linux build's)");
    }
#endif
    // The combinations are checked after the whole line is read, so the order in which options
    // were typed does not matter.
    if (!options.trace.empty() && options.window) {
        return refuse("--trace and --window do not go together");
    }
    if (!options.run.empty() && !options.window) {
        return refuse("--run needs --window (a script without a window: --trace SCRIPT)");
    }
    if (options.benchFrames > 0 && (!options.trace.empty() || options.window)) {
        return refuse("--bench-frames runs on its own, without --trace or --window");
    }
    if (options.window && (options.frames || options.sheet || options.animation)) {
        return refuse("--frames, --sheet and --animation write headless pictures, not the "
                      "window's");
    }
    if (options.animation) {
        std::string extension = utf8(options.animation->extension());
        // The ending is compared in lower case, so FILE.WEBP passes. The unsigned char matters:
        // tolower is undefined for the negative values a plain char can have.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".webp") {
            return refuse("--animation writes an animated WebP picture: name it FILE.webp");
        }
    }
    if (options.watch && !options.trace.empty()) {
        return refuse("--watch reloads the plugin while a console or a window runs, not a "
                      "script");
    }
    if (options.benchFrames > 0 && (options.record || options.events)) {
        return refuse("--bench-frames runs on its own, without --record or --events");
    }
    // A file written by the run must not be the script it reads.
    for (const auto& written : {options.record, options.events}) {
        std::error_code unknown;
        // Compares the files, not their names: `run.txt`, `./run.txt` and a link to it are the
        // same. A file to write that does not exist yet gives an error and false, and so passes.
        if (written && !options.trace.empty() && options.trace != "-" &&
            fs::equivalent(*written, Tessary::Host::pathFromUtf8(options.trace), unknown)) {
            return refuse("--record and --events write their files anew: not the script of "
                          "--trace");
        }
    }
    if (options.expect && options.trace.empty()) {
        return refuse("--expect compares the trace of a script: it needs --trace SCRIPT");
    }
    if (options.expectUpdate && !options.expect) {
        return refuse("--expect-update needs --expect FILE: the file to write");
    }
    if (options.sheetColumnsGiven && !options.sheet) {
        return refuse("--sheet-columns needs --sheet FILE");
    }
    // main relies on this: it sets up the sheet inside its --frames branch.
    if (options.sheet && !options.frames) {
        return refuse("--sheet needs --frames DIR: the sheet is made of the frames written");
    }
    return true;
}

#if SKYVANE_SCREEN
// Renders frames of the game view as fast as it can, in rounds that alternate
// with and without the plugin's drawable, and prints the median rates.
int benchmarkFrames(Host& host, Tessary::Render::OffscreenRenderer& renderer, int frames) {
    host.setSink(nullptr); // recording events is not part of a frame's cost
    // Puts the same scene on the screen for both kinds of round, so that the drawable is the one
    // thing that differs.
    for (const char* line : {"canvas 1920 1080", "game on", "cars 1", "time 100"}) {
        static_cast<void>(host.run(line));
    }
    // An odd count, so that the sorted times have a middle one: index 5 / 2 = 2, with two on
    // either side.
    constexpr int kRounds = 5;
    // Gives the mean seconds a frame. The time is divided by the frames asked for, so a round cut
    // short by a signal gives too small a number; the check after the rounds throws such results
    // away.
    const auto round = [&](bool drawables, int count) {
        host.game().setDrawablesEnabled(drawables);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count && !host.console().interrupted(); ++i) {
            // The game moves on by a sixtieth of a second a frame however fast the rendering goes,
            // so both kinds of round draw with the same steps.
            static_cast<void>(host.frames().run(1, 1.0f / 60.0f));
            renderer.draw(host.screen().drawData());
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count() / count;
    };
    // The results are dropped. At most 30 frames a kind are drawn here; with --bench-frames 10 it
    // is 10.
    round(true, std::min(frames, 30)); // warm up: shaders, textures, caches
    round(false, std::min(frames, 30));
    std::vector<double> with;
    std::vector<double> without;
    for (int i = 0; i < kRounds; ++i) {
        // The two kinds take turns, so that a slow drift of the machine, such as its clock rate
        // falling with heat, touches both alike.
        with.push_back(round(true, frames));
        without.push_back(round(false, frames));
    }
    // The last round left the drawables off; they are put back before the interrupted case leaves.
    host.game().setDrawablesEnabled(true);
    if (host.console().interrupted()) {
        // Rounds cut short measure nothing: no rates for them.
        std::fprintf(stderr, "tessary-sim: interrupted\n");
        return 128 + Tessary::Host::stopSignal;
    }
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    const double withFrame = with[kRounds / 2];
    const double withoutFrame = without[kRounds / 2];
    std::printf("frames per round: %d, rounds: %d, canvas 1920 x 1080, median of each\n", frames,
                kRounds);
    // The times are seconds a frame: 0.002 prints as 500.0 frames/s and 2.000 ms.
    std::printf("with the indicator:    %8.1f frames/s  (%.3f ms a frame)\n", 1.0 / withFrame,
                withFrame * 1e3);
    std::printf("without the indicator: %8.1f frames/s  (%.3f ms a frame)\n", 1.0 / withoutFrame,
                withoutFrame * 1e3);
    // Times are divided, not rates, so above 1 means the plugin costs time: 2.1 ms against 2.0 ms
    // gives 1.050.
    std::printf("frame time ratio:      %8.3f  (goal: at most 1.05)\n", withFrame / withoutFrame);
    return kExitOk;
}
#endif

// Flushes the trace; a trace that could not be written all (a full disk) is
// reported, and the run fails.
bool traceWritten() {
    // Output may sit in the buffer until here, so a failed write can show only after the flush.
    // The stream keeps its error state, so an earlier failure is seen as well.
    std::cout.flush();
    if (std::cout.good()) {
        return true;
    }
    std::cerr << "tessary-sim: cannot write the trace to standard output\n";
    return false;
}

} // namespace

// Start-up goes in a fixed order: options, sinks, stored values, plugins, then the recording.
// After it one kind of run follows: window, benchmark, console or script. The end unloads the
// plugins, then checks the trace and the files written, and these checks can turn a good status
// into a failure.
int main(int argc, char** argv) {
#if defined(_WIN32)
    // The trace is the same bytes as on Linux: no line ends turned into CR LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    // The arguments as the system has them, in UTF-8 like every text of the
    // host: the 8-bit ones would lose what the code page cannot hold.
    int count = 0;
    // A null result leaves argc and argv as the system passed them.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) {
        arguments.push_back(utf8(fs::path(wide[i])));
    }
    const bool converted = wide != nullptr;
    ::LocalFree(wide);
    // These point into the texts of `arguments`, which must therefore not change or go away while
    // argv is in use; both live until main ends.
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    // argv ends with a null pointer, as a program's own does.
    pointers.push_back(nullptr);
    if (converted) {
        argc = count;
        argv = pointers.data();
    }
#endif
    Options options;
    if (!parseOptions(argc, argv, options)) {
        return kExitUsage;
    }
    const Layout layout = findLayout(programFolder());
    if (options.plugins.empty()) {
        options.plugins.push_back(layout.plugin);
    }
    for (fs::path& plugin : options.plugins) {
        if (utf8(plugin).find('/') == std::string::npos) {
            // A file here, as every path on the command line; never a search
            // of the system's library path.
            plugin = fs::path(".") / plugin;
        }
    }
    // Noted before the default is filled in, since the choice of the configuration file below
    // depends on who named the folder.
    const bool dataGiven = !options.data.empty();
    if (!dataGiven) {
        options.data = layout.data;
    }
    Host::Options hostOptions;
    hostOptions.dataFolder = options.data;
    // With --no-config the host gets no path at all, even if --config names one.
    if (!options.noConfig) {
        // The data folder holds the configuration, as the host's does; an
        // installed program's data folder is not the user's to write, so its
        // configuration goes to the user's own folder.
        hostOptions.configFile = options.config.value_or(
            dataGiven || !layout.installed ? options.data / "config.cfg" : userConfigFile());
    }

    // isatty(0) asks about standard input: a pipe or a file there is run as a script.
    const bool interactive = options.trace.empty() && !options.window && ::isatty(0) == 1;
    // parseOptions cannot settle this one, as it depends on what standard input is.
    if (options.watch && !interactive && !options.window) {
        std::cerr << "tessary-sim: --watch reloads the plugin while a console or a window runs; "
                     "standard input is not a terminal\ntry 'tessary-sim --help'\n";
        return kExitUsage;
    }
    Tessary::Host::StreamSink traceSink(std::cout);
    Tessary::Host::ConsoleLines consoleSink(traceSink);
    Host host(hostOptions);
    Tessary::Host::EventSink* sink =
        interactive ? static_cast<Tessary::Host::EventSink*>(&consoleSink) : &traceSink;
    // The trace compared with a stored one, or kept to store it anew.
    std::unique_ptr<Tessary::Host::ExpectedTrace> expected;
    // Doubles as a flag: when set, checkExpected stores the gathered trace instead of comparing.
    Tessary::Host::StreamSink* updateSink = nullptr;
    std::ostringstream updated;
    Tessary::Host::StreamSink updatedSink(updated);
    Tessary::Host::TeeSink traceAndUpdate(traceSink, updatedSink);
    if (options.expect && options.expectUpdate) {
        updateSink = &updatedSink;
        sink = &traceAndUpdate;
    } else if (options.expect) {
        // Read before the configuration and the plugins are loaded, so an unreadable file ends the
        // run before it starts.
        auto lines = Tessary::Host::ExpectedTrace::read(*options.expect);
        if (!lines) {
            std::cerr << "tessary-sim: " << lines.error() << "\n";
            return kExitUsage;
        }
        expected = std::make_unique<Tessary::Host::ExpectedTrace>(
            traceSink, std::move(lines).value(), [&host] {
                // Called at the first difference, while the run is still at that place. The
                // position is empty until the script starts, for instance while plugins are being
                // loaded.
                const std::string& at = host.console().scriptPosition();
                return fmt::format("{}, frame {}", at.empty() ? "before the script" : at,
                                   host.frames().frameCount());
            });
        sink = expected.get();
    }
    // The session's whole trace in a file as well, whatever the terminal shows.
    std::ofstream eventsFile;
    Tessary::Host::StreamSink eventsSink(eventsFile);
    // Takes the sink as chosen so far, so this has to stay below the choice; with --expect, lines
    // go to the comparison and to the file.
    Tessary::Host::TeeSink withEvents(*sink, eventsSink);
    if (options.events) {
        std::error_code notAFolder;
        const bool folder = fs::is_directory(*options.events, notAFolder);
        if (!folder) {
            eventsFile.open(*options.events, std::ios::out | std::ios::trunc | std::ios::binary);
        }
        if (!eventsFile) {
            std::cerr << "tessary-sim: cannot write " << utf8(*options.events) << ": "
                      << (folder ? "it is a folder" : std::strerror(errno)) << "\n";
            return kExitFailed;
        }
        sink = &withEvents;
    }
    // Set before the configuration and the plugins are loaded, so that what they report is part of
    // the trace.
    host.setSink(sink);
    // A mistyped line must not end an interactive console. For the configuration file,
    // options.strict counts there too, further down.
    host.console().setStrict(options.strict && !interactive);
    // The console gets the address, not the value, so a signal that comes later is seen by a
    // command already running.
    host.console().setInterrupt(&Tessary::Host::stopSignal);
    Tessary::Host::installStopSignals();

    // Stored values first: they wait for the plugin to register its variables.
    bool configRefused = false;
    // Two kinds of trouble: a list of refused entries, which are logged and passed over, or an
    // error for the file as a whole, after which the run goes on without writing it.
    if (auto problems = host.loadConfig()) {
        for (const std::string& problem : *problems) {
            host.console().log(problem);
        }
        configRefused = !problems->empty();
    } else {
        std::cerr << "tessary-sim: " << problems.error()
                  << "; the configuration will not be written in this run\n";
    }
    for (const fs::path& plugin : options.plugins) {
        if (Tessary::Host::Status loaded = host.loadPlugin(plugin); !loaded) {
            // Takes down the plugins loaded before the one that failed. The trace is flushed ahead
            // of the message, so that the two come out in order on a shared terminal.
            host.unloadPlugins();
            std::cout.flush();
            std::cerr << "tessary-sim: " << loaded.error() << "\n";
            return kExitFailed;
        }
    }
    // Start-up is over: what the file gave that nobody took, or that a
    // variable or its plugin refuses, is said once, at its line.
    for (const std::string& problem : host.console().checkStoredValues()) {
        std::cerr << problem << "\n";
        configRefused = true;
    }
    // Waits for both sources of refusals, reading the file and checking the values against the
    // loaded plugins, so that all of them are printed before the run stops.
    if (options.strict && configRefused) {
        std::cerr << "tessary-sim: stopped (--strict): the configuration file has refused values\n";
        host.unloadPlugins();
        traceWritten();
        return kExitScriptError;
    }

    // The recording starts where the session does: plugins loaded, stored
    // values taken.
    std::unique_ptr<Tessary::Host::SessionRecord> record;
    if (options.record) {
        std::vector<std::string> plugins;
        for (const auto& plugin : host.plugins()) {
            plugins.push_back(utf8(plugin->path()));
        }
        auto opened = Tessary::Host::SessionRecord::open(*options.record, host, plugins);
        if (!opened) {
            std::cerr << "tessary-sim: " << opened.error() << "\n";
            host.unloadPlugins();
            return kExitFailed;
        }
        record = std::move(opened).value();
        // Refers to the local `record`, so finish() takes the recorder off the console again
        // before that goes away.
        host.console().setLineRecorder([&record](std::string_view line) { record->line(line); });
    }
    // The run's status, unless the recording or the events file could not be
    // written in full.
    const auto finish = [&](int status) {
        host.console().setLineRecorder({});
        if (record && !record->ok()) {
            std::cerr << "tessary-sim: " << record->failure() << "\n";
            return kExitFailed;
        }
        // The flush gives back the stream, whose state also holds the failure of an earlier write.
        if (options.events && !eventsFile.flush()) {
            std::cerr << "tessary-sim: cannot write " << utf8(*options.events) << "\n";
            return kExitFailed;
        }
        return status;
    };

#if SKYVANE_SCREEN
    if (options.window) {
        Tessary::Host::WindowOptions windowOptions;
        windowOptions.script = options.run;
        windowOptions.watch = options.watch;
        windowOptions.record = record.get();
        windowOptions.events = options.events ? &eventsSink : nullptr;
        const int status = Tessary::Host::runWindow(host, windowOptions);
        Tessary::Host::TeeSink consoleAndEvents(consoleSink, eventsSink);
        // The window's log goes on to the end.
        host.setSink(options.events ? static_cast<Tessary::Host::EventSink*>(&consoleAndEvents)
                                    : &consoleSink);
        host.unloadPlugins();
        // consoleAndEvents ends with this block, so the host must let go of it first; the
        // unloading above still writes to it.
        host.setSink(nullptr);
        return finish(status);
    }

    // Pictures, rendered headless when asked for.
    std::unique_ptr<Tessary::Render::OffscreenRenderer> renderer;
    // Makes the renderer at the first need and keeps it, so a run without pictures does not have
    // to set up any graphics. Later calls find it there and succeed at once.
    const auto ensureRenderer = [&]() -> Tessary::Host::Status {
        if (!renderer) {
            // ImGui works on one current context; the host's screen has to be the current one
            // before the renderer sets itself up.
            ImGui::SetCurrentContext(host.screen().context());
            auto made = Tessary::Render::OffscreenRenderer::create();
            if (!made) {
                return Tessary::Host::fail(made.error());
            }
            renderer = std::move(made).value();
            // Set after the renderer exists, because the loader reaches it through the local
            // variable without asking whether it is there.
            host.screen().setTextureLoader(
                [&renderer](const fs::path& file) { return renderer->loadTexture(file); });
        }
        return {};
    };
    // Pictures gets a way to render rather than a renderer, so that a screenshot taken in the
    // middle of a script can be what creates it.
    Tessary::Render::Pictures pictures(
        host, [&]() -> Tessary::Render::Result<Tessary::Render::Image> {
            if (Tessary::Host::Status ready = ensureRenderer(); !ready) {
                return Tessary::Host::fail(ready.error());
            }
            return renderer->render(host.screen().drawData());
        });
    // Progress is shown when standard error is a terminal, and stays out of a redirected log.
    pictures.showProgress(::isatty(2) == 1);
    if (options.animation) {
        // Asked for up front: a machine that cannot render is reported before the script runs, not
        // at its first frame.
        if (Tessary::Host::Status ready = ensureRenderer(); !ready) {
            std::cerr << "tessary-sim: no pictures: " << ready.error() << "\n";
            return finish(kExitUsage);
        }
        pictures.startAnimation(*options.animation);
    }
    if (options.frames) {
        if (Tessary::Host::Status ready = ensureRenderer(); !ready) {
            std::cerr << "tessary-sim: no pictures: " << ready.error() << "\n";
            return finish(kExitUsage);
        }
        if (Tessary::Host::Status started = pictures.startFrames(*options.frames); !started) {
            std::cerr << "tessary-sim: " << started.error() << "\n";
            return finish(kExitUsage);
        }
        if (options.sheet) {
            pictures.keepForSheet(options.sheetColumns, 4);
        }
    }

    if (options.benchFrames > 0) {
        if (Tessary::Host::Status ready = ensureRenderer(); !ready) {
            std::cerr << "tessary-sim: no pictures: " << ready.error() << "\n";
            return finish(kExitFailed);
        }
        // The renderer is there, as ensureRenderer has just succeeded. The host gives up its sink
        // in the benchmark, so there is no trace to check afterwards.
        const int status = benchmarkFrames(host, *renderer, options.benchFrames);
        host.unloadPlugins();
        return finish(status);
    }
#else
    // This build has no pictures: the commands that take them say so.
    for (const char* name : {"screenshot", "frames"}) {
        // The names stay known, so a script that uses them fails with the reason instead of an
        // unknown command. The comparison goes through std::string because two char pointers would
        // compare their addresses.
        host.console().addCommand(
            {name, name == std::string("frames") ? "frames DIR|off" : "screenshot FILE",
             "writes pictures of the screen (not in this build)", false,
             [name](const Tessary::Host::Words&) -> Tessary::Host::Status {
                 return Tessary::Host::fail(fmt::format(
                     "{}: this build has no pictures (they are the Linux build's)", name));
             },
             true});
    }
#endif

    // The run's status, unless its trace is not the one expected (1), or the
    // trace could not be stored anew.
    const auto checkExpected = [&](int runStatus) {
        // Stores the trace even when the script ended with an error; that error's status is still
        // what the run returns.
        if (updateSink != nullptr) {
            if (Tessary::Host::Status written =
                    Tessary::Host::replaceFileText(*options.expect, updated.str());
                !written) {
                std::cerr << "tessary-sim: " << written.error() << "\n";
                return kExitFailed;
            }
            std::cerr << "tessary-sim: wrote " << utf8(*options.expect) << "\n";
            return runStatus;
        }
        if (expected) {
            // A difference outweighs the run's own status: a script that failed with 2 and also
            // strayed from its stored trace ends with 1.
            if (const std::string difference = expected->difference(utf8(*options.expect));
                !difference.empty()) {
                std::cerr << "tessary-sim: " << difference << "\n";
                return kExitFailed;
            }
        }
        return runStatus;
    };
    int status = kExitOk;
    if (interactive) {
#if SKYVANE_SCREEN
        std::optional<Tessary::Host::PluginWatch> watch;
        if (options.watch) {
            std::vector<fs::path> libraries;
            for (const auto& plugin : host.plugins()) {
                // Watches the paths of the plugins the host has loaded, the default one included.
                libraries.push_back(plugin->path());
            }
            watch.emplace(std::move(libraries));
            if (!watch->ok()) {
                std::cerr << "tessary-sim: cannot watch the plugins' libraries: "
                          << std::strerror(errno) << "\n";
                // Without a working watch the console still runs; it gets a null pointer, as it
                // does without --watch.
                watch.reset();
            }
        }
        status = Tessary::Host::runInteractiveConsole(host, watch ? &*watch : nullptr);
#else
        status = Tessary::Host::runInteractiveConsole(host);
#endif
    } else {
        std::ifstream file;
        // Stays standard input for `--trace -` and for a run without --trace whose input is not a
        // terminal.
        std::istream* script = &std::cin;
        std::string scriptName = "<stdin>";
        if (!options.trace.empty() && options.trace != "-") {
            std::error_code notAFolder; // a name the system refuses is read, and fails, below
            // Opening a folder for reading can succeed on Linux and fail only at the first read,
            // so it is asked about beforehand.
            if (fs::is_directory(Tessary::Host::pathFromUtf8(options.trace), notAFolder)) {
                std::cerr << "tessary-sim: cannot read script " << options.trace
                          << ": it is a folder\n";
                host.unloadPlugins();
                return finish(kExitScriptError);
            }
            file.open(Tessary::Host::pathFromUtf8(options.trace));
            if (!file) {
                std::cerr << "tessary-sim: cannot read script " << options.trace << ": "
                          << std::strerror(errno) << "\n";
                host.unloadPlugins();
                return finish(kExitScriptError);
            }
            script = &file;
            scriptName = options.trace;
        }
        // On a failure the plugins are unloaded and the trace flushed before the message is
        // printed, so the error comes after the last event.
        if (Tessary::Host::Status ran = host.runScript(*script, scriptName); !ran) {
            host.unloadPlugins();
            traceWritten();
            std::cerr << "tessary-sim: " << ran.error() << "\n";
            // A run stopped by a signal has a trace cut short, so it is neither compared nor
            // stored. The status is 128 plus the signal: 130 for SIGINT (2).
            if (Tessary::Host::stopSignal != 0) {
                return finish(128 + Tessary::Host::stopSignal);
            }
            return finish(checkExpected(kExitScriptError));
        }
    }
#if SKYVANE_SCREEN
    // Called with or without --animation. A failure here sets the status but does not stop the
    // steps below, so the sheet is still written and the plugins are unloaded.
    if (Tessary::Host::Status written = pictures.finishAnimation(); !written) {
        std::cerr << "tessary-sim: " << written.error() << "\n";
        status = kExitFailed;
    }
    if (options.sheet) {
        if (Tessary::Host::Status written = pictures.writeSheet(*options.sheet); !written) {
            std::cerr << "tessary-sim: " << written.error() << "\n";
            status = kExitFailed;
        }
    }
#endif
    // What plugins report while they are unloaded belongs to the trace, so flushing it and
    // comparing it come after this.
    host.unloadPlugins();
    if (!traceWritten()) {
        return kExitFailed;
    }
    // The comparison comes first and its status goes through finish, which has the last word if a
    // file could not be written.
    return finish(checkExpected(status));
}
