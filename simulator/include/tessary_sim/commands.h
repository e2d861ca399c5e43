// The console's commands: the registry of every command, each registered
// once by the module that owns what it does, and the interpreter that runs
// console lines and scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "tessary_sim/command_line.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class FrameLoop;
class Interrupt;
class PluginGuard;
class Trace;
class Variables;

// How many words may follow a command's name.
struct Arity {
    static constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
    std::size_t least = 0;
    std::size_t most = 0;
};

// One console command.
struct Command {
    std::string name;
    std::string usage; // the whole line's form: "frame [COUNT] [DT]"
    std::string help;  // one line: what the command does
    Arity arguments;   // a line with fewer or more is refused before `run`
    // What such a line is told; empty: "usage: " and the form.
    std::string arityError;
    // A command that runs frames is refused while a frame is being drawn (a
    // drawable or a page issuing it), so frames never nest.
    bool runsFrames = false;
    // A command that moves the pointer or presses keys or buttons: a
    // recording of a window writes the whole input anew after it.
    bool movesInput = false;
    bool takesFile = false; // its argument is a file name, for completion
    std::function<Status(const Words& words)> run;

    // "usage: " and the form, the answer to a malformed line.
    Error usageError() const { return fail("usage: " + usage); }
};

class Commands {
public:
    Commands(Variables& variables, Trace& trace, PluginGuard& guard, const Interrupt& interrupt,
             const FrameLoop& frames);
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // Registers a command; its name must be new.
    void add(Command command);
    const Command* find(std::string_view name) const;
    // Whether a command has the name.
    bool taken(std::string_view name) const { return find(name) != nullptr; }
    const std::map<std::string, Command, std::less<>>& all() const { return commands_; }

    // Runs one command: a registered command by its name, "NAME" prints a
    // variable, "NAME VALUE" sets it. An error says why the line cannot run;
    // nothing is done then.
    Status execute(const Words& words);
    // Splits a console line into words and executes it.
    Status run(std::string_view line);
    // Runs a script line by line until its end or `quit`; the first error stops
    // it, as "NAME:LINE: problem". An `exec` of a relative file in it reads
    // the file from `folder`, the script's own (none: the current folder).
    Status runScript(std::istream& input, const std::string& name,
                     const std::filesystem::path& folder = {});
    // A script file opened for `runScript`; "cannot read NAME: why" when it
    // cannot be (a folder, a missing file, a name the system refuses).
    static Result<std::unique_ptr<std::istream>> openScript(const std::filesystem::path& file,
                                                            const std::string& name);
    // "NAME:LINE" of the script line running now (the innermost, when scripts
    // run each other); empty outside scripts.
    const std::string& scriptPosition() const noexcept { return position_; }

    // A command the plugin issued: traced, run, and an error logged.
    void executeFromPlugin(const std::string& command);
    // Whether the line running now came from a plugin.
    bool fromPlugin() const noexcept { return fromPlugin_; }

    // Told of every line that ran and came from the user (typed, or in a
    // script; `exec` gives the lines of its file, not itself), none of a plugin
    // and none run inside another line: what a recording of the session holds.
    // A line that failed after it changed the session (events were traced)
    // is told as `try LINE`, which replays it, failure and all.
    // `file` is the recording's: `exec` never reads it, which would record
    // what it reads into what it reads, without end.
    void setLineRecorder(std::function<void(std::string_view line)> recorder,
                         std::filesystem::path file = {}) {
        recorder_ = std::move(recorder);
        recordedFile_ = std::move(file);
    }

    // The line running now, if it is one to record; empty otherwise. When the
    // session ends inside it (a plugin crashed), a recording gets it, so that
    // a replay runs it to the same end.
    std::string_view runningLine() const noexcept { return runningLine_; }

    // Whether `quit` was run; a console that takes lines again forgets it.
    bool quitRequested() const noexcept { return quit_; }
    void clearQuit() noexcept { quit_ = false; }
    // Makes the line running now fail with this reason, once it is over: what
    // it asked for could not be done (a picture that could not be written).
    void stopLine(std::string reason) { stopped_ = std::move(reason); }
    // Whether a stop signal asks what runs to stop.
    bool interrupted() const noexcept;
    // Where what the console says aside of the trace goes (a `try` line's
    // failure): the program's standard error. None: it is dropped.
    void setWarnings(std::function<void(const std::string& text)> warnings) {
        warnings_ = std::move(warnings);
    }
    // Says `text` aside of the trace, at the script line running now.
    void warn(std::string_view text) const;
    // Writes `text` as a console line of the trace.
    void say(const std::string& text);
    // With strict on, a script line whose value is refused stops the script.
    void setStrict(bool strict) noexcept { strict_ = strict; }
    bool strict() const noexcept { return strict_; }

private:
    void addBuiltIns();
    Status exec(const Words& words);
    Status showOrSet(const Words& words);

    Variables& variables_;
    Trace& trace_;
    PluginGuard& guard_;
    const Interrupt& interrupt_;
    const FrameLoop& frames_;
    std::map<std::string, Command, std::less<>> commands_;
    std::function<void(std::string_view)> recorder_;
    std::function<void(const std::string&)> warnings_;
    std::filesystem::path recordedFile_;
    std::string_view runningLine_; // the recorded line running now
    std::string position_;
    std::filesystem::path folder_; // of the script running now
    std::string stopped_;
    int execDepth_ = 0;
    std::uint64_t excusedRefusals_ = 0; // refusals a `try` line said aside
    bool strict_ = false;
    bool fromPlugin_ = false;
    bool inRecordedLine_ = false; // a line that is recorded whole is running
    bool quit_ = false;
};

} // namespace Tessary::Host
