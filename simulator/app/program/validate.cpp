// --validate: each test's script run by a child tessary-sim, judged by its
// exit status and its last word on standard error; a failing script shrunk
// line by line while it fails the same way.
#include "validate.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "child_process.h"
#include "exit_status.h"
#include "options.h"
#include "session.h"
#include "stop_signals.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"
#include "validation_catalogue.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// In seconds. It holds when the options give no callback timeout, and each child is told it
// through --callback-timeout.
constexpr double kDefaultTimeout = 10.0;
// A shrink stops trying after this many runs or seconds, keeping the
// shortest script that still failed.
constexpr int kMostShrinkRuns = 400;
constexpr double kMostShrinkSeconds = 180.0;
// How long a call may run before it counts as hung while a hang is shrunk,
// and while the page's popups are looked for.
constexpr double kShrinkHang = 0.5;

#if defined(_WIN32)
constexpr const char* kProgramFile = "tessary-sim.exe";
#else
constexpr const char* kProgramFile = "tessary-sim";
#endif

// A path as a line shows it: forward slashes on every system, which
// Windows takes too, so a replay line reads the same in any shell.
std::string shownPath(const fs::path& path) {
    // The result is not only for messages: hostArguments passes the same text to the child, so
    // what is shown and what is run name one path.
    std::string text = utf8(path);
#if defined(_WIN32)
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

// Measured on the steady clock, so a change of the system's time during a run cannot stretch or
// shorten a limit.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A file that cannot be opened reads as an empty string, with no error said: a caller cannot tell
// it from an empty file. The bytes come as they are stored, and a carriage return is left for
// splitLines to drop.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A line ends with LF or CRLF, and the end of the last line makes no empty one after it:
// "a\r\nb\n" gives "a" and "b". Empty lines in between are kept, so an index here is still a
// line's place in the file.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A word of a command line shown for a shell to run as it stands.
std::string shellWord(const std::string& word) {
    // An empty word must be quoted too: left bare, it would vanish from the command line and shift
    // the words after it.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "-_./=:,+@%") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes in a POSIX shell, so a quote in the word
        // closes them, adds an escaped one and opens them again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// One line of a message: control characters shown as blanks.
std::string oneLine(std::string text) {
    // The cast keeps the bytes of UTF-8 text, 0x80 and above, from comparing as negative numbers
    // and being blanked. writeFailure leans on this for its comment lines: a newline left in a
    // message would put the rest of it into the script as a command.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return text;
}

// Declared here because discover, defined above it, reads a trace with it.
std::vector<std::vector<std::string>> labelBlocks(const std::string& trace);

// How one run of a test ended.
struct Outcome {
    // The child's exit status, or kExitFailed where the failure was found on this side: a script
    // not written, a child not started, two traces that differ.
    int status = 0;
    std::string message;   // what failed, as the run said it
    std::string signature; // the kind of failure: what a shrink must keep
    std::string trace;     // standard output
    double seconds = 0;
    // The message counts by itself, since a run killed at its time limit is a failure whatever
    // status came back with it.
    bool failed() const { return status != 0 || !message.empty(); }
};

// What makes two failures the same: the status and the message without what
// varies from run to run (the script's line, the text a plugin threw, a
// fault's address).
std::string signatureOf(int status, std::string message) {
    // "FILE:LINE: " before the message.
    const std::size_t colon = message.find(": ");
    // Takes off a place such as "run-3.sim:12: ". The text before the first ": " must end in a
    // colon and digits only, so "expect: gain reads 2" keeps its start. The run's number is in the
    // script's name and differs from run to run: left in, no two signatures would match and a
    // shrink could remove nothing.
    if (colon != std::string::npos) {
        const std::string_view head = std::string_view(message).substr(0, colon);
        const std::size_t lineColon = head.rfind(':');
        if (lineColon != std::string_view::npos && lineColon + 1 < head.size() &&
            head.substr(lineColon + 1).find_first_not_of("0123456789") == std::string_view::npos) {
            message.erase(0, colon + 2);
        }
    }
    if (message.find("over budget") != std::string::npos) {
        // "...: drawable made 3 heap allocations in one call after warm-up (...)":
        // what was done and where, not how often.
        message.resize(std::min(message.find(" ("), message.size()));
        // Each run of digits becomes one '#', and a point right after it another: "made 3 heap"
        // and "made 12 heap" both read "made # heap", and 12.5 reads "##". A count that moves
        // between runs then leaves the signature alone.
        std::string kept;
        for (std::size_t i = 0; i < message.size(); ++i) {
            const bool digit = std::isdigit(static_cast<unsigned char>(message[i])) != 0;
            if (!digit || kept.empty() || kept.back() != '#') {
                kept += digit || (message[i] == '.' && !kept.empty() && kept.back() == '#')
                            ? '#'
                            : message[i];
            }
        }
        message = std::move(kept);
    } else if (const std::size_t threw = message.find(" threw"); threw != std::string::npos) {
        // Six is the length of " threw", so the message ends with that word and the text thrown is
        // cut.
        message.resize(threw + 6);
    } else if (const std::size_t its = message.find("in its "); its != std::string::npos) {
        // Cut at the first colon after the callback's name: what is kept says who failed in which
        // callback, and the details that follow do not count.
        const std::size_t after = message.find(':', its);
        if (after != std::string::npos) {
            // A crash keeps its signal: "...: SIGSEGV".
            const std::size_t word = message.find_first_of(" (", after + 2);
            // For a crash the search starts two past the colon, beyond ": ", and stops at the next
            // blank or bracket: "crashed in its draw: SIGSEGV (at ...)" keeps all up to SIGSEGV.
            // Two crashes in one callback by different signals thus stay different failures.
            message.resize(message.find("crashed") != std::string::npos && word != std::string::npos
                               ? word
                               : after);
        }
    } else if (message.rfind("expect: ", 0) == 0) {
        // The name expected is kept and the value read is dropped: "expect: gain reads 3" becomes
        // "expect: gain". Without " reads" the search gives npos, and the smaller of the two is
        // then the message's own length, so nothing is cut.
        message.resize(std::min(message.find(" reads"), message.size()));
    }
    // The status comes first and a blank follows it. shrink relies on that form when it looks for
    // "124 " at the start to know a hang.
    return fmt::format("{} {}", status, message);
}

class Validator {
public:
    explicit Validator(const Options& options) : options_(options) {}
    int run();

private:
    // A skipped test keeps passed at true, so whoever counts or prints must look at skipped as
    // well. An empty script means that no script file stands for this failure, and the report then
    // leaves it out.
    struct Result {
        std::string name;
        bool passed = true;
        bool skipped = false;
        std::string message;
        std::string details; // lines shown under the failure
        fs::path script;
        std::string replay;
        double seconds = 0;
    };

    bool discover();
    void findPopups(const std::vector<std::string>& base);
    void findPopupsClicking(const std::vector<std::string>& base);
    std::vector<std::string> hostArguments(const ValidationTest& test,
                                           const fs::path& script) const;
    Outcome runLines(const ValidationTest& test, const std::vector<std::string>& lines);
    Outcome judge(const ValidationTest& test, const std::vector<std::string>& lines);
    std::optional<std::vector<std::string>> withHeldValues(const ValidationTest& test,
                                                           Outcome& failure);
    Result runTest(const ValidationTest& test);
    std::vector<std::string> shrink(const ValidationTest& test, std::vector<std::string> lines,
                                    const std::string& signature, int& runs);
    void writeFailure(const ValidationTest& test, const std::vector<std::string>& lines,
                      const Outcome& failure, Result& result, std::size_t before, int runs,
                      double shrinkSeconds);
    void forgetOldFailure(const std::string& name);
    Status writeReport(const std::vector<Result>& results, double seconds) const;

    const Options& options_;
    fs::path program_;
    fs::path library_; // as given, for the lines shown
    fs::path skyvane_;
    fs::path work_;
    fs::path out_;
    double timeout_ = kDefaultTimeout;
    std::uint64_t seed_ = 0;
    int strictness_ = 5;
    int scripts_ = 0;
    PluginFacts facts_;
    std::string notLoaded_; // why the plugin could not be looked at
    // With --profile: every test's run profiled and merged here (not the
    // look before the tests, nor a shrink's runs).
    std::unique_ptr<Profiler> profile_;
    bool profiling_ = false; // the run starting now is a test's own
};

// The child's command and the replay line shown to the user are both built from this, so an option
// added here shows up in both. The library's path stays as it was given: a relative one makes a
// replay line that holds in the folder the validation was started from.
std::vector<std::string> Validator::hostArguments(const ValidationTest& test,
                                                  const fs::path& script) const {
    std::vector<std::string> arguments;
    if (test.besideSkyvane) {
        arguments.insert(arguments.end(), {"--plugin", shownPath(skyvane_)});
    }
    // timeout_ is read afresh for each child. That is how shrink and findPopups shorten a child's
    // timeout without passing it along.
    arguments.insert(arguments.end(),
                     {"--plugin", shownPath(library_), "--no-config", "--strict",
                      "--callback-timeout", formatFloat(static_cast<float>(timeout_))});
    if (options_.data) {
        arguments.insert(arguments.end(), {"--data", shownPath(*options_.data)});
    }
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    arguments.insert(arguments.end(), {"--trace", shownPath(script)});
    return arguments;
}

Outcome Validator::runLines(const ValidationTest& test, const std::vector<std::string>& lines) {
    const fs::path base = work_ / fmt::format("run-{}", ++scripts_);
    fs::path script = base;
    script += ".sim";
    fs::path output = base;
    output += ".out";
    fs::path errors = base;
    errors += ".err";
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    Outcome outcome;
    if (Status written = writeFileAtomically(script, text); !written) {
        outcome.status = kExitFailed;
        outcome.message = written.error();
        outcome.signature = "cannot write";
        return outcome;
    }
    // Far longer than any test needs, for a child that hangs outside a call
    // into the plugin (the watch on callbacks ends those).
    const double limit = std::max(300.0, timeout_ * 20);
    std::vector<std::string> arguments = hostArguments(test, script);
    fs::path calls = base;
    calls += ".calls";
    const bool profiled = profile_ && profiling_;
    if (profiled) {
        arguments.insert(arguments.end() - 2, {"--profile-calls", shownPath(calls)});
    }
    const auto ended = runChild(program_, arguments, output, errors, limit, &stopSignal);
    std::error_code ignored;
    if (profiled) {
        // A run that ended before its end (a crash, a hang) wrote none.
        std::error_code error;
        if (fs::exists(calls, error)) {
            if (Status merged = profile_->merge(readFile(calls)); !merged) {
                std::cerr << "tessary-sim: --profile: the calls of test " << test.name
                          << " could not be read: " << merged.error() << "\n";
            }
        }
        fs::remove(calls, ignored);
    }
    if (!ended) {
        outcome.status = kExitFailed;
        outcome.message = ended.error();
    } else {
        outcome.status = ended->status;
        outcome.seconds = ended->seconds;
        outcome.trace = readFile(output);
        if (ended->killed) {
            outcome.message = fmt::format("the run went on past {} s and was killed", limit);
        } else if (ended->status != 0) {
            // What ended the run: a crash, a hang or a fault when one is
            // said (notes may follow it), else the last word on standard
            // error.
            for (const std::string& line : splitLines(readFile(errors))) {
                if (line.rfind("tessary-sim: ", 0) != 0) {
                    continue;
                }
                const bool decisive = line.find(" crashed ") != std::string::npos ||
                                      line.find("over budget") != std::string::npos ||
                                      line.find(" hung in its ") != std::string::npos ||
                                      line.find("a plugin faulted") != std::string::npos;
                if (decisive || outcome.signature.empty()) {
                    outcome.message = line.substr(13);
                }
                if (decisive) {
                    outcome.signature = "decided";
                }
            }
            outcome.signature.clear();
            if (outcome.message.empty()) {
                outcome.message = fmt::format("exit status {}", ended->status);
            }
        }
    }
    outcome.signature = signatureOf(outcome.status, outcome.message);
    fs::remove(script, ignored);
    fs::remove(output, ignored);
    fs::remove(errors, ignored);
    return outcome;
}

// One judgement of a test's script: a failure has a message.
Outcome Validator::judge(const ValidationTest& test, const std::vector<std::string>& lines) {
    // The second run is made only for a test of the Twice kind whose first run passed. When the
    // second alone fails, its outcome is returned, and the failure is then an ordinary one with
    // its own signature.
    Outcome first = runLines(test, lines);
    if (first.failed() || test.check != TestCheck::Twice) {
        return first;
    }
    Outcome second = runLines(test, lines);
    if (second.failed()) {
        return second;
    }
    if (first.trace != second.trace) {
        const std::vector<std::string> a = splitLines(first.trace);
        const std::vector<std::string> b = splitLines(second.trace);
        std::size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) {
            ++at;
        }
        // The first run's outcome is turned into the failure because it carries the first trace,
        // which writeFailure stores for a replay to be compared with.
        first.status = kExitFailed;
        first.message =
            fmt::format("two runs of one script give different traces: at line {}, {} then {}",
                        at + 1, at < a.size() ? quote(a[at]) : std::string("the end"),
                        at < b.size() ? quote(b[at]) : std::string("the end"));
        // Without the line or the texts, since any difference between two traces is the same
        // failure to a shrink.
        first.signature = "traces differ";
    }
    return first;
}

// The round trip's script: the values set, the plugin reloaded, and each
// value the host held before the reload expected after it.
std::optional<std::vector<std::string>> Validator::withHeldValues(const ValidationTest& test,
                                                                  Outcome& failure) {
    // A first child runs the script as far as the reload and is then asked for each variable with
    // `help`. Its answers are the values the host held, which may differ from those the script
    // set.
    std::vector<std::string> asking;
    for (const std::string& line : test.lines) {
        if (line.rfind("plugin reload", 0) == 0) {
            break;
        }
        asking.push_back(line);
    }
    for (const ValidatedVariable& variable : facts_.variables) {
        asking.push_back("help " + variable.name);
    }
    Outcome held = runLines(test, asking);
    if (held.failed()) {
        // Filled in just this case: the caller reads it when no lines come back.
        failure = held;
        return std::nullopt;
    }
    std::vector<std::string> lines = test.lines;
    // The trace also holds what the script's other lines said; a line that does not parse as a
    // variable's help is passed over.
    for (const std::string& line : splitLines(held.trace)) {
        if (const auto variable = parseVariableHelp(line)) {
            // The expectations go after the test's whole script, so they are checked once the
            // reload is done. The value is quoted to be read back as one word.
            lines.push_back(fmt::format("expect {} {}", variable->name, quote(variable->value)));
        }
    }
    return lines;
}

// Returns the shortest script found that still fails with the given signature; if no line can go,
// that is the script it was given. `runs` counts candidates, not children: a test run twice can
// start two for each.
std::vector<std::string> Validator::shrink(const ValidationTest& test,
                                           std::vector<std::string> lines,
                                           const std::string& signature, int& runs) {
    const Clock::time_point start = Clock::now();
    // Looked at before a candidate is tried, not during it, so the last run may end somewhat past
    // the limit. A stop signal ends the search the same way.
    const auto spent = [&] {
        return runs >= kMostShrinkRuns || secondsSince(start) > kMostShrinkSeconds ||
               stopSignal != 0;
    };
    // A hang is tried with half a second at most: a call that takes that long
    // is a fault in a frame anyway, and the shrunk script is run again with
    // the whole timeout before it is shown.
    const double timeout = timeout_;
    // The lowered timeout is put back at the end of this function. A return added in between would
    // leave the later tests with half a second.
    if (signature.rfind("124 ", 0) == 0) {
        timeout_ = std::min(timeout_, kShrinkHang);
    }
    // Failing is not enough: a candidate that fails in another way is refused, or the shrink would
    // drift to a different fault, such as a command that no longer makes sense without the line
    // before it.
    const auto stillFails = [&](const std::vector<std::string>& candidate) {
        ++runs;
        const Outcome outcome = judge(test, candidate);
        return outcome.failed() && outcome.signature == signature;
    };
    // Chunks of lines taken out, halving the chunk until single lines go.
    for (std::size_t chunk = std::max<std::size_t>(lines.size() / 2, 1); !spent();) {
        // With 8 lines the chunks are 4, then 2, then 1. Each pass walks the script once at one
        // size.
        bool removed = false;
        for (std::size_t at = 0; at < lines.size() && !spent();) {
            // The script without the lines from `at` up to `at + chunk`; the end is clamped
            // because the last chunk may be shorter.
            std::vector<std::string> candidate;
            candidate.reserve(lines.size());
            candidate.insert(candidate.end(), lines.begin(),
                             lines.begin() + static_cast<std::ptrdiff_t>(at));
            candidate.insert(candidate.end(),
                             lines.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(at + chunk, lines.size())),
                             lines.end());
            // The round trip's reload is what it checks: it stays.
            const bool pinned =
                test.heldValues &&
                std::any_of(
                    lines.begin() + static_cast<std::ptrdiff_t>(at),
                    lines.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, lines.size())),
                    [](const std::string& line) { return line.rfind("plugin reload", 0) == 0; });
            // A range that holds the pinned reload is stepped over at this size, and the smaller
            // chunks later work around it. An empty candidate is not tried either, so at least one
            // line remains.
            if (!pinned && !candidate.empty() && stillFails(candidate)) {
                // `at` stays where it is: the lines after the removed chunk have moved down to it
                // and are the next to try.
                lines = std::move(candidate);
                removed = true;
            } else {
                at += chunk;
            }
        }
        // Single lines are gone over again until a whole pass removes nothing, since taking out
        // one line can make an earlier one needless.
        if (chunk == 1 && !removed) {
            break;
        }
        chunk = std::max<std::size_t>(chunk / 2, 1);
    }
    // Each `frame N [DT]` as short as it can be.
    for (std::string& line : lines) {
        // A bare `frame` does not match, having no count to lower.
        if (spent() || line.rfind("frame ", 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(6));
        long count = 0;
        std::string step;
        if (!(words >> count) || count <= 1) {
            continue;
        }
        // The step is kept as text and written back as it was: read as a number and printed again,
        // it could change the timing the failure depends on.
        words >> step;
        const auto frameLine = [&step](long frames) {
            return step.empty() ? fmt::format("frame {}", frames)
                                : fmt::format("frame {} {}", frames, step);
        };
        // A search by halves. With 60 frames and a failure from the 20th on, it tries 30, 15, 23,
        // 19, 21 and 20, and ends at 20. It supposes that more frames fail too; where that does
        // not hold the result may not be the least, but `high` only ever takes a count seen to
        // fail.
        long low = 1;
        long high = count; // fails with `high` frames
        while (low < high && !spent()) {
            const long middle = low + (high - low) / 2;
            // `line` refers into `lines`, so the trial is the whole script with this one line
            // changed. It is put back after each trial, and the count that won is written once the
            // search is over.
            const std::string original = line;
            line = frameLine(middle);
            if (stillFails(lines)) {
                high = middle;
            } else {
                low = middle + 1;
            }
            line = original;
        }
        line = frameLine(high);
    }
    // Back to the full timeout, which the caller's last run of the shrunk script needs.
    timeout_ = timeout;
    return lines;
}

// The first words of every script a failing test writes.
constexpr std::string_view kScriptMark = "# tessary-sim --validate: test ";

// Whether a failing test's script may be written at `script`, or removed:
// nothing is there, or a script a test wrote. A file of the user's that
// happens to bear the name (--validate-out pointed at a folder of scripts;
// a link to one) is left as it is.
bool ourScript(const fs::path& script) {
    std::error_code error;
    // exists() follows a link and says no for one whose target is gone, so the link itself is
    // asked about as well. Such a link then fails to open below, reads as an empty first line and
    // is left alone.
    if (!fs::exists(script, error) && !fs::is_symlink(script, error)) {
        return true;
    }
    std::ifstream file(script, std::ios::binary);
    std::string first;
    std::getline(file, first);
    return first.rfind(kScriptMark, 0) == 0;
}

// Called when a test passes. The script of an earlier failure would otherwise stay in the folder
// and look like a failure of this run.
void Validator::forgetOldFailure(const std::string& name) {
    const fs::path script = out_ / (name + ".sim");
    std::error_code ignored;
    // ourScript also says yes when nothing is there, hence the first question. The trace goes only
    // together with a script of ours.
    if (fs::exists(script, ignored) && ourScript(script)) {
        fs::remove(script, ignored);
        fs::remove(out_ / (name + ".trace"), ignored);
    }
}

void Validator::writeFailure(const ValidationTest& test, const std::vector<std::string>& lines,
                             const Outcome& failure, Result& result, std::size_t before, int runs,
                             double shrinkSeconds) {
    // An error here is not reported by itself: the script's own write fails then, and says so.
    std::error_code error;
    fs::create_directories(out_, error);
    result.script = out_ / (test.name + ".sim");
    if (!ourScript(result.script)) {
        result.details += fmt::format("  script: not written: {} is a file --validate did not "
                                      "write\n",
                                      shownPath(result.script));
        result.script.clear();
        return;
    }
    // The replay names the program by its plain name, not by the path the children are started
    // from.
    std::vector<std::string> replay{"tessary-sim"};
    for (const std::string& word : hostArguments(test, result.script)) {
        replay.push_back(word);
    }
    if (test.check == TestCheck::Twice) {
        // The first run's trace stored: a replay that draws otherwise differs
        // from it. Beside a script of ours only, or where none was.
        const fs::path expected = out_ / (test.name + ".trace");
        std::error_code absent;
        // This must come before the script is written below: until then, a script at that place is
        // one left by an earlier run, and ourScript has already accepted it. Asked afterwards, the
        // answer would be yes each time, and a trace file of the user's could be overwritten.
        const bool ours = !fs::exists(expected, absent) || fs::exists(result.script, absent);
        // If the trace is not stored, the replay line simply goes without --expect; the script is
        // still written.
        if (ours && writeFileAtomically(expected, failure.trace)) {
            replay.insert(replay.end(), {"--expect", shownPath(expected)});
        }
    }
    for (std::size_t i = 0; i < replay.size(); ++i) {
        result.replay += (i == 0 ? "" : " ") + shellWord(replay[i]);
    }
    // Where the run stopped, in the script written here: below its comments.
    constexpr std::size_t kCommentLines = 4;
    std::string message = failure.message;
    const std::string scratch = shownPath(work_);
    // The child ran a scratch script without comments, so the place in its message is moved to the
    // file written here: "SCRATCH/run-12.sim:7" becomes "validate-out/NAME.sim:11", 7 and the four
    // comment lines. A message that does not name a line of a scratch script stays as it is.
    if (const std::size_t at = message.find(scratch); at != std::string::npos) {
        const std::size_t colon = message.find(".sim:", at);
        // Five is the length of ".sim:". When that is not found, npos is carried through and the
        // check below leaves the message alone.
        const std::size_t digits = colon == std::string::npos ? colon : colon + 5;
        std::size_t end = digits;
        while (end != std::string::npos && end < message.size() &&
               std::isdigit(static_cast<unsigned char>(message[end])) != 0) {
            ++end;
        }
        if (end != std::string::npos && end > digits) {
            const std::size_t line = std::stoul(message.substr(digits, end - digits));
            message.replace(at, end - at,
                            fmt::format("{}:{}", shownPath(result.script), line + kCommentLines));
        }
    }
    result.message = message;
    // The header must stay at kCommentLines lines, or the line numbers shown above go wrong;
    // oneLine keeps the message and the replay to one each. It must also start with kScriptMark,
    // by which ourScript knows the file again.
    std::string text =
        fmt::format("{}{}, seed {}, strictness {}\n"
                    "# failed: {}\n"
                    "# shrunk from {} lines to {} in {:.1f} s ({} runs)\n"
                    "# replay: {}\n",
                    kScriptMark, test.name, seed_, strictness_, oneLine(message), before,
                    lines.size(), shrinkSeconds, runs, oneLine(result.replay));
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    if (Status written = writeFileAtomically(result.script, text); !written) {
        result.details += fmt::format("  script: not written: {}\n", written.error());
        // Cleared so that the report does not name or quote a script that is not there. The replay
        // line stays in the result, though not in the details.
        result.script.clear();
        return;
    }
    result.details += fmt::format("  script: {} (shrunk from {} lines to {} in {:.1f} s)\n",
                                  shownPath(result.script), before, lines.size(), shrinkSeconds);
    result.details += fmt::format("  replay: {}\n", result.replay);
}

Validator::Result Validator::runTest(const ValidationTest& test) {
    Result result;
    result.name = test.name;
    const Clock::time_point start = Clock::now();
    if (test.check == TestCheck::Contract) {
        const fs::path output = work_ / "contract.out";
        const fs::path errors = work_ / "contract.err";
        const auto ended = runChild(program_, {"--check-plugin", utf8(library_)}, output, errors,
                                    300, &stopSignal);
        result.seconds = secondsSince(start);
        if (!ended || ended->status != 0) {
            result.passed = false;
            result.message = !ended ? ended.error() : "the library breaks the host's contract";
            std::string shown = readFile(output) + readFile(errors);
            for (const std::string& line : splitLines(shown)) {
                result.details += "  | " + line + "\n";
            }
            result.replay = "tessary-sim --check-plugin " + shellWord(shownPath(library_));
            result.details += "  replay: " + result.replay + "\n";
        }
        return result;
    }
    std::vector<std::string> lines = test.lines;
    if (!notLoaded_.empty()) {
        // The load alone shows it, with a script; the rest cannot run.
        if (test.name != "load") {
            result.skipped = true;
            result.message =
                "not run: " + notLoaded_.substr(0, notLoaded_.find(':')) + " (see load)";
            return result;
        }
        lines = {"frame"};
    }
    if (test.besideSkyvane) {
        std::error_code error;
        if (skyvane_.empty() || !fs::exists(skyvane_, error) || sameFile(skyvane_, library_) ||
            facts_.name == "Skyvane") {
            result.skipped = true;
            result.message = skyvane_.empty() || !fs::exists(skyvane_, error)
                                 ? "Skyvane's library is not beside the program"
                                 : "the plugin is Skyvane";
            return result;
        }
        // Beside another plugin, its own is named at the console: a name
        // with control characters cannot be typed there.
        if (facts_.name.find('\\') != std::string::npos) {
            result.skipped = true;
            result.message = "the plugin's name cannot be typed at the console";
            return result;
        }
    }
    Outcome failure;
    if (test.heldValues) {
        auto filled = withHeldValues(test, failure);
        if (!filled) {
            result.seconds = secondsSince(start);
            result.passed = false;
            result.message = "before the reload: " + failure.message;
            return result;
        }
        lines = std::move(*filled);
    }
    profiling_ = true;
    failure = judge(test, lines);
    profiling_ = false;
    result.seconds = secondsSince(start);
    if (!failure.failed()) {
        forgetOldFailure(test.name);
        return result;
    }
    result.passed = false;
    result.message = failure.message;
    const Clock::time_point shrinking = Clock::now();
    int runs = 0;
    const std::size_t before = lines.size();
    lines = shrink(test, lines, failure.signature, runs);
    if (stopSignal != 0) {
        return result; // the run ends; its scripts are not its verdicts
    }
    // The shrunk script's own run: its trace and message are what it replays.
    const Outcome last = judge(test, lines);
    const Outcome& shown = last.failed() && last.signature == failure.signature ? last : failure;
    if (&shown == &failure) {
        lines = test.lines; // the shrink lost the failure: the whole script then
    }
    writeFailure(test, lines, shown, result, before, runs + 1, secondsSince(shrinking));
    return result;
}

// The plugin loaded on its own: its name, variables and page's labels.
bool Validator::discover() {
    ValidationTest probe{"discover", TestCheck::Run, {}};
    Outcome listed = runLines(probe, {"plugin list", "help"});
    if (listed.failed()) {
        notLoaded_ = "the plugin does not load on its own: " + listed.message;
        return false;
    }
    std::vector<std::string> names;
    bool variables = false;
    for (const std::string& line : splitLines(listed.trace)) {
        // The first such line gives the name, up to the blank and quote that follow it; 15 is the
        // length of the prefix.
        if (line.rfind("console plugin ", 0) == 0 && facts_.name.empty()) {
            const std::string rest = line.substr(15);
            facts_.name = rest.substr(0, rest.find(" \""));
        } else if (line == "console variables:") {
            // Indented lines count as variables only after this heading, so those of other
            // listings before it are not taken for names.
            variables = true;
        } else if (variables && line.rfind("console   ", 0) == 0) {
            const std::string rest = line.substr(10);
            names.push_back(rest.substr(0, rest.find(' ')));
        }
    }
    std::vector<std::string> asking;
    for (const std::string& name : names) {
        asking.push_back("help " + name);
    }
    // Two frames: child windows show their titles from their second.
    asking.insert(asking.end(), {"settings open", "frame 2", "labels"});
    Outcome told = runLines(probe, asking);
    if (told.failed()) {
        // Without a page, `labels` is refused: the variables alone then.
        asking.resize(names.size());
        told = runLines(probe, asking);
        if (told.failed()) {
            notLoaded_ = "the plugin fails when asked of its variables: " + told.message;
            return false;
        }
    }
    for (const std::string& line : splitLines(told.trace)) {
        if (auto variable = parseVariableHelp(line)) {
            facts_.variables.push_back(std::move(*variable));
        }
    }
    const std::vector<std::vector<std::string>> shown = labelBlocks(told.trace);
    // No labels, so nothing to click: the plugin is usable all the same, and its variables are
    // known.
    if (shown.empty()) {
        return true;
    }
    // The labels, but those that read as numbers: a slider's value, which
    // its row's label names, and which a script could not tell from a point.
    const std::vector<std::string>& base = shown.front();
    std::map<std::string, int> seen;
    for (const std::string& text : base) {
        // Tells equal texts apart, counted from 1 in the order shown: "Reset", "Gain", "Reset" get
        // 1, 1 and 2.
        const int ordinal = ++seen[text];
        char* end = nullptr;
        static_cast<void>(std::strtod(text.c_str(), &end));
        // A number only if strtod reads the whole text: "0.50" is left out, while "12 dB" stops at
        // the blank and is kept. An empty text would pass that comparison, hence the first
        // condition.
        if (!text.empty() && end == text.c_str() + text.size()) {
            continue;
        }
        facts_.labels.push_back({text, ordinal, {}});
    }
    findPopups(base);
    return true;
}

// The labels of each `labels` line's answer in a trace, in order.
std::vector<std::vector<std::string>> labelBlocks(const std::string& trace) {
    // A block is an unbroken run of label lines, and any other line ends it. A listing without
    // labels leaves no empty block behind.
    std::vector<std::vector<std::string>> blocks;
    bool inBlock = false;
    for (const std::string& line : splitLines(trace)) {
        // `label "TEXT"` reads back as the console reads its words.
        const auto words = line.rfind("console label \"", 0) == 0
                               ? splitCommandLine(std::string_view(line).substr(8))
                               : Result<Words>(fail("not a label"));
        // "console " is cut off first, so a label line splits into the word `label` and its text,
        // with quotes and escapes undone. Anything but two words is not a label.
        if (!words || words->size() != 2) {
            inBlock = false;
            continue;
        }
        if (!inBlock) {
            blocks.emplace_back();
            inBlock = true;
        }
        blocks.back().push_back((*words)[1]);
    }
    return blocks;
}

// The popups the page's items open: each item clicked, bottom to top, and
// the texts shown after it that the page did not show before. A popup that
// stays open (a modal) would take the clicks after it: the next child
// starts from the item above it.
void Validator::findPopups(const std::vector<std::string>& base) {
    // The timeout is changed and put back here, around the work, because findPopupsClicking
    // returns from several places.
    const double timeout = timeout_;
    timeout_ = std::min(timeout_, kShrinkHang);
    findPopupsClicking(base);
    timeout_ = timeout;
}

void Validator::findPopupsClicking(const std::vector<std::string>& base) {
    // A text is new when it is more than a value changed: "R: 0" and
    // "R:12" are one.
    const auto shape = [](const std::string& text) {
        std::string kept;
        for (const char c : text) {
            if (std::string_view("0123456789 .-+:").find(c) == std::string_view::npos) {
                kept += c;
            }
        }
        return kept;
    };
    const auto shapes = [&shape](const std::vector<std::string>& texts) {
        // Counts and not just a set: a second "Close" on the page is new even though one was there
        // before.
        std::map<std::string, int> counted;
        for (const std::string& text : texts) {
            ++counted[shape(text)];
        }
        return counted;
    };
    const ValidationTest probe{"discover", TestCheck::Run, {}};
    // The labels below this index are still to be clicked. It only goes down, so a later child
    // does not repeat a click whose answer was read.
    std::size_t next = facts_.labels.size();
    for (int children = 0; next > 0 && children < 50; ++children) {
        std::vector<std::string> lines{"settings open", "frame 2"};
        // One child is given clicks for all the labels left, last to first, and asked for the
        // texts after each. Much of this goes unread when a popup opens early, but a page without
        // popups needs a single child.
        for (std::size_t i = next; i-- > 0;) {
            lines.push_back("try click " + labelWord(facts_.labels[i]));
            lines.emplace_back("frame");
            lines.emplace_back("labels");
        }
        const Outcome clicked = runLines(probe, lines);
        if (clicked.failed()) {
            // Popups found by earlier children stay in facts_.
            return; // the tests will find what fails
        }
        // Each click's texts against those before it: a fresh page's first.
        std::map<std::string, int> before = shapes(base);
        std::size_t opened = 0;
        for (const std::vector<std::string>& block : labelBlocks(clicked.trace)) {
            if (next == 0) {
                break;
            }
            // The answers come in the order of the clicks, so each block belongs to the next label
            // up.
            ValidatedLabel& label = facts_.labels[--next];
            std::map<std::string, int> counted;
            std::map<std::string, int> seen;
            for (const std::string& text : block) {
                const int ordinal = ++counted[text];
                // New when the shape is shown more often than after the click before. With one
                // "Close" earlier and two now, the second is the popup's, and its ordinal is 2 as
                // counted over everything shown. A shape not seen earlier counts as 0.
                if (++seen[shape(text)] > before[shape(text)]) {
                    label.popup.push_back({text, ordinal, {}});
                }
            }
            before = std::move(seen);
            if (!label.popup.empty()) {
                ++opened;
                // The answers after this one come from clicks the popup may have taken. With five
                // labels and a popup on the fourth, `next` is 3 here, and the next child clicks
                // the third, second and first.
                break;
            }
        }
        // The child went through its clicks with no popup, so none are left for another child to
        // find.
        if (opened == 0) {
            return;
        }
    }
}

// Fits both an element's text and an attribute in double quotes. XML 1.0 does not allow the other
// control characters even when escaped, so they become blanks.
std::string xmlText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
                escaped += ' ';
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

// An extension of .json in any case gives JSON, and any other gives XML in the JUnit manner. The
// caller must have checked that a report was asked for, as the path is taken without looking.
Status Validator::writeReport(const std::vector<Result>& results, double seconds) const {
    const fs::path& file = *options_.report;
    std::string extension = utf8(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Read back from the file writeFailure wrote, so the report holds the script with its
    // comments.
    const auto scriptOf = [](const Result& result) {
        return result.script.empty() ? std::string() : readFile(result.script);
    };
    std::size_t failures = 0;
    std::size_t skipped = 0;
    for (const Result& result : results) {
        failures += result.passed || result.skipped ? 0 : 1;
        skipped += result.skipped ? 1 : 0;
    }
    std::string text;
    if (extension == ".json") {
        text = fmt::format("{{\"plugin\": {}, \"library\": {}, \"strictness\": {}, \"seed\": {}, "
                           "\"seconds\": {:.3f}, \"tests\": [",
                           jsonString(facts_.name), jsonString(shownPath(library_)), strictness_,
                           seed_, seconds);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const Result& result = results[i];
            text += fmt::format("{}\n  {{\"name\": {}, \"status\": \"{}\", \"seconds\": {:.3f}",
                                i == 0 ? "" : ",", jsonString(result.name),
                                result.skipped  ? "skipped"
                                : result.passed ? "passed"
                                                : "failed",
                                result.seconds);
            // The message, script and replay are written only when there is one: a reader must
            // expect them to be absent.
            if (!result.message.empty()) {
                text += fmt::format(", \"message\": {}", jsonString(result.message));
            }
            if (!result.script.empty()) {
                text +=
                    fmt::format(", \"script\": {}, \"script_text\": {}",
                                jsonString(shownPath(result.script)), jsonString(scriptOf(result)));
            }
            if (!result.replay.empty()) {
                text += fmt::format(", \"replay\": {}", jsonString(result.replay));
            }
            text += "}";
        }
        text += "\n]}\n";
    } else {
        text = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<testsuites>\n"
                           "<testsuite name=\"validate {}\" tests=\"{}\" failures=\"{}\" "
                           "skipped=\"{}\" time=\"{:.3f}\">\n"
                           "<properties><property name=\"library\" value=\"{}\"/>"
                           "<property name=\"strictness\" value=\"{}\"/>"
                           "<property name=\"seed\" value=\"{}\"/></properties>\n",
                           xmlText(facts_.name), results.size(), failures, skipped, seconds,
                           xmlText(shownPath(library_)), strictness_, seed_);
        for (const Result& result : results) {
            text += fmt::format("<testcase classname=\"validate.{}\" name=\"{}\" time=\"{:.3f}\"",
                                xmlText(facts_.name), xmlText(result.name), result.seconds);
            // Asked first, because a skipped test also has passed set.
            if (result.skipped) {
                text +=
                    fmt::format("><skipped message=\"{}\"/></testcase>\n", xmlText(result.message));
            } else if (!result.passed) {
                text += fmt::format("><failure message=\"{}\">{}{}</failure></testcase>\n",
                                    xmlText(result.message), xmlText(result.details),
                                    xmlText(scriptOf(result)));
            } else {
                text += "/>\n";
            }
        }
        text += "</testsuite>\n</testsuites>\n";
    }
    return writeFileAtomically(file, text);
}

int Validator::run() {
    const Clock::time_point start = Clock::now();
    program_ = Platform::programFolder() / kProgramFile;
    library_ = *options_.validate;
    skyvane_ = bundledPlugin();
    out_ = options_.validateOut.value_or(fs::path("validate-out"));
    timeout_ = options_.callbackTimeout.value_or(kDefaultTimeout);
    strictness_ = options_.strictness;
    seed_ = options_.seed.value_or((static_cast<std::uint64_t>(std::random_device{}()) << 32U) ^
                                   std::random_device{}());
    if (options_.profile || options_.profileJson) {
        profile_ = std::make_unique<Profiler>();
    }
    std::error_code error;
    if (!fs::is_regular_file(library_, error)) {
        std::cerr << fmt::format("tessary-sim: --validate: no plugin library {}\n", utf8(library_));
        return kExitUsage;
    }
    for (const std::string& name : options_.disabled) {
        const auto& catalogue = validationCatalogue();
        const bool known =
            std::any_of(catalogue.begin(), catalogue.end(),
                        [&](const CatalogueEntry& entry) { return name == entry.name; }) ||
            name.rfind("random-", 0) == 0;
        if (!known) {
            std::cerr << fmt::format("tessary-sim: --disable: no test named \"{}\" (--strictness-"
                                     "help lists them)\n",
                                     name);
            return kExitUsage;
        }
    }
    // A folder of this run's own for the scripts and outputs of its children.
    std::random_device random;
    for (int tries = 0; work_.empty() && tries < 100; ++tries) {
        const fs::path candidate =
            fs::temp_directory_path(error) / fmt::format("tessary-sim-validate-{:08x}", random());
        if (fs::create_directory(candidate, error)) {
            work_ = candidate;
        }
    }
    if (work_.empty()) {
        std::cerr << "tessary-sim: --validate: cannot make a temporary folder: " << error.message()
                  << "\n";
        return kExitFailed;
    }
    std::cout << fmt::format("validating {} at strictness {}, seed {} (--seed {} runs the same "
                             "tests)\n",
                             shownPath(library_), strictness_, seed_, seed_);
    std::cout.flush();
    discover();
    if (!facts_.name.empty()) {
        std::cout << fmt::format("plugin {}: {} variables, {} labels on its page\n", facts_.name,
                                 facts_.variables.size(), facts_.labels.size());
    }
    const std::string scriptLibrary = shownPath(fs::absolute(library_, error));
    std::vector<Result> results;
    for (int round = 0; round < options_.repeat && stopSignal == 0; ++round) {
        const std::vector<ValidationTest> tests = makeValidationTests(
            facts_, strictness_, seed_ + static_cast<std::uint64_t>(round), scriptLibrary);
        for (ValidationTest test : tests) {
            if (std::find(options_.disabled.begin(), options_.disabled.end(), test.name) !=
                options_.disabled.end()) {
                continue;
            }
            if (options_.repeat > 1) {
                test.name += fmt::format("-run{}", round + 1);
            }
            Result result = runTest(test);
            if (stopSignal != 0) {
                break; // a test cut short by the signal has no verdict
            }
            if (result.skipped) {
                std::cout << fmt::format("SKIP {}: {}\n", result.name, result.message);
            } else if (result.passed) {
                std::cout << fmt::format("PASS {} ({:.1f} s)\n", result.name, result.seconds);
            } else {
                std::cout << fmt::format("FAIL {}: {}\n{}", result.name, oneLine(result.message),
                                         result.details);
            }
            std::cout.flush();
            results.push_back(std::move(result));
        }
    }
    fs::remove_all(work_, error);
    const double seconds = secondsSince(start);
    const auto failed = std::count_if(results.begin(), results.end(),
                                      [](const Result& r) { return !r.passed && !r.skipped; });
    const auto skipped =
        std::count_if(results.begin(), results.end(), [](const Result& r) { return r.skipped; });
    std::cout << fmt::format("{} tests: {} passed, {} failed{} in {:.1f} s\n", results.size(),
                             static_cast<long>(results.size()) - failed - skipped, failed,
                             skipped > 0 ? fmt::format(", {} skipped", skipped) : "", seconds);
    bool written = true;
    if (options_.report) {
        if (Status reported = writeReport(results, seconds); !reported) {
            std::cerr << "tessary-sim: --report: " << reported.error() << "\n";
            written = false;
        }
    }
    if (profile_) {
        if (options_.profile) {
            std::cerr << "profile of every test's run:\n" << profile_->table();
        }
        if (options_.profileJson) {
            if (Status saved = writeFileAtomically(*options_.profileJson, profile_->json());
                !saved) {
                std::cerr << "tessary-sim: --profile-json: " << saved.error() << "\n";
                written = false;
            }
        }
    }
    if (!written) {
        return kExitFailed;
    }
    if (const int signal = stopSignal; signal != 0) {
        std::cerr << fmt::format("tessary-sim: stopped by signal {} before the tests were over; "
                                 "the test running was killed\n",
                                 signal);
        return 128 + signal;
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

} // namespace

int runValidation(const Options& options) {
    Validator validator(options);
    return validator.run();
}

int printStrictnessHelp(int level) {
    // A level above 0 lists the tests that level runs; 0 or less lists them all.
    if (level > 0) {
        std::cout << fmt::format("--validate --strictness {} runs:\n", level);
    } else {
        std::cout << "the tests of --validate, each with the least --strictness that runs it "
                     "(default 5):\n";
    }
    for (const CatalogueEntry& entry : validationCatalogue()) {
        if (level > 0 && entry.level > level) {
            continue;
        }
        // The text in lines of 78 columns at most, under its first.
        constexpr std::size_t kIndent = 23;
        constexpr std::size_t kWidth = 78 - kIndent;
        std::string_view what = entry.what;
        std::string line = fmt::format("  {:<17} {:>2}  ", entry.name, entry.level);
        while (!what.empty()) {
            std::size_t cut = what.size();
            if (cut > kWidth) {
                // Cut at the last blank that leaves the piece no longer than kWidth, so words stay
                // whole where they can. A text with no blank there is cut at the width.
                cut = what.rfind(' ', kWidth);
                cut = cut == std::string_view::npos ? kWidth : cut;
            }
            std::cout << line << what.substr(0, cut) << "\n";
            // Also skips the blank the line was cut at. The last piece reaches the end of the
            // text, where one more would be past it, so the count is clamped.
            what.remove_prefix(std::min(cut + 1, what.size()));
            line.assign(kIndent, ' ');
        }
    }
    std::cout << "Each test runs in a process of its own, with --strict, --no-config and\n"
                 "--callback-timeout. A failing test's script is shrunk and written to\n"
                 "--validate-out DIR with the command that replays it.\n";
    return kExitOk;
}

} // namespace Tessary::Host
