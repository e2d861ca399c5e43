// Loading a plugin library the way the host does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "host/plugin.h"

namespace Tessary::Host {

class Console;
class Game;

// A loaded plugin. Loading opens the library, checks its descriptor, takes the
// plugin object from `getPlugin`, fills `cvars` and `game` and calls `onLoad`.
// Unloading calls `onUnload`, removes the plugin's drawables and value-change
// handlers, calls `deleteMe`, drops the host's reference and closes the library.
class LoadedPlugin {
public:
    // The plugin, or a message saying why it could not be loaded.
    static std::variant<std::unique_ptr<LoadedPlugin>, std::string>
    load(const std::filesystem::path& path, Console& console, Game& game);

    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    void unload();

    int owner() const noexcept { return owner_; }
    const Tessary::Plugin::PluginDescriptor& descriptor() const noexcept { return *descriptor_; }
    Tessary::Plugin::TessaryPlugin* plugin() const noexcept { return plugin_.get(); }
    // The plugin's settings window, if it has one.
    Tessary::Plugin::PluginSettingsWindow* settingsWindow() const noexcept;
    void* library() const noexcept { return library_; }

private:
    LoadedPlugin() = default;

    void* library_ = nullptr;
    const Tessary::Plugin::PluginDescriptor* descriptor_ = nullptr;
    std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin_;
    Console* console_ = nullptr;
    Game* game_ = nullptr;
    int owner_ = 0;
};

} // namespace Tessary::Host
