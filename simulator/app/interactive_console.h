// The interactive console: line editing, history and completion on a terminal.
#pragma once

#include <filesystem>
#include <iostream>

#include "tessary_sim/console.h"
#include "tessary_sim/utf8_path.h"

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

// Leaving with variables changed since the configuration was written asks
// once; the second `quit` or end of input leaves.
class LeaveCheck {
public:
    explicit LeaveCheck(const Console& console) : console_(console) {}
    bool mayLeave() {
        if (warned_ || !console_.unsavedChanges() || !console_.configPath()) {
            return true;
        }
        warned_ = true;
        std::cout << "variables changed since " << utf8(*console_.configPath())
                  << " was written: 'writeconfig' saves them; 'quit' again leaves without "
                     "saving\n";
        return false;
    }

private:
    const Console& console_;
    bool warned_ = false;
};
} // namespace Tessary::Host
