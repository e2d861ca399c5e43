// One run of the host.
#include "session.h"

#include <cstdlib>
#include <iostream>

#include <fmt/format.h>

#include "frame_files.h"
#include "outputs.h"
#include "program_layout.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_library.h"
#include "tessary_sim/run_verdict.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// $XDG_CONFIG_HOME/tessary-sim/config.cfg, or ~/.config/tessary-sim/config.cfg.
fs::path userConfigFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return fs::path(xdg) / "tessary-sim" / "config.cfg";
    }
    const fs::path home = Platform::homeFolder();
    if (home.empty()) {
        const fs::path here = fs::path(".") / ".config" / "tessary-sim" / "config.cfg";
        std::cerr << "tessary-sim: HOME is not set: the configuration is kept in the current "
                     "folder, "
                  << utf8(here) << "\n";
        return here;
    }
    return home / ".config" / "tessary-sim" / "config.cfg";
}

Simulator::Options hostOptions(const Options& options, const Layout& layout) {
    Simulator::Options host;
    host.dataFolder = options.data.value_or(layout.data);
    if (!options.noConfig) {
        // The data folder holds the configuration, as the host's does; an
        // installed program's data folder is not the user's to write, so its
        // configuration goes to the user's own folder.
        host.configFile = options.config.value_or(
            options.data || !layout.installed ? host.dataFolder / "config.cfg" : userConfigFile());
    }
    return host;
}

} // namespace

Session::Session(const Options& options, Mode mode, Outputs& outputs)
    : options_(options), mode_(mode), outputs_(outputs) {
    const Layout layout = findLayout(Platform::programFolder());
    defaultPlugin_ = layout.plugin;
    PluginLibrary::keepMappedUntilExit(options.keepPluginsMapped);
    host_ = std::make_unique<Simulator>(hostOptions(options, layout));
    Simulator& host = *host_;
    host.setSink(&outputs_.sink());
    host.commands().setStrict(options.strict && mode != Mode::Console);
    host.interrupt().watch(&stopSignal);
    host.commands().setWarnings(
        [](const std::string& text) { std::cerr << "tessary-sim: " << text << "\n"; });
    // The picture commands, registered before any plugin: what runs them is
    // set by the mode that makes the pictures.
    const auto pictures = [this](const Words& words) -> Status {
        if (!pictures_) {
            return fail(fmt::format("{}: this run makes no pictures", words[0]));
        }
        return pictures_(words);
    };
    host.commands().add({.name = "screenshot",
                         .usage = "screenshot FILE",
                         .help = "writes the last frame as a PNG picture",
                         .arguments = {1, 1},
                         .takesFile = true,
                         .run = pictures});
    host.commands().add(
        {.name = "frames",
         .usage = "frames DIR|off",
         .help = fmt::format("writes every frame as DIR/{}, or stops", kFrameFilePattern),
         .arguments = {1, 1},
         .takesFile = true,
         .run = pictures});
    // A plugin that crashes ends the run, but not what it wrote before; the
    // recording (on disk line by line) gets the line that crashed, so that
    // its replay crashes the same way.
    outputs_.deferDuringCalls(host.guard());
    host.guard().watchCrashes([this, &host] {
        outputs_.flushNow();
        if (record_) {
            record_->crashLine(host.commands().runningLine());
        }
    });
    if (options_.profile || options_.profileJson || options_.profileCalls ||
        !options_.budgets.empty()) {
        profiler_ = std::make_unique<Profiler>();
        host.guard().setProfiler(profiler_.get());
    }
    // A call that never returns ends the run too: after --callback-timeout,
    // or a second after a stop signal the run could not otherwise obey.
    host.guard().watchHangs(options_.callbackTimeout, &stopSignal);
    outputs_.setPosition([this, &host] {
        const std::string& at = host.commands().scriptPosition();
        return fmt::format("{}, frame {}",
                           ending_      ? "after the script"
                           : at.empty() ? "before the script"
                                        : at,
                           host.frames().frameCount());
    });
}

Session::~Session() {
    unloadPlugins();
    if (host_) {
        host_->commands().setLineRecorder({});
    }
}

void Session::unloadPlugins() {
    host_->plugins().unloadAll();
}

std::optional<int> Session::start() {
    Simulator& host = *host_;
    // Where the program is not known, neither are its plugin and data folder.
    if (defaultPlugin_.empty() && (options_.plugins.empty() || !options_.data)) {
        return end(kExitUsage,
                   "cannot find the program's own folder (the system does not tell "
                   "it): name the plugin with --plugin and the data folder with --data");
    }
    // Stored values first: they wait for the plugin to register its variables.
    bool configRefused = false;
    if (auto problems = host.config().load()) {
        for (const std::string& problem : *problems) {
            host.trace().log(problem);
        }
        configRefused = !problems->empty();
    } else {
        std::cerr << "tessary-sim: " << problems.error()
                  << "; the configuration will not be written in this run\n";
    }
    std::vector<fs::path> plugins = options_.plugins;
    if (plugins.empty()) {
        plugins.push_back(defaultPlugin_);
    }
    for (fs::path& plugin : plugins) {
        if (utf8(plugin).find('/') == std::string::npos) {
            // A file here, as every path on the command line; never a search
            // of the system's library path.
            plugin = fs::path(".") / plugin;
        }
        if (Status loaded = host.plugins().load(plugin); !loaded) {
            return end(kExitFailed, loaded.error());
        }
    }
    // Start-up is over: what the file gave that nobody took, or that a
    // variable or its plugin refuses, is said once, at its line.
    for (const std::string& problem : host.config().checkStoredValues()) {
        std::cerr << problem << "\n";
        configRefused = true;
    }
    if (options_.strict && configRefused) {
        return end(kExitScriptError,
                   "stopped (--strict): the configuration file has refused values");
    }
    // The recording starts where the session does: plugins loaded, stored
    // values taken.
    if (options_.record) {
        std::vector<std::string> paths;
        for (const auto& plugin : host.plugins().all()) {
            paths.push_back(utf8(plugin->path()));
        }
        auto opened = SessionRecord::open(*options_.record, host, paths);
        if (!opened) {
            return end(kExitFailed, opened.error());
        }
        record_ = std::move(opened).value();
        host.commands().setLineRecorder([this](std::string_view line) { record_->line(line); },
                                        *options_.record);
    }
    return std::nullopt;
}

int Session::end(int status, const std::string& error, bool checkTrace) {
    ending_ = true;
    unloadPlugins();
    host_->commands().setLineRecorder({});
    // A plugin that faulted fails a strict run, whatever its trace: a faulty
    // trace is neither stored nor passed as the expected one.
    PluginGuard& guard = host_->guard();
    guard.reportForeignCalls(); // what plugins' threads did since the last line
    // The first fault is named whatever ends the run, and under --strict its
    // status stands over a script that stopped later (the stop may well be
    // the fault's doing: a click on a page that is gone).
    if (guard.faults() > 0) {
        const PluginGuard::FaultPlace& place = guard.firstFaultPlace();
        if (options_.strict && (status == kExitOk || status == kExitScriptError)) {
            Verdict::say(VerdictKind::Faulted, "a plugin faulted (--strict): " + guard.firstFault(),
                         place.plugin, place.callback);
            status = kExitPluginFault;
            checkTrace = false;
        } else if (status != kExitOk) {
            Verdict::say(VerdictKind::Faulted, "a plugin faulted first: " + guard.firstFault(),
                         place.plugin, place.callback);
        }
    }
    if (profiler_) {
        const int profiled = endProfile(status);
        checkTrace = checkTrace && profiled == status;
        status = profiled;
    }
    if (!outputs_.traceWritten()) {
        status = kExitFailed;
        checkTrace = false;
    }
    if (!error.empty()) {
        Verdict::say(VerdictKind::Failed, error);
    }
    if (checkTrace) {
        status = outputs_.checkExpected(status);
    }
    if (record_ && !record_->status()) {
        Verdict::say(VerdictKind::Failed, record_->status().error());
        status = kExitFailed;
    }
    return outputs_.finishEvents(status);
}

// The profile said and written, and the budgets held: a callback over its
// budget fails a strict run as a fault does.
int Session::endProfile(int status) {
    host_->guard().setProfiler(nullptr);
    if (options_.profile) {
        std::cerr << profiler_->table();
    }
    if (options_.profileJson) {
        if (Status written = writeFileAtomically(*options_.profileJson, profiler_->json());
            !written) {
            Verdict::say(VerdictKind::Failed, "--profile-json: " + written.error());
            status = kExitFailed;
        }
    }
    if (options_.profileCalls) {
        if (Status written = writeFileAtomically(*options_.profileCalls, profiler_->callsText());
            !written) {
            Verdict::say(VerdictKind::Failed, "--profile-calls: " + written.error());
            status = kExitFailed;
        }
    }
    const std::vector<std::string> over = overBudget(profiler_->figures(), options_.budgets);
    for (const std::string& line : over) {
        Verdict::say(VerdictKind::OverBudget,
                     (options_.strict ? "over budget (--strict): " : "over budget: ") + line);
    }
    if (!over.empty() && options_.strict && (status == kExitOk || status == kExitScriptError)) {
        status = kExitPluginFault;
    }
    return status;
}

} // namespace Tessary::Host
