// The drawable per frame for each component, against the floor: the same host
// calls made by a bare loop with no plugin logic.
#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "bench_host.h"

namespace {

using skyvane::bench::BenchHost;

// Chooses both the set-up in prepare and the path through floorFrame, so a plugin figure and its
// floor must be captured with the same value.
enum class Component { Text, LiveBar, HalfBar, Disabled };

// Brings a fresh host into the state for one component. Text needs nothing more than what
// BenchHost sets up: in game, one car, time 100.
void prepare(BenchHost& host, Component component) {
    switch (component) {
    case Component::Text:
        break;
    case Component::LiveBar:
        host.run("car 0 jumped 1");
        // Decay to the right is what the floor's live bar copies when it starts its fill at x 960
        // instead of 860.
        host.run("skyvane_decaydir right");
        break;
    case Component::HalfBar:
        // This preview value belongs to the process, not to the host, so it outlives the
        // BenchHost. Both benchmarks store 0 again at their end, or the next one would start with
        // a preview on.
        skyvane::previewComponent.store(3);
        break;
    case Component::Disabled:
        host.run("skyvane_enabled 0");
        break;
    }
}

// Call after the timed loop, with a count taken after the warm-up. kAvgIterations divides the
// difference by the iterations: 3000 allocations over 1000 frames show as 3.
void finish(benchmark::State& state, std::uint64_t allocationsBefore) {
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(skyvane::bench::allocations() - allocationsBefore),
                           benchmark::Counter::kAvgIterations);
}

void Indicator(benchmark::State& state, Component component) {
    BenchHost host;
    prepare(host, component);
    Skyvane& plugin = *host.plugin;
    // Warm up: the canvas keeps its recording's capacity from frame to frame.
    for (int i = 0; i < 4; ++i) {
        host.canvas.begin(Tessary::Host::FrameLoop::kDefaultCanvas);
        plugin.drawIndicator(CanvasWrapper(&host.canvas));
    }
    const std::uint64_t before = skyvane::bench::allocations();
    for (auto _ : state) {
        // Starting the canvas is timed here and in IndicatorFloor alike, so it weighs on both
        // sides of the ratio.
        host.canvas.begin(Tessary::Host::FrameLoop::kDefaultCanvas);
        plugin.drawIndicator(CanvasWrapper(&host.canvas));
    }
    finish(state, before);
    skyvane::previewComponent.store(0);
}

// The host calls of one frame, with none of the plugin's decisions or layout.
void floorFrame(CVarManagerWrapper& cvars, GameWrapper& game, const CanvasWrapper& canvas,
                Component component) {
    // DoNotOptimize keeps each value that is read but not used, so the compiler cannot drop the
    // work of reading it.
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_enabled").getBoolValue());
    // With the plugin disabled, the floor is this one variable read.
    if (component == Component::Disabled) {
        return;
    }
    benchmark::DoNotOptimize(game.IsInGame());
    const ServerWrapper server = game.GetGameEventAsServer();
    const ArrayWrapper<CarWrapper> cars = server.GetCars();
    benchmark::DoNotOptimize(cars.Count());
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_color_fliptext").getColorValue());
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_color_nofliptext").getColorValue());
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_color_gaugebar").getColorValue());
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_fontsize").getFloatValue());
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_barlen").getFloatValue());
    benchmark::DoNotOptimize(cvars.getCvar("skyvane_barheight").getFloatValue());
    std::string x = cvars.getCvar("skyvane_positionx").getStringValue();
    std::string y = cvars.getCvar("skyvane_positiony").getStringValue();
    std::string decay = cvars.getCvar("skyvane_decaydir").getStringValue();
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(decay.data());
    benchmark::DoNotOptimize(server.GetWorldInfo().GetTimeSeconds());
    // Index 0 relies on the one car that BenchHost puts in the game.
    const CarWrapper car = cars.Get(0);
    benchmark::DoNotOptimize(car.HasFlip());
    benchmark::DoNotOptimize(car.GetbJumped());
    benchmark::DoNotOptimize(canvas.GetSize());
    if (component == Component::Text) {
        const std::string text = "FLIP";
        benchmark::DoNotOptimize(canvas.GetStringSize(text, 3.84f, 3.84f));
        canvas.SetColor(LinearColor{0, 255, 0, 255});
        canvas.SetPosition(Vector2{906, 108});
        canvas.DrawString(text, 3.84f, 3.84f);
        return;
    }
    // Both bars share an outline 200 wide from x 860 to 1060, and a fill 100 wide, which is half
    // of it.
    canvas.SetColor(LinearColor{0, 255, 0, 255});
    canvas.SetPosition(Vector2{860, 108});
    canvas.DrawBox(Vector2{200, 50});
    // The live bar's fill starts at 960 and so ends at 1060, the outline's right edge. The half
    // bar sets no second position.
    if (component == Component::LiveBar) {
        canvas.SetPosition(Vector2{960, 108});
    }
    canvas.FillBox(Vector2{100, 50});
}

void IndicatorFloor(benchmark::State& state, Component component) {
    BenchHost host;
    prepare(host, component);
    CVarManagerWrapper& cvars = *host.plugin->cvars;
    GameWrapper& game = *host.plugin->game;
    // The same four warm-up frames as in Indicator, run before the count is read, so that neither
    // side's allocations per frame include the first growth of the canvas.
    for (int i = 0; i < 4; ++i) {
        host.canvas.begin(Tessary::Host::FrameLoop::kDefaultCanvas);
        floorFrame(cvars, game, CanvasWrapper(&host.canvas), component);
    }
    const std::uint64_t before = skyvane::bench::allocations();
    for (auto _ : state) {
        host.canvas.begin(Tessary::Host::FrameLoop::kDefaultCanvas);
        floorFrame(cvars, game, CanvasWrapper(&host.canvas), component);
    }
    finish(state, before);
    skyvane::previewComponent.store(0);
}

// The function and capture name together give "Indicator/text", the name bench_main.cpp looks up
// in its table of pairs. If either name of a pair is not found there, its row is left out of the
// ratios.
BENCHMARK_CAPTURE(Indicator, text, Component::Text);
BENCHMARK_CAPTURE(IndicatorFloor, text, Component::Text);
BENCHMARK_CAPTURE(Indicator, live_bar, Component::LiveBar);
BENCHMARK_CAPTURE(IndicatorFloor, live_bar, Component::LiveBar);
BENCHMARK_CAPTURE(Indicator, half_bar, Component::HalfBar);
BENCHMARK_CAPTURE(IndicatorFloor, half_bar, Component::HalfBar);
BENCHMARK_CAPTURE(Indicator, disabled, Component::Disabled);
BENCHMARK_CAPTURE(IndicatorFloor, disabled, Component::Disabled);

} // namespace
