// The plugin's own code attached to the real host, for fuzz targets: a host
// with no trace and no configuration file, rebuilt for every input.
#pragma once

#include <memory>

#include "skyvane.h"
#include "tessary_sim/host.h"
#include "tessary_sim/plugin_host.h"

extern "C" std::uintptr_t getPlugin();
extern "C" void deleteMe();

namespace skyvane::fuzz {

struct FuzzHost {
    ~FuzzHost() { skyvane::previewComponent.store(0); }

    Tessary::Host::Host host{Tessary::Host::Host::Options{}};
    Tessary::Host::Console& console = host.console();
    Tessary::Host::Game& game = host.game();
    Tessary::Host::Canvas& canvas = host.canvas();
    Tessary::Host::AttachedPlugin attached{getPlugin(), deleteMe, console, game};
    std::shared_ptr<Skyvane> plugin{std::static_pointer_cast<Skyvane>(attached.shared())};
};

} // namespace skyvane::fuzz
