// A plugin's own code built into a program (a test, a benchmark, a fuzz
// target) and attached to a simulated host as the host attaches a loaded
// library's plugin: through its descriptor `exports`, in the contract's
// order, under the name the descriptor gives, with its page on the screen.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/plugin.h"
#include "tessary_sim/attached_plugin.h"
#include "tessary_sim/simulator.h"

// The descriptor of the plugin built into this program.
extern "C" Tessary::Plugin::PluginDescriptor exports;

namespace Tessary::Host {

// Adopts the plugin built into this program. One that cannot be (its onLoad
// throws) ends the program, whose results would mean nothing.
inline void adoptBuiltInPlugin(Simulator& host) {
    if (Status adopted = host.plugins().adopt(exports); !adopted) {
        std::fprintf(stderr, "%s\n", adopted.error().c_str());
        std::abort();
    }
}

// The built-in plugin's object, as its own class; empty once it is unloaded.
template <typename Plugin> std::shared_ptr<Plugin> builtInPlugin(Simulator& host) {
    const LoadedPlugin* loaded = host.plugins().find(exports.className);
    if (loaded == nullptr || loaded->attached() == nullptr) {
        return nullptr;
    }
    return std::static_pointer_cast<Plugin>(loaded->attached()->shared());
}

// A host with no trace and no configuration file, and the built-in plugin.
template <typename Plugin> struct InProcessHost {
    explicit InProcessHost(Simulator::Options options = {})
        : host(std::move(options)), plugin(adopt(host)) {}
    InProcessHost(const InProcessHost&) = delete;
    InProcessHost& operator=(const InProcessHost&) = delete;

    Simulator host;
    std::shared_ptr<Plugin> plugin;

private:
    // Adopted before `plugin` is taken: a member's initializer runs before the
    // constructor's body would.
    static std::shared_ptr<Plugin> adopt(Simulator& host) {
        adoptBuiltInPlugin(host);
        return builtInPlugin<Plugin>(host);
    }
};

} // namespace Tessary::Host
