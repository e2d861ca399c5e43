// The host's console variables.
#include "tessary_sim/variables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

namespace {

// A chain of handler writes deeper than this is cut off; a well-behaved handler
// needs two levels (its own write and the check of that write).
constexpr std::size_t kMaxChangeChain = 16;

// Compares the bytes, not the numbers: 0 and -0 count as different, and a NaN equals itself when
// its bits match.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(const LinearColor& a, const LinearColor& b) {
    return sameBits(a.R, b.R) && sameBits(a.G, b.G) && sameBits(a.B, b.B) && sameBits(a.A, b.A);
}

// A limit counts only when its flag is set: with min 0 and max 10, 12 becomes 10 and -3 becomes 0.
// A NaN would pass both tests unchanged, so the callers turn away non-finite numbers first.
float clampToLimits(const CVarState& variable, float value) {
    if (variable.hasMin && value < variable.min) {
        value = variable.min;
    }
    if (variable.hasMax && value > variable.max) {
        value = variable.max;
    }
    return value;
}

Value numberValue(const CVarState& variable, float number) {
    Value value;
    value.number = clampToLimits(variable, number);
    // The text is made from the clamped number, so the two agree: with max 10, asking for 12
    // stores the text of 10.
    value.text = formatFloat(value.number);
    return value;
}

Value colorValue(const LinearColor& color) {
    Value value;
    value.color = color;
    value.text = formatColorText(color);
    return value;
}

} // namespace

// Text counts as well as number and colour, so the same number spelled differently is still a
// change.
bool Value::sameAs(const Value& other) const noexcept {
    return text == other.text && sameBits(number, other.number) && sameBits(color, other.color);
}

// The first registration of a name wins: a later one gets the existing variable back, and its own
// default, limits and description are ignored. A reserved name gives null, which callers must
// expect.
CVarState* Variables::add(const VariableDefinition& definition) {
    if (CVarState* existing = find(definition.name)) {
        return existing;
    }
    if (reserved_ && reserved_(definition.name)) {
        trace_.log(fmt::format("a variable cannot be named {}: the console has a command of that "
                               "name",
                               quote(definition.name)));
        return nullptr;
    }
    auto variable = std::make_unique<CVarState>();
    variable->name = definition.name;
    variable->defaultValue = definition.defaultValue;
    variable->description = definition.description;
    variable->hasMin = definition.hasMin;
    variable->min = definition.min;
    variable->hasMax = definition.hasMax;
    variable->max = definition.max;
    variable->saveToConfig = definition.saveToConfig;
    // The default tells what the variable holds.
    if (const auto color = parseColorText(definition.defaultValue)) {
        variable->kind = CVarState::Kind::Color;
        variable->value = colorValue(*color);
    } else if (const auto number = parseFloat(definition.defaultValue);
               number && std::isfinite(*number)) {
        variable->kind = CVarState::Kind::Number;
        // The default keeps its own spelling and is not clamped; limits apply to values set later.
        variable->value.number = *number;
        variable->value.text = definition.defaultValue;
    } else {
        // Whatever is neither a colour nor a finite number lands here, so a default such as "inf"
        // makes a text variable.
        variable->kind = CVarState::Kind::Text;
        variable->value.text = definition.defaultValue;
    }
    // Taken before the pointer moves into the map. The variable has its own heap allocation, so
    // this reference and the address returned stay valid as the map grows.
    CVarState& registered = *variable;
    variables_.emplace(definition.name, std::move(variable));
    // Told once the variable is in the map, so `find` already works in the callback, and before
    // `add` returns, so the caller sees any value put in place there.
    if (registrations_ != nullptr) {
        registrations_->registered(registered);
    }
    return &registered;
}

CVarState* Variables::find(std::string_view name) {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}

const CVarState* Variables::find(std::string_view name) const {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}

// Changes nothing, so a text can be tested without setting it. Unreadable or non-finite input is
// an error, but a number outside the limits is clamped and succeeds.
Result<Value> Variables::convert(const CVarState& variable, std::string_view text) const {
    switch (variable.kind) {
    case CVarState::Kind::Text: {
        Value value;
        value.text = text;
        return value;
    }
    case CVarState::Kind::Number: {
        const auto number = parseFloat(text);
        if (!number) {
            return fail(
                fmt::format("{}: {} is not a number; value kept", variable.name, quote(text)));
        }
        if (!std::isfinite(*number)) {
            return fail(fmt::format("{}: {} is not a finite number; value kept", variable.name,
                                    quote(text)));
        }
        return numberValue(variable, *number);
    }
    case CVarState::Kind::Color: {
        const auto color = parseColorText(text);
        if (!color) {
            return fail(fmt::format(
                "{}: {} is not a colour (#RRGGBBAA, #RRGGBB or (R, G, B, A)); value kept",
                variable.name, quote(text)));
        }
        return colorValue(*color);
    }
    }
    return fail("unknown kind of variable");
}

void Variables::setText(CVarState& variable, std::string_view text) {
    Result<Value> converted = convert(variable, text);
    if (!converted) {
        refuse(converted.error());
        return;
    }
    assign(variable, std::move(converted).value());
}

void Variables::setNumber(CVarState& variable, float value) {
    // The finite check below covers number variables only; a text variable stores whatever
    // `formatFloat` writes.
    if (variable.kind != CVarState::Kind::Number) {
        setText(variable, formatFloat(value)); // a colour refuses it with its own message
        return;
    }
    if (!std::isfinite(value)) {
        refuse(fmt::format("{}: {} is not a finite number; value kept", variable.name,
                           quote(formatFloat(value))));
        return;
    }
    assign(variable, numberValue(variable, value));
}

void Variables::setColor(CVarState& variable, const LinearColor& value) {
    // Only number variables refuse outright; a text variable takes the colour's text along with
    // the colour.
    if (variable.kind == CVarState::Kind::Number) {
        refuse(fmt::format("{}: a colour is not a number; value kept", variable.name));
        return;
    }
    if (!std::isfinite(value.R) || !std::isfinite(value.G) || !std::isfinite(value.B) ||
        !std::isfinite(value.A)) {
        refuse(
            fmt::format("{}: a colour channel is not a finite number; value kept", variable.name));
        return;
    }
    assign(variable, colorValue(value));
}

// The setters all end here with a converted value. A handler that writes its own variable
// re-enters this function, and `changeChain` tells the levels apart: it is empty only for the
// outermost call.
void Variables::assign(CVarState& variable, Value value) {
    // Nothing is traced, marked unsaved or handled for an equal value. This also ends the usual
    // chain, where a handler writes what is already there.
    if (value.sameAs(variable.value)) {
        return;
    }
    const bool outermost = variable.changeChain.empty();
    if (outermost) {
        // Must be copied before the old text is moved out below; `restoreOrigin` returns to it.
        variable.origin = variable.value;
    }
    if (variable.saveToConfig) {
        unsaved_ = true;
    }
    std::string previous = std::move(variable.value.text);
    variable.value = std::move(value);
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace_.event(fmt::format("cvar {} {} -> {}", escapeLine(variable.name), quote(previous),
                                 quote(variable.value.text)));
    }

    // Handlers run after every change, their own writes included. A write that
    // brings back a value the handlers already ran for in this chain of changes
    // means the handlers disagree (each refuses what another puts back): the
    // chain ends at the value from before the change, never at a value one of
    // them refused, and no handler runs again.
    if (!outermost && (std::find(variable.changeChain.begin(), variable.changeChain.end(),
                                 variable.value.text) != variable.changeChain.end() ||
                       variable.changeChain.size() >= kMaxChangeChain)) {
        // Say the value is 1 and 5 is asked for: the chain is [5]. One handler writes 3, making it
        // [5, 3]; another writes 5, which is found, so the value goes back to 1. With 16 distinct
        // texts in the chain, the next change ends here too.
        restoreOrigin(variable);
        return;
    }
    variable.changeChain.push_back(variable.value.text);
    // Nested calls leave the verdict and the clearing of the chain to the outermost one, since
    // handlers may still change the value.
    if (!outermost) {
        runHandlers(variable, previous);
        return;
    }
    runHandlers(variable, previous);
    // A handler that put another value in place of the one asked for (the
    // chain's first value) refused it.
    const std::string& asked = variable.changeChain.front();
    // From 1, asking for 5 while a handler writes 1 back counts as one refusal, "5 refused".
    // `asked` is already converted, so clamping 12 to 10 is not a refusal.
    if (variable.value.text != asked) {
        ++refusals_;
        lastRefusal_ = fmt::format("{}: {} refused; the value is {}", variable.name, quote(asked),
                                   quote(variable.value.text));
    }
    // Comes last because `asked` refers into the chain. A chain left filled would make the next
    // change look nested.
    variable.changeChain.clear();
}

void Variables::runHandlers(CVarState& variable, const std::string& previous) {
    // Index loop: a handler may attach another, which must not run for this
    // change. Each runs from a copy: attaching another moves the list.
    const std::size_t count = variable.handlers.size();
    // The second test ends the loop if the list shrank meanwhile, as `removeOwner` can make it.
    for (std::size_t i = 0; i < count && i < variable.handlers.size(); ++i) {
        const int owner = variable.handlers[i].owner;
        CVarWrapper::ValueChangedHandler handler = variable.handlers[i].function;
        // Each handler gets the same previous text, but the wrapper is given the variable's
        // address, not a snapshot: an earlier handler may already have changed the value.
        guard_.call(owner, Callback::ValueChangeHandler, variable.name,
                    [&] { handler(previous, CVarWrapper(this, &variable, owner)); });
    }
}

// Writes the value directly, because going through `assign` would extend the chain and run the
// handlers again. It therefore traces the change itself.
void Variables::restoreOrigin(CVarState& variable) {
    if (variable.origin.sameAs(variable.value)) {
        return;
    }
    const std::string current = variable.value.text;
    variable.value = variable.origin;
    if (trace_.on()) {
        const NotCounted bench; // the trace is the bench's, not the host's
        trace_.event(fmt::format("cvar {} {} -> {}", escapeLine(variable.name), quote(current),
                                 quote(variable.value.text)));
    }
}

void Variables::addHandler(CVarState& variable, int owner,
                           CVarWrapper::ValueChangedHandler handler) {
    variable.handlers.push_back(CVarState::Handler{owner, std::move(handler)});
}

// Only the owner's handlers go; the variables it registered stay, with their values.
void Variables::removeOwner(int owner) {
    for (auto& entry : variables_) {
        auto& handlers = entry.second->handlers;
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [owner](const CVarState::Handler& handler) {
                                          return handler.owner == owner;
                                      }),
                       handlers.end());
    }
}

void Variables::refuse(std::string text) {
    ++refusals_;
    // Logged before the text is moved away. Refusals by handlers are counted in `assign` instead,
    // without a log line.
    trace_.log(text);
    lastRefusal_ = std::move(text);
}

} // namespace Tessary::Host
