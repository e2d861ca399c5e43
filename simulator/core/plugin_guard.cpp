// The call guard and its ledger of faults; the crash watcher, the hang
// watcher and the contract faults at run time are units of their own.
#include "tessary_sim/plugin_guard.h"

#include <fmt/format.h>

#include "hang_watch.h"
#include "tessary_sim/crash_watch.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

namespace {

// The guard that null handles report to: the first made of those living.
PluginGuard* theProcessGuard = nullptr;

} // namespace

PluginGuard::PluginGuard(Trace& trace) : trace_(trace) {
    // A guard made while another holds the place works on its own but is not the one processGuard
    // gives.
    if (theProcessGuard == nullptr) {
        theProcessGuard = this;
    }
}

PluginGuard::~PluginGuard() {
    // The hang watch was given a reference to this guard, so it ends first, while the guard's
    // members are all still there.
    hangs_.reset();
    if (theProcessGuard == this) {
        theProcessGuard = nullptr;
    }
    CrashWatch::forget(this);
}

// Null when no guard holds the place, so callers must check, as LibraryCall does.
PluginGuard* PluginGuard::processGuard() noexcept {
    return theProcessGuard;
}

void PluginGuard::watchHangs(std::optional<double> timeout,
                             const volatile std::sig_atomic_t* stop) {
    // The old watch is gone before the new one is built. With the assignment alone, the new one
    // would be constructed while the old one still lived, and two would watch the same guard.
    hangs_.reset();
    hangs_ = std::make_unique<HangWatch>(*this, timeout, stop);
}

void PluginGuard::stopWatchingHangs() noexcept {
    hangs_.reset();
}

// Marks the time in which a library's own constructors or destructors run. The crash note is made
// in every case; the guard is entered only if there is one and this is the host's thread.
PluginGuard::LibraryCall::LibraryCall(std::string_view name, Step step) noexcept
    : crashWork_(name, step == Step::Opened ? "constructors, as its library loaded"
                                            : "destructors, as its library closed") {
    PluginGuard* guard = processGuard();
    if (guard == nullptr || !guard->onHostThread()) {
        return;
    }
    try {
        // Copying the name may throw, and an exception leaving this noexcept constructor would end
        // the process.
        guard->libraryInWork_ = std::string(name);
    } catch (...) {
        return; // out of memory: not watched
    }
    guard->libraryStep_ = step == Step::Opened ? "opened" : "closed";
    // Set only past every early return, so the destructor calls leave exactly when enter was
    // called here.
    guard_ = guard;
    guard->enter();
}

PluginGuard::LibraryCall::~LibraryCall() {
    if (guard_ != nullptr) {
        guard_->leave();
        guard_->libraryStep_ = {};
    }
}

void PluginGuard::watchCrashes(std::function<void()> beforeExit) {
    // Stored before the watch begins, so a crash right after it already finds the function to
    // call.
    beforeExit_ = std::move(beforeExit);
    CrashWatch::watch(this);
}

// The view points into the guard's own strings and must not be kept past a change to them, such as
// forget. An owner without a name gives the loading plugin's name if it is 0, and "(unnamed)"
// otherwise.
std::string_view PluginGuard::nameOf(int owner) const noexcept {
    const auto name = names_.find(owner);
    return name != names_.end() ? std::string_view(name->second)
           : owner == 0         ? std::string_view(loadingName_)
                                : std::string_view("(unnamed)");
}

void PluginGuard::flushBeforeExit() noexcept {
    current_ = nullptr; // a fault while flushing is the host's own
    if (beforeExit_) {
        beforeExit_();
    }
    CrashWatch::removeLeftovers();
}

bool PluginGuard::onHostThread() const noexcept {
    return Platform::threadNumber() == hostThreadNumber_;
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
    // Taken out of the queue as well, so that a later settle does not unload an owner that is
    // already gone.
    unloading_.erase(owner);
}

// Every throw is logged and counted, but an owner is queued for unloading only at its first: if
// owner 3 throws twice, that makes two log lines, two faults and one unload. The unloading itself
// waits for settle, as the plugin's code may still be running here.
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
        // noteFault is noexcept, so anything caught here was thrown before it ran, and the fault
        // is counted once either way.
        ++faults_;
    }
}

void PluginGuard::noteFault(int owner, std::string_view callback, std::string_view what) noexcept {
    ++faults_;
    // Only the first fault's text is kept, and an empty text means none is held yet. If memory
    // runs out while it is made, the next fault may fill it.
    if (!firstFault_.empty()) {
        return;
    }
    try {
        const auto name = names_.find(owner);
        const std::string plugin = name != names_.end() ? name->second
                                   : owner == 0         ? loadingName_
                                                        : fmt::format("#{}", owner);
        firstFault_ = fmt::format("plugin {}: {} threw: {}", plugin, callback, what);
        firstFaultPlace_ = {plugin, std::string(callback)};
    } catch (...) {
        // counted all the same
    }
}

void PluginGuard::settle() {
    reportForeignCalls();
    // While calls are still in progress nothing is unloaded, and the queue is kept for a later
    // settle. It is kept too when no unloader is set.
    if (depth_ > 0 || unloading_.empty() || !unloader_) {
        return;
    }
    // The owners are copied and the queue emptied before the first call, since an unload may
    // itself report a fault or forget an owner and so change the set during the loop. Owners
    // queued meanwhile wait for the next settle.
    const std::vector<int> owners(unloading_.begin(), unloading_.end());
    unloading_.clear();
    for (const int owner : owners) {
        unloader_(owner);
    }
}

} // namespace Tessary::Host
