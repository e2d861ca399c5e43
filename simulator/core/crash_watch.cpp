// The crash watcher: a fatal signal named with the plugin whose code it
// came from, said without allocating, the outputs flushed, the run ended.
#include "tessary_sim/crash_watch.h"

#include <csignal>
#include <cstring>

#include "fault_words.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/run_verdict.h"

namespace Tessary::Host::CrashWatch {

namespace {

// The guard whose calls a crash is named by.
PluginGuard* watched = nullptr;
// What a page had done to the host's context, asked when it crashes.
PageState pageState = nullptr;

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
char crashLeftovers[4][512] = {};

// Whose code runs now: the call running on the host's thread, the library
// being opened or closed, or the library holding `instruction` or a caller
// of the calling thread; with the plugin's name and its call's words.
struct Culprit {
    bool hostThread = true;
    const PluginGuard::CallRecord* call = nullptr;
    bool libraryWork = false; // its library's constructors or destructors
    const MappedLibrary* library = nullptr;
    std::string_view plugin;
    FixedText callback;
    bool found() const noexcept { return call != nullptr || libraryWork || library != nullptr; }
};

void findCulprit(Culprit& culprit, PluginGuard* guard, std::uintptr_t instruction) noexcept {
    culprit.hostThread = guard == nullptr || guard->onHostThread();
    culprit.call = culprit.hostThread && guard != nullptr ? guard->currentCall() : nullptr;
    culprit.libraryWork =
        culprit.call == nullptr && culprit.hostThread && libraryWork.what != nullptr;
    if (culprit.call == nullptr && !culprit.libraryWork) {
        culprit.library = instruction != 0 ? libraryAt(instruction) : nullptr;
        std::uintptr_t frames[64];
        const std::size_t found = culprit.library == nullptr ? Platform::callers(frames, 64) : 0;
        for (std::size_t i = 0; i < found && culprit.library == nullptr; ++i) {
            culprit.library = libraryAt(frames[i]);
        }
    }
    if (culprit.call != nullptr) {
        culprit.plugin = guard->nameOf(culprit.call->owner);
        culprit.callback << callbackName(culprit.call->callback).words;
        if (!culprit.call->subject.empty()) {
            culprit.callback << " " << culprit.call->subject;
        }
    } else if (culprit.libraryWork) {
        culprit.plugin = std::string_view(libraryWork.name, libraryWork.nameSize);
        culprit.callback << libraryWork.what;
    } else if (culprit.library != nullptr) {
        culprit.plugin = std::string_view(culprit.library->name, culprit.library->nameSize);
    }
}

// Where the host's own code faulted, in which of its modules, for its
// report: " at MODULE+0xOFFSET".
void sayWhere(FixedText& line, const Platform::FatalFault& fault, bool hostThread) noexcept {
    if (fault.instruction == 0) {
        return;
    }
    char module[160];
    std::uintptr_t start = 0;
    const std::size_t named = Platform::moduleOf(fault.instruction, module, sizeof module, start);
    char number[24];
    line << " at ";
    if (named != 0) {
        line << std::string_view(module, named) << "+0x"
             << digits(fault.instruction - start, number, 16);
    } else {
        line << "0x" << digits(fault.instruction, number, 16);
    }
    if (!hostThread) {
        line << ", on a thread not the host's";
    }
}

bool onFatalSignal(const Platform::FatalFault& fault) noexcept {
    const std::uintptr_t self = Platform::threadNumber();
    std::uintptr_t saying = 0;
    if (!sayingFault.compare_exchange_strong(saying, self)) {
        if (saying == self) {
            Platform::exitNow(kExitSignalBase + fault.signal); // a fault while one is said
        }
        Platform::waitForEver(); // the thread saying its fault ends the process
    }
    PluginGuard* guard = watched;
    Culprit culprit;
    findCulprit(culprit, guard, fault.instruction);
    const bool hostThread = culprit.hostThread;
    const PluginGuard::CallRecord* call = culprit.call;
    const MappedLibrary* library = culprit.library;
    const std::string_view plugin = culprit.plugin;
    const FixedText& callback = culprit.callback;
    FixedText line;
    line << "tessary-sim: ";
    if (call != nullptr || culprit.libraryWork) {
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
    if (!culprit.found()) {
        sayWhere(line, fault, hostThread);
    }
    line << "\n";
    if (call != nullptr && call->callback == Callback::SettingsPage) {
        // What the host's context shows of the page's Dear ImGui.
        const int touched = pageState != nullptr ? pageState() : -1;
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
        Platform::haltThread(guard->hostThreadNumber());
    }
    if (guard != nullptr) {
        guard->flushBeforeExit();
    } else {
        removeLeftovers();
    }
    if (!culprit.found()) {
        return false; // the host's own fault: the signal does what it does
    }
    Platform::exitNow(kExitSignalBase + fault.signal);
}

// The process leaves through exit(): from the host's own end, nothing to
// say; from a plugin's code (a call into it, its library's constructors or
// destructors, a thread of its own), the run did not end as the host ends
// it, and a status of 0 would read as a pass. Said, recorded, ended with
// the status of a plugin's fault.
void onProcessExit(int status) noexcept {
    PluginGuard* guard = watched;
    if (guard == nullptr) {
        return;
    }
    Culprit culprit;
    findCulprit(culprit, guard, 0);
    if (!culprit.found()) {
        return;
    }
    std::uintptr_t saying = 0;
    if (!sayingFault.compare_exchange_strong(saying, Platform::threadNumber())) {
        Platform::waitForEver(); // a crash being said ends the process
    }
    FixedText line;
    char number[24];
    line << "tessary-sim: plugin " << culprit.plugin << " called exit";
    if (status >= 0) {
        line << "(" << digits(static_cast<std::uintptr_t>(status), number, 10) << ")";
    }
    if (culprit.call != nullptr || culprit.libraryWork) {
        line << " in its " << culprit.callback.text();
    } else {
        line << (culprit.hostThread ? " outside any call into it" : " on a thread of its own");
    }
    line << ": the run ended inside the plugin's code, not as the host ends it\n";
    Platform::writeErrorNow(line.text());
    Verdict::finishNow(VerdictKind::Exited, culprit.plugin, culprit.callback.text(), {},
                       kExitPluginFault, firstSentence(line.text()));
    if (!culprit.hostThread) {
        Platform::haltThread(guard->hostThreadNumber());
    }
    guard->flushBeforeExit();
    Platform::exitNow(kExitPluginFault);
}

} // namespace

void libraryMapped(std::pair<std::uintptr_t, std::size_t> extent, std::string_view name) noexcept {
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

void libraryClosed(std::uintptr_t first) noexcept {
    for (MappedLibrary& library : libraries) {
        if (library.first == first && library.size != 0) {
            library.closed = true;
        }
    }
}

LibraryWork::LibraryWork(std::string_view name, const char* what) noexcept {
    copyName(name, libraryWork.name, libraryWork.nameSize);
    libraryWork.what = what;
}

LibraryWork::~LibraryWork() {
    libraryWork.what = nullptr;
}

void removeOnCrash(int slot, std::string_view path) noexcept {
    char(&kept)[512] = crashLeftovers[slot];
    kept[0] = '\0';
    if (path.size() < sizeof(kept)) {
        std::memcpy(kept, path.data(), path.size());
        kept[path.size()] = '\0';
    }
}

void removeLeftovers() noexcept {
    for (const char* leftover : crashLeftovers) {
        if (leftover[0] != '\0') {
            Platform::removeNow(leftover);
        }
    }
}

void setPageState(PageState state) noexcept {
    pageState = state;
}

void watch(PluginGuard* guard) noexcept {
    watched = guard;
    if (guard != nullptr) {
        Platform::onFatalSignal(&onFatalSignal);
        static const bool exitsWatched = [] {
            Platform::onExit(&onProcessExit);
            return true;
        }();
        static_cast<void>(exitsWatched);
    }
}

void forget(const PluginGuard* guard) noexcept {
    if (watched == guard) {
        watched = nullptr;
    }
}

} // namespace Tessary::Host::CrashWatch
