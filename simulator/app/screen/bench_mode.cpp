// The frame benchmark.
#include "bench_mode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "session.h"
#include "software_renderer.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// The median seconds a frame takes in `rounds` rounds of `frames` frames, the
// drawables on or off.
struct Rates {
    double withDrawables = 0.0;
    double withoutDrawables = 0.0;
};

Result<Rates> measure(Simulator& host, Render::SoftwareRenderer& renderer, int frames) {
    constexpr int kRounds = 5;
    Status drawn; // the last frame drawn, or why it could not be
    const auto round = [&](bool drawables, int count) {
        host.game().setDrawablesEnabled(drawables);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count && drawn && !host.commands().interrupted(); ++i) {
            ignoreFailure(host.frames().run(1, static_cast<float>(FrameLoop::kFrameSeconds)),
                          "the frames only take time here; an interruption is seen below");
            drawn = renderer.draw(host.screen().drawData());
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count() / count;
    };
    round(true, std::min(frames, 30)); // warm up: shaders, textures, caches
    round(false, std::min(frames, 30));
    std::vector<double> with;
    std::vector<double> without;
    for (int i = 0; i < kRounds; ++i) {
        with.push_back(round(true, frames));
        without.push_back(round(false, frames));
    }
    host.game().setDrawablesEnabled(true);
    if (!drawn) {
        return fail(drawn.error());
    }
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    return Rates{with[kRounds / 2], without[kRounds / 2]};
}

} // namespace

int runFrameBench(Session& session, Render::SoftwareRenderer& renderer) {
    Simulator& host = session.host();
    host.setSink(nullptr); // recording events is not part of a frame's cost
    const Vector2 canvas = FrameLoop::kDefaultCanvas;
    host.frames().setCanvasSize(canvas);
    // The game the frames are drawn in: the --run script's, or one with a
    // car in it.
    const std::optional<std::string>& script = session.options().run;
    const std::vector<std::string> setup =
        script ? std::vector<std::string>{"exec " + quote(*script)}
               : std::vector<std::string>{"game on", "cars 1", "time 100"};
    for (const std::string& line : setup) {
        if (Status ran = host.run(line); !ran) {
            return session.end(kExitFailed, fmt::format("{}: {}", line, ran.error()));
        }
    }
    const int frames = session.options().benchFrames;
    const Result<Rates> measured = measure(host, renderer, frames);
    if (host.commands().interrupted()) {
        // Rounds cut short measure nothing: no rates for them.
        return session.end(kExitSignalBase + stopSignal, "interrupted");
    }
    if (!measured) {
        return session.end(kExitFailed, measured.error());
    }
    const Rates& rates = *measured;
    std::printf("frames per round: %d, rounds: %d, canvas %d x %d, median of each\n", frames, 5,
                canvas.X, canvas.Y);
    std::printf("with the plugins' drawables: %8.1f frames/s  (%.3f ms a frame)\n",
                1.0 / rates.withDrawables, rates.withDrawables * 1e3);
    std::printf("without them:                %8.1f frames/s  (%.3f ms a frame)\n",
                1.0 / rates.withoutDrawables, rates.withoutDrawables * 1e3);
    std::printf("frame time ratio:            %8.3f  (goal: at most 1.05)\n",
                rates.withDrawables / rates.withoutDrawables);
    return session.end(kExitOk);
}

} // namespace Tessary::Host
