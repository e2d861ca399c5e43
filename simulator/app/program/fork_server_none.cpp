// --fork-server where the system has no fork: each run is a process of its
// own instead.
#include <iostream>

#include "modes.h"
#include "session.h"
#include "tessary_sim/exit_status.h"

namespace Tessary::Host {

int runForkServer(Session& session, ScreenFeatures&, int) {
    return session.end(kExitUsage, "--fork-server: this system has no fork");
}

} // namespace Tessary::Host
