// One run of the host: the simulator with its configuration and plugins
// loaded, the stored values checked, and the recording started; the plugins
// unloaded in the contract's order when the session ends, whatever ends it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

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

    // Unloads the plugins now, their last lines going where the host's go.
    void unloadPlugins();
    // The run's status, unless the recording or the events file could not be
    // written in full.
    int finish(int status);

private:
    const Options& options_;
    Mode mode_;
    Outputs& outputs_;
    std::unique_ptr<Simulator> host_;
    std::unique_ptr<SessionRecord> record_;
};

} // namespace Tessary::Host
