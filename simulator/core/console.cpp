// The host console: variables, handlers, console lines and commands.
#include "tessary_sim/console.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "tessary_sim/config_file.h"
#include "tessary_sim/events.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/plugin_faults.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// A chain of handler writes deeper than this is cut off; a well-behaved handler
// needs two levels (its own write and the check of that write).
constexpr std::size_t kMaxChangeChain = 16;

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(const LinearColor& a, const LinearColor& b) {
    return sameBits(a.R, b.R) && sameBits(a.G, b.G) && sameBits(a.B, b.B) && sameBits(a.A, b.A);
}

float clampToLimits(const CVarState& variable, float value) {
    if (variable.hasMin && value < variable.min) {
        value = variable.min;
    }
    if (variable.hasMax && value > variable.max) {
        value = variable.max;
    }
    return value;
}

} // namespace

Console::Console() {
    addBuiltInCommands();
}
Console::~Console() = default;

CVarState& Console::registerVariable(const std::string& name, const std::string& defaultValue,
                                     const std::string& description, bool hasMin, float min,
                                     bool hasMax, float max, bool saveToConfig) {
    if (CVarState* existing = find(name)) {
        return *existing;
    }
    auto variable = std::make_unique<CVarState>();
    variable->name = name;
    variable->defaultValue = defaultValue;
    variable->description = description;
    variable->hasMin = hasMin;
    variable->min = min;
    variable->hasMax = hasMax;
    variable->max = max;
    variable->saveToConfig = saveToConfig;
    // The default tells what the variable holds.
    if (const auto color = parseColorText(defaultValue)) {
        variable->kind = CVarState::Kind::Color;
        variable->color = *color;
        variable->text = formatColorText(*color);
    } else if (const auto number = parseFloat(defaultValue); number && std::isfinite(*number)) {
        variable->kind = CVarState::Kind::Number;
        variable->number = *number;
        variable->text = defaultValue;
    } else {
        variable->kind = CVarState::Kind::Text;
        variable->text = defaultValue;
    }
    CVarState& registered = *variable;
    variables_.emplace(name, std::move(variable));

    // A stored value takes the default's place before any handler is attached.
    if (const auto stored = pending_.find(name); stored != pending_.end()) {
        const std::string text = stored->second;
        pending_.erase(stored);
        if (auto value = convert(registered, text)) {
            registered.text = std::move(value->text);
            registered.number = value->number;
            registered.color = value->color;
        }
    }
    return registered;
}

CVarState* Console::find(std::string_view name) {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}

const CVarState* Console::find(std::string_view name) const {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}

void Console::setPending(const std::string& name, const std::string& value) {
    pending_[name] = value;
}

std::optional<Console::Value> Console::convert(const CVarState& variable, const std::string& text) {
    Value value;
    switch (variable.kind) {
    case CVarState::Kind::Text:
        value.text = text;
        return value;
    case CVarState::Kind::Number: {
        const auto number = parseFloat(text);
        if (!number) {
            log(fmt::format("{}: {} is not a number; value kept", variable.name, quote(text)));
            return std::nullopt;
        }
        if (!std::isfinite(*number)) {
            log(fmt::format("{}: {} is not a finite number; value kept", variable.name,
                            quote(text)));
            return std::nullopt;
        }
        value.number = clampToLimits(variable, *number);
        value.text = formatFloat(value.number);
        return value;
    }
    case CVarState::Kind::Color: {
        const auto color = parseColorText(text);
        if (!color) {
            log(fmt::format(
                "{}: {} is not a colour (#RRGGBBAA, #RRGGBB or (R, G, B, A)); value kept",
                variable.name, quote(text)));
            return std::nullopt;
        }
        value.color = *color;
        value.text = formatColorText(*color);
        return value;
    }
    }
    return std::nullopt;
}

void Console::setText(CVarState& variable, const std::string& value) {
    if (auto converted = convert(variable, value)) {
        assign(variable, std::move(*converted));
    }
}

void Console::setNumber(CVarState& variable, float value) {
    switch (variable.kind) {
    case CVarState::Kind::Number: {
        if (!std::isfinite(value)) {
            log(fmt::format("{}: {} is not a finite number; value kept", variable.name,
                            quote(formatFloat(value))));
            return;
        }
        Value converted;
        converted.number = clampToLimits(variable, value);
        converted.text = formatFloat(converted.number);
        assign(variable, std::move(converted));
        return;
    }
    case CVarState::Kind::Text:
        setText(variable, formatFloat(value));
        return;
    case CVarState::Kind::Color:
        setText(variable, formatFloat(value)); // refused with the colour message
        return;
    }
}

void Console::setColor(CVarState& variable, const LinearColor& value) {
    if (variable.kind == CVarState::Kind::Number) {
        log(fmt::format("{}: a colour is not a number; value kept", variable.name));
        return;
    }
    if (!std::isfinite(value.R) || !std::isfinite(value.G) || !std::isfinite(value.B) ||
        !std::isfinite(value.A)) {
        log(fmt::format("{}: a colour channel is not a finite number; value kept", variable.name));
        return;
    }
    Value converted;
    converted.color = value;
    converted.text = formatColorText(value);
    assign(variable, std::move(converted));
}

void Console::assign(CVarState& variable, Value value) {
    const bool unchanged = value.text == variable.text && sameBits(value.number, variable.number) &&
                           sameBits(value.color, variable.color);
    if (unchanged) {
        return;
    }
    const bool outermost = variable.changeChain.empty();
    if (outermost) {
        variable.origin = CVarState::Stored{variable.text, variable.number, variable.color};
    }
    std::string previous = variable.text;
    variable.text = std::move(value.text);
    variable.number = value.number;
    variable.color = value.color;
    if (sink_ != nullptr) {
        sink_->line(
            fmt::format("cvar {} {} -> {}", variable.name, quote(previous), quote(variable.text)));
    }

    // Handlers run after every change, their own writes included. A write that
    // brings back a value the handlers already ran for in this chain of changes
    // means the handlers disagree (each refuses what another puts back): the
    // chain ends at the value from before the change, never at a value one of
    // them refused, and no handler runs again.
    if (!outermost && (std::find(variable.changeChain.begin(), variable.changeChain.end(),
                                 variable.text) != variable.changeChain.end() ||
                       variable.changeChain.size() >= kMaxChangeChain)) {
        restoreOrigin(variable);
        return;
    }
    variable.changeChain.push_back(variable.text);
    struct Chain {
        CVarState& variable;
        bool outermost;
        ~Chain() {
            if (outermost) {
                variable.changeChain.clear();
            }
        }
    } chain{variable, outermost};

    // Index loop: a handler may attach another, which must not run for this change.
    const std::size_t count = variable.handlers.size();
    for (std::size_t i = 0; i < count && i < variable.handlers.size(); ++i) {
        const int owner = variable.handlers[i].owner;
        // A copy: the handler may attach others, which moves the list.
        CVarWrapper::ValueChangedHandler handler = variable.handlers[i].function;
        if (faults_ == nullptr) {
            handler(previous, CVarWrapper(this, &variable, owner));
        } else if (!faults_->faulted(owner)) {
            faults_->call(owner, "value-change handler of", variable.name,
                          [&] { handler(previous, CVarWrapper(this, &variable, owner)); });
        }
    }
}

void Console::restoreOrigin(CVarState& variable) {
    const CVarState::Stored& origin = variable.origin;
    if (origin.text == variable.text && sameBits(origin.number, variable.number) &&
        sameBits(origin.color, variable.color)) {
        return;
    }
    const std::string current = variable.text;
    variable.text = origin.text;
    variable.number = origin.number;
    variable.color = origin.color;
    if (sink_ != nullptr) {
        sink_->line(
            fmt::format("cvar {} {} -> {}", variable.name, quote(current), quote(variable.text)));
    }
}

void Console::addHandler(CVarState& variable, int owner, CVarWrapper::ValueChangedHandler handler) {
    variable.handlers.push_back(CVarState::Handler{owner, std::move(handler)});
}

void Console::removeOwner(int owner) {
    for (auto& entry : variables_) {
        auto& handlers = entry.second->handlers;
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [owner](const CVarState::Handler& handler) {
                                          return handler.owner == owner;
                                      }),
                       handlers.end());
    }
}

void Console::log(std::string_view text) {
    if (sink_ != nullptr) {
        std::string line = "console ";
        line.append(text);
        sink_->line(line);
    }
}

void Console::addCommand(Command command) {
    const std::string name = command.name;
    if (!commands_.emplace(name, std::move(command)).second) {
        // Two modules claiming one name is a fault of the program, not of a user.
        std::fprintf(stderr, "console command \"%s\" registered twice\n", name.c_str());
        std::abort();
    }
}

const Command* Console::command(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

Status Console::run(std::string_view line) {
    Result<Words> words = splitCommandLine(line);
    if (!words) {
        return fail(words.error());
    }
    Status status = execute(*words);
    if (faults_ != nullptr) {
        faults_->settle(); // a plugin that threw during the line goes now
    }
    if (status && !stopped_.empty()) {
        status = fail(std::move(stopped_));
    }
    stopped_.clear();
    return status;
}

Status Console::execute(const Words& words) {
    if (words.empty()) {
        return {};
    }
    const std::string& name = words[0];
    if (const Command* found = command(name)) {
        if (found->runsFrames && frames_ != nullptr) {
            if (Status refused = frames_->refuseWhileDrawing(name); !refused) {
                return refused;
            }
        }
        return found->run(words);
    }
    CVarState* variable = find(name);
    if (variable == nullptr) {
        return fail(fmt::format("unknown command or variable \"{}\"", name));
    }
    if (words.size() == 1) {
        // A line that reads back as it stands, with the help as a comment.
        if (variable->description.empty()) {
            log(fmt::format("{} {}", variable->name, quote(variable->text)));
        } else {
            log(fmt::format("{} {}  # {}", variable->name, quote(variable->text),
                            variable->description));
        }
        return {};
    }
    if (words.size() > 2) {
        return fail(fmt::format("too many arguments for {} (quote a value that has blanks)", name));
    }
    setText(*variable, words[1]);
    return {};
}

namespace {

// The longest line a script may hold; a longer one is refused, not read into
// memory without end (a device that never sends a line feed).
constexpr std::size_t kMaxLineBytes = 1 << 20;

enum class LineRead { Line, End, TooLong, Failed };

LineRead readLine(std::istream& input, std::string& line) {
    line.clear();
    char c = 0;
    while (input.get(c)) {
        if (c == '\n') {
            return LineRead::Line;
        }
        if (line.size() >= kMaxLineBytes) {
            return LineRead::TooLong;
        }
        line.push_back(c);
    }
    if (input.bad()) {
        return LineRead::Failed;
    }
    return line.empty() ? LineRead::End : LineRead::Line;
}

} // namespace

Status Console::runScript(std::istream& input, const std::string& name) {
    std::string line;
    int number = 0;
    while (!quit_) {
        errno = 0;
        const LineRead read = readLine(input, line);
        if (read == LineRead::End) {
            break;
        }
        ++number;
        if (read == LineRead::TooLong) {
            return fail(
                fmt::format("{}:{}: line longer than {} bytes", name, number, kMaxLineBytes));
        }
        if (read == LineRead::Failed) {
            return fail(fmt::format("cannot read {}: {}", name,
                                    errno != 0 ? std::strerror(errno) : "read error"));
        }
        if (Status status = run(line); !status) {
            return fail(fmt::format("{}:{}: {}", name, number, status.error()));
        }
    }
    return {};
}

void Console::executeFromPlugin(const std::string& command) {
    if (sink_ != nullptr) {
        sink_->line(fmt::format("command {}", command));
    }
    if (Status status = run(command); !status) {
        log(status.error());
    }
}

Status Console::writeConfig() {
    if (!configPath_) {
        return fail("writeconfig: this host has no configuration file");
    }
    if (!configRefusal_.empty()) {
        return fail(
            fmt::format("writeconfig: not writing {}: {}", configPath_->string(), configRefusal_));
    }
    return Tessary::Host::writeConfig(*configPath_, *this);
}

void Console::addBuiltInCommands() {
    addCommand({"help", "help [COMMAND|VARIABLE]", "lists commands and variables, or tells of one",
                false, [this](const Words& words) { return help(words); }});
    addCommand({"exec", "exec FILE", "runs the console lines of a file", false,
                [this](const Words& words) { return exec(words); }});
    addCommand({"quit", "quit", "leaves the console", false, [this](const Words& words) -> Status {
                    if (words.size() != 1) {
                        return command("quit")->usageError();
                    }
                    quit_ = true;
                    return {};
                }});
    addCommand({"writeconfig", "writeconfig", "stores every variable in the configuration file",
                false, [this](const Words& words) -> Status {
                    if (words.size() != 1) {
                        return fail("writeconfig takes no argument");
                    }
                    return writeConfig();
                }});
}

Status Console::help(const Words& words) {
    if (words.size() > 2) {
        return command("help")->usageError();
    }
    if (words.size() == 1) {
        log("commands:");
        for (const auto& [name, entry] : commands_) {
            log(fmt::format("  {}: {}", entry.usage, entry.help));
        }
        log("variables:");
        for (const auto& [name, variable] : variables_) {
            log(fmt::format("  {} VALUE: {}", name, variable->description));
        }
        return {};
    }
    const std::string& wanted = words[1];
    if (const Command* entry = command(wanted)) {
        log(fmt::format("{}: {}", entry->usage, entry->help));
    } else if (const CVarState* variable = find(wanted)) {
        log(fmt::format("{} VALUE: {}", wanted, variable->description));
    } else {
        return fail(fmt::format("help: no command or variable \"{}\"", wanted));
    }
    return {};
}

Status Console::exec(const Words& words) {
    // Scripts that run each other end here rather than exhaust the stack.
    constexpr int kMaxExecDepth = 16;
    if (words.size() != 2) {
        return command("exec")->usageError();
    }
    if (execDepth_ >= kMaxExecDepth) {
        return fail("exec: scripts nested too deeply");
    }
    if (std::filesystem::is_directory(words[1])) {
        return fail(fmt::format("exec: cannot read {}: it is a folder", words[1]));
    }
    std::ifstream file(words[1]);
    if (!file) {
        return fail(fmt::format("exec: cannot read {}: {}", words[1], std::strerror(errno)));
    }
    ++execDepth_;
    Status status = runScript(file, words[1]);
    --execDepth_;
    return status;
}

} // namespace Tessary::Host
