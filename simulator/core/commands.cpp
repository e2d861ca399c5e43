// The console's commands and the running of lines and scripts.
#include "tessary_sim/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "scope.h"
#include "tessary_sim/files.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/interrupt.h"
#include "tessary_sim/line_reader.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/utf8_path.h"
#include "tessary_sim/variables.h"

namespace Tessary::Host {

// Runs console lines that come from a caller, a script or a plugin. run splits a line, passes the
// words to execute, lets the plugin guard settle and then records the line if it should be.
// execute takes the first word as a command, or failing that as a variable to show or set. exec
// comes back to run through runScript, so the members that describe the current line, script
// position and depth are put back when a nested call ends.
Commands::Commands(Variables& variables, Trace& trace, PluginGuard& guard,
                   const Interrupt& interrupt, const FrameLoop& frames)
    : variables_(variables), trace_(trace), guard_(guard), interrupt_(interrupt), frames_(frames) {
    addBuiltIns();
}

bool Commands::interrupted() const noexcept {
    return interrupt_.requested();
}

void Commands::add(Command command) {
    // Copied first, because the command may have been moved from by the time the message needs its
    // name.
    const std::string name = command.name;
    if (!commands_.emplace(name, std::move(command)).second) {
        // Two modules claiming one name is a fault of the program, not of a user.
        std::fprintf(stderr, "console command \"%s\" registered twice\n", name.c_str());
        std::abort();
    }
}

const Command* Commands::find(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

Status Commands::run(std::string_view line) {
    Result<Words> words = splitCommandLine(line);
    if (!words) {
        return fail(words.error());
    }
    // A line of the user's is recorded once it ran; the lines an `exec` runs
    // are recorded one by one in its place.
    const bool recorded =
        recorder_ && !fromPlugin_ && !inRecordedLine_ && !words->empty() && (*words)[0] != "exec";
    // Stays set while a recorded line runs, so the lines it runs in turn are not recorded a second
    // time beside it.
    Restore<bool> recording(inRecordedLine_, inRecordedLine_ || recorded);
    // Only a view of the caller's text, valid for the length of this call. A line that is not
    // recorded leaves the outer one in place.
    Restore<std::string_view> running(runningLine_, recorded ? line : runningLine_);
    const std::uint64_t eventsBefore = trace_.events();
    if (!words->empty() && (*words)[0] != "frame") {
        guard_.changed(); // a profile's next frames settle
    }
    Status status = execute(*words);
    guard_.settle(); // a plugin that threw during the line goes now
    // The stop reason replaces a success only; a line that failed by itself keeps its own error.
    // It is cleared either way, so that it cannot fail the next line.
    if (status && !stopped_.empty()) {
        status = fail(std::move(stopped_));
    }
    stopped_.clear();
    // A line cut short by a stop signal is not recorded: its replay would not
    // stop where it did.
    if (recorded && !interrupted()) {
        // A failed line that traced an event is kept with "try " before it, so that a replay runs
        // it and goes on past the failure. One that failed without an event leaves nothing in the
        // recording.
        if (status) {
            recorder_(line);
        } else if (trace_.events() != eventsBefore) {
            recorder_("try " + std::string(line));
        }
    }
    return status;
}

Status Commands::execute(const Words& words) {
    if (words.empty()) {
        return {};
    }
    const Command* command = find(words[0]);
    if (command == nullptr) {
        return showOrSet(words);
    }
    const std::size_t arguments = words.size() - 1;
    if (arguments < command->arguments.least || arguments > command->arguments.most) {
        return command->arityError.empty() ? command->usageError() : fail(command->arityError);
    }
    if (command->runsFrames) {
        // Frames run inside a call into a plugin would call its drawable
        // within its own call: a rule of the contract broken, and refused.
        if (guard_.inCall()) {
            guard_.contractFault(
                fmt::format("ran the console line \"{}\", which runs frames,", command->name),
                "the host runs no frame inside a call into a plugin");
            return fail(fmt::format("{}: not while the host is calling a plugin", command->name));
        }
        if (Status refused = frames_.refuseWhileDrawing(command->name); !refused) {
            return refused;
        }
    }
    return command->run(words);
}

Status Commands::showOrSet(const Words& words) {
    const std::string& name = words[0];
    CVarState* variable = variables_.find(name);
    if (variable == nullptr) {
        return fail(fmt::format("unknown command or variable \"{}\"", name));
    }
    if (words.size() == 1) {
        // A line that reads back as it stands, with the help as a comment.
        if (variable->description.empty()) {
            trace_.log(fmt::format("{} {}", variable->name, quote(variable->value.text)));
        } else {
            trace_.log(fmt::format("{} {}  # {}", variable->name, quote(variable->value.text),
                                   variable->description));
        }
        return {};
    }
    if (words.size() > 2) {
        return fail(fmt::format("too many arguments for {} (quote a value that has blanks)", name));
    }
    // The status is a success whatever becomes of the value. runScript in strict mode and try
    // notice a refusal by comparing variables_.refusals() before and after.
    variables_.setText(*variable, words[1]);
    return {};
}

Status Commands::runScript(std::istream& input, const std::string& name,
                           const std::filesystem::path& folder) {
    Restore<std::string> position(position_, position_);
    Restore<std::filesystem::path> scriptFolder(folder_, folder);
    LineReader lines(input);
    std::string line;
    while (!quit_) {
        const auto interruptedBefore = [&] {
            return fail(fmt::format("{}: interrupted before line {}", name, lines.number() + 1));
        };
        if (interrupted()) {
            return interruptedBefore();
        }
        errno = 0;
        const LineReader::Read read = lines.next(line);
        if (interrupted()) { // a read cut short by the signal looks like an end
            return interruptedBefore();
        }
        if (read == LineReader::Read::End) {
            break;
        }
        if (read == LineReader::Read::TooLong) {
            return fail(fmt::format("{}:{}: line longer than {} bytes", name, lines.number(),
                                    LineReader::kLongestLine));
        }
        if (read == LineReader::Read::Failed) {
            return fail(fmt::format("cannot read {}: {}", name,
                                    errno != 0 ? std::strerror(errno) : "read error"));
        }
        position_ = fmt::format("{}:{}", name, lines.number());
        const std::uint64_t refusedBefore = variables_.refusals() - excusedRefusals_;
        if (Status status = run(line); !status) {
            return fail(fmt::format("{}:{}: {}", name, lines.number(), status.error()));
        }
        if (strict_ && variables_.refusals() - excusedRefusals_ != refusedBefore) {
            return fail(fmt::format("{}:{}: {}", name, lines.number(), variables_.lastRefusal()));
        }
    }
    return {};
}

Result<std::unique_ptr<std::istream>> Commands::openScript(const std::filesystem::path& file,
                                                           const std::string& name) {
    // A name the system refuses (too long, say) is no folder: opening it
    // fails below with the system's reason.
    std::error_code notAFolder;
    // Asked before opening, because on Linux a folder can open as a stream and fail only when it
    // is read.
    if (std::filesystem::is_directory(file, notAFolder)) {
        return fail(fmt::format("cannot read {}: it is a folder", name));
    }
    // Binary mode leaves line ends as the file has them; a carriage return that reaches
    // splitCommandLine is a blank there.
    auto opened = std::make_unique<std::ifstream>(file, std::ios::binary);
    if (!*opened) {
        return fail(fmt::format("cannot read {}: {}", name, std::strerror(errno)));
    }
    return std::unique_ptr<std::istream>(std::move(opened));
}

void Commands::executeFromPlugin(const std::string& command) {
    // Traced before the command runs, so the event stands ahead of whatever the command itself
    // traces.
    trace_.event("command " + escapeLine(command));
    Status status;
    {
        // While this is set, run does not record the line.
        Restore<bool> plugin(fromPlugin_, true);
        status = run(command);
    }
    // The plugin gets no status back, so the trace is where a failure shows.
    if (!status) {
        trace_.log(status.error());
    }
}

Status Commands::exec(const Words& words) {
    // Scripts that run each other end here rather than exhaust the stack.
    constexpr int kMaxExecDepth = 16;
    if (execDepth_ >= kMaxExecDepth) {
        return fail("exec: scripts nested too deeply");
    }
    // A relative name is read beside the script that names it, so that
    // scripts in one folder share their setup wherever they are run from;
    // at the console, from the current folder.
    std::filesystem::path path = pathFromUtf8(words[1]);
    if (path.is_relative() && !folder_.empty()) {
        path = folder_ / path;
    }
    if (recorder_ && !recordedFile_.empty() && sameFile(path, recordedFile_)) {
        return fail(
            fmt::format("exec: not reading {}: the session is being recorded into it", words[1]));
    }
    // A FIFO or a device would be waited on for ever: only a file is read.
    std::error_code unknown;
    const std::filesystem::file_status kind = std::filesystem::status(path, unknown);
    if (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind) &&
        !std::filesystem::is_directory(kind)) {
        return fail(fmt::format("exec: cannot read {}: it is not a regular file", words[1]));
    }
    auto file = openScript(path, words[1]);
    if (!file) {
        return fail("exec: " + file.error());
    }
    Restore<int> depth(execDepth_, execDepth_ + 1);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    return runScript(**file, words[1], folder);
}

void Commands::warn(std::string_view text) const {
    // Without a warnings_ callback the text is dropped. Outside a script position_ is empty and
    // the text goes out bare.
    if (warnings_) {
        warnings_(position_.empty() ? std::string(text) : fmt::format("{}: {}", position_, text));
    }
}

void Commands::say(const std::string& text) {
    trace_.log(text);
}

void Commands::addBuiltIns() {
    add({.name = "try",
         .usage = "try LINE",
         .help = "runs a console line; a failure is said aside and the script goes on (a "
                 "recording's line that failed)",
         .arguments = {1, Arity::kAny},
         .run = [this](const Words& words) -> Status {
             const std::uint64_t refusedBefore = variables_.refusals();
             if (Status ran = execute(Words(words.begin() + 1, words.end())); !ran) {
                 warn(ran.error());
             } else if (variables_.refusals() != refusedBefore) {
                 // A refused value is said as a failure is, and a strict
                 // script goes on past it too.
                 warn(variables_.lastRefusal());
             }
             excusedRefusals_ += variables_.refusals() - refusedBefore;
             return {};
         }});
    add({.name = "expect-refusal",
         .usage = "expect-refusal LINE",
         .help = "runs a console line that the host or a plugin must refuse (a refused value, "
                 "a line that fails); stops the script when it is taken",
         .arguments = {1, Arity::kAny},
         .run = [this](const Words& words) -> Status {
             const std::uint64_t refusedBefore = variables_.refusals();
             const Status ran = execute(Words(words.begin() + 1, words.end()));
             const std::uint64_t refused = variables_.refusals() - refusedBefore;
             excusedRefusals_ += refused;
             if (ran && refused == 0) {
                 std::string line;
                 for (std::size_t i = 1; i < words.size(); ++i) {
                     line += (i > 1 ? " " : "") + nameWord(words[i]);
                 }
                 return fail(fmt::format("expect-refusal: {} was taken", line));
             }
             return {};
         }});
    add({.name = "expect",
         .usage = "expect VARIABLE VALUE",
         .help = "stops the script unless the variable reads VALUE (its text, as `VARIABLE` "
                 "prints it)",
         .arguments = {2, 2},
         .run = [this](const Words& words) -> Status {
             const CVarState* variable = variables_.find(words[1]);
             if (variable == nullptr) {
                 return fail(fmt::format("expect: no variable \"{}\"", words[1]));
             }
             if (variable->value.text != words[2]) {
                 return fail(fmt::format("expect: {} reads {}, not {}", variable->name,
                                         quote(variable->value.text), quote(words[2])));
             }
             return {};
         }});
    add({.name = "exec",
         .usage = "exec FILE",
         .help = "runs the console lines of a file",
         .arguments = {1, 1},
         .takesFile = true,
         .run = [this](const Words& words) { return exec(words); }});
    add({.name = "quit",
         .usage = "quit",
         .help = "leaves the console",
         .run = [this](const Words&) -> Status {
             quit_ = true;
             return {};
         }});
}

} // namespace Tessary::Host
