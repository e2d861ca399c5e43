// The program's modules: libraries of its own, beside the program's library,
// loaded when a run first needs what they hold (the graphics libraries, the
// line editor), so that a run that needs none starts without them.
#pragma once

#include "tessary_sim/result.h"

// What a module exports: its one entry, and nothing else.
#define TESSARY_SIM_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace Tessary::Host {

// The entry `entry` of the module `file`, loaded once. A module stays loaded
// to the end of the process: the libraries it brought in (an OpenGL driver)
// keep state of their own until then.
Result<void*> programModuleEntry(const char* file, const char* entry);

} // namespace Tessary::Host
