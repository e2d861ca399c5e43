// The host console: console variables, their handlers, console lines, and the
// registry of every console command with the running of lines and scripts.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cvar.h"
#include "host/types.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class EventSink;
class FrameLoop;
class PluginFaults;

// One console command, registered once by the module that owns what it does.
struct Command {
    std::string name;
    std::string usage; // the whole line's form: "frame [COUNT] [DT]"
    std::string help;  // one line: what the command does
    // A command that runs frames is refused while a frame is being drawn (a
    // drawable or a page issuing it), so frames never nest.
    bool runsFrames = false;
    std::function<Status(const Words& words)> run;
    bool takesFile = false; // its argument is a file name, for completion

    // "usage: " and the form, the answer to a malformed line.
    Error usageError() const { return fail("usage: " + usage); }
};

// One registered variable, owned by the console.
struct CVarState {
    enum class Kind { Text, Number, Color };

    std::string name;
    std::string defaultValue;
    std::string description;
    Kind kind = Kind::Text;
    bool hasMin = false;
    float min = 0.0f;
    bool hasMax = false;
    float max = 0.0f;
    bool saveToConfig = true;

    // The value: `text` always; `number` for a number, `color` for a colour.
    std::string text;
    float number = 0.0f;
    LinearColor color;

    struct Handler {
        int owner;
        CVarWrapper::ValueChangedHandler function;
    };
    std::vector<Handler> handlers;

    // Values the handlers ran for during the change now running them, and the
    // value from before that change.
    std::vector<std::string> changeChain;
    struct Stored {
        std::string text;
        float number = 0.0f;
        LinearColor color;
    };
    Stored origin;
};

class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void setSink(EventSink* sink) noexcept { sink_ = sink; }
    EventSink* sink() const noexcept { return sink_; }
    // Where a handler that throws is reported; none: the exception goes on.
    void setFaults(PluginFaults* faults) noexcept { faults_ = faults; }
    PluginFaults* faults() const noexcept { return faults_; }

    // Registration; a second registration of a name returns the first. A value
    // stored for the name before (configuration file) replaces the default,
    // without running handlers.
    CVarState& registerVariable(const std::string& name, const std::string& defaultValue,
                                const std::string& description, bool hasMin, float min, bool hasMax,
                                float max, bool saveToConfig);
    CVarState* find(std::string_view name);
    const CVarState* find(std::string_view name) const;
    // Lookups plugins made through their managers, for tests and benchmarks.
    void countLookup() noexcept { ++lookups_; }
    std::uint64_t lookups() const noexcept { return lookups_; }
    // Writes plugins made through variable handles, changing a value or not.
    void countWrite() noexcept { ++writes_; }
    std::uint64_t writes() const noexcept { return writes_; }
    const std::map<std::string, std::unique_ptr<CVarState>, std::less<>>& variables() const {
        return variables_;
    }
    // A value for a variable that is not registered yet, and where it was
    // read ("FILE:LINE"), if it came from a file.
    void setPending(const std::string& name, const std::string& value,
                    const std::string& origin = {});
    // Once start-up is over: a problem line ("FILE:LINE: problem") for each
    // stored value that the variable or its plugin refuses, and for each name
    // no plugin registered. Stored values stay as they are.
    std::vector<std::string> checkStoredValues();
    const std::map<std::string, std::string, std::less<>>& pending() const { return pending_; }

    // Writes. A value the variable cannot hold is refused with a console line and
    // the old value kept; numbers are clamped to the limits. A write that changes
    // nothing changes nothing. Handlers run after each change.
    void setText(CVarState& variable, const std::string& value);
    void setNumber(CVarState& variable, float value);
    void setColor(CVarState& variable, const LinearColor& value);

    void addHandler(CVarState& variable, int owner, CVarWrapper::ValueChangedHandler handler);
    // Drops everything a plugin attached, so nothing of it is called again.
    void removeOwner(int owner);

    // One console line.
    void log(std::string_view text);
    // A line a plugin writes; named "[NAME] " while more than one plugin is loaded.
    void logFrom(int owner, std::string_view text);
    // A console line that refuses a value: counted, and remembered as the last.
    void refuse(std::string text);
    // How many values were refused, by the host or by a plugin's handler (one
    // that put another value in place of the one asked for), and the last one.
    std::uint64_t refusals() const noexcept { return refusals_; }
    const std::string& lastRefusal() const noexcept { return lastRefusal_; }
    // With strict on, a script line whose value is refused stops the script.
    void setStrict(bool strict) noexcept { strict_ = strict; }
    // Whether a saved variable changed since the configuration was loaded or
    // last written.
    bool unsavedChanges() const noexcept { return unsaved_; }

    // "NAME = "VALUE" (default "D", MIN to MAX): help", what `help NAME` says.
    static std::string describe(const CVarState& variable);
    // The words a variable takes, when they are known: those its help lists as
    // "[a|b|c]", or the whole numbers between close limits.
    static std::vector<std::string> allowedWords(const CVarState& variable);
    // The candidates for the word that ends `line` (the text before the
    // cursor): command and variable names first, then a variable's words or
    // its value, or file names after a command that takes a file.
    std::vector<std::string> complete(std::string_view line) const;

    // Registers a command; its name must be new.
    void addCommand(Command command);
    const Command* command(std::string_view name) const;
    const std::map<std::string, Command, std::less<>>& commands() const { return commands_; }

    // Runs one command: a registered command by its name, "NAME" prints a
    // variable, "NAME VALUE" sets it. An error says why the line cannot run;
    // nothing is done then.
    Status execute(const Words& words);
    // Splits a console line into words and executes it.
    Status run(std::string_view line);
    // Runs a script line by line until its end or `quit`; the first error stops
    // it, as "NAME:LINE: problem".
    Status runScript(std::istream& input, const std::string& name);
    // "NAME:LINE" of the script line running now (the innermost, when scripts
    // run each other); empty outside scripts.
    const std::string& scriptPosition() const noexcept { return position_; }
    // A command the plugin issued: recorded, run, and an error logged.
    void executeFromPlugin(const std::string& command);

    // Whether `quit` was run; a console that takes lines again forgets it.
    // Told of every line that ran and came from the user (typed, or in a
    // script; `exec` gives the lines of its file, not itself), none of a plugin
    // and none run inside another line: what a recording of the session holds.
    void setLineRecorder(std::function<void(std::string_view line)> recorder) {
        recorder_ = std::move(recorder);
    }

    bool quitRequested() const noexcept { return quit_; }
    void clearQuit() noexcept { quit_ = false; }
    // Makes the line running now fail with this reason, once it is over: what
    // it asked for could not be done (a picture that could not be written).
    void stopLine(std::string reason) { stopped_ = std::move(reason); }

    // A flag a signal handler sets (the signal's number) to stop what runs:
    // scripts stop before their next line, frames before the next frame.
    void setInterrupt(const volatile std::sig_atomic_t* flag) noexcept { interrupt_ = flag; }
    bool interrupted() const noexcept { return interrupt_ != nullptr && *interrupt_ != 0; }

    // The frame loop whose frames the commands that run frames start; while it
    // draws a frame, they are refused.
    void setFrameLoop(const FrameLoop* frames) noexcept { frames_ = frames; }

    // Where "writeconfig" stores the configuration; none by default.
    void setConfigPath(std::optional<std::filesystem::path> path) { configPath_ = std::move(path); }
    const std::optional<std::filesystem::path>& configPath() const { return configPath_; }
    // Writes the configuration file: every saved variable and pending value.
    Status writeConfig();
    // From now on, writing the configuration is refused for this reason: the
    // file could not be read, and writing it would lose what it holds.
    void refuseConfigWrites(std::string reason) { configRefusal_ = std::move(reason); }

private:
    struct Value {
        std::string text;
        float number = 0.0f;
        LinearColor color;
    };
    std::optional<Value> convert(const CVarState& variable, const std::string& text);
    void assign(CVarState& variable, Value value);
    void restoreOrigin(CVarState& variable);
    void addBuiltInCommands();
    Status help(const Words& words);
    Status exec(const Words& words);

    std::map<std::string, std::unique_ptr<CVarState>, std::less<>> variables_;
    std::map<std::string, std::string, std::less<>> pending_;
    std::map<std::string, std::string, std::less<>> origins_;
    std::vector<std::pair<std::string, std::string>> stored_; // name, origin
    std::vector<std::string> storedProblems_;
    std::string lastRefusal_;
    std::string position_;
    std::string captured_;
    std::uint64_t refusals_ = 0;
    bool capturing_ = false;
    bool strict_ = false;
    bool fromPlugin_ = false;
    std::function<void(std::string_view)> recorder_;
    bool inRecordedLine_ = false; // a line that is recorded whole is running
    bool unsaved_ = false;
    std::map<std::string, Command, std::less<>> commands_;
    std::optional<std::filesystem::path> configPath_;
    std::string configRefusal_;
    std::string stopped_;
    EventSink* sink_ = nullptr;
    const FrameLoop* frames_ = nullptr;
    const volatile std::sig_atomic_t* interrupt_ = nullptr;
    PluginFaults* faults_ = nullptr;
    int execDepth_ = 0;
    bool quit_ = false;
    std::uint64_t lookups_ = 0;
    std::uint64_t writes_ = 0;
};

} // namespace Tessary::Host
