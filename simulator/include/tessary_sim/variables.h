// The host's console variables: the store, their values, the change chain
// with its handlers, and the refusals of values a variable cannot hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/cvar.h"
#include "host/types.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class PluginGuard;
class Trace;

// A variable's value: `text` always, `number` for a number, `color` for a
// colour.
struct Value {
    std::string text;
    float number = 0.0f;
    LinearColor color;

    // The same value, floats compared bit for bit.
    bool sameAs(const Value& other) const noexcept;
};

// One registered variable, owned by the host.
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

    Value value;

    struct Handler {
        int owner;
        CVarWrapper::ValueChangedHandler function;
    };
    std::vector<Handler> handlers;

    // Values the handlers ran for during the change now running them, and the
    // value from before that change.
    std::vector<std::string> changeChain;
    Value origin;
};

// What a registration asks for: `registerCvar`'s arguments.
struct VariableDefinition {
    std::string name;
    std::string defaultValue;
    std::string description;
    bool hasMin = false;
    float min = 0.0f;
    bool hasMax = false;
    float max = 0.0f;
    bool saveToConfig = true;
};

class Variables {
public:
    // Told of every variable as it registers, before any handler is attached:
    // where a stored value takes the default's place.
    class Registrations {
    public:
        virtual ~Registrations() = default;
        virtual void registered(CVarState& variable) = 0;
    };

    Variables(Trace& trace, PluginGuard& guard) : trace_(trace), guard_(guard) {}
    PluginGuard& guard() noexcept { return guard_; }
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

    void setRegistrations(Registrations* registrations) noexcept { registrations_ = registrations; }
    // Names no variable may take (the console's commands): such a variable
    // could be neither set nor read at the console, and a recording that sets
    // it would run the command instead.
    void setReservedNames(std::function<bool(std::string_view name)> reserved) {
        reserved_ = std::move(reserved);
    }

    // Registration; a second registration of a name returns the first. A
    // reserved name is refused with a console line: none.
    CVarState* add(const VariableDefinition& definition);
    CVarState* find(std::string_view name);
    const CVarState* find(std::string_view name) const;
    const std::map<std::string, std::unique_ptr<CVarState>, std::less<>>& all() const {
        return variables_;
    }

    // What `text` would be for the variable: numbers clamped to the limits; an
    // error says why the variable cannot hold it. Changes nothing.
    Result<Value> convert(const CVarState& variable, std::string_view text) const;

    // Writes. A value the variable cannot hold is refused with a console line
    // and the old value kept; numbers are clamped to the limits. A write that
    // changes nothing changes nothing. Handlers run after each change.
    void setText(CVarState& variable, std::string_view text);
    void setNumber(CVarState& variable, float value);
    void setColor(CVarState& variable, const LinearColor& value);
    // A change to a value the variable holds, traced, its handlers run.
    void assign(CVarState& variable, Value value);

    void addHandler(CVarState& variable, int owner, CVarWrapper::ValueChangedHandler handler);
    // Drops everything a plugin attached, so nothing of it is called again.
    void removeOwner(int owner);

    // A console line that refuses a value: counted, and remembered as the last.
    void refuse(std::string text);
    // How many values were refused, by the host or by a plugin's handler (one
    // that put another value in place of the one asked for), and the last one.
    std::uint64_t refusals() const noexcept { return refusals_; }
    const std::string& lastRefusal() const noexcept { return lastRefusal_; }

    // Whether a saved variable changed since the configuration was loaded or
    // last written.
    bool unsavedChanges() const noexcept { return unsaved_; }
    void markSaved() noexcept { unsaved_ = false; }

    // Lookups and writes plugins made through their handles, for tests and
    // benchmarks.
    void countLookup() noexcept { ++lookups_; }
    std::uint64_t lookups() const noexcept { return lookups_; }
    void countWrite() noexcept { ++writes_; }
    std::uint64_t writes() const noexcept { return writes_; }

private:
    void restoreOrigin(CVarState& variable);
    void runHandlers(CVarState& variable, const std::string& previous);

    Trace& trace_;
    PluginGuard& guard_;
    Registrations* registrations_ = nullptr;
    std::function<bool(std::string_view)> reserved_;
    std::map<std::string, std::unique_ptr<CVarState>, std::less<>> variables_;
    std::string lastRefusal_;
    std::uint64_t refusals_ = 0;
    bool unsaved_ = false;
    std::uint64_t lookups_ = 0;
    std::uint64_t writes_ = 0;
};

} // namespace Tessary::Host
