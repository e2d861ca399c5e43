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
    ~Host(); // unloads the plugin
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void setSink(EventSink* sink);

    // Reads the configuration file; returns its problems, "FILE:LINE: problem".
    Result<std::vector<std::string>> loadConfig();
    // Loads a plugin in place of the one loaded.
    Status loadPlugin(const std::filesystem::path& library);
    void unloadPlugin();
    // Unloads the plugin and loads its library again, from the same path.
    Status reloadPlugin();
    // The path the plugin was loaded from; empty when none is loaded.
    const std::filesystem::path& pluginPath() const noexcept { return pluginPath_; }
    LoadedPlugin* plugin() const noexcept { return plugin_.get(); }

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

    Options options_;
    PluginFaults faults_;
    Console console_;
    Game game_;
    Canvas canvas_;
    FrameLoop frames_{console_, game_, canvas_};
    Screen screen_{game_, canvas_};
    ScreenInput input_{console_, screen_, frames_};
    std::unique_ptr<LoadedPlugin> plugin_;
    std::filesystem::path pluginPath_;
};

} // namespace Tessary::Host
