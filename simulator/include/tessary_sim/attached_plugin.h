// A plugin object attached to the host, in the contract's order: attaching
// fills `cvars` and `game` and calls `onLoad`; detaching calls `onUnload`,
// drops the plugin's drawables and value-change handlers, calls `deleteMe`
// and drops the host's reference. Plugins loaded from libraries and plugins
// built into a test, a benchmark or a fuzz target are attached through this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/plugin.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class Console;
class Game;

class AttachedPlugin {
public:
    using DeleteMe = void (*)();

    // Whether the object behind `getPlugin`'s handle (the address of the
    // plugin's shared pointer) begins with the plugin base class, as the host
    // reads it: a class that lists another base first has that base there.
    static Status checkLayout(std::uintptr_t handle);
    // Attaches the object behind `getPlugin`'s handle, its layout checked,
    // named `name` in console lines. When `onLoad` throws, the plugin is
    // detached in order and the error says what it threw.
    static Result<std::unique_ptr<AttachedPlugin>> attach(std::uintptr_t handle, DeleteMe deleteMe,
                                                          Console& console, Game& game,
                                                          std::string name);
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
    Tessary::Plugin::PluginSettingsWindow* settingsWindow() const noexcept { return window_; }

private:
    AttachedPlugin(std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin, DeleteMe deleteMe,
                   Console& console, Game& game, std::string name);

    std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin_;
    Tessary::Plugin::PluginSettingsWindow* window_ = nullptr;
    DeleteMe deleteMe_;
    Console& console_;
    Game& game_;
    std::string name_;
    int owner_;
};

} // namespace Tessary::Host
