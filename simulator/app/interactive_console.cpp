// The interactive console, with the line editor of libedit.
#include "interactive_console.h"

#include <editline/readline.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "tessary_sim/host.h"

namespace Tessary::Host {

namespace {

// The editor's callbacks have no argument for a context of ours, so the host reaches them through
// this pointer, set before the first line is read.
Host* completionHost = nullptr;

// The editor calls this again and again, with state 0 first, until it gets a null pointer. The
// matches are gathered in the first call and handed out one a call, as copies made by strdup
// because the editor frees them.
char* nextName(const char* prefix, int state) {
    static std::vector<std::string> matches;
    static std::size_t next = 0;
    if (state == 0) {
        matches.clear();
        next = 0;
        const std::size_t length = std::strlen(prefix);
        for (const std::string& name : completionHost->names()) {
            // An empty prefix matches every name, so completing on an empty word lists them all.
            if (name.compare(0, length, prefix) == 0) {
                matches.push_back(name);
            }
        }
    }
    if (next >= matches.size()) {
        return nullptr;
    }
    return strdup(matches[next++].c_str());
}

char** complete(const char* text, int /*start*/, int /*end*/) {
    // Keeps the editor from falling back to file names when no name matches.
    rl_attempted_completion_over = 1;
    return rl_completion_matches(text, nextName);
}

std::filesystem::path historyFile() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::filesystem::path(home) / ".tessary_sim_history"
                           : std::filesystem::path(".tessary_sim_history");
}

} // namespace

int runInteractiveConsole(Host& host) {
    completionHost = &host;
    rl_attempted_completion_function = complete;
    const std::string history = historyFile().string();
    read_history(history.c_str());
    std::cout << "Tessary host console. 'help' lists commands and variables, 'quit' leaves.\n";
    while (!host.console().quitRequested()) {
        char* input = readline("] ");
        // End of input, such as Ctrl+D on an empty line; the line break keeps the shell's prompt
        // off ours.
        if (input == nullptr) {
            std::cout << "\n";
            break;
        }
        // Copied at once, so that the editor's buffer is freed on both ways out of the blank test
        // below.
        const std::string line(input);
        std::free(input);
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        add_history(line.c_str());
        if (const Status ran = host.run(line); !ran) {
            std::cout << "error: " << ran.error() << "\n";
        }
        std::cout.flush();
    }
    write_history(history.c_str());
    completionHost = nullptr;
    return kExitOk;
}

} // namespace Tessary::Host
