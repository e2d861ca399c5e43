// The host's console-variable handles, over the simulator's console.
#include <cmath>

#include "host/cvar.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/console.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/variables.h"

using Tessary::Host::CVarState;

namespace {

// A variable's call reads zero, or does nothing, when the handle is null
// (a variable never registered), and says so.
bool isNull(const CVarState* state, const char* call) {
    if (state != nullptr) {
        return false;
    }
    // A static call, so a null handle is reported even when it has no variables to give a guard.
    Tessary::Host::PluginGuard::nullHandle(call, "variable");
    return true;
}

// A read reads zero when it cannot be made: a null handle, or a plugin's
// thread of its own, which would race the host's thread; each said.
bool unreadable(const CVarState* state, Tessary::Host::Variables* variables, int owner,
                const char* call) {
    // The null test comes first, so a null handle gets one report and the thread is never looked
    // at.
    if (isNull(state, call)) {
        return true;
    }
    // A handle without variables has no guard to ask and counts as readable. The writers below
    // have no such test: a handle with a state needs its variables too.
    return variables != nullptr && variables->guard().foreignThread(owner, call);
}

} // namespace

std::string CVarWrapper::getCVarName() const {
    // The state is touched only in the branch where it was found not null; the other getters keep
    // to this as well.
    return unreadable(state_, variables_, owner_, "getCVarName") ? std::string() : state_->name;
}

std::string CVarWrapper::getDescription() const {
    return unreadable(state_, variables_, owner_, "getDescription") ? std::string()
                                                                    : state_->description;
}

float CVarWrapper::getFloatValue() const {
    if (unreadable(state_, variables_, owner_, "getFloatValue")) {
        return 0.0f;
    }
    // Text that does not parse as a number reads 0, and so does a colour, which has no single
    // number.
    switch (state_->kind) {
    case CVarState::Kind::Number:
        return state_->value.number;
    case CVarState::Kind::Text:
        return Tessary::Host::parseFloat(state_->value.text).value_or(0.0f);
    case CVarState::Kind::Color:
        return 0.0f;
    }
    return 0.0f;
}

int CVarWrapper::getIntValue() const {
    if (unreadable(state_, variables_, owner_, "getIntValue")) {
        return 0;
    }
    const float value = getFloatValue();
    // NaN is the one value unequal to itself. A float outside int's range is undefined to cast, so
    // it reads 0 and is not clamped: 3e9 gives 0. The upper bound is 2^31 with >=, because
    // 2147483647 has no exact float.
    if (!(value == value) || value >= 2147483648.0f || value < -2147483648.0f) {
        return 0;
    }
    // The cast drops the fraction toward zero: 2.9 gives 2, -2.9 gives -2.
    return static_cast<int>(value);
}

bool CVarWrapper::getBoolValue() const {
    // Truth is judged after truncation, so 0.5 reads false and -1 reads true.
    return !unreadable(state_, variables_, owner_, "getBoolValue") && getIntValue() != 0;
}

std::string CVarWrapper::getStringValue() const {
    // Given for each kind without formatting, so number and colour variables rely on their text
    // being kept in step with the value.
    return unreadable(state_, variables_, owner_, "getStringValue") ? std::string()
                                                                    : state_->value.text;
}

LinearColor CVarWrapper::getColorValue() const {
    if (unreadable(state_, variables_, owner_, "getColorValue")) {
        return LinearColor{};
    }
    if (state_->kind == CVarState::Kind::Color) {
        return state_->value.color;
    }
    // Other kinds are read through their text; what does not parse gives a default colour.
    return Tessary::Host::parseColorText(state_->value.text).value_or(LinearColor{});
}

void CVarWrapper::setValue(const std::string& value) const {
    // A refused write returns before countWrite, so only writes passed on to the variables are
    // counted. The other setters keep this order.
    if (!isNull(state_, "setValue") && !variables_->guard().foreignThread(owner_, "setValue")) {
        variables_->countWrite();
        variables_->setText(*state_, value);
    }
}

void CVarWrapper::setValue(int value) const {
    if (!isNull(state_, "setValue") && !variables_->guard().foreignThread(owner_, "setValue")) {
        variables_->countWrite();
        // Above 2^24 a float cannot hold each int: 16777217 is stored as 16777216.
        variables_->setNumber(*state_, static_cast<float>(value));
    }
}

void CVarWrapper::setValue(float value) const {
    if (!isNull(state_, "setValue") && !variables_->guard().foreignThread(owner_, "setValue")) {
        variables_->countWrite();
        variables_->setNumber(*state_, value);
    }
}

void CVarWrapper::setValue(LinearColor value) const {
    if (!isNull(state_, "setValue") && !variables_->guard().foreignThread(owner_, "setValue")) {
        variables_->countWrite();
        variables_->setColor(*state_, value);
    }
}

void CVarWrapper::addOnValueChanged(ValueChangedHandler handler) const {
    if (!isNull(state_, "addOnValueChanged") &&
        !variables_->guard().foreignThread(owner_, "addOnValueChanged")) {
        // Passed on with the owner's number, and not counted as a write.
        variables_->addHandler(*state_, owner_, std::move(handler));
    }
}

CVarWrapper CVarManagerWrapper::registerCvar(const std::string& name,
                                             const std::string& defaultValue,
                                             const std::string& description, bool /*searchable*/,
                                             bool hasMin, float min, bool hasMax, float max,
                                             bool saveToConfig) {
    Tessary::Host::Variables& variables = console_->variables();
    if (console_->guard().foreignThread(owner_, "registerCvar")) {
        // The null state makes later calls on this handle read zero or do nothing.
        return CVarWrapper(&variables, nullptr, owner_);
    }
    CVarState* state = variables.add({.name = name,
                                      .defaultValue = defaultValue,
                                      .description = description,
                                      .hasMin = hasMin,
                                      .min = min,
                                      .hasMax = hasMax,
                                      .max = max,
                                      .saveToConfig = saveToConfig});
    return CVarWrapper(&variables, state, owner_);
}

CVarWrapper CVarManagerWrapper::getCvar(std::string_view name) {
    Tessary::Host::Variables& variables = console_->variables();
    if (console_->guard().foreignThread(owner_, "getCvar")) {
        return CVarWrapper(&variables, nullptr, owner_); // raced nothing; reads as null
    }
    // Counted before the search, so a name that is not found counts too.
    variables.countLookup();
    return CVarWrapper(&variables, variables.find(name), owner_);
}

void CVarManagerWrapper::log(const std::string& text) {
    if (!console_->guard().foreignThread(owner_, "log")) {
        console_->logFrom(owner_, text);
    }
}

void CVarManagerWrapper::executeCommand(const std::string& command, bool /*log*/) {
    if (!console_->guard().foreignThread(owner_, "executeCommand")) {
        // Unlike log, this passes no owner along.
        console_->commands().executeFromPlugin(command);
    }
}
