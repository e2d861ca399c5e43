// A run of a script, or of the console at a terminal: pictures started as
// asked, the lines run, then pictures finished, the plugins unloaded and the
// trace checked against the expected one.
#include <iostream>

#include "interactive_console.h"
#include "modes.h"
#include "outputs.h"
#include "screen_features.h"
#include "session.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// The end of a run that went through: the pictures asked for written, then
// the session's end, the trace compared.
int endRun(Session& session, std::unique_ptr<ScreenPictures> pictures, int status) {
    session.setPictures({}); // no line runs them once they are finished
    if (Status written = pictures->finish(); !written) {
        return session.end(kExitFailed, written.error(), true);
    }
    return session.end(status, {}, true);
}

// The pictures of the run, started as the options ask, and the console's
// `screenshot` and `frames` lines run through them.
Result<std::unique_ptr<ScreenPictures>> startPictures(Session& session, ScreenFeatures& features) {
    auto started = features.startPictures(session);
    if (!started) {
        return started;
    }
    ScreenPictures* pictures = started->get();
    session.setPictures([pictures](const Words& words) { return pictures->command(words); });
    return started;
}

} // namespace

int runScriptMode(Session& session, ScreenFeatures& features) {
    return runScriptFile(session, features, session.options().trace.value_or("-"));
}

int runScriptFile(Session& session, ScreenFeatures& features, const std::string& given) {
    auto pictures = startPictures(session, features);
    if (!pictures) {
        return session.end(kExitUsage, pictures.error());
    }
    const std::string name = given == "-" ? "<stdin>" : given;
    std::unique_ptr<std::istream> file;
    if (name != "<stdin>") {
        auto opened = Commands::openScript(pathFromUtf8(name), name);
        if (!opened) {
            return session.end(kExitScriptError, opened.error());
        }
        file = std::move(opened).value();
    }
    Simulator& host = session.host();
    // Its `exec` lines read relative files beside it.
    const std::filesystem::path folder =
        file ? pathFromUtf8(name).parent_path() : std::filesystem::path();
    if (Status ran =
            host.runScript(file ? *file : std::cin, name, folder.empty() && file ? "." : folder);
        !ran) {
        if (stopSignal != 0) {
            return session.end(kExitSignalBase + stopSignal, ran.error());
        }
        return session.end(kExitScriptError, ran.error(), true);
    }
    return endRun(session, std::move(pictures).value(), kExitOk);
}

int runConsoleMode(Session& session, ScreenFeatures& features) {
    auto pictures = startPictures(session, features);
    if (!pictures) {
        return session.end(kExitUsage, pictures.error());
    }
    std::unique_ptr<LibraryWatch> watch;
    if (session.options().watch) {
        std::vector<std::filesystem::path> libraries;
        for (const auto& plugin : session.host().plugins().all()) {
            libraries.push_back(plugin->path());
        }
        auto started = features.watch(libraries);
        if (started) {
            watch = std::move(started).value();
        } else {
            std::cerr << "tessary-sim: " << started.error() << "\n";
        }
    }
    const int status = runInteractiveConsole(session.host(), watch.get());
    return endRun(session, std::move(pictures).value(), status);
}

} // namespace Tessary::Host
