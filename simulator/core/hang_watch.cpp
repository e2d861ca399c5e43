// The hang watcher.
#include "hang_watch.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "fault_words.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/run_verdict.h"

namespace Tessary::Host {

HangWatch::HangWatch(PluginGuard& guard, std::optional<double> timeout,
                     const volatile std::sig_atomic_t* stop)
    : guard_(guard), timeout_(timeout), stop_(stop), thread_([this] { watch(); }) {}

HangWatch::~HangWatch() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ends_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HangWatch::watch() {
    using Clock = std::chrono::steady_clock;
    // Looked at ten times within the timeout, at least ten times a second
    // for a stop signal, and at most a thousand times a second however short
    // the timeout.
    const auto tick = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(timeout_.value_or(1.0) / 10, 0.001, 0.1)));
    constexpr auto kStopGrace = std::chrono::seconds(1);
    // The timeout said as given ("no return in 0.5 s"), written now: the
    // host's thread, stopped where it hung, may hold the allocator's lock.
    const std::string timedOut =
        timeout_ ? fmt::format("no return in {} s", *timeout_) : std::string();
    std::uint64_t watched = guard_.callCount();
    Clock::time_point since = Clock::now();
    bool stopping = false; // a stop signal is seen, at stopSeen
    Clock::time_point stopSeen = since;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, tick, [this] { return ends_; })) {
        const std::uint64_t now = guard_.callCount();
        const Clock::time_point at = Clock::now();
        if (now != watched || now % 2 == 0) {
            watched = now;
            since = at;
            stopping = false;
            continue;
        }
        if (timeout_ && at - since >= std::chrono::duration<double>(*timeout_)) {
            hung(timedOut, kExitHung);
        }
        const int signal = stop_ != nullptr ? *stop_ : 0;
        if (signal != 0 && !stopping) {
            stopping = true;
            stopSeen = at;
        } else if (signal != 0 && at - stopSeen >= kStopGrace) {
            FixedText why;
            why << "no return 1 s after " << Platform::signalName(signal);
            hung(why.text(), kExitSignalBase + signal);
        }
    }
}

void HangWatch::hung(std::string_view why, int status) noexcept {
    const std::uintptr_t self = Platform::threadNumber();
    std::uintptr_t saying = 0;
    if (!sayingFault.compare_exchange_strong(saying, self)) {
        Platform::waitForEver(); // a crash is being said; it ends the process
    }
    // Stopped where it hangs: what it wrote stays as it is while it is
    // flushed, and the call it is in can be read.
    Platform::haltThread(guard_.hostThreadNumber());
    const PluginGuard::CallRecord* call = guard_.currentCall(); // the innermost: where it hangs
    FixedText callback;
    if (call != nullptr) {
        callback << callbackName(call->callback).words;
        if (!call->subject.empty()) {
            callback << " " << call->subject;
        }
    }
    FixedText line;
    line << "tessary-sim: ";
    std::string_view plugin = call != nullptr ? guard_.nameOf(call->owner) : std::string_view();
    if (call != nullptr) {
        line << "plugin " << plugin << " hung in its " << callback.text();
    } else if (!guard_.libraryStep().empty()) {
        plugin = guard_.libraryInWork();
        callback << "library " << guard_.libraryStep();
        line << "plugin " << plugin << " hung while its library was " << guard_.libraryStep();
    } else {
        line << "a plugin hung";
    }
    line << ": " << why << "\n";
    Platform::writeErrorNow(line.text());
    Verdict::finishNow(VerdictKind::Hung, plugin, callback.text(), {}, status,
                       firstSentence(line.text()));
    guard_.flushBeforeExit();
    Platform::exitNow(status);
}

} // namespace Tessary::Host
