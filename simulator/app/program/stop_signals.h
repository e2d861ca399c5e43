// SIGINT, SIGTERM and SIGHUP, turned into an orderly stop: the handler only records
// the signal; scripts and frames stop at their next step, and the program
// unloads the plugin, saves what it keeps and flushes the trace before it
// leaves with 128 + the signal's number.
#pragma once

#include <csignal>

namespace Tessary::Host {

// The last stop signal received, 0 when none is pending.
extern volatile std::sig_atomic_t stopSignal;

// Installs the handlers, without SA_RESTART, so a blocking read returns.
void installStopSignals();

// A descriptor that turns readable when a stop signal comes, for a wait on
// input that must not miss a signal arriving just before it starts.
int stopSignalDescriptor();
// Empties it once the signal is dealt with.
void drainStopSignalDescriptor();

} // namespace Tessary::Host
