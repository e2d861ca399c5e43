// The plugin's own code attached to the real host, with no trace: what a host
// frame costs without any recording. Set up with a game of one car at time 100.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "skyvane.h"
#include "tessary_sim/in_process.h"

namespace skyvane::bench {

struct BenchHost : Tessary::Host::InProcessHost<Skyvane> {
    explicit BenchHost(Tessary::Host::Simulator::Options options = {})
        : InProcessHost(std::move(options)) {
        game.setInGame(true);
        game.setCarCount(1);
        game.setTime(100.0f);
        canvas.begin(Tessary::Host::FrameLoop::kDefaultCanvas);
    }
    // Runs a console line of the benchmark's set-up; a line that cannot run
    // ends the benchmark program, whose figures would mean nothing.
    void run(const char* line) {
        if (const Tessary::Host::Status ran = host.run(line); !ran) {
            std::fprintf(stderr, "benchmark set-up: %s: %s\n", line, ran.error().c_str());
            std::abort();
        }
    }

    Tessary::Host::Game& game = host.game();
    Tessary::Host::Canvas& canvas = host.canvas();
};

} // namespace skyvane::bench
