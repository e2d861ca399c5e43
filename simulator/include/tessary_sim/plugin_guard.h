// The one guard around the host's calls into plugins. No exception a plugin
// throws ever leaves a call into it. A callback that throws (a drawable, a
// value-change handler, the page) is cut short, a console line names the
// plugin, the callback and the message, the host calls nothing more of that
// plugin and unloads it at the next safe point (after the frame or the
// command running), in the contract's order. A lifecycle call that throws
// (getPlugin, onLoad, onUnload, deleteMe) gives its caller the message.
// A plugin that crashes (a fatal signal inside a call into it) is named with
// the call, and the run ends there, its outputs flushed (`watchCrashes`, the
// crash watcher of crash_watch.h); one that hangs, likewise (`watchHangs`).
// The rules of the contract broken at run time are said through the guard
// too (contract_faults.cpp).
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tessary_sim/callbacks.h"
#include "tessary_sim/crash_watch.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class HangWatch;
class Trace;

class PluginGuard {
public:
    explicit PluginGuard(Trace& trace);
    ~PluginGuard(); // stops watching for crashes
    PluginGuard(const PluginGuard&) = delete;
    PluginGuard& operator=(const PluginGuard&) = delete;

    // Unloads a plugin that faulted; run at a safe point, never within a call
    // into a plugin.
    void setUnloader(std::function<void(int owner)> unloader) { unloader_ = std::move(unloader); }

    // The name the console lines give a plugin ("Skyvane").
    void setName(int owner, std::string name) { names_[owner] = std::move(name); }
    void forget(int owner);
    // The name the trace gives what plugin `owner` draws or logs: its name
    // while more than one plugin is named, none while one alone is.
    std::string_view traceName(int owner) const noexcept {
        if (names_.size() < 2) {
            return {};
        }
        const auto name = names_.find(owner);
        return name != names_.end() ? std::string_view(name->second) : std::string_view();
    }

    bool faulted(int owner) const { return faulted_.count(owner) != 0; }
    // How many times a plugin faulted in this session (a callback or a
    // lifecycle call threw), and what the first fault was.
    int faults() const noexcept { return faults_; }
    const std::string& firstFault() const noexcept { return firstFault_; }
    // Whose the first fault was, and in which call ("drawable", "onLoad").
    struct FaultPlace {
        std::string plugin;
        std::string callback;
    };
    const FaultPlace& firstFaultPlace() const noexcept { return firstFaultPlace_; }
    // The name of the plugin whose getPlugin or deleteMe (owner 0) runs next.
    void setLoadingName(std::string name) { loadingName_ = std::move(name); }

    // From now on a fatal signal inside a plugin's code ends the run as the
    // crash watcher says (crash_watch.h), after `beforeExit` (which flushes
    // what the run wrote, allocating nothing and taking no lock).
    void watchCrashes(std::function<void()> beforeExit);

    // From now on (once watchCrashes runs) a call into a plugin that has not
    // returned after `timeout` seconds, when one is given, or a second after
    // a stop signal came (`*stop` not zero), is said "plugin NAME hung in its
    // CALLBACK: no return in S s" ("… 1 s after SIGTERM"), what the run wrote
    // is flushed as for a crash, and the process ends with status 124 (or 128
    // + the signal). A thread of the guard's watches (hang_watch.h); it ends
    // with the guard.
    void watchHangs(std::optional<double> timeout, const volatile std::sig_atomic_t* stop);
    // No watch from now on, its thread ended: a process about to fork has
    // one thread, and its child starts a watch of its own.
    void stopWatchingHangs() noexcept;

    // Runs `call`, a lifecycle call into plugin `owner` named `callback`
    // ("onLoad"); what it throws is returned as an error with the exception's
    // message. The exception is gone by then: its type and destructor may be
    // the plugin's own code.
    template <typename Call> Status lifecycle(int owner, Callback callback, Call&& call) noexcept {
        const CallRecord record{owner, callback, {}, current_};
        current_ = &record;
        const Profiler::Mark mark = profiler_ != nullptr ? profiler_->begin() : Profiler::Mark{};
        enter();
        Status status;
        try {
            call();
        } catch (...) {
            status = fail(describeCurrentExceptionSafely());
            noteFault(owner, callbackName(callback).words, status.error());
        }
        leave();
        if (profiler_ != nullptr) {
            profiler_->end(nameOf(owner), callback, {}, mark);
        }
        keepFatalSignals();
        current_ = record.previous;
        afterCall();
        return status;
    }

    // Runs `call`, a callback of plugin `owner` named `callback` ("drawable"),
    // of `subject` if any (the variable of a value-change handler), unless the
    // plugin faulted before. Returns whether it returned normally.
    template <typename Call>
    bool call(int owner, Callback callback, std::string_view subject, Call&& call) noexcept {
        if (faulted(owner)) {
            return false;
        }
        // Unprofiled, the call as it is: a run without a profile pays a test.
        if (profiler_ == nullptr) [[likely]] {
            const bool returned = guarded(owner, callback, subject, call);
            afterCall();
            return returned;
        }
        const Profiler::Mark mark = profiler_->begin();
        const bool returned = guarded(owner, callback, subject, call);
        if (profiler_ != nullptr) {
            profiler_->end(nameOf(owner), callback, subject, mark);
        }
        afterCall();
        return returned;
    }

    // Runs `call`, a call into plugin `owner` named `callback` that the host
    // makes inside a guarded call of the same plugin (the page's
    // AttachGuiContext, inside the page's call), profiled as a row of its
    // own; the enclosing call's figures include it. What it throws goes on
    // to the enclosing call.
    template <typename Call> void within(int owner, Callback callback, Call&& call) {
        if (profiler_ == nullptr) {
            call();
            return;
        }
        const Profiler::Mark mark = profiler_->begin();
        call();
        profiler_->end(nameOf(owner), callback, {}, mark);
    }

    // A rule of the contract broken by the plugin whose call runs now (or, on
    // a thread of its own, by a plugin): a console line names the plugin, the
    // rule and the call, once per plugin, call and rule; it counts as a
    // fault, which fails a --strict run. What it asked for is not done.
    void contractFault(std::string_view rule,
                       std::string_view outcome = "the host would crash") noexcept;
    // After a lifecycle call: a fatal signal's handler the call took from the
    // host (a crash reporter of the plugin's) is put back, and said as a
    // fault of the call's.
    void keepFatalSignals() noexcept;

    // A call on a null handle (`call` "HasFlip" on a null `handle` "car"):
    // it reads zero here, where the host would read through a null object.
    // A contract fault of the plugin whose call runs now, said as any (once
    // per plugin, call and rule), to the guard of the process (the first
    // made of those living); nothing off the host's thread.
    static void nullHandle(const char* call, const char* handle) noexcept;

    // Whether the caller runs on a thread that is not the host's: a plugin
    // `owner` calling the host (`call`, "log") from a thread of its own. Such
    // a call is noted, to be said on the host's thread at the next safe point
    // as a contract fault; the caller does nothing of what it was asked.
    bool foreignThread(int owner, const char* call) noexcept;
    // Says the calls noted from threads of plugins' own; on the host's thread.
    void reportForeignCalls() noexcept;

    // From now on each call into a plugin is profiled (none: no longer).
    void setProfiler(Profiler* profiler) noexcept { profiler_ = profiler; }
    // What plugins read changed: the profile's per-frame calls settle.
    void changed() noexcept {
        if (profiler_ != nullptr) {
            profiler_->changed();
        }
    }

    // Whether a call into a plugin is running now, of any kind.
    bool inCall() const noexcept { return depth_ > 0; }
    // Run on the host's thread each time an outermost call into a plugin
    // has ended and been timed: what the bench kept back during the call
    // (its trace's writes, which the host does not make) is written then,
    // out of the plugin's time.
    void setAfterCalls(void (*afterCalls)(void* context) noexcept, void* context) noexcept {
        afterCalls_ = afterCalls;
        afterCallsContext_ = context;
    }

    // Unloads the plugins that faulted, unless a call into a plugin is running.
    void settle();

    // What the crash and hang watchers read, allocating nothing: the call
    // into a plugin running on the host's thread (the innermost) and the one
    // it was made from, the name the console gives plugin `owner`, the
    // host's thread, the count of outermost calls begun and ended (odd while
    // one runs), and what runs before the process ends (the outputs flushed,
    // the files of a load removed).
    struct CallRecord {
        int owner;
        Callback callback;
        std::string_view subject;
        const CallRecord* previous;
    };
    const CallRecord* currentCall() const noexcept { return current_; }
    std::string_view nameOf(int owner) const noexcept;
    std::uintptr_t hostThreadNumber() const noexcept { return hostThreadNumber_; }
    bool onHostThread() const noexcept;
    std::uint64_t callCount() const noexcept { return calls_.load(std::memory_order_acquire); }
    void flushBeforeExit() noexcept;

    // The guard null handles report to: the first made of those living.
    static PluginGuard* processGuard() noexcept;

    // The library of plugin `name` being opened or closed while the object
    // lives: its constructors or destructors (and the functions it gave
    // atexit) run, watched for a hang as a call into it is ("plugin NAME hung
    // while its library was opened"), and a crash meanwhile is theirs.
    class LibraryCall {
    public:
        enum class Step { Opened, Closed };
        LibraryCall(std::string_view name, Step step) noexcept;
        ~LibraryCall();
        LibraryCall(const LibraryCall&) = delete;
        LibraryCall& operator=(const LibraryCall&) = delete;

    private:
        CrashWatch::LibraryWork crashWork_;
        PluginGuard* guard_ = nullptr;
    };
    // The library being opened or closed now, for the hang watcher: the
    // plugin's name and "opened" or "closed"; none while no library is.
    std::string_view libraryInWork() const noexcept { return libraryInWork_; }
    std::string_view libraryStep() const noexcept { return libraryStep_; }

private:
    template <typename Call>
    bool guarded(int owner, Callback callback, std::string_view subject, Call& call) noexcept {
        const CallRecord record{owner, callback, subject, current_};
        current_ = &record;
        enter();
        bool returned = false;
        try {
            call();
            returned = true;
        } catch (...) {
            report(owner, callbackName(callback).words, subject, describeCurrentExceptionSafely());
        }
        leave();
        current_ = record.previous;
        return returned;
    }

    // The outermost call into a plugin begins or ends. The host's thread
    // alone writes the count: a store, no locked instruction, per call.
    void enter() noexcept {
        if (depth_++ == 0) {
            calls_.store(calls_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
    void afterCall() noexcept {
        if (depth_ == 0 && afterCalls_ != nullptr) {
            afterCalls_(afterCallsContext_);
        }
    }
    void leave() noexcept {
        if (--depth_ == 0) {
            calls_.store(calls_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
    static std::string describeCurrentExceptionSafely() noexcept;
    void noteFault(int owner, std::string_view callback, std::string_view what) noexcept;
    void sayContractFault(int owner, const std::string& where, std::string_view rule,
                          std::string_view outcome = "the host would crash") noexcept;
    void report(int owner, std::string_view callback, std::string_view subject,
                std::string_view what) noexcept;

    Trace& trace_;
    std::function<void(int owner)> unloader_;
    std::map<int, std::string> names_;
    std::set<int> faulted_;
    std::set<int> unloading_; // faulted and not unloaded yet
    int depth_ = 0;
    int faults_ = 0;
    std::string firstFault_;
    FaultPlace firstFaultPlace_;
    std::string loadingName_;
    std::set<std::string, std::less<>> contractFaults_; // "owner callback rule", said once
    const std::thread::id hostThread_ = std::this_thread::get_id();
    const std::uintptr_t hostThreadNumber_ = Platform::threadNumber();
    std::mutex foreignMutex_; // guards foreign_, filled from plugins' threads
    std::vector<std::pair<int, const char*>> foreign_;
    const CallRecord* current_ = nullptr;
    Profiler* profiler_ = nullptr;
    std::function<void()> beforeExit_;
    void (*afterCalls_)(void* context) noexcept = nullptr;
    void* afterCallsContext_ = nullptr;
    // Odd while a call into a plugin runs; one more at each outermost call's
    // start and end, read by the thread that watches for hangs.
    std::atomic<std::uint64_t> calls_{0};
    std::unique_ptr<HangWatch> hangs_;
    std::string libraryInWork_; // set on the host's thread before the work begins
    std::string_view libraryStep_;
};

} // namespace Tessary::Host
