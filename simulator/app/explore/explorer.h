// --explore SECONDS LIBRARY: scripts changed step by step, guided by the
// edges of the plugin's code each reaches.
#pragma once

namespace Tessary::Host {

struct Options;

// Explores the plugin for the seconds asked: 0 when no run failed, 1 when one
// did (its shrunk script written), 2 for options it cannot take.
int runExploration(const Options& options);

} // namespace Tessary::Host
