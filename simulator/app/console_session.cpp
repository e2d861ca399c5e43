// What both interactive consoles do with a typed line and with leaving.
#include <iostream>

#include "exit_status.h"
#include "interactive_console.h"
#include "stop_signals.h"
#include "tessary_sim/host.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

// The warning is given once in a session, as warned_ is not cleared here. Without a configuration
// path there is no file to save to, so leaving needs no question.
bool ConsoleSession::mayLeave() {
    const Console& console = host_.console();
    if (warned_ || !console.unsavedChanges() || !console.configPath()) {
        return true;
    }
    warned_ = true;
    std::cout << "variables changed since " << utf8(*console.configPath())
              << " was written: 'writeconfig' saves them; 'quit' again leaves without saving\n";
    return false;
}

std::optional<int> ConsoleSession::run(const std::string& line) {
    if (const Status ran = host_.run(line); !ran) {
        std::cout << "error: " << ran.error() << "\n";
    }
    // Signals are looked at before `quit`: SIGTERM (15) ends the console with 143 even if the
    // command also asked to leave.
    if (stopSignal == SIGINT) {
        drainStopSignalDescriptor();
        stopSignal = 0; // the command stopped; the console goes on
    } else if (stopSignal != 0) {
        return 128 + stopSignal;
    }
    Console& console = host_.console();
    if (console.quitRequested()) {
        // Cleared before asking, so that a refused `quit` does not count again after the next
        // line.
        console.clearQuit();
        if (mayLeave()) {
            return kExitOk;
        }
    }
    return std::nullopt;
}

} // namespace Tessary::Host
