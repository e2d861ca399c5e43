// The whole host.
#include "tessary_sim/host.h"

#include <fmt/format.h>

#include "tessary_sim/config_file.h"

namespace Tessary::Host {

Host::Host(Options options) : options_(std::move(options)) {
    game_.setDataFolder(options_.dataFolder);
    console_.setConfigPath(options_.configFile);
    frames_.setScreen(&screen_);
    canvas_.begin(frames_.canvasSize()); // a picture before the first frame shows the screen
    faults_.setConsole(&console_);
    console_.setFaults(&faults_);
    game_.setFaults(&faults_);
    screen_.setFaults(&faults_);
    faults_.setUnloader([this](int owner) {
        if (plugin_ && plugin_->attached() != nullptr && plugin_->attached()->owner() == owner) {
            unloadPlugin();
        }
    });
    frames_.addCommands();
    addGameCommands(console_, game_);
    addPluginCommand();
}

Host::~Host() {
    unloadPlugin();
}

void Host::setSink(EventSink* sink) {
    console_.setSink(sink);
    game_.setSink(sink);
    canvas_.setSink(sink);
}

Result<std::vector<std::string>> Host::loadConfig() {
    if (!options_.configFile) {
        return std::vector<std::string>{};
    }
    auto loaded = Tessary::Host::loadConfig(*options_.configFile, console_);
    if (!loaded) {
        console_.refuseConfigWrites(fmt::format(
            "it could not be read at start ({}), and writing it would lose what it holds",
            loaded.error()));
    }
    return loaded;
}

Status Host::loadPlugin(const std::filesystem::path& library) {
    unloadPlugin();
    auto loaded = LoadedPlugin::load(library, console_, game_);
    if (!loaded) {
        return fail(loaded.error());
    }
    plugin_ = std::move(loaded).value();
    pluginPath_ = library;
    const AttachedPlugin& attached = *plugin_->attached();
    faults_.setName(attached.owner(), attached.name());
    screen_.setPage(plugin_->settingsWindow(), attached.owner());
    return {};
}

void Host::unloadPlugin() {
    if (plugin_) {
        screen_.setPage(nullptr);
        const int owner = plugin_->attached() != nullptr ? plugin_->attached()->owner() : 0;
        plugin_->unload();
        plugin_.reset();
        pluginPath_.clear();
        faults_.forget(owner);
    }
}

Status Host::reloadPlugin() {
    if (!plugin_) {
        return fail("no plugin is loaded");
    }
    const std::filesystem::path path = pluginPath_;
    unloadPlugin();
    return loadPlugin(path);
}

void Host::addPluginCommand() {
    console_.addCommand({"plugin", "plugin load PATH|unload [NAME]|reload [NAME]|list",
                         "loads, unloads or reloads a plugin library, or lists the plugin loaded",
                         false, [this](const Words& words) { return pluginCommand(words); }});
}

Status Host::pluginCommand(const Words& words) {
    const Command& command = *console_.command("plugin");
    if (words.size() < 2 || words.size() > 3) {
        return command.usageError();
    }
    const std::string& action = words[1];
    if (action == "list") {
        if (words.size() != 2) {
            return command.usageError();
        }
        if (plugin_ && plugin_->attached() != nullptr) {
            console_.log(
                fmt::format("plugin {} ({})", plugin_->attached()->name(), pluginPath_.string()));
        } else {
            console_.log("no plugin is loaded");
        }
        return {};
    }
    if (action != "load" && action != "unload" && action != "reload") {
        return command.usageError();
    }
    // A plugin's code may be on the stack: its library stays until the call
    // into it is over.
    if (faults_.inCall() || frames_.drawing()) {
        return fail(fmt::format("plugin {}: not while the host is calling a plugin", action));
    }
    if (action == "load") {
        if (words.size() != 3) {
            return command.usageError();
        }
        if (plugin_) {
            return fail(fmt::format(
                "plugin load: {} is loaded; this host holds one plugin at a time ('plugin unload' "
                "first, or 'plugin reload')",
                plugin_->attached() != nullptr ? plugin_->attached()->name() : "a plugin"));
        }
        std::filesystem::path library(words[2]);
        if (words[2].find('/') == std::string::npos) {
            library = std::filesystem::path(".") / library; // a file here, never a search
        }
        return loadPlugin(library);
    }
    if (!plugin_ || plugin_->attached() == nullptr) {
        return fail(fmt::format("plugin {}: no plugin is loaded", action));
    }
    if (words.size() == 3 && words[2] != plugin_->attached()->name()) {
        return fail(fmt::format("plugin {}: no plugin named \"{}\" is loaded (\"{}\" is)", action,
                                words[2], plugin_->attached()->name()));
    }
    if (action == "unload") {
        unloadPlugin();
        return {};
    }
    return reloadPlugin();
}

std::vector<std::string> Host::names() const {
    std::vector<std::string> all;
    for (const auto& [name, command] : console_.commands()) {
        all.push_back(name);
    }
    for (const auto& [name, variable] : console_.variables()) {
        all.push_back(name);
    }
    return all;
}

} // namespace Tessary::Host
