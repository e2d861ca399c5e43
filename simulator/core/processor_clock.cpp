// A thread's processor time: what a call's own code ran, whatever else the
// machine ran meanwhile. Linux counts it finely; Windows in the thread's
// cycles, which Wine does not count.
#include <chrono>

#include "tessary_sim/profiler.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace Tessary::Host {

#if defined(_WIN32)

namespace {

// The thread's cycles as µs: the cycles a busy stretch of 2 ms takes,
// counted once. None where the system counts no cycles (Wine).
double cyclesPerMicro() noexcept {
    static const double perMicro = [] {
        ULONG64 before = 0;
        ULONG64 after = 0;
        if (::QueryThreadCycleTime(::GetCurrentThread(), &before) == 0) {
            return 0.0;
        }
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        while (now - start < std::chrono::milliseconds(2)) {
            now = std::chrono::steady_clock::now();
        }
        ::QueryThreadCycleTime(::GetCurrentThread(), &after);
        const double micros = std::chrono::duration<double, std::micro>(now - start).count();
        return after > before && micros > 0 ? static_cast<double>(after - before) / micros : 0.0;
    }();
    return perMicro;
}

} // namespace

bool processorClockFine() noexcept {
    return cyclesPerMicro() > 0;
}

double threadProcessorMicros() noexcept {
    ULONG64 cycles = 0;
    const double perMicro = cyclesPerMicro();
    if (perMicro <= 0 || ::QueryThreadCycleTime(::GetCurrentThread(), &cycles) == 0) {
        return 0;
    }
    return static_cast<double>(cycles) / perMicro;
}

#else

bool processorClockFine() noexcept {
    return true;
}

double threadProcessorMicros() noexcept {
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return 0;
    }
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

#endif

} // namespace Tessary::Host
