// The interactive console: line editing, history and completion on a terminal.
#pragma once

#include <filesystem>

namespace Tessary::Host {
class Host;
class PluginWatch;

// Reads console lines until `quit` or the end of input; errors are reported and
// the console goes on. Returns the program's exit status.
// With a watch, the plugin is reloaded as soon as its library is replaced,
// while the console waits for a line.
int runInteractiveConsole(Host& host, PluginWatch* watch = nullptr);
// Reloads the plugin loaded from `library` (loads it, if none is) and reports the
// outcome as console lines.
void reloadWatchedPlugin(Host& host, const std::filesystem::path& library);
} // namespace Tessary::Host
