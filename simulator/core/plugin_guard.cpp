// The guard around calls into plugins.
#include "tessary_sim/plugin_guard.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "tessary_sim/platform.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

namespace {

// The guard that watches for crashes.
PluginGuard* watching = nullptr;

// Text gathered without allocating, for a signal handler.
class FixedText {
public:
    FixedText& operator<<(std::string_view text) noexcept {
        const std::size_t room = sizeof(bytes_) - size_;
        const std::size_t taken = text.size() < room ? text.size() : room;
        std::memcpy(bytes_ + size_, text.data(), taken);
        size_ += taken;
        return *this;
    }
    std::string_view text() const noexcept { return {bytes_, size_}; }

private:
    char bytes_[1024] = {};
    std::size_t size_ = 0;
};

} // namespace

PluginGuard::~PluginGuard() {
    if (watching == this) {
        watching = nullptr;
    }
}

void PluginGuard::watchCrashes(std::function<void()> beforeExit) {
    beforeExit_ = std::move(beforeExit);
    watching = this;
    Platform::onFatalSignal(&PluginGuard::onFatalSignal);
}

bool PluginGuard::onFatalSignal(int signal) noexcept {
    PluginGuard* guard = watching;
    if (guard == nullptr || guard->current_ == nullptr) {
        return false; // not in a plugin: the host's own fault
    }
    guard->crashed(signal);
}

void PluginGuard::crashed(int signal) noexcept {
    // Only reads here: the maps are not changed while a plugin runs.
    const CallRecord& call = *current_;
    const auto name = names_.find(call.owner);
    std::string_view plugin = name != names_.end() ? std::string_view(name->second)
                              : call.owner == 0    ? std::string_view(loadingName_)
                                                   : std::string_view("(unnamed)");
    FixedText line;
    line << "tessary-sim: plugin " << plugin << " crashed in its " << call.callback;
    if (!call.subject.empty()) {
        line << " " << call.subject;
    }
    line << ": " << Platform::signalName(signal) << "\n";
    if (call.callback == "settings page") {
        line << "tessary-sim: (a page draws with its own Dear ImGui, in the context "
                "AttachGuiContext hands it: one that never takes it crashes so)\n";
    }
    Platform::writeErrorNow(line.text());
    current_ = nullptr; // a fault while flushing is the host's own
    if (beforeExit_) {
        beforeExit_();
    }
    Platform::exitNow(128 + signal);
}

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
        noteFault(owner,
                  subject.empty() ? std::string(callback) : fmt::format("{} {}", callback, subject),
                  what);
    } catch (...) {
        // Out of memory while reporting: the plugin is still cut off below.
        faulted_.insert(owner);
        ++faults_;
    }
}

void PluginGuard::noteFault(int owner, std::string_view callback, std::string_view what) noexcept {
    ++faults_;
    if (!firstFault_.empty()) {
        return;
    }
    try {
        const auto name = names_.find(owner);
        const std::string plugin = name != names_.end() ? name->second
                                   : owner == 0         ? loadingName_
                                                        : fmt::format("#{}", owner);
        firstFault_ = fmt::format("plugin {}: {} threw: {}", plugin, callback, what);
    } catch (...) {
        // counted all the same
    }
}

void PluginGuard::contractFault(std::string_view rule) noexcept {
    try {
        const CallRecord* call = current_;
        std::string where = "outside its calls";
        if (call != nullptr) {
            where = fmt::format("in its {}", call->callback);
            if (!call->subject.empty()) {
                where += fmt::format(" {}", call->subject);
            }
        }
        sayContractFault(call != nullptr ? call->owner : -1, where, rule);
    } catch (...) {
        ++faults_; // out of memory while saying it: counted all the same
    }
}

void PluginGuard::sayContractFault(int owner, const std::string& where,
                                   std::string_view rule) noexcept {
    try {
        if (!contractFaults_.insert(fmt::format("{} {} {}", owner, where, rule)).second) {
            return;
        }
        const auto name = names_.find(owner);
        const std::string plugin = name != names_.end() ? name->second
                                   : owner == 0         ? loadingName_
                                                        : std::string("(not known by its thread)");
        trace_.log(fmt::format("plugin {}: {} {}: the host would crash", plugin, rule, where));
        ++faults_;
        if (firstFault_.empty()) {
            firstFault_ = fmt::format("plugin {}: {} {}", plugin, rule, where);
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

void PluginGuard::settle() {
    reportForeignCalls();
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
