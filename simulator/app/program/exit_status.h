// The exit statuses of tessary-sim, as the README lists them.
#pragma once

namespace Tessary::Host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a plugin, a trace or pictures that failed
inline constexpr int kExitUsage = 2;       // options that are unknown or cannot take effect
inline constexpr int kExitScriptError = 2; // a script that stopped at a line
inline constexpr int kExitPluginFault = 3; // with --strict: a plugin threw or was unloaded for it

} // namespace Tessary::Host
