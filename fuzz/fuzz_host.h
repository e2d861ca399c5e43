// The plugin's own code against the simulator's SDK library, for fuzz targets:
// a host with no trace, rebuilt for every input.
#pragma once

#include <memory>

#include "skyvane.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/scenario.h"

extern "C" std::uintptr_t getPlugin();
extern "C" void deleteMe();

namespace skyvane::fuzz {

struct FuzzHost {
    FuzzHost() {
        plugin = *reinterpret_cast<std::shared_ptr<Skyvane>*>(getPlugin());
        plugin->cvars = std::make_shared<CVarManagerWrapper>(&console, 1);
        plugin->game = std::make_shared<GameWrapper>(&game, 1);
        plugin->onLoad();
    }
    ~FuzzHost() {
        plugin->onUnload();
        console.removeOwner(1);
        game.removeOwner(1);
        deleteMe();
        skyvane::previewComponent.store(0);
    }

    Tessary::Host::Console console;
    Tessary::Host::Game game;
    Tessary::Host::Canvas canvas;
    Tessary::Host::Scenario scenario{console, game, canvas};
    std::shared_ptr<Skyvane> plugin;
};

} // namespace skyvane::fuzz
