// The interactive console: line editing, history and completion on a terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// What both consoles (the line editor's and the plain one) do with a typed
// line and with leaving.
class ConsoleSession {
public:
    explicit ConsoleSession(Host& host) : host_(host) {}
    // Leaving with variables changed since the configuration was written asks
    // once; the second `quit` or end of input leaves.
    bool mayLeave();
    // Runs a typed line and says its error; a Ctrl+C during it stops the line
    // only. The exit status when the console ends here: a stop signal, or a
    // `quit` that may leave.
    std::optional<int> run(const std::string& line);

private:
    Host& host_;
    bool warned_ = false;
};
} // namespace Tessary::Host
