// What every interactive console does with a typed line and with leaving.
#include "console_session.h"

#include <iostream>

#include <fmt/format.h>

#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/simulator.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

// Carries a console through its life: the history is loaded on construction, typed lines go
// through run(), and the history is saved on destruction. run() passes a line to the simulator,
// then looks at the stop signal and at a requested quit, and returns an exit status when the
// console should end. mayLeave() holds back the first attempt to leave with unsaved variables. The
// simulator is held by reference and must outlive the session.
ConsoleSession::ConsoleSession(Simulator& host, std::function<void(const std::string&)> say)
    : host_(host), say_(std::move(say)), history_(ConsoleHistory::defaultFile()) {
    if (Platform::homeFolder().empty()) {
        std::cerr << "tessary-sim: HOME is not set: the history is kept in the current folder, "
                  << utf8(ConsoleHistory::defaultFile()) << "\n";
    }
    if (Status read = history_.load(); !read) {
        std::cerr << "tessary-sim: " << read.error() << "\n";
    }
}

ConsoleSession::~ConsoleSession() {
    // A destructor has no way to return the error, so it is printed.
    if (Status saved = history_.save(); !saved) {
        std::cerr << "tessary-sim: " << saved.error() << "\n";
    }
}

bool ConsoleSession::mayLeave() {
    const auto& config = host_.config().path();
    // Without a configuration file there is nothing to compare with, so leaving is not held up.
    // warned_ stays set: the question comes once a session, even if more lines are typed after it.
    if (warned_ || !host_.variables().unsavedChanges() || !config) {
        return true;
    }
    warned_ = true;
    say_(fmt::format("variables changed since {} was written: 'writeconfig' saves them; 'quit' "
                     "again leaves without saving",
                     utf8(*config)));
    return false;
}

std::optional<int> ConsoleSession::run(const std::string& line) {
    history_.add(line);
    if (const Status ran = host_.run(line); !ran) {
        say_("error: " + ran.error());
    }
    if (stopSignal == SIGINT) {
        drainStopSignalDescriptor();
        stopSignal = 0; // the command stopped; the console goes on
    } else if (stopSignal != 0) {
        return kExitSignalBase + stopSignal;
    }
    Commands& commands = host_.commands();
    if (commands.quitRequested()) {
        commands.clearQuit();
        if (mayLeave()) {
            return kExitOk;
        }
    }
    return std::nullopt;
}

void ConsoleSession::reload(const std::filesystem::path& library) {
    host_.trace().log(fmt::format("{} changed: reloading", utf8(library)));
    const LoadedPlugin* loaded = host_.plugins().from(library);
    // Goes to the simulator directly and not through run(), so the line does not enter the typed
    // history.
    const Status reloaded =
        host_.run(loaded != nullptr ? fmt::format("plugin reload {}", quote(loaded->name()))
                                    : fmt::format("plugin load {}", quote(utf8(library))));
    if (!reloaded) {
        host_.trace().log(fmt::format("error: {}", reloaded.error()));
    }
}

} // namespace Tessary::Host
