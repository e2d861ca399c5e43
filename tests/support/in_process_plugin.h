// The plugin's own code in the test process, attached to the real host the
// way the host attaches a loaded library's plugin.
#pragma once

#include <memory>

#include "skyvane.h"
#include "support/trace_log.h"
#include "tessary_sim/plugin_host.h"

extern "C" std::uintptr_t getPlugin();
extern "C" void deleteMe();

namespace skyvane::test {

struct InProcessPlugin : SimHost {
    Tessary::Host::AttachedPlugin attached{getPlugin(), deleteMe, console, game};
    std::shared_ptr<Skyvane> plugin{std::static_pointer_cast<Skyvane>(attached.shared())};
};

} // namespace skyvane::test
