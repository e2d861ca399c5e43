// The console as a plugin reaches it through its manager: the variables, the
// commands it may issue, and console lines named for the plugin that writes
// them once more than one plugin is loaded.
#pragma once

#include <string_view>

namespace Tessary::Host {

class Commands;
class PluginGuard;
class Trace;
class Variables;

class Console {
public:
    Console(Variables& variables, Commands& commands, Trace& trace, PluginGuard& guard) noexcept
        : variables_(variables), commands_(commands), trace_(trace), guard_(guard) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Variables& variables() noexcept { return variables_; }
    Commands& commands() noexcept { return commands_; }
    PluginGuard& guard() noexcept { return guard_; }

    // A console line of the host's.
    void log(std::string_view text);
    // A line plugin `owner` writes; "[NAME] " before it while more than one
    // plugin is loaded.
    void logFrom(int owner, std::string_view text);

private:
    Variables& variables_;
    Commands& commands_;
    Trace& trace_;
    PluginGuard& guard_;
};

} // namespace Tessary::Host
