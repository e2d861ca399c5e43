// The whole host: console, game, canvas, frame loop, screen, configuration
// and the plugin, wired together once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_faults.h"
#include "tessary_sim/plugin_host.h"
#include "tessary_sim/result.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/screen_input.h"

namespace Tessary::Host {

class EventSink;

class Host {
public:
    struct Options {
        std::filesystem::path dataFolder;
        std::optional<std::filesystem::path> configFile; // none: nothing is stored
    };

    explicit Host(Options options);
    ~Host(); // unloads the plugins
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void setSink(EventSink* sink);

    // Reads the configuration file; returns its problems, "FILE:LINE: problem".
    Result<std::vector<std::string>> loadConfig();
    // Loads one more plugin; plugins run in the order they were loaded.
    Status loadPlugin(const std::filesystem::path& library);
    // Unloads the plugin of that name; false when none is loaded.
    bool unloadPlugin(std::string_view name);
    // Unloads every plugin, the last loaded first.
    void unloadPlugins();
    // Unloads the plugin of that name and loads its library again, from the
    // same path, in its place in the list.
    Status reloadPlugin(std::string_view name);
    // The plugin loaded from that library, or none.
    LoadedPlugin* pluginFrom(const std::filesystem::path& library) const noexcept;
    LoadedPlugin* plugin(std::string_view name) const noexcept;
    // The first plugin loaded, or none.
    LoadedPlugin* plugin() const noexcept {
        return plugins_.empty() ? nullptr : plugins_.front().get();
    }
    const std::vector<std::unique_ptr<LoadedPlugin>>& plugins() const noexcept { return plugins_; }

    // Runs a console line or a script, as `Console::run` and `Console::runScript`.
    Status run(std::string_view line) { return console_.run(line); }
    Status runScript(std::istream& input, const std::string& name) {
        return console_.runScript(input, name);
    }

    // Command and variable names, for completion.
    std::vector<std::string> names() const;

    Console& console() noexcept { return console_; }
    Game& game() noexcept { return game_; }
    Canvas& canvas() noexcept { return canvas_; }
    FrameLoop& frames() noexcept { return frames_; }
    Screen& screen() noexcept { return screen_; }

private:
    void addPluginCommand();
    Status pluginCommand(const Words& words);
    void unload(std::size_t index);
    void showPages();
    std::vector<std::string> pluginNames() const;

    Options options_;
    PluginFaults faults_;
    Console console_;
    Game game_;
    Canvas canvas_;
    FrameLoop frames_{console_, game_, canvas_};
    Screen screen_{game_, canvas_};
    ScreenInput input_{console_, screen_, frames_};
    std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
};

} // namespace Tessary::Host
