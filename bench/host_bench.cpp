// Host operations the plugin causes: a variable write that runs its handler,
// and storing the configuration file.
#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "bench_host.h"

namespace {

using skyvane::bench::BenchHost;

void WriteWithHandler(benchmark::State& state) {
    BenchHost sim;
    const CVarWrapper decay = sim.plugin->cvars->getCvar("skyvane_decaydir");
    bool right = false;
    for (auto _ : state) {
        // The text alternates left, right, left, so no write repeats the value of the one before
        // it.
        decay.setValue(right ? "right" : "left");
        right = !right;
    }
}

void WriteConfig(benchmark::State& state) {
    // The process id in the name keeps benchmark programs running at the same time from writing to
    // one file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("skyvane-bench-" + std::to_string(::getpid()) + ".cfg");
    BenchHost sim(Tessary::Host::Simulator::Options{{}, file});
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim.host.config().write());
    }
    // Removed after the loop, so the deletion is not timed.
    std::filesystem::remove(file);
}

BENCHMARK(WriteWithHandler);
BENCHMARK(WriteConfig)->Unit(benchmark::kMicrosecond);

} // namespace
