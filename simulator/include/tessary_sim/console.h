// The host console: console variables, their handlers, console lines and
// console commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cvar.h"
#include "host/types.h"

namespace Tessary::Host {

class EventSink;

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

    // Values the handlers ran for during the change now running them.
    std::vector<std::string> changeChain;
};

class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void setSink(EventSink* sink) noexcept { sink_ = sink; }
    EventSink* sink() const noexcept { return sink_; }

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
    // A value for a variable that is not registered yet.
    void setPending(const std::string& name, const std::string& value);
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

    // Runs one console command line: "NAME" prints a variable, "NAME VALUE" sets
    // it, "writeconfig" stores the configuration. Returns an error text for a
    // line it cannot run; nothing is done then.
    std::string execute(std::string_view line);
    std::string execute(const std::vector<std::string>& words);
    // A command the plugin issued: recorded, run, and an error logged.
    void executeFromPlugin(const std::string& command);

    // Where "writeconfig" stores the configuration; none by default.
    void setConfigPath(std::optional<std::filesystem::path> path) { configPath_ = std::move(path); }
    const std::optional<std::filesystem::path>& configPath() const { return configPath_; }
    // Extra console commands, such as the game's; run before variables.
    using CommandHandler = std::function<std::string(const std::vector<std::string>& words)>;
    void addCommand(std::string name, std::string help, CommandHandler handler);
    struct Command {
        std::string help;
        CommandHandler handler;
    };
    const std::map<std::string, Command, std::less<>>& commands() const { return commands_; }

    // Writes the configuration file: every saved variable and pending value.
    std::string writeConfig();

private:
    struct Value {
        std::string text;
        float number = 0.0f;
        LinearColor color;
    };
    std::optional<Value> convert(const CVarState& variable, const std::string& text);
    void assign(CVarState& variable, Value value);

    std::map<std::string, std::unique_ptr<CVarState>, std::less<>> variables_;
    std::map<std::string, std::string, std::less<>> pending_;
    std::map<std::string, Command, std::less<>> commands_;
    std::optional<std::filesystem::path> configPath_;
    EventSink* sink_ = nullptr;
    std::uint64_t lookups_ = 0;
    std::uint64_t writes_ = 0;
};

} // namespace Tessary::Host
