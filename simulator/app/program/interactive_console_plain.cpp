// The interactive console where this build has no line editor (Windows): plain
// lines read from the console, with the same messages and the same leaving.
#include <filesystem>
#include <iostream>
#include <string>

#include "console_session.h"
#include "interactive_console.h"
#include "screen_features.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/simulator.h"

namespace Tessary::Host {

int runInteractiveConsole(Simulator& host, LibraryWatch* watch) {
    std::cout << "Tessary host console. 'help' lists commands and variables, 'quit' leaves.\n"
                 "(This build reads plain lines: no editing or completion.)\n";
    if (watch != nullptr) {
        std::cout << "(--watch: a rebuilt library is reloaded as the next line is entered.)\n";
    }
    ConsoleSession session(host, [](const std::string& text) { std::cout << text << "\n"; });
    int status = kExitOk;
    std::string line;
    for (;;) {
        std::cout << "] " << std::flush;
        if (!std::getline(std::cin, line)) {
            std::cout << "\n";
            if (stopSignal != 0 && stopSignal != SIGINT) {
                status = kExitSignalBase + stopSignal;
                break;
            }
            stopSignal = 0;
            if (std::cin.eof() && !session.mayLeave()) {
                std::cin.clear(); // asked once; the next end of input leaves
                continue;
            }
            break;
        }
        if (watch != nullptr) {
            for (const std::filesystem::path& library : watch->changed()) {
                session.reload(library);
            }
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        if (const std::optional<int> ended = session.run(line)) {
            status = *ended;
            break;
        }
    }
    std::cout.flush();
    return status;
}

} // namespace Tessary::Host
