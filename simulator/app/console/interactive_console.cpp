// The interactive console, with the line editor of libedit.
#include "interactive_console.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <editline/readline.h>
#include <fmt/format.h>

#include "console_session.h"
#include "program_module.h"
#include "screen_features.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/help.h"
#include "tessary_sim/simulator.h"

namespace Tessary::Host {

namespace {

Simulator* completionHost = nullptr;
ConsoleSession* consoleSession = nullptr;
LibraryWatch* pluginWatch = nullptr;
std::vector<std::string> completionMatches;

char* nextMatch(const char* /*text*/, int state) {
    static std::size_t next = 0;
    if (state == 0) {
        next = 0;
    }
    if (next >= completionMatches.size()) {
        return nullptr;
    }
    return strdup(completionMatches[next++].c_str());
}

// Completes by position: the console decides from the words before the one
// being typed. The editor replaces what it takes for the word, from `start`,
// which may begin later than the console's word (a quoted word with a blank):
// the candidates are cut to it.
char** complete(const char* text, int start, int /*end*/) {
    rl_attempted_completion_over = 1;
    std::string line(rl_line_buffer, static_cast<std::size_t>(start));
    line += text;
    const Completion completion =
        Tessary::Host::complete(line, completionHost->commands(), completionHost->variables());
    const auto editorStart = static_cast<std::size_t>(start);
    completionMatches.clear();
    for (const std::string& candidate : completion.candidates) {
        if (editorStart < completion.wordStart) {
            completionMatches.push_back(
                line.substr(editorStart, completion.wordStart - editorStart) + candidate);
            continue;
        }
        const std::string typedBefore =
            line.substr(completion.wordStart, editorStart - completion.wordStart);
        if (candidate.compare(0, typedBefore.size(), typedBefore) == 0) {
            completionMatches.push_back(candidate.substr(typedBefore.size()));
        }
    }
    // A folder goes on with its entries, not with a blank.
    rl_completion_append_character =
        completion.candidates.size() == 1 && completion.candidates[0].back() == '/' ? '\0' : ' ';
    if (completionMatches.empty()) {
        return nullptr;
    }
    return rl_completion_matches(text, nextMatch);
}

// One character for the line editor, read as UTF-8 and given whole. A stop
// signal ends the wait (as an end of input; the caller looks at the signal),
// even one that came before the wait began.
int readCharacter(FILE* stream) {
    const int input = ::fileno(stream);
    const auto readByte = [input]() -> int {
        for (;;) {
            pollfd fds[3] = {{input, POLLIN, 0},
                             {stopSignalDescriptor(), POLLIN, 0},
                             {pluginWatch != nullptr ? pluginWatch->descriptor() : -1, POLLIN, 0}};
            if (stopSignal != 0) {
                return -1;
            }
            const int ready = ::poll(fds, 3, -1); // a negative descriptor is left out
            if (ready < 0 && errno != EINTR) {
                return -1;
            }
            if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
                if (const auto changed = pluginWatch->changed(); !changed.empty()) {
                    std::cout << "\n";
                    for (const std::filesystem::path& library : changed) {
                        consoleSession->reload(library);
                    }
                    std::cout.flush();
                    rl_forced_update_display(); // the prompt and the line being typed, again
                }
                continue;
            }
            if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue; // a signal, seen at the top
            }
            unsigned char byte = 0;
            const ssize_t got = ::read(input, &byte, 1);
            if (got == 1) {
                return byte;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return -1;
        }
    };
    const int first = readByte();
    if (first < 0x80) {
        return first; // ASCII, or the end
    }
    int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    int code = first & (0x3F >> more);
    for (; more > 0; --more) {
        const int next = readByte();
        if (next < 0) {
            return -1;
        }
        code = (code << 6) | (next & 0x3F);
    }
    return code;
}

} // namespace

int editLines(Simulator& host, LibraryWatch* watch) {
    ConsoleSession session(host, [](const std::string& text) { std::cout << text << "\n"; });
    completionHost = &host;
    consoleSession = &session;
    pluginWatch = watch;
    rl_attempted_completion_function = complete;
    // Signals stay the program's: Ctrl+C cancels the line being typed.
    rl_catch_signals = 0;
    installStopSignals();
    rl_getc_function = readCharacter;
    // Typed text is UTF-8, whatever the environment says: the editor needs a
    // character type that knows such characters to show and edit them.
    if (std::setlocale(LC_CTYPE, "") == nullptr ||
        std::string_view(nl_langinfo(CODESET)) != "UTF-8") {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    for (const std::string& line : session.history().lines()) {
        add_history(line.c_str());
    }
    std::cout << "Tessary host console. 'help' lists commands and variables, 'quit' leaves.\n";
    int status = kExitOk;
    for (;;) {
        std::cout.flush();
        // A signal that came between two lines is not lost to the read.
        char* input = stopSignal == 0 ? readline("] ") : nullptr;
        drainStopSignalDescriptor();
        if (stopSignal == SIGINT) {
            // Ctrl+C: the line is dropped, a fresh prompt follows.
            stopSignal = 0;
            std::free(input);
            std::cout << "^C\n";
            continue;
        }
        if (stopSignal != 0) {
            std::free(input);
            std::cout << "\n";
            status = kExitSignalBase + stopSignal;
            break;
        }
        if (input == nullptr) {
            std::cout << "\n";
            if (session.mayLeave()) {
                break;
            }
            continue;
        }
        const std::string line(input);
        std::free(input);
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        add_history(line.c_str());
        if (const std::optional<int> ended = session.run(line)) {
            status = *ended;
            break;
        }
    }
    std::cout.flush();
    completionHost = nullptr;
    consoleSession = nullptr;
    pluginWatch = nullptr;
    return status;
}

} // namespace Tessary::Host

// The line editor's module entry, which the program's runInteractiveConsole
// loads.
TESSARY_SIM_MODULE_ENTRY int tessarySimEditLines(Tessary::Host::Simulator& host,
                                                 Tessary::Host::LibraryWatch* watch) {
    return Tessary::Host::editLines(host, watch);
}
