// Contract faults at run time: a rule of the contract a plugin broke while
// it ran (a canvas kept past its call, a call on a null handle, a call into
// the host from a thread of its own), said once per plugin, call and rule,
// and counted as a fault.
#include <mutex>

#include <fmt/format.h>

#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

void PluginGuard::nullHandle(const char* call, const char* handle) noexcept {
    PluginGuard* guard = PluginGuard::processGuard();
    if (guard == nullptr || !guard->onHostThread()) {
        return;
    }
    try {
        guard->contractFault(fmt::format("{} on a null {}", call, handle),
                             "the host would read through a null object");
    } catch (...) {
        ++guard->faults_; // out of memory while saying it: counted all the same
    }
}

void PluginGuard::contractFault(std::string_view rule, std::string_view outcome) noexcept {
    try {
        const CallRecord* call = current_;
        std::string where = "outside its calls";
        if (call != nullptr) {
            where = fmt::format("in its {}", callbackName(call->callback).words);
            if (!call->subject.empty()) {
                where += fmt::format(" {}", call->subject);
            }
        }
        sayContractFault(call != nullptr ? call->owner : -1, where, rule, outcome);
    } catch (...) {
        ++faults_; // out of memory while saying it: counted all the same
    }
}

void PluginGuard::keepFatalSignals() noexcept {
    if (const char* taken = Platform::takeBackFatalSignals(); taken != nullptr) {
        contractFault(fmt::format("replaced the host's handler of {}", taken),
                      "its crashes would no longer be said as its own; the host put its handler "
                      "back");
    }
}

void PluginGuard::sayContractFault(int owner, const std::string& where, std::string_view rule,
                                   std::string_view outcome) noexcept {
    try {
        if (!contractFaults_.insert(fmt::format("{} {} {}", owner, where, rule)).second) {
            return;
        }
        const auto name = names_.find(owner);
        // A thread of a plugin's own is not known by whose it is; while one
        // plugin alone is loaded it can be no other's.
        const std::string plugin = name != names_.end() ? name->second
                                   : owner == 0         ? loadingName_
                                   : owner < 0 && names_.size() == 1
                                       ? names_.begin()->second
                                       : std::string("(not known by its thread)");
        trace_.log(fmt::format("plugin {}: {} {}: {}", plugin, rule, where, outcome));
        ++faults_;
        if (firstFault_.empty()) {
            firstFault_ = fmt::format("plugin {}: {} {}", plugin, rule, where);
            const std::string_view in = "in its ";
            firstFaultPlace_ = {plugin, where.rfind(in, 0) == 0 ? where.substr(in.size()) : where};
        }
    } catch (...) {
        ++faults_;
    }
}

bool PluginGuard::foreignThread(int owner, const char* call) noexcept {
    if (std::this_thread::get_id() == hostThread_) {
        return false;
    }
    try {
        const std::lock_guard<std::mutex> lock(foreignMutex_);
        foreign_.emplace_back(owner, call);
    } catch (...) {
        // not noted: refused all the same
    }
    return true;
}

void PluginGuard::reportForeignCalls() noexcept {
    std::vector<std::pair<int, const char*>> calls;
    {
        const std::lock_guard<std::mutex> lock(foreignMutex_);
        calls.swap(foreign_);
    }
    for (const auto& [owner, call] : calls) {
        sayContractFault(owner, fmt::format("({}) from a thread of its own", call),
                         "called the host");
    }
}

} // namespace Tessary::Host
