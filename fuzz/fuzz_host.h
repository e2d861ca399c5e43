// The plugin's own code attached to the real host, for fuzz targets: a host
// with no trace and no configuration file.
#pragma once

#include "skyvane.h"
#include "tessary_sim/in_process.h"

namespace skyvane::fuzz {

struct FuzzHost : Tessary::Host::InProcessHost<Skyvane> {
    ~FuzzHost() { skyvane::previewComponent.store(0); }

    Tessary::Host::Variables& variables = host.variables();
    Tessary::Host::Game& game = host.game();
    Tessary::Host::Canvas& canvas = host.canvas();
};

} // namespace skyvane::fuzz
