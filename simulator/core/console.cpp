// The host console: variables, handlers, console lines and commands.
#include "tessary_sim/console.h"
#include "tessary_sim/utf8_path.h"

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
        const std::uint64_t refusedBefore = refusals_;
        if (auto value = convert(registered, text)) {
            registered.text = std::move(value->text);
            registered.number = value->number;
            registered.color = value->color;
        }
        if (const auto origin = origins_.find(name); origin != origins_.end()) {
            if (refusals_ != refusedBefore) {
                storedProblems_.push_back(fmt::format("{}: {}", origin->second, lastRefusal_));
            } else {
                stored_.emplace_back(name, origin->second);
            }
            origins_.erase(origin);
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

void Console::setPending(const std::string& name, const std::string& value,
                         const std::string& origin) {
    pending_[name] = value;
    if (!origin.empty()) {
        origins_[name] = origin;
    }
}

std::vector<std::string> Console::checkStoredValues() {
    std::vector<std::string> problems = std::move(storedProblems_);
    storedProblems_.clear();
    // Each value the file gave a registered variable is offered to the
    // variable's handlers as the change from the default it is, with nothing
    // traced. A handler that puts another value back refuses it; the value
    // stays as the file has it, and the plugin copes as it does with any word.
    EventSink* const sink = sink_;
    sink_ = nullptr;
    capturing_ = true;
    for (const auto& [name, origin] : stored_) {
        CVarState* variable = find(name);
        if (variable == nullptr || variable->handlers.empty() ||
            variable->text == variable->defaultValue) {
            continue;
        }
        const CVarState::Stored kept{variable->text, variable->number, variable->color};
        auto asDefault = convert(*variable, variable->defaultValue);
        if (!asDefault) {
            continue;
        }
        variable->text = asDefault->text;
        variable->number = asDefault->number;
        variable->color = asDefault->color;
        captured_.clear();
        Value offered{kept.text, kept.number, kept.color};
        assign(*variable, std::move(offered));
        if (variable->text != kept.text) {
            problems.push_back(fmt::format("{}: {} {} is refused by the plugin{}{}", origin, name,
                                           quote(kept.text), captured_.empty() ? "" : ": ",
                                           captured_));
        }
        variable->text = kept.text;
        variable->number = kept.number;
        variable->color = kept.color;
    }
    capturing_ = false;
    captured_.clear();
    sink_ = sink;
    stored_.clear();
    for (const auto& [name, origin] : origins_) {
        problems.push_back(
            fmt::format("{}: no plugin registered {}; the value stays in the file", origin, name));
    }
    origins_.clear();
    unsaved_ = false;
    return problems;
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
            refuse(fmt::format("{}: {} is not a number; value kept", variable.name, quote(text)));
            return std::nullopt;
        }
        if (!std::isfinite(*number)) {
            refuse(fmt::format("{}: {} is not a finite number; value kept", variable.name,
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
            refuse(fmt::format(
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
            refuse(fmt::format("{}: {} is not a finite number; value kept", variable.name,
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
        refuse(fmt::format("{}: a colour is not a number; value kept", variable.name));
        return;
    }
    if (!std::isfinite(value.R) || !std::isfinite(value.G) || !std::isfinite(value.B) ||
        !std::isfinite(value.A)) {
        refuse(
            fmt::format("{}: a colour channel is not a finite number; value kept", variable.name));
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
    if (variable.saveToConfig) {
        unsaved_ = true;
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

    // A handler that puts another value in place of the one asked for (the
    // chain's first value) refuses it. Ends before the chain is cleared.
    struct Refusal {
        Console& console;
        CVarState& variable;
        bool outermost;
        ~Refusal() {
            const std::string& asked = variable.changeChain.front();
            if (outermost && variable.text != asked) {
                ++console.refusals_;
                console.lastRefusal_ = fmt::format("{}: {} refused; the value is {}", variable.name,
                                                   quote(asked), quote(variable.text));
            }
        }
    } refusal{*this, variable, outermost};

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

void Console::refuse(std::string text) {
    ++refusals_;
    log(text);
    lastRefusal_ = std::move(text);
}

void Console::log(std::string_view text) {
    if (capturing_) {
        captured_.assign(text);
    }
    if (sink_ != nullptr) {
        std::string line = "console ";
        line.append(text);
        sink_->line(line);
    }
}

void Console::logFrom(int owner, std::string_view text) {
    const std::string_view name = faults_ != nullptr ? faults_->traceName(owner) : "";
    if (name.empty()) {
        log(text);
    } else {
        log(fmt::format("[{}] {}", name, text));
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
    // A line of the user's is recorded once it ran; the lines an `exec` runs
    // are recorded one by one in its place.
    const bool recorded =
        recorder_ && !fromPlugin_ && !inRecordedLine_ && !words->empty() && (*words)[0] != "exec";
    struct Recording {
        bool& flag;
        bool on;
        ~Recording() {
            if (on) {
                flag = false;
            }
        }
    } recording{inRecordedLine_, recorded};
    if (recorded) {
        inRecordedLine_ = true;
    }
    Status status = execute(*words);
    if (faults_ != nullptr) {
        faults_->settle(); // a plugin that threw during the line goes now
    }
    if (status && !stopped_.empty()) {
        status = fail(std::move(stopped_));
    }
    if (recorded && status) {
        recorder_(line);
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
    struct Position {
        std::string& current;
        std::string outer;
        ~Position() { current = std::move(outer); }
    } position{position_, position_};
    std::string line;
    int number = 0;
    while (!quit_) {
        if (interrupted()) {
            return fail(fmt::format("{}: interrupted before line {}", name, number + 1));
        }
        errno = 0;
        const LineRead read = readLine(input, line);
        if (interrupted()) { // a read cut short by the signal looks like an end
            return fail(fmt::format("{}: interrupted before line {}", name, number + 1));
        }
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
        position_ = fmt::format("{}:{}", name, number);
        const std::uint64_t refusedBefore = refusals_;
        if (Status status = run(line); !status) {
            return fail(fmt::format("{}:{}: {}", name, number, status.error()));
        }
        if (strict_ && refusals_ != refusedBefore) {
            return fail(fmt::format("{}:{}: {}", name, number, lastRefusal_));
        }
    }
    return {};
}

void Console::executeFromPlugin(const std::string& command) {
    if (sink_ != nullptr) {
        sink_->line(fmt::format("command {}", command));
    }
    const bool outer = fromPlugin_;
    fromPlugin_ = true;
    Status status = run(command);
    fromPlugin_ = outer;
    if (!status) {
        log(status.error());
    }
}

Status Console::writeConfig() {
    if (!configPath_) {
        return fail("writeconfig: this host has no configuration file");
    }
    if (!configRefusal_.empty()) {
        return fail(
            fmt::format("writeconfig: not writing {}: {}", utf8(*configPath_), configRefusal_));
    }
    if (Status written = Tessary::Host::writeConfig(*configPath_, *this); !written) {
        return written;
    }
    unsaved_ = false;
    if (!fromPlugin_) {
        // A plugin that saves tells its user itself.
        log(fmt::format("wrote {}", utf8(*configPath_)));
    }
    return {};
}

void Console::addBuiltInCommands() {
    addCommand({"help", "help [COMMAND|VARIABLE]", "lists commands and variables, or tells of one",
                false, [this](const Words& words) { return help(words); }});
    addCommand({"exec", "exec FILE", "runs the console lines of a file", false,
                [this](const Words& words) { return exec(words); }, true});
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
        log(describe(*variable));
    } else {
        return fail(fmt::format("help: no command or variable \"{}\"", wanted));
    }
    return {};
}

std::string Console::describe(const CVarState& variable) {
    std::string limits;
    if (variable.hasMin && variable.hasMax) {
        limits = fmt::format(", {} to {}", formatFloat(variable.min), formatFloat(variable.max));
    } else if (variable.hasMin) {
        limits = fmt::format(", at least {}", formatFloat(variable.min));
    } else if (variable.hasMax) {
        limits = fmt::format(", at most {}", formatFloat(variable.max));
    }
    const std::vector<std::string> words = allowedWords(variable);
    if (!words.empty() && variable.kind == CVarState::Kind::Text) {
        // ", left, middle or right"
        for (std::size_t i = 0; i < words.size(); ++i) {
            limits += i == 0 ? ", " : i + 1 == words.size() ? " or " : ", ";
            limits += words[i];
        }
    }
    return fmt::format("{} = {} (default {}{}): {}", variable.name, quote(variable.text),
                       quote(variable.defaultValue), limits, variable.description);
}

std::vector<std::string> Console::allowedWords(const CVarState& variable) {
    std::vector<std::string> words;
    if (variable.kind == CVarState::Kind::Number) {
        constexpr float kMostWords = 10.0f;
        if (variable.hasMin && variable.hasMax && variable.max - variable.min <= kMostWords &&
            std::floor(variable.min) == variable.min) {
            for (float value = variable.min; value <= variable.max; value += 1.0f) {
                words.push_back(formatFloat(value));
            }
        }
        return words;
    }
    if (variable.kind != CVarState::Kind::Text) {
        return words;
    }
    // "[left|middle|right]": the words between the brackets, letters only.
    const std::string& help = variable.description;
    const std::size_t open = help.find('[');
    const std::size_t close = open == std::string::npos ? open : help.find(']', open);
    if (close == std::string::npos) {
        return words;
    }
    std::string word;
    for (std::size_t at = open + 1; at <= close; ++at) {
        const char c = help[at];
        if (c == '|' || c == ']') {
            if (word.empty()) {
                return {};
            }
            words.push_back(std::move(word));
            word.clear();
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-') {
            word.push_back(c);
        } else {
            return {};
        }
    }
    return words.size() >= 2 ? words : std::vector<std::string>{};
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The entries of the folder of `partial` whose names go on from it; folders
// end with '/'. Hidden entries only when asked for with a leading dot.
std::vector<std::string> fileNames(const std::string& partial) {
    namespace fs = std::filesystem;
    const std::size_t slash = partial.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : partial.substr(0, slash + 1);
    const std::string start = slash == std::string::npos ? partial : partial.substr(slash + 1);
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : pathFromUtf8(folder), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = utf8(entries->path().filename());
        if (!startsWith(name, start) || (name[0] == '.' && !startsWith(start, "."))) {
            continue;
        }
        std::error_code kind;
        names.push_back(folder + name + (entries->is_directory(kind) ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> Console::complete(std::string_view line) const {
    // The words before the one being typed; a line that does not split (an
    // open quote) completes nothing.
    const std::size_t blank = line.find_last_of(" \t");
    const std::string_view typed = blank == std::string_view::npos ? line : line.substr(blank + 1);
    const Result<Words> before = splitCommandLine(
        blank == std::string_view::npos ? std::string_view() : line.substr(0, blank));
    std::vector<std::string> matches;
    if (!before) {
        return matches;
    }
    const auto offer = [&](const std::string& candidate) {
        if (startsWith(candidate, typed)) {
            matches.push_back(candidate);
        }
    };
    if (before->empty()) {
        for (const auto& [name, entry] : commands_) {
            offer(name);
        }
        for (const auto& [name, variable] : variables_) {
            offer(name);
        }
        return matches;
    }
    if (before->size() != 1) {
        return matches;
    }
    const std::string& first = before->front();
    if (const Command* entry = command(first)) {
        if (entry->takesFile) {
            return fileNames(std::string(typed));
        }
        if (first == "help") {
            for (const auto& [name, other] : commands_) {
                offer(name);
            }
            for (const auto& [name, variable] : variables_) {
                offer(name);
            }
        }
        return matches;
    }
    if (const CVarState* variable = find(first)) {
        const std::vector<std::string> words = allowedWords(*variable);
        for (const std::string& word : words) {
            offer(word);
        }
        if (words.empty()) {
            // The value as a word, quoted when it would not read back bare.
            const Result<Words> bare = splitCommandLine(variable->text);
            const bool plain = bare && bare->size() == 1 && bare->front() == variable->text;
            offer(plain ? variable->text : quote(variable->text));
        }
    }
    return matches;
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
    // A name the system refuses (too long, say) is no folder: opening it
    // fails below with the system's reason.
    std::error_code notAFolder;
    if (std::filesystem::is_directory(pathFromUtf8(words[1]), notAFolder)) {
        return fail(fmt::format("exec: cannot read {}: it is a folder", words[1]));
    }
    std::ifstream file(pathFromUtf8(words[1]));
    if (!file) {
        return fail(fmt::format("exec: cannot read {}: {}", words[1], std::strerror(errno)));
    }
    ++execDepth_;
    Status status = runScript(file, words[1]);
    --execDepth_;
    return status;
}

} // namespace Tessary::Host
