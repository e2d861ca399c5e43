// The whole simulated host.
#include "tessary_sim/simulator.h"

#include "tessary_sim/help.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/screen_input.h"

namespace Tessary::Host {

// Wires the parts of the host to one another and then has them register their console commands.
// The check for reserved names asks the command table at each call, so a command added later is
// reserved as well.
Simulator::Simulator(Options options)
    : config_(variables_, trace_, std::move(options.configFile)),
      screen_(std::make_unique<Screen>(game_, canvas_, guard_)),
      input_(std::make_unique<ScreenInput>(commands_, *screen_, frames_)),
      plugins_(console_, game_, *screen_, guard_) {
    game_.setDataFolder(std::move(options.dataFolder));
    frames_.setScreen(screen_.get());
    canvas_.setGuard(&guard_);
    canvas_.begin(frames_.canvasSize()); // a picture before the first frame shows the screen
    addHelpCommand(commands_, variables_, trace_);
    config_.addCommands(commands_);
    frames_.addCommands(commands_);
    addGameCommands(commands_, game_);
    input_->addCommands();
    plugins_.addCommands(commands_);
    variables_.setReservedNames([this](std::string_view name) { return commands_.taken(name); });
}

Simulator::~Simulator() {
    // Plugins are unloaded while the other members still exist, because member destruction starts
    // only after this body.
    plugins_.unloadAll();
}

} // namespace Tessary::Host
