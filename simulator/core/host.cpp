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
        faults_.forget(owner);
    }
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
