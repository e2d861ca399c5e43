// A run of a script, or of the console at a terminal: pictures started as
// asked, the lines run, then pictures finished, the plugins unloaded and the
// trace checked against the expected one.
#include <iostream>

#include "exit_status.h"
#include "interactive_console.h"
#include "modes.h"
#include "outputs.h"
#include "screen_features.h"
#include "session.h"
#include "stop_signals.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// The end of a run that went through: the pictures asked for written, the
// plugins unloaded in order, the trace flushed and compared.
int endRun(Session& session, std::unique_ptr<ScreenPictures> pictures, int status) {
    if (Status written = pictures->finish(); !written) {
        std::cerr << "tessary-sim: " << written.error() << "\n";
        status = kExitFailed;
    }
    pictures.reset();
    session.unloadPlugins();
    if (!session.outputs().traceWritten()) {
        return kExitFailed;
    }
    return session.finish(session.outputs().checkExpected(status));
}

} // namespace

int runScriptMode(Session& session, ScreenFeatures& features) {
    auto pictures = features.startPictures(session);
    if (!pictures) {
        std::cerr << "tessary-sim: " << pictures.error() << "\n";
        return session.finish(kExitUsage);
    }
    const std::string name =
        session.options().trace.value_or("-") == "-" ? "<stdin>" : *session.options().trace;
    std::unique_ptr<std::istream> file;
    if (name != "<stdin>") {
        auto opened = Commands::openScript(pathFromUtf8(name), name);
        if (!opened) {
            std::cerr << "tessary-sim: " << opened.error() << "\n";
            session.unloadPlugins();
            return session.finish(kExitScriptError);
        }
        file = std::move(opened).value();
    }
    Simulator& host = session.host();
    if (Status ran = host.runScript(file ? *file : std::cin, name); !ran) {
        session.unloadPlugins();
        session.outputs().traceWritten();
        std::cerr << "tessary-sim: " << ran.error() << "\n";
        if (stopSignal != 0) {
            return session.finish(128 + stopSignal);
        }
        return session.finish(session.outputs().checkExpected(kExitScriptError));
    }
    return endRun(session, std::move(pictures).value(), kExitOk);
}

int runConsoleMode(Session& session, ScreenFeatures& features) {
    auto pictures = features.startPictures(session);
    if (!pictures) {
        std::cerr << "tessary-sim: " << pictures.error() << "\n";
        return session.finish(kExitUsage);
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
