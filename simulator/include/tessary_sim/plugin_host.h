// Plugins the way the host runs them: a plugin object attached to the host's
// console and game, and a plugin library loaded and unloaded around it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class Console;
class Game;

// A plugin object attached to a console and a game, in the contract's order:
// attaching fills `cvars` and `game` and calls `onLoad`; detaching calls
// `onUnload`, drops the plugin's drawables and value-change handlers, calls
// `deleteMe` and drops the host's reference. The program, the tests, the
// benchmarks and the fuzz targets all attach plugins through this.
class AttachedPlugin {
public:
    using DeleteMe = void (*)();

    // When `onLoad` throws, the plugin is detached in order and the exception
    // goes on to the caller.
    AttachedPlugin(std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin, DeleteMe deleteMe,
                   Console& console, Game& game, std::string name = "plugin");
    // The object behind `getPlugin`'s handle (the address of the plugin's
    // shared pointer), attached.
    AttachedPlugin(std::uintptr_t handle, DeleteMe deleteMe, Console& console, Game& game,
                   std::string name = "plugin");
    ~AttachedPlugin(); // detaches
    AttachedPlugin(const AttachedPlugin&) = delete;
    AttachedPlugin& operator=(const AttachedPlugin&) = delete;

    // Detaches the plugin; what `onUnload` or `deleteMe` throws is reported as
    // a console line and the detaching goes on.
    void detach();

    const std::string& name() const noexcept { return name_; }

    // The owner id that marks the plugin's drawables and handlers.
    int owner() const noexcept { return owner_; }
    Tessary::Plugin::TessaryPlugin* plugin() const noexcept { return plugin_.get(); }
    // The host's reference to the plugin object; empty once detached.
    const std::shared_ptr<Tessary::Plugin::TessaryPlugin>& shared() const noexcept {
        return plugin_;
    }
    // The plugin's settings window, if it has one.
    Tessary::Plugin::PluginSettingsWindow* settingsWindow() const noexcept;

private:
    std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin_;
    DeleteMe deleteMe_;
    Console& console_;
    Game& game_;
    std::string name_;
    int owner_;
};

// A loaded plugin library. Loading opens the library, checks its descriptor,
// takes the plugin object from `getPlugin` and attaches it. Unloading detaches
// it and closes the library.
class LoadedPlugin {
public:
    // The plugin, or why it could not be loaded.
    // A library whose plugin's name is in `taken` is refused before any of
    // its code runs.
    static Result<std::unique_ptr<LoadedPlugin>> load(const std::filesystem::path& path,
                                                      Console& console, Game& game,
                                                      const std::vector<std::string>& taken = {});

    ~LoadedPlugin(); // unloads
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    void unload();

    const std::string& name() const noexcept { return name_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // The attached plugin; none once unloaded.
    const AttachedPlugin* attached() const noexcept { return attached_.get(); }
    Tessary::Plugin::PluginSettingsWindow* settingsWindow() const noexcept {
        return attached_ ? attached_->settingsWindow() : nullptr;
    }

private:
    LoadedPlugin() = default;

    void* library_ = nullptr;
    std::filesystem::path path_;
    std::string name_;
    Console* console_ = nullptr;
    std::unique_ptr<AttachedPlugin> attached_;
};

} // namespace Tessary::Host
