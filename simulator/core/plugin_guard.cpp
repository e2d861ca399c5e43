// The guard around calls into plugins.
#include "tessary_sim/plugin_guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "tessary_sim/exit_status.h"
#include "tessary_sim/gui_context.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/run_verdict.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

namespace {

// The guard that watches for crashes.
PluginGuard* watching = nullptr;
// The guard that null handles report to.
PluginGuard* processGuard = nullptr;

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

// The first line of a fault's words, without the program's name: the
// verdict's message.
std::string_view firstSentence(std::string_view line) noexcept {
    constexpr std::string_view kProgram = "tessary-sim: ";
    if (line.substr(0, kProgram.size()) == kProgram) {
        line.remove_prefix(kProgram.size());
    }
    return line.substr(0, std::min(line.find('\n'), line.size()));
}

// Plugin libraries as they lie in memory, for naming the plugin of a faulting
// address; written on the host's thread, read by a crash handler on any.
struct MappedLibrary {
    std::uintptr_t first = 0;
    std::size_t size = 0;
    bool closed = false;
    char name[160] = {};
    std::size_t nameSize = 0;
};
constexpr std::size_t kLibrariesKept = 64;
MappedLibrary libraries[kLibrariesKept];
std::size_t librariesMapped = 0; // how many ever: the newest are kept

void copyName(std::string_view name, char (&into)[160], std::size_t& size) noexcept {
    size = name.size() < sizeof(into) ? name.size() : sizeof(into);
    std::memcpy(into, name.data(), size);
}

// The library holding `address`, the newest mapping first; null for none.
const MappedLibrary* libraryAt(std::uintptr_t address) noexcept {
    const std::size_t kept = librariesMapped < kLibrariesKept ? librariesMapped : kLibrariesKept;
    for (std::size_t back = 1; back <= kept; ++back) {
        const MappedLibrary& library = libraries[(librariesMapped - back) % kLibrariesKept];
        if (address >= library.first && address - library.first < library.size) {
            return &library;
        }
    }
    return nullptr;
}

// The library whose constructors or destructors run now.
struct {
    char name[160] = {};
    std::size_t nameSize = 0;
    const char* what = nullptr;
} libraryWork;

// Files and folders a crash removes (removeOnCrash), terminated.
char crashLeftovers[3][512] = {};

// Removes what removeOnCrash named.
void removeLeftovers() noexcept {
    for (const char* leftover : crashLeftovers) {
        if (leftover[0] != '\0') {
            Platform::removeNow(leftover);
        }
    }
}

// The thread whose fault is being said; 0 while none is.
std::atomic<std::uintptr_t> sayingFault{0};

// A number in decimal or hexadecimal, without allocating.
std::string_view digits(std::uintptr_t value, char (&into)[24], unsigned base) noexcept {
    std::size_t at = sizeof(into);
    do {
        into[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    return {into + at, sizeof(into) - at};
}

} // namespace

PluginGuard::PluginGuard(Trace& trace) : trace_(trace) {
    if (processGuard == nullptr) {
        processGuard = this;
    }
}

void PluginGuard::nullHandle(const char* call, const char* handle) noexcept {
    PluginGuard* guard = processGuard;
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

PluginGuard::~PluginGuard() {
    if (processGuard == this) {
        processGuard = nullptr;
    }
    if (watcher_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(watcherMutex_);
            watcherEnds_ = true;
        }
        watcherWake_.notify_all();
        watcher_.join();
    }
    if (watching == this) {
        watching = nullptr;
    }
}

void PluginGuard::watchHangs(std::optional<double> timeout,
                             const volatile std::sig_atomic_t* stop) {
    hangTimeout_ = timeout;
    stopSignal_ = stop;
    if (!watcher_.joinable()) {
        watcher_ = std::thread([this] { watchForHangs(); });
    }
}

void PluginGuard::watchForHangs() {
    using Clock = std::chrono::steady_clock;
    // Looked at ten times within the timeout, at least ten times a second
    // for a stop signal, and at most a thousand times a second however short
    // the timeout.
    const auto tick = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(hangTimeout_.value_or(1.0) / 10, 0.001, 0.1)));
    constexpr auto kStopGrace = std::chrono::seconds(1);
    // The timeout said as given ("no return in 0.5 s"), written now: the
    // host's thread, stopped where it hung, may hold the allocator's lock.
    const std::string timedOut =
        hangTimeout_ ? fmt::format("no return in {} s", *hangTimeout_) : std::string();
    std::uint64_t watched = calls_.load(std::memory_order_acquire);
    Clock::time_point since = Clock::now();
    bool stopping = false; // a stop signal is seen, at stopSeen
    Clock::time_point stopSeen = since;
    std::unique_lock<std::mutex> lock(watcherMutex_);
    while (!watcherWake_.wait_for(lock, tick, [this] { return watcherEnds_; })) {
        const std::uint64_t now = calls_.load(std::memory_order_acquire);
        const Clock::time_point at = Clock::now();
        if (now != watched || now % 2 == 0) {
            watched = now;
            since = at;
            stopping = false;
            continue;
        }
        if (hangTimeout_ && at - since >= std::chrono::duration<double>(*hangTimeout_)) {
            hung(timedOut, kExitHung);
        }
        const int signal = stopSignal_ != nullptr ? *stopSignal_ : 0;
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

void PluginGuard::hung(std::string_view why, int status) noexcept {
    const std::uintptr_t self = Platform::threadNumber();
    std::uintptr_t saying = 0;
    if (!sayingFault.compare_exchange_strong(saying, self)) {
        Platform::waitForEver(); // a crash is being said; it ends the process
    }
    // Stopped where it hangs: what it wrote stays as it is while it is
    // flushed, and the call it is in can be read.
    Platform::haltThread(hostThreadNumber_);
    const CallRecord* call = current_; // the innermost: where it hangs
    FixedText callback;
    if (call != nullptr) {
        callback << call->callback;
        if (!call->subject.empty()) {
            callback << " " << call->subject;
        }
    }
    FixedText line;
    line << "tessary-sim: ";
    if (call != nullptr) {
        line << "plugin " << nameOf(call->owner) << " hung in its " << callback.text();
    } else {
        line << "a plugin hung";
    }
    line << ": " << why << "\n";
    Platform::writeErrorNow(line.text());
    Verdict::finishNow(VerdictKind::Hung, call != nullptr ? nameOf(call->owner) : "",
                       callback.text(), {}, status, firstSentence(line.text()));
    flushBeforeExit();
    Platform::exitNow(status);
}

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
    removeLeftovers();
}

void PluginGuard::libraryMapped(std::pair<std::uintptr_t, std::size_t> extent,
                                std::string_view name) noexcept {
    if (extent.second == 0) {
        return;
    }
    MappedLibrary& library = libraries[librariesMapped % kLibrariesKept];
    library.size = 0; // not matched while it is written
    library.first = extent.first;
    library.closed = false;
    copyName(name, library.name, library.nameSize);
    library.size = extent.second;
    ++librariesMapped;
}

void PluginGuard::libraryClosed(std::uintptr_t first) noexcept {
    for (MappedLibrary& library : libraries) {
        if (library.first == first && library.size != 0) {
            library.closed = true;
        }
    }
}

PluginGuard::LibraryWork::LibraryWork(std::string_view name, const char* what) noexcept {
    copyName(name, libraryWork.name, libraryWork.nameSize);
    libraryWork.what = what;
}

PluginGuard::LibraryWork::~LibraryWork() {
    libraryWork.what = nullptr;
}

void PluginGuard::removeOnCrash(int slot, std::string_view path) noexcept {
    char(&kept)[512] = crashLeftovers[slot];
    kept[0] = '\0';
    if (path.size() < sizeof(kept)) {
        std::memcpy(kept, path.data(), path.size());
        kept[path.size()] = '\0';
    }
}

void PluginGuard::watchCrashes(std::function<void()> beforeExit) {
    beforeExit_ = std::move(beforeExit);
    watching = this;
    Platform::onFatalSignal(&PluginGuard::onFatalSignal);
}

bool PluginGuard::onHostThread() const noexcept {
    return Platform::threadNumber() == hostThreadNumber_;
}

bool PluginGuard::onFatalSignal(const Platform::FatalFault& fault) noexcept {
    const std::uintptr_t self = Platform::threadNumber();
    std::uintptr_t saying = 0;
    if (!sayingFault.compare_exchange_strong(saying, self)) {
        if (saying == self) {
            Platform::exitNow(kExitSignalBase + fault.signal); // a fault while one is said
        }
        Platform::waitForEver(); // the thread saying its fault ends the process
    }
    PluginGuard* guard = watching;
    const bool hostThread = guard == nullptr || guard->onHostThread();
    const CallRecord* call = hostThread && guard != nullptr ? guard->current_ : nullptr;

    // Whose code faulted: the call running on the host's thread, the library
    // being opened or closed, or the library holding the faulting
    // instruction or a caller of it.
    const MappedLibrary* library = nullptr;
    if (call == nullptr && !(hostThread && libraryWork.what != nullptr)) {
        library = libraryAt(fault.instruction);
        std::uintptr_t frames[64];
        const std::size_t found = library == nullptr ? Platform::callers(frames, 64) : 0;
        for (std::size_t i = 0; i < found && library == nullptr; ++i) {
            library = libraryAt(frames[i]);
        }
    }

    // Whose it is and where, for the line and the verdict.
    std::string_view plugin;
    FixedText callback;
    if (call != nullptr) {
        plugin = guard->nameOf(call->owner);
        callback << call->callback;
        if (!call->subject.empty()) {
            callback << " " << call->subject;
        }
    } else if (hostThread && libraryWork.what != nullptr) {
        plugin = std::string_view(libraryWork.name, libraryWork.nameSize);
        callback << libraryWork.what;
    } else if (library != nullptr) {
        plugin = std::string_view(library->name, library->nameSize);
    }
    FixedText line;
    line << "tessary-sim: ";
    if (call != nullptr || (hostThread && libraryWork.what != nullptr)) {
        line << "plugin " << plugin << " crashed in its " << callback.text();
    } else if (library != nullptr) {
        line << "plugin " << plugin << " crashed "
             << (hostThread ? "outside any call into it" : "on a thread of its own");
        if (library->closed) {
            line << ", in its library closed before";
        }
    } else {
        line << "the host crashed, outside any plugin's code";
    }
    line << ": " << Platform::signalName(fault.signal);
    if (fault.stackOverflow) {
        line << " (a stack overflow)";
    }
    line << "\n";
    if (call != nullptr && call->callback == "settings page") {
        // What the host's context shows of the page's Dear ImGui.
        const int touched = GuiContext::pageTouchedContext();
        const bool nullPointer = fault.addressKnown && fault.address < 64 * 1024;
        if (touched == 0 && nullPointer) {
            char number[24];
            line << "tessary-sim: (the page had drawn nothing into the host's context and "
                    "touched address 0x"
                 << digits(fault.address, number, 16)
                 << ": its Dear ImGui has no context, as when a page never takes the one "
                    "AttachGuiContext hands it)\n";
        } else if (touched == 1) {
            line << "tessary-sim: (the page's Dear ImGui had drawn into the host's context: it "
                    "took it"
                 << (fault.signal == SIGABRT ? "; the abort's reason is written above, as Dear "
                                               "ImGui's own checks write it)\n"
                                             : ")\n");
        }
    }
    Platform::writeErrorNow(line.text());
    Verdict::finishNow(VerdictKind::Crashed, plugin, callback.text(),
                       Platform::signalName(fault.signal), kExitSignalBase + fault.signal,
                       firstSentence(line.text()));
    if (!hostThread) {
        // The host's thread would go on writing what is flushed here.
        Platform::haltThread(guard->hostThreadNumber_);
    }
    if (guard != nullptr) {
        guard->flushBeforeExit();
    } else {
        removeLeftovers();
    }
    if (call == nullptr && library == nullptr && !(hostThread && libraryWork.what != nullptr)) {
        return false; // the host's own fault: the signal does what it does
    }
    Platform::exitNow(kExitSignalBase + fault.signal);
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
        firstFaultPlace_ = {plugin, std::string(callback)};
    } catch (...) {
        // counted all the same
    }
}

void PluginGuard::contractFault(std::string_view rule, std::string_view outcome) noexcept {
    try {
        const CallRecord* call = current_;
        std::string where = "outside its calls";
        if (call != nullptr) {
            where = fmt::format("in its {}", call->callback);
            if (!call->subject.empty()) {
                where += fmt::format(" {}", call->subject);
            }
        }
        sayContractFault(call != nullptr ? call->owner : -1, where, rule, outcome);
    } catch (...) {
        ++faults_; // out of memory while saying it: counted all the same
    }
}

void PluginGuard::sayContractFault(int owner, const std::string& where, std::string_view rule,
                                   std::string_view outcome) noexcept {
    try {
        if (!contractFaults_.insert(fmt::format("{} {} {}", owner, where, rule)).second) {
            return;
        }
        const auto name = names_.find(owner);
        const std::string plugin = name != names_.end() ? name->second
                                   : owner == 0         ? loadingName_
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
