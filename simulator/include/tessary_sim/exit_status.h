// The exit statuses of tessary-sim, as the README lists them.
#pragma once

namespace Tessary::Host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // a plugin, a trace or pictures that failed
inline constexpr int kExitUsage = 2;        // options that are unknown or cannot take effect
inline constexpr int kExitScriptError = 2;  // a script that stopped at a line
inline constexpr int kExitPluginFault = 3;  // with --strict: a plugin threw or was unloaded for it
inline constexpr int kExitHung = 124;       // a call into a plugin did not return in time
inline constexpr int kExitSignalBase = 128; // 128 + N: ended by signal N (a crash, a stop)
inline constexpr int kExitKilled = kExitSignalBase + 9; // killed past its time, as SIGKILL ends it

} // namespace Tessary::Host
