// The guard around calls into plugins.
#include "tessary_sim/plugin_guard.h"

#include <vector>

#include <fmt/format.h>

#include "tessary_sim/trace.h"

namespace Tessary::Host {

std::string PluginGuard::describeCurrentExceptionSafely() noexcept {
    try {
        return describeCurrentException();
    } catch (...) {
        return {}; // out of memory while describing it: the call is cut off all the same
    }
}

void PluginGuard::forget(int owner) {
    names_.erase(owner);
    faulted_.erase(owner);
    unloading_.erase(owner);
}

void PluginGuard::report(int owner, std::string_view callback, std::string_view subject,
                         std::string_view what) noexcept {
    try {
        const auto name = names_.find(owner);
        const std::string plugin = name != names_.end() ? name->second : fmt::format("#{}", owner);
        trace_.log(fmt::format("plugin {}: {}{}{} threw: {}; the host stops calling it", plugin,
                               callback, subject.empty() ? "" : " ", subject, what));
        if (faulted_.insert(owner).second) {
            unloading_.insert(owner);
        }
    } catch (...) {
        // Out of memory while reporting: the plugin is still cut off below.
        faulted_.insert(owner);
    }
}

void PluginGuard::settle() {
    if (depth_ > 0 || unloading_.empty() || !unloader_) {
        return;
    }
    const std::vector<int> owners(unloading_.begin(), unloading_.end());
    unloading_.clear();
    for (const int owner : owners) {
        unloader_(owner);
    }
}

} // namespace Tessary::Host
