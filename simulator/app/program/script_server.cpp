// --script-server: each script asked for run in this process, one after
// another, each in a session of its own that loads the plugins anew and
// unloads them at its end; where a system has no fork, what saves the
// explorer a process for each run. Requests come on standard input, a line
// each, and answers go to what was standard output at the start:
//   ready                (the server is up)
//   run <TAB> SCRIPT <TAB> OUTPUT <TAB> ERRORS <TAB> VERDICT
//   started PID          (the run began; a run that ends the process, a
//                        crash, ends it with the run's own status)
//   ended STATUS         (its exit status)
// A run that leaves a thread of the plugin's behind ends the server after
// its answer: the next run must not meet it. The server ends at the end of
// its input.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "modes.h"
#include "options.h"
#include "server_channel.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/run_verdict.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

} // namespace

int runScriptServer(const Options& options, const std::function<int(const Options&)>& run) {
    // The answers' own descriptor, and the requests': each run's standard
    // streams are its files, and its input nothing.
    const int answers = duplicateDescriptor(1);
    const int requests = duplicateDescriptor(0);
    if (answers < 0 || requests < 0 || !redirectTo(kNoFile, 0, false)) {
        std::cerr << "tessary-sim: --script-server: its channel cannot be opened\n";
        return kExitFailed;
    }
    if (!writeChannel(answers, "ready\n")) {
        return kExitFailed;
    }
    const std::size_t ownThreads = Platform::threadCount();
    for (std::string line; readChannelLine(requests, line);) {
        const std::vector<std::string> request = requestFields(line);
        if (request.size() != 5 || request[0] != "run") {
            std::cerr << "tessary-sim: --script-server: a request it cannot read\n";
            return kExitUsage;
        }
        flushAll();
        if (!redirectTo(request[2], 1, true) || !redirectTo(request[3], 2, true)) {
            return kExitFailed;
        }
        std::cout.clear();
        std::cerr.clear();
        if (!writeChannel(answers, fmt::format("started {}\n", Platform::processNumber()))) {
            return kExitFailed;
        }
        int status = kExitFailed;
        if (Status opened = Verdict::open(request[4]); !opened) {
            std::cerr << "tessary-sim: --script-server: " << opened.error() << "\n";
        } else {
            Options once = options;
            once.scriptServer = false;
            once.trace = request[1];
            status = run(once);
            Verdict::finish(status);
            Verdict::close();
        }
        flushAll();
        // A thread of the plugin's still running would be in the next run.
        const bool leftBehind = Platform::threadCount() > ownThreads;
        if (!writeChannel(answers, fmt::format("ended {}\n", status)) || leftBehind) {
            break;
        }
    }
    return kExitOk;
}

} // namespace Tessary::Host
