// What each call into a plugin costs: its time, and what the host's thread
// did inside it (heap allocations and their bytes, lock acquisitions, system
// calls) where the program can count them. Off unless a run asks for it;
// the guard around the calls asks it for a mark before a call and gives it
// back after.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary_sim/callbacks.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

// What the program counts of a call into a plugin, each declared once: the
// profile's columns, its JSON, the budgets' options and words, the counts
// of the program's counting functions and of the calls written as text all
// read this table. Adding one is its row here, its counting function
// (call_counters.cpp, call_counters_windows.cpp) and its test.
enum class Counted : std::uint8_t { Allocations, Bytes, Locks, SystemCalls };

struct CountedResource {
    Counted counted;
    std::string_view column;     // its column in the profile's table
    std::size_t width;           // that column's width
    std::string_view json;       // its JSON keys: NAME_per_call, most_NAME_in_a_call
    std::string_view words;      // what a budget's line says was made ("heap allocations")
    std::string_view budget;     // its budget's option ("budget-allocations"); none: no budget
    std::string_view budgetHelp; // that option's help
    std::uint64_t mostInACall;   // the most one call is taken to make; more reads back as a fault
};

inline constexpr CountedResource kCountedResources[] = {
    {Counted::Allocations, "allocs", 7, "allocations", "heap allocations", "budget-allocations",
     "with --strict: fail the run (status 3) when one call of a\n"
     "callback after warm-up makes more than N heap allocations",
     UINT32_MAX},
    {Counted::Bytes, "bytes", 9, "bytes", "bytes allocated", {}, {}, UINT64_MAX},
    {Counted::Locks, "locks", 6, "locks", "lock acquisitions", "budget-locks",
     "with --strict: the same for lock acquisitions (a mutex or\n"
     "reader-writer lock taken or tried)",
     UINT32_MAX},
    {Counted::SystemCalls, "sys", 6, "system_calls", "system calls", "budget-system-calls",
     "with --strict: the same for system calls (those --profile\ncounts)", UINT32_MAX},
};
inline constexpr std::size_t kCountedKinds = std::size(kCountedResources);

constexpr std::size_t countedIndex(Counted counted) noexcept {
    return static_cast<std::size_t>(counted);
}

// What the host's thread has done so far, as the program counts it: a
// count for each counted resource.
struct CallCounts {
    std::array<std::uint64_t, kCountedKinds> of{};
    std::uint64_t& operator[](Counted counted) noexcept { return of[countedIndex(counted)]; }
    std::uint64_t operator[](Counted counted) const noexcept { return of[countedIndex(counted)]; }
};

// How the program counts, when it can: the thread's totals, and a pause
// for the profiler's own bookkeeping.
struct CallCounters {
    CallCounts (*read)() noexcept = nullptr;
    // Pauses or resumes this thread's counts; returns whether they were paused.
    bool (*pause)(bool paused) noexcept = nullptr;
    std::array<bool, kCountedKinds> counting{}; // what is counted
    const char* systemCallsCounted = "";        // which, in words
    // Where a library binds to its own runtime and the system through its
    // import table rather than to the program (Windows): the program's
    // counting functions written into the import table of `module`, a
    // library the host has opened. None where libraries bind to the program.
    void (*bindLibrary)(void* module) noexcept = nullptr;
    // Told as a profiled call begins (true) and ends (false), on its thread:
    // where the kernel counts the thread's system calls, it watches then.
    void (*inCall)(bool entering) noexcept = nullptr;
    bool counts(Counted counted) const noexcept { return counting[countedIndex(counted)]; }
};

// The calling thread's processor time so far, in µs: what a call took of
// the processor, whatever else ran on the machine meanwhile.
double threadProcessorMicros() noexcept;
// Whether the system counts a thread's processor time finely enough for one
// call's (Linux; Windows, but not under Wine, whose count goes by 10 ms
// ticks). Where it does not, a call's processor time is taken as its time.
bool processorClockFine() noexcept;

// Set by the program before any call is profiled; none: times alone.
void setCallCounters(const CallCounters& counters) noexcept;
const CallCounters& callCounters() noexcept;

// The pause of the program's counts while a profile is being taken (a
// Profiler lives); none otherwise, and where nothing is counted. Read inline
// by every line the bench traces, so that a run without a profile pays a
// test of it and no more.
extern bool (*pauseWhileProfiling)(bool paused) noexcept;

// The bench's own work inside a call (the trace it writes, which the host
// does not), left out of the counts while the object lives. Its time is not.
class NotCounted {
public:
    NotCounted() noexcept : was_(pauseWhileProfiling != nullptr && pauseWhileProfiling(true)) {}
    ~NotCounted() {
        if (pauseWhileProfiling != nullptr) {
            pauseWhileProfiling(was_);
        }
    }
    NotCounted(const NotCounted&) = delete;
    NotCounted& operator=(const NotCounted&) = delete;

private:
    bool was_;
};

// One callback's figures.
struct CallbackFigures {
    std::string plugin;
    std::string callback;     // "drawable", "page", "handler of NAME", "onLoad"...
    std::size_t calls = 0;    // after warm-up, but those that settled a change
    std::size_t warmUp = 0;   // calls in the warm-up
    std::size_t settling = 0; // first calls after a change, apart
    double p50 = 0;           // µs, after warm-up
    double p99 = 0;
    double max = 0;
    double processorMax = 0; // the longest processor time of one call, µs, after warm-up
    double warmUpMax = 0;
    // Each counted resource after warm-up: a call's mean, and the most in one.
    std::array<double, kCountedKinds> perCall{};
    std::array<std::uint64_t, kCountedKinds> most{};
    std::uint64_t warmUpAllocations = 0;
};

class Profiler {
public:
    Profiler() noexcept;
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // The first calls of each callback, reported apart: a first frame builds
    // caches, fonts and buffers.
    static constexpr std::size_t kWarmUpCalls = 10;

    struct Mark {
        std::chrono::steady_clock::time_point start;
        double processorStart = 0; // µs of the thread's processor time
        CallCounts counts;
    };

    // Where a call stands in its callback's figures.
    enum class Stage : std::uint8_t {
        WarmUp,   // one of the first kWarmUpCalls of a per-frame callback
        Settling, // the first after a change, apart
        Steady,   // every other: the figures
    };

    // One call: its time and what the host's thread did inside it.
    struct Call {
        float micros = 0;
        float processorMicros = 0; // the thread's processor time in the call
        Stage stage = Stage::Steady;
        CallCounts counts;
    };

    // The host changed what plugins read (a variable, the canvas, the game,
    // the mouse): the next call of each per-frame callback settles (its
    // buffers grow to the new high-water mark), counted apart as the warm-up
    // is.
    void changed() noexcept { ++epoch_; }

    Mark begin() const noexcept;
    void end(std::string_view plugin, Callback callback, std::string_view subject,
             const Mark& mark) noexcept;

    // Every callback's figures, by plugin and callback in the order first
    // called.
    std::vector<CallbackFigures> figures() const;
    // The same over each callback's last `calls` steady calls at most: what
    // a callback costs now, for a figure shown while the run goes on.
    std::vector<CallbackFigures> recentFigures(std::size_t calls) const;
    // The table a run prints at its end, and the same as JSON.
    std::string table() const;
    std::string json() const;

    // Every call as text, a line each, to be merged into another run's
    // profile (the validator's, of its tests' runs): a callback's line
    // `callback "PLUGIN" "NAME"`, then its calls `STAGE MICROS COUNT...`,
    // a count for each counted resource in the table's order, STAGE w, s or
    // c (warm-up, settling, counted); `STAGE MICROS COUNT... cPROCESSOR`, the
    // processor time last.
    std::string callsText() const;
    // The calls of `callsText` added to this profile, each in its stage;
    // nothing added and why, when the text is not such.
    Status merge(std::string_view text);

private:
    struct Samples {
        std::vector<Call> calls;
        std::uint64_t epoch = 0; // of the last call
    };
    Samples& samplesOf(std::string plugin, std::string callback);
    CallbackFigures summarise(const std::pair<std::string, std::string>& key,
                              std::size_t recent) const;

    std::uint64_t epoch_ = 0;
    std::vector<std::pair<std::string, std::string>> order_;
    std::map<std::pair<std::string, std::string>, Samples> samples_;
};

// What each plugin's per-frame calls (the drawable, the page) cost, a line a
// plugin: "Skyvane: drawable 2.2 µs (p99 4.4 µs, 0.1% of a 240 Hz frame), 0
// allocations; page ...", from figures such as `recentFigures`.
std::vector<std::string> frameCostLines(const std::vector<CallbackFigures>& figures);

// A budget: "drawable=200" (µs at the 99th percentile) or, for allocations,
// "drawable=0" (allocations in any one call after warm-up).
struct Budget {
    std::string callback; // "drawable", "page", "AttachGuiContext", "handler", "onLoad"...
    double limit = 0;
};

// "drawable=200,page=2000", or why it cannot be read.
std::vector<Budget> parseBudgets(std::string_view text, std::string& error);
// The budgets of a run: time, and counts in any one call after warm-up.
struct Budgets {
    std::vector<Budget> time;    // µs at the 99th percentile
    std::vector<Budget> longest; // µs of processor time in any one call after warm-up
    std::array<std::vector<Budget>, kCountedKinds> counts{}; // the most in any one call
    bool empty() const {
        return time.empty() && longest.empty() &&
               std::all_of(counts.begin(), counts.end(),
                           [](const auto& budgets) { return budgets.empty(); });
    }
};

// Each callback over its budget, said: "plugin Skyvane: drawable took 512.3
// µs at the 99th percentile (90 calls), over its budget of 500 µs".
std::vector<std::string> overBudget(const std::vector<CallbackFigures>& figures,
                                    const Budgets& budgets);

} // namespace Tessary::Host
