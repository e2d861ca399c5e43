// The whole simulated host, wired together once: its trace, the variables,
// the commands and the configuration file, the game, the canvas and the frame
// loop, the screen and its input, and the plugins.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "tessary_sim/canvas.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/config_file.h"
#include "tessary_sim/console.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/game.h"
#include "tessary_sim/interrupt.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/plugin_list.h"
#include "tessary_sim/result.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/variables.h"

namespace Tessary::Host {

// What draws (Dear ImGui's screen and its input) is known only to those who
// include its headers.
class Screen;
class ScreenInput;

class Simulator {
public:
    struct Options {
        std::filesystem::path dataFolder;
        std::optional<std::filesystem::path> configFile; // none: nothing is stored
    };

    explicit Simulator(Options options);
    ~Simulator(); // unloads the plugins
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Where every event goes; none: nothing is traced.
    void setSink(EventSink* sink) noexcept { trace_.setSink(sink); }

    // Runs a console line or a script, as `Commands::run` and `Commands::runScript`.
    Status run(std::string_view line) { return commands_.run(line); }
    Status runScript(std::istream& input, const std::string& name,
                     const std::filesystem::path& folder = {}) {
        return commands_.runScript(input, name, folder);
    }

    Trace& trace() noexcept { return trace_; }
    Interrupt& interrupt() noexcept { return interrupt_; }
    PluginGuard& guard() noexcept { return guard_; }
    Variables& variables() noexcept { return variables_; }
    Commands& commands() noexcept { return commands_; }
    ConfigFile& config() noexcept { return config_; }
    Console& console() noexcept { return console_; }
    Game& game() noexcept { return game_; }
    Canvas& canvas() noexcept { return canvas_; }
    FrameLoop& frames() noexcept { return frames_; }
    Screen& screen() noexcept { return *screen_; }
    PluginList& plugins() noexcept { return plugins_; }

private:
    Trace trace_;
    Interrupt interrupt_;
    PluginGuard guard_{trace_};
    Game game_{trace_, guard_};
    Canvas canvas_{trace_};
    FrameLoop frames_{trace_, game_, canvas_, guard_, interrupt_};
    Variables variables_{trace_, guard_};
    Commands commands_{variables_, trace_, guard_, interrupt_, frames_};
    ConfigFile config_;
    Console console_{variables_, commands_, trace_, guard_};
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<ScreenInput> input_;
    // Last: its plugins go first, while everything they reach is still there.
    PluginList plugins_;
};

} // namespace Tessary::Host
