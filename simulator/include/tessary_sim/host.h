// The whole host: console, game, canvas, screen, configuration and the plugin.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/gui_host.h"
#include "tessary_sim/plugin_host.h"
#include "tessary_sim/scenario.h"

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
    std::vector<std::string> loadConfig();
    // Loads a plugin; returns an error text, empty on success.
    std::string loadPlugin(const std::filesystem::path& library);
    void unloadPlugin();
    LoadedPlugin* plugin() const noexcept { return plugin_.get(); }

    // Runs a console line: the game's and the screen's commands, the console's,
    // and help, exec and the like. Returns an error text, empty on success.
    std::string run(std::string_view line);
    // Runs a script; stops at the first error, returned as "FILE:LINE: problem".
    std::string runScript(std::istream& input, const std::string& name);
    // Renders frames as `frame N DT` does.
    void renderFrames(int count, float dt = 0.0f);

    // Called after every frame with its number, once the screen is drawn.
    void setAfterFrame(std::function<void(int)> after) { afterFrame_ = std::move(after); }
    // Extra commands, as `Console::addCommand`.
    void addCommand(std::string name, std::string help, Console::CommandHandler handler);

    // Command and variable names, for completion.
    std::vector<std::string> names() const;
    bool quitRequested() const noexcept { return quit_; }

    Console& console() noexcept { return console_; }
    Game& game() noexcept { return game_; }
    Canvas& canvas() noexcept { return canvas_; }
    Scenario& scenario() noexcept { return scenario_; }
    GuiHost& gui() noexcept { return gui_; }

private:
    std::string help(const std::vector<std::string>& words);

    Options options_;
    Console console_;
    Game game_;
    Canvas canvas_;
    Scenario scenario_{console_, game_, canvas_};
    GuiHost gui_;
    std::unique_ptr<LoadedPlugin> plugin_;
    std::function<void(int)> afterFrame_;
    int execDepth_ = 0;
    bool quit_ = false;
};

} // namespace Tessary::Host
