// The plugins the host holds, in the order they were loaded: each loaded from
// a library (or adopted in-process), attached, and unloaded in the contract's
// order; their pages shown on the settings screen; and the console's
// `plugin` command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class AttachedPlugin;
class Commands;
class Console;
class Game;
class PluginGuard;
class PluginLibrary;
class Screen;

// One plugin the host holds.
class LoadedPlugin {
public:
    ~LoadedPlugin(); // unloads
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const std::string& name() const noexcept { return name_; }
    // What its descriptor says: the name to show and the version.
    const std::string& displayName() const noexcept { return displayName_; }
    const std::string& version() const noexcept { return version_; }
    // The library it came from; empty for a plugin adopted in-process.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The attached plugin; none once unloaded.
    const AttachedPlugin* attached() const noexcept { return attached_.get(); }
    Tessary::Plugin::PluginSettingsWindow* settingsWindow() const noexcept;

private:
    friend class PluginList;
    LoadedPlugin() = default;
    void describe(const Tessary::Plugin::PluginDescriptor& descriptor);
    // Detaches the plugin and closes its library; false when the library
    // stays mapped all the same.
    bool unload();

    std::string name_;
    std::string displayName_;
    std::string version_;
    std::filesystem::path path_;
    std::unique_ptr<PluginLibrary> library_;
    std::unique_ptr<AttachedPlugin> attached_;
};

class PluginList {
public:
    PluginList(Console& console, Game& game, Screen& screen, PluginGuard& guard);
    ~PluginList(); // unloads every plugin, the last loaded first
    PluginList(const PluginList&) = delete;
    PluginList& operator=(const PluginList&) = delete;

    // Loads one more plugin library. One whose plugin's name is loaded
    // already is refused before any of its code runs.
    Status load(const std::filesystem::path& library);
    // Attaches the plugin built into this process, by its descriptor, as if
    // its library had been loaded: it gets its name and, if it has one, a page.
    Status adopt(const Tessary::Plugin::PluginDescriptor& descriptor);
    // Unloads the plugin of that name; false when none is loaded.
    bool unload(std::string_view name);
    // Unloads every plugin, the last loaded first.
    void unloadAll();
    // Unloads the plugin of that name and loads its library again, from the
    // same path, in its place in the list.
    Status reload(std::string_view name);

    LoadedPlugin* find(std::string_view name) const noexcept;
    // The plugin loaded from that library (the same file), or none.
    LoadedPlugin* from(const std::filesystem::path& library) const noexcept;
    // The first plugin loaded, or none.
    LoadedPlugin* front() const noexcept {
        return plugins_.empty() ? nullptr : plugins_.front().get();
    }
    const std::vector<std::unique_ptr<LoadedPlugin>>& all() const noexcept { return plugins_; }
    bool empty() const noexcept { return plugins_.empty(); }

    // Registers `plugin list|load|unload|reload`.
    void addCommands(Commands& commands);

    // The plugin's object made as the host makes it, the first step of every
    // attach and all of `--check-plugin`'s: getPlugin called under the guard,
    // its handle holding an object that begins with the plugin base class.
    // An object that does not is released (deleteMe) before the refusal.
    static Result<std::uintptr_t> makeObject(PluginGuard& guard,
                                             const Tessary::Plugin::PluginDescriptor& descriptor,
                                             const std::string& name);

private:
    Result<std::unique_ptr<LoadedPlugin>> open(const std::filesystem::path& library);
    // The plugin of a descriptor, attached under `name`; `where` names it in
    // errors.
    Result<std::unique_ptr<AttachedPlugin>>
    attach(const Tessary::Plugin::PluginDescriptor& descriptor, const std::string& name,
           const std::string& where);
    void insert(std::size_t at, std::unique_ptr<LoadedPlugin> plugin);
    void unloadAt(std::size_t index);
    void showPages();
    Status command(const Words& words, const Commands& commands);

    Console& console_;
    Game& game_;
    Screen& screen_;
    PluginGuard& guard_;
    std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
};

} // namespace Tessary::Host
