// One run of the host: the simulator with its configuration and plugins
// loaded, the stored values checked, and the recording started; the plugins
// unloaded in the contract's order when the session ends, whatever ends it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "options.h"
#include "session_record.h"
#include "tessary_sim/simulator.h"

namespace Tessary::Host {

class Outputs;

class Session {
public:
    // The host, its events going to `outputs`, which outlive it.
    Session(const Options& options, Mode mode, Outputs& outputs);
    ~Session(); // unloads the plugins
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads the configuration and the plugins, checks the stored values and
    // opens the recording. The status the run ends with when it cannot start,
    // after its message.
    std::optional<int> start();

    Simulator& host() noexcept { return *host_; }
    const Options& options() const noexcept { return options_; }
    Mode mode() const noexcept { return mode_; }
    Outputs& outputs() noexcept { return outputs_; }
    // The recording; none without --record.
    SessionRecord* record() noexcept { return record_.get(); }
    // The profile of the calls into plugins; none without --profile.
    const Profiler* profiler() const noexcept { return profiler_.get(); }
    // What runs the `screenshot FILE` and `frames DIR|off` lines, which the
    // session registers once; none: the run makes no pictures (they say so).
    void setPictures(std::function<Status(const Words& words)> run) { pictures_ = std::move(run); }

    // Ends the run, once, whatever ended it: the plugins unloaded in the
    // contract's order (their last lines still reach the outputs), the trace
    // flushed, `error` said, the trace compared with the expected one or
    // stored anew when `checkTrace`, the recording and the events file
    // checked. The status the program exits with: `status`, or 1 when an
    // output could not be written or the trace is not the one expected.
    int end(int status, const std::string& error = {}, bool checkTrace = false);

private:
    void unloadPlugins();
    int endProfile(int status);

    const Options& options_;
    Mode mode_;
    Outputs& outputs_;
    std::filesystem::path defaultPlugin_; // beside the program, or installed with it
    // Before the host: the guard calls it until the host's last unload.
    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Simulator> host_;
    std::unique_ptr<SessionRecord> record_;
    std::function<Status(const Words& words)> pictures_;
    bool ending_ = false; // the run is over: what is traced now closes it
};

} // namespace Tessary::Host
