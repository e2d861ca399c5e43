// What every interactive console (the terminal's line editor, the plain
// console, the window's console) does with a typed line, a replaced plugin
// library and leaving; and the history they share.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console_history.h"

namespace Tessary::Host {

class Simulator;

class ConsoleSession {
public:
    // `say` shows the console's own messages: a line's error, the question
    // before leaving. The history is read from its file.
    ConsoleSession(Simulator& host, std::function<void(const std::string&)> say);
    // Writes the history back.
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Leaving with variables changed since the configuration was written asks
    // once; the second `quit`, end of input, Esc or close leaves.
    bool mayLeave();
    // Runs a typed line (remembered in the history) and says its error; a
    // Ctrl+C during it stops the line only. The exit status when the console
    // ends here: a stop signal, or a `quit` that may leave.
    std::optional<int> run(const std::string& line);
    // Reloads the plugin loaded from `library` (loads it, if none is), as a
    // console line, so that a recording holds it; says the outcome.
    void reload(const std::filesystem::path& library);

    ConsoleHistory& history() noexcept { return history_; }

private:
    Simulator& host_;
    std::function<void(const std::string&)> say_;
    ConsoleHistory history_;
    bool warned_ = false;
};

} // namespace Tessary::Host
