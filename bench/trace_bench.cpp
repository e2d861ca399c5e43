// Scripted runs as suites of scenarios run them: frames in trace mode, where
// nothing needs a picture and no page is open, against the drawable alone;
// and a whole run of the program with an empty script (start-up, plugin load
// and unload, exit) against a bare process start and against a program that
// only loads the SDK library.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ostream>
#include <streambuf>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_host.h"
#include "tessary_sim/trace.h"

extern char** environ;

namespace {

using skyvane::bench::BenchHost;

// A stream that takes everything and keeps nothing: the trace lines are
// still formatted and written, as to a file.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Frames of the trace mode: "frame N", the drawables with their canvas calls
// traced; `on` says whether the indicator draws.
void TraceFrames(benchmark::State& state, bool on) {
    BenchHost sim;
    NullBuffer buffer;
    std::ostream out(&buffer);
    Tessary::Host::StreamSink sink(out);
    sim.host.setSink(&sink);
    sim.run(on ? "skyvane_enabled 1" : "skyvane_enabled 0");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sim.host.frames().run(1, static_cast<float>(Tessary::Host::FrameLoop::kFrameSeconds)));
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: the drawables alone, no frame loop, nothing traced.
void TraceFramesFloor(benchmark::State& state, bool on) {
    BenchHost sim;
    sim.run(on ? "skyvane_enabled 1" : "skyvane_enabled 0");
    for (auto _ : state) {
        sim.canvas.begin(Tessary::Host::FrameLoop::kDefaultCanvas);
        sim.game.draw(sim.canvas);
    }
    state.SetItemsProcessed(state.iterations());
}

// Runs a program to its end, reading nothing and writing into nothing: what
// it prints goes to /dev/null, not to whatever reads the benchmark's output,
// whose wake-ups would be measured with it. Its errors still show.
int spawnAndWait(const std::string& program, char* const* arguments) {
    posix_spawn_file_actions_t streams;
    ::posix_spawn_file_actions_init(&streams);
    ::posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &streams, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&streams);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The program with an empty script: start, load the plugin, run nothing,
// unload it, exit.
void ProgramRun(benchmark::State& state) {
    const std::string program = std::string(SKYVANE_BIN_DIR) + "/tessary-sim";
    char* arguments[] = {const_cast<char*>("tessary-sim"), const_cast<char*>("--no-config"),
                         const_cast<char*>("--trace"), const_cast<char*>("/dev/null"), nullptr};
    for (auto _ : state) {
        if (spawnAndWait(program, arguments) != 0) {
            state.SkipWithError("tessary-sim failed");
            break;
        }
    }
}

// The floor: a bare process start of a program that does nothing.
void ProgramRunFloor(benchmark::State& state) {
    char* arguments[] = {const_cast<char*>("true"), nullptr};
    for (auto _ : state) {
        if (spawnAndWait("/bin/true", arguments) != 0) {
            state.SkipWithError("/bin/true failed");
            break;
        }
    }
}

BENCHMARK_CAPTURE(TraceFrames, indicator, true);
BENCHMARK_CAPTURE(TraceFramesFloor, indicator, true);
BENCHMARK_CAPTURE(TraceFrames, plugin_off, false);
BENCHMARK_CAPTURE(TraceFramesFloor, plugin_off, false);
// What every run of the host pays: the SDK library, fmt and the C++ runtime
// loaded, nothing done.
void ProgramRunSdkFloor(benchmark::State& state) {
    const std::string program = std::string(SKYVANE_BIN_DIR) + "/empty_host";
    char* arguments[] = {const_cast<char*>("empty_host"), nullptr};
    for (auto _ : state) {
        if (spawnAndWait(program, arguments) != 0) {
            state.SkipWithError("empty_host failed");
            break;
        }
    }
}

BENCHMARK(ProgramRun)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramRunFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramRunSdkFloor)->Unit(benchmark::kMillisecond);

} // namespace
