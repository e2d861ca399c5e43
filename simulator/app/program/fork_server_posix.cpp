// --fork-server FD: the plugins loaded once, then each script asked for run
// in a process forked from this one, as the explorer asks. On FD, a line a
// request and a line or two an answer:
//   run <TAB> SCRIPT <TAB> OUTPUT <TAB> ERRORS <TAB> VERDICT
//   started PID          (the run's process, for the asker to kill on a hang)
//   ended STATUS         (its exit status; 128 + N for a signal N)
// or, in place of "ready", "threads N" when the load left N threads of the
// plugins' running, which no forked run would have: the server then ends.
// The server ends at the end of FD (the asker gone). A run starts as every
// run of the session would after its start: the plugins loaded, their
// variables as they registered them. What a plugin's load started beside
// the host's thread (a thread of its own) is not in a forked run.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "child_process.h"
#include "modes.h"
#include "server_channel.h"
#include "session.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/run_verdict.h"

namespace Tessary::Host {

namespace {

[[noreturn]] void runForked(Session& session, ScreenFeatures& features, int channel,
                            const std::vector<std::string>& request) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0); // a group of its own: a kill ends what it started too
    ::close(channel);
    if (!redirectTo(request[2], STDOUT_FILENO, true) ||
        !redirectTo(request[3], STDERR_FILENO, true)) {
        ::_exit(kExitFailed);
    }
    if (Status opened = Verdict::open(request[4]); !opened) {
        std::cerr << "tessary-sim: --fork-server: " << opened.error() << "\n";
        ::_exit(kExitFailed);
    }
    session.host().guard().watchHangs(session.options().callbackTimeout, &stopSignal);
    const int status = runScriptFile(session, features, request[1]);
    Verdict::finish(status);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

int runForkServer(Session& session, ScreenFeatures& features, int channel) {
    // One thread when it forks: the watch's ends here, each run starts one.
    session.host().guard().stopWatchingHangs();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // A thread the plugins' load started (a worker its drawable waits on) is
    // not in a forked run, which would then fail where a run of its own
    // passes: the asker is told, and runs each script in a process of its own.
    if (const std::size_t threads = Platform::threadCount(); threads > 1) {
        writeChannel(channel, fmt::format("threads {}\n", threads - 1));
        return session.end(kExitOk);
    }
    // What a run starts and leaves (a helper that left its session) comes
    // here as the run ends, and is ended: nothing a run starts outlives it.
    // What the plugins' load started here stays for the runs that follow.
    adoptOrphans();
    keepChildrenNow();
    if (!writeChannel(channel, "ready\n")) {
        return session.end(kExitFailed, "--fork-server: its channel cannot be written");
    }
    for (std::string line; readChannelLine(channel, line);) {
        const std::vector<std::string> request = requestFields(line);
        if (request.size() != 5 || request[0] != "run") {
            return session.end(kExitUsage, "--fork-server: a request it cannot read");
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            runForked(session, features, channel, request);
        }
        if (child < 0 || !writeChannel(channel, fmt::format("started {}\n", child))) {
            return session.end(kExitFailed, "--fork-server: cannot start a run");
        }
        int waited = 0;
        while (::waitpid(child, &waited, 0) < 0 && errno == EINTR) {
        }
        ::kill(-child, SIGKILL); // what the run left in its group
        endLeftovers();          // and what left it
        const int status =
            WIFSIGNALED(waited) ? kExitSignalBase + WTERMSIG(waited) : WEXITSTATUS(waited);
        if (!writeChannel(channel, fmt::format("ended {}\n", status))) {
            break;
        }
    }
    return session.end(kExitOk);
}

} // namespace Tessary::Host
