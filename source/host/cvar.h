// Console variables: the host's manager and its variable handles.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/types.h"

namespace Tessary::Host {
class Console;    // host-owned: the console a plugin's manager reaches
class Variables;  // host-owned: every variable and its handlers
struct CVarState; // host-owned: one variable
} // namespace Tessary::Host

// A handle on one console variable. A value object, obtained and released within
// one call; the variable itself belongs to the host and outlives the handle.
// A handle for a name that is not registered is null: reads give zero values and
// writes are ignored.
class CVarWrapper {
public:
    // `owner` names the plugin the handle was given to: handlers attached
    // through it are that plugin's.
    CVarWrapper(Tessary::Host::Variables* variables, Tessary::Host::CVarState* state,
                int owner) noexcept
        : variables_(variables), state_(state), owner_(owner) {}

    bool IsNull() const noexcept { return state_ == nullptr; }

    std::string getCVarName() const;
    std::string getDescription() const;

    // Reads convert the stored value: a number reads as its float, a switch as
    // the float's truth, a colour text as its four channels.
    bool getBoolValue() const;
    int getIntValue() const;
    float getFloatValue() const;
    std::string getStringValue() const;
    LinearColor getColorValue() const;

    // Writes keep the value exactly as given: the next get of the same form returns
    // it. The host applies the registered limits, may refuse a value it cannot
    // hold (logging why), and runs the value-change handlers after each change.
    void setValue(const std::string& value) const;
    void setValue(const char* value) const { setValue(std::string(value)); }
    void setValue(int value) const;
    void setValue(float value) const;
    void setValue(LinearColor value) const;

    // Called after every change of the variable with its previous value as text
    // and a handle on it; the handler may write the variable again.
    using ValueChangedHandler = std::function<void(std::string, CVarWrapper)>;
    void addOnValueChanged(ValueChangedHandler handler) const;

private:
    Tessary::Host::Variables* variables_;
    Tessary::Host::CVarState* state_;
    int owner_;
};

// The host's console-variable manager, shared with a plugin for its whole life.
class CVarManagerWrapper {
public:
    // Made by the host for one plugin; `owner` tags what the plugin registers so
    // the host can drop it when the plugin goes.
    CVarManagerWrapper(Tessary::Host::Console* console, int owner) noexcept
        : console_(console), owner_(owner) {}

    // Registers a variable with its default (as text), help text and limits and
    // returns a handle on it. Registering a name twice returns the existing
    // variable unchanged. A value stored for the name before registration (from
    // the configuration file) replaces the default.
    CVarWrapper registerCvar(const std::string& name, const std::string& defaultValue,
                             const std::string& description = "", bool searchable = true,
                             bool hasMin = false, float min = 0.0f, bool hasMax = false,
                             float max = 0.0f, bool saveToConfig = true);

    // Finds a registered variable by name; a null handle when there is none.
    // Looking a name up allocates nothing.
    CVarWrapper getCvar(std::string_view name);

    // Writes one line to the host console.
    void log(const std::string& text);

    // Runs a console command line as if typed at the console. `log` is
    // accepted and ignored: the host traces every command a plugin issues.
    void executeCommand(const std::string& command, bool log = true);

private:
    Tessary::Host::Console* console_;
    int owner_;
};
