// The plugin's own code attached to the real host, with no trace: what a host
// frame costs without any recording.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "skyvane.h"
#include "tessary_sim/host.h"
#include "tessary_sim/plugin_host.h"

extern "C" std::uintptr_t getPlugin();
extern "C" void deleteMe();

namespace skyvane::bench {

struct BenchHost {
    BenchHost() {
        game.setInGame(true);
        game.setCarCount(1);
        game.setTime(100.0f);
        canvas.begin(Vector2{1920, 1080});
    }
    // Runs a console line of the benchmark's set-up; a line that cannot run
    // ends the benchmark program, whose figures would mean nothing.
    void run(const char* line) {
        if (const Tessary::Host::Status ran = host.run(line); !ran) {
            std::fprintf(stderr, "benchmark set-up: %s: %s\n", line, ran.error().c_str());
            std::abort();
        }
    }

    Tessary::Host::Host host{Tessary::Host::Host::Options{}};
    Tessary::Host::Console& console = host.console();
    Tessary::Host::Game& game = host.game();
    Tessary::Host::Canvas& canvas = host.canvas();
    Tessary::Host::AttachedPlugin attached{getPlugin(), deleteMe, console, game};
    std::shared_ptr<Skyvane> plugin{std::static_pointer_cast<Skyvane>(attached.shared())};
};

} // namespace skyvane::bench
