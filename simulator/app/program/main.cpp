// tessary-sim: loads plugins the way the Tessary host does and runs them: a
// scripted trace, an interactive console, pictures of the screen, a real
// window or a frame benchmark.
#include <iostream>

#include "check_plugin.h"
#include "explorer.h"
#include "modes.h"
#include "options.h"
#include "outputs.h"
#include "screen_features.h"
#include "session.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/run_verdict.h"
#include "tessary_sim/utf8_path.h"
#include "validate.h"

namespace {

using namespace Tessary::Host;

int refuse(const std::string& why) {
    std::cerr << "tessary-sim: " << why << "\ntry 'tessary-sim --help'\n";
    return kExitUsage;
}

int dispatch(Session& session, ScreenFeatures& features) {
    switch (session.mode()) {
    case Mode::Script:
        return runScriptMode(session, features);
    case Mode::Console:
        return runConsoleMode(session, features);
    case Mode::Window:
        return features.runWindow(session);
    case Mode::Bench:
        return features.runBench(session);
    }
    return kExitFailed;
}

// The host's run: its outputs, its session, the mode's loop.
int runHost(const Options& options, ScreenFeatures& features, bool terminal) {
    const Mode mode = modeOf(options, terminal);
    // Declared in the order they must outlive each other: the outputs take
    // the host's last lines as the session unloads its plugins.
    Outputs outputs(options, mode);
    if (const std::optional<int> failed = outputs.open()) {
        return *failed;
    }
    if (options.coverageMap) {
        // Read by an instrumented plugin's runtime as its library loads.
        Platform::setEnvironment("TESSARY_COVERAGE_MAP", utf8(*options.coverageMap));
    }
    Session session(options, mode, outputs);
    installStopSignals();
    if (const std::optional<int> failed = session.start()) {
        return *failed;
    }
    if (options.forkServer) {
        return runForkServer(session, features, *options.forkServer);
    }
    return dispatch(session, features);
}

} // namespace

int main(int argc, char** argv) {
    Platform::dieWithParent();
    Platform::useBinaryStandardOutput();
    std::vector<std::string> arguments = Platform::arguments(argc, argv);
    const std::string invokedAs = arguments.empty() ? std::string() : arguments.front();
    arguments.erase(arguments.begin(), arguments.begin() + (arguments.empty() ? 0 : 1));
    Result<Options> parsed = parseOptions(arguments);
    if (!parsed) {
        return refuse(parsed.error());
    }
    parsed->invokedAs = invokedAs;
    const Options& options = *parsed;
    if (options.help) {
        std::cout << usage();
        return kExitOk;
    }
    if (options.version) {
        std::cout << "tessary-sim " << SKYVANE_VERSION << "\n";
        return kExitOk;
    }
    const std::unique_ptr<ScreenFeatures> features = ScreenFeatures::make();
    const bool terminal = Platform::isTerminal(0);
    if (Status checked = checkOptions(options, *features, terminal); !checked) {
        return refuse(checked.error());
    }
    if (options.checkPlugin) {
        installStopSignals(); // a library that hangs still ends at a stop
        return runPluginCheck(*options.checkPlugin, options.callbackTimeout);
    }
    if (options.strictnessHelp) {
        return printStrictnessHelp(*options.strictnessHelp);
    }
    if (options.validate) {
        installStopSignals(); // a stop ends the test running too
        return runValidation(options);
    }
    if (options.explore) {
        installStopSignals(); // a stop ends the runs going on and keeps the corpus
        return runExploration(options);
    }
    if (options.scriptServer) {
        return runScriptServer(
            options, [&](const Options& once) { return runHost(once, *features, false); });
    }
    if (options.verdictFile) {
        if (Status opened = Verdict::open(*options.verdictFile); !opened) {
            std::cerr << "tessary-sim: --verdict-file: " << opened.error() << "\n";
            return kExitFailed;
        }
    }
    const int status = runHost(options, *features, terminal);
    Verdict::finish(status);
    if (options.window) {
        std::cout.flush();
        std::cerr.flush();
        Platform::endAfterGraphics(status);
    }
    return status;
}
