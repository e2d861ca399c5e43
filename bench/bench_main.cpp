// Runs the benchmarks, then prints each plugin figure as a ratio to its floor
// measured in the same run, with the heap allocations per frame. With
// repetitions (best interleaved at random, so that a plugin figure and its
// floor see the same machine), the medians are compared.
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {} // plain text: the figures go to files
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
                times[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

struct Pair {
    const char* plugin;
    const char* floor;
    double goal;
};

const Pair kPairs[] = {
    {"Indicator/text", "IndicatorFloor/text", 1.10},
    {"Indicator/live_bar", "IndicatorFloor/live_bar", 1.10},
    {"Indicator/half_bar", "IndicatorFloor/half_bar", 1.10},
    {"Indicator/disabled", "IndicatorFloor/disabled", 1.10},
    {"SettingsPage", "SettingsPageFloor", 1.2},
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %12s %8s %6s\n", "per frame", "plugin ns", "floor ns", "ratio",
                "goal");
    for (const Pair& pair : kPairs) {
        const auto plugin = reporter.times.find(pair.plugin);
        const auto floor = reporter.times.find(pair.floor);
        if (plugin == reporter.times.end() || floor == reporter.times.end()) {
            continue;
        }
        const double ratio = plugin->second / floor->second;
        std::printf("%-22s %12.1f %12.1f %8.3f %6.2f %s\n", pair.plugin, plugin->second,
                    floor->second, ratio, pair.goal, ratio <= pair.goal ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
