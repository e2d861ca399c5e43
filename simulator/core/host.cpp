// The whole host.
#include "tessary_sim/host.h"

#include <algorithm>
#include <fstream>
#include <variant>

#include "tessary_sim/command_line.h"
#include "tessary_sim/config_file.h"
#include "tessary_sim/events.h"

namespace Tessary::Host {

namespace {

constexpr int kMaxExecDepth = 16;

// The game commands Scenario runs itself, with their help.
const std::vector<std::pair<std::string, std::string>> kGameCommands{
    {"canvas", "canvas W H: the canvas size in pixels"},
    {"game", "game on|off: whether a game is in progress"},
    {"cars", "cars N: the cars of the game event, each with its flip, not jumped"},
    {"car", "car I [flip 0|1] [jumped 0|1]: sets a car's flags"},
    {"time", "time T: the game time in seconds"},
    {"frame", "frame [N] [DT]: renders N frames, the game time moving DT seconds after each"},
};

} // namespace

Host::Host(Options options) : options_(std::move(options)) {
    game_.setDataFolder(options_.dataFolder);
    console_.setConfigPath(options_.configFile);
    scenario_.setFrameBody([this] { gui_.frame(game_, canvas_, plugin_.get()); });
    scenario_.setAfterFrame([this](int frame) {
        if (afterFrame_) {
            afterFrame_(frame);
        }
    });
    gui_.addCommands(
        console_, [this](int count) { renderFrames(count); },
        [this] { return scenario_.drawing(); });
    console_.addCommand("help",
                        "help [COMMAND|VARIABLE]: lists commands and variables, or tells of one",
                        [this](const std::vector<std::string>& words) { return help(words); });
    console_.addCommand("exec", "exec FILE: runs the console lines of a file",
                        [this](const std::vector<std::string>& words) -> std::string {
                            if (words.size() != 2) {
                                return "usage: exec FILE";
                            }
                            if (execDepth_ >= kMaxExecDepth) {
                                return "exec: scripts nested too deeply";
                            }
                            std::ifstream file(words[1]);
                            if (!file) {
                                return "exec: cannot read " + words[1];
                            }
                            ++execDepth_;
                            std::string error = runScript(file, words[1]);
                            --execDepth_;
                            return error;
                        });
    console_.addCommand("quit", "quit: leaves the console",
                        [this](const std::vector<std::string>&) {
                            quit_ = true;
                            return std::string();
                        });
}

Host::~Host() {
    unloadPlugin();
}

void Host::setSink(EventSink* sink) {
    console_.setSink(sink);
    game_.setSink(sink);
    canvas_.setSink(sink);
}

std::vector<std::string> Host::loadConfig() {
    if (!options_.configFile) {
        return {};
    }
    return Tessary::Host::loadConfig(*options_.configFile, console_);
}

std::string Host::loadPlugin(const std::filesystem::path& library) {
    unloadPlugin();
    auto loaded = LoadedPlugin::load(library, console_, game_);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        return *error;
    }
    plugin_ = std::move(std::get<std::unique_ptr<LoadedPlugin>>(loaded));
    return {};
}

void Host::unloadPlugin() {
    if (plugin_) {
        plugin_->unload();
        plugin_.reset();
    }
}

std::string Host::run(std::string_view line) {
    const CommandLine command = splitCommandLine(line);
    if (!command.error.empty()) {
        return command.error;
    }
    return scenario_.run(command.words);
}

std::string Host::runScript(std::istream& input, const std::string& name) {
    std::string line;
    int number = 0;
    while (!quit_ && std::getline(input, line)) {
        ++number;
        const std::string error = run(line);
        if (!error.empty()) {
            return name + ":" + std::to_string(number) + ": " + error;
        }
    }
    return {};
}

void Host::renderFrames(int count, float dt) {
    scenario_.renderFrames(count, dt);
}

void Host::addCommand(std::string name, std::string help, Console::CommandHandler handler) {
    console_.addCommand(std::move(name), std::move(help), std::move(handler));
}

std::vector<std::string> Host::names() const {
    std::vector<std::string> all;
    for (const auto& [name, command] : kGameCommands) {
        all.push_back(name);
    }
    for (const auto& [name, command] : console_.commands()) {
        all.push_back(name);
    }
    all.emplace_back("writeconfig");
    for (const auto& [name, variable] : console_.variables()) {
        all.push_back(name);
    }
    return all;
}

std::string Host::help(const std::vector<std::string>& words) {
    if (words.size() > 2) {
        return "usage: help [COMMAND|VARIABLE]";
    }
    std::vector<std::pair<std::string, std::string>> entries(kGameCommands);
    for (const auto& [name, command] : console_.commands()) {
        entries.emplace_back(name, command.help);
    }
    entries.emplace_back("writeconfig",
                         "writeconfig: stores every variable in the configuration file");
    for (const auto& [name, variable] : console_.variables()) {
        entries.emplace_back(name, name + " VALUE: " + variable->description);
    }
    for (const auto& [name, text] : entries) {
        if (words.size() == 1 || words[1] == name) {
            console_.log(text);
        }
    }
    if (words.size() == 2 && std::none_of(entries.begin(), entries.end(),
                                          [&](const auto& e) { return e.first == words[1]; })) {
        return "help: no command or variable \"" + words[1] + "\"";
    }
    return {};
}

} // namespace Tessary::Host
