// The plugin's own code against the simulator's SDK library, with no trace:
// what a host frame costs without any recording.
#pragma once

#include <memory>

#include "skyvane.h"
#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/scenario.h"

extern "C" std::uintptr_t getPlugin();
extern "C" void deleteMe();

namespace skyvane::bench {

struct BenchHost {
    BenchHost() {
        plugin = *reinterpret_cast<std::shared_ptr<Skyvane>*>(getPlugin());
        plugin->cvars = std::make_shared<CVarManagerWrapper>(&console, 1);
        plugin->game = std::make_shared<GameWrapper>(&game, 1);
        plugin->onLoad();
        game.setInGame(true);
        game.setCarCount(1);
        game.setTime(100.0f);
        canvas.begin(Vector2{1920, 1080});
    }
    ~BenchHost() {
        console.removeOwner(1);
        game.removeOwner(1);
        deleteMe();
    }
    void run(const char* line) { scenario.runLine(line); }

    Tessary::Host::Console console;
    Tessary::Host::Game game;
    Tessary::Host::Canvas canvas;
    Tessary::Host::Scenario scenario{console, game, canvas};
    std::shared_ptr<Skyvane> plugin;
};

} // namespace skyvane::bench
