// The plugin's own code in the test process, loaded against the simulator's SDK
// library the way the host loads it.
#pragma once

#include <memory>

#include "skyvane.h"
#include "support/trace_log.h"

extern "C" std::uintptr_t getPlugin();
extern "C" void deleteMe();

namespace skyvane::test {

struct InProcessPlugin : SimHost {
    InProcessPlugin() {
        plugin = *reinterpret_cast<std::shared_ptr<Skyvane>*>(getPlugin());
        plugin->cvars = std::make_shared<CVarManagerWrapper>(&console, kOwner);
        plugin->game = std::make_shared<GameWrapper>(&game, kOwner);
        plugin->onLoad();
    }
    ~InProcessPlugin() {
        plugin->onUnload();
        console.removeOwner(kOwner);
        game.removeOwner(kOwner);
        deleteMe();
    }

    static constexpr int kOwner = 1;
    std::shared_ptr<Skyvane> plugin;
};

} // namespace skyvane::test
